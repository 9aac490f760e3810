#include "qtTestMain.h"

int main(int argc, char** argv)
{
    return runQtTests(argc, argv, "test_app_presets");
}

// Settings and data folders of this test run only: the tests change the
// update settings and save presets.
#include "QtTestMain.h"

int main(int argc, char** argv)
{
    return runQtTestsWithOwnSettings(argc, argv);
}

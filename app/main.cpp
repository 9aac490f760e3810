#include "startup/QXApp.h"
#include "startup/programMain.h"

int main(int argc, char** argv)
{
    QXApp app(argc, argv);
    return qxRunProgram(app, argc, argv);
}

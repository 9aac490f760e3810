#include "QtTestMain.h"

#include "startup/QXApp.h"

// The program's own application object: the space bar and the tooltip
// switch go through it.
int main(int argc, char** argv)
{
    return runQtTests<QXApp>(argc, argv);
}

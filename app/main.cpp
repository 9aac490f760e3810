#include "startup/QXApp.h"
#include "startup/platformNotices.h"
#include "startup/programMain.h"

int main(int argc, char** argv)
{
    qxQuietPlatformNotices();
    const bool noDisplay = qxChooseHeadlessPlatform();
    QXApp app(argc, argv);
    return qxRunProgram(app, argc, argv, noDisplay);
}

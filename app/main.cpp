/*
 * Makes both platform calls before QXApp is built, then returns qxRunProgram's result as the exit
 * code.
 */
#include "startup/QXApp.h"
#include "startup/platformNotices.h"
#include "startup/programMain.h"

int main(int argc, char** argv)
{
    qxQuietPlatformNotices();
    const bool offered = qxOfferOffscreenPlatform(argc, argv);
    QXApp app(argc, argv);
    return qxRunProgram(app, argc, argv, qxLeftWithoutDisplay(offered));
}

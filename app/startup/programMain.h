// The program's run from start to exit: application set-up, the engine
// binding, then the shared-memory run (no arguments) or the file run (an
// image path as the second argument after the program name).
#pragma once

#include "support/piParam.h"

class QImage;
class QXApp;

// Called before the application object exists. Unless the user named a
// platform (QT_QPA_PLATFORM, -platform), the toolkit is asked for its usual
// one with the offscreen platform behind it, or for the offscreen platform
// alone when no display variable is set: without a display to connect to it
// would abort the program. Returns true when it asked so.
bool qxOfferOffscreenPlatform(int argc, char** argv);

// Called once the application object exists: whether the offer above is what
// the run ended up on. A run that shows nothing goes on there, one that would
// show the dialog ends with the reason.
bool qxLeftWithoutDisplay(bool offered);

// Returns the exit code: 0 when the dialog's run ended with OK or Cancel, -1
// after a failure, -2 when the engine cannot be bound. With noDisplay the
// dialog is never shown.
int qxRunProgram(QXApp& app, int argc, char** argv, bool noDisplay = false);

struct DialogRun {
    int result;      // the dialog's result: 0 OK done, 1 cancelled, -1 the final render failed
    piParam params;  // the parameters after the run
};

// Builds the dialog over the photograph and runs it: shown, with the event
// loop, when interactive; else the parameters are applied at once. A failure
// kept during the run is thrown again here.
DialogRun runFilterDialog(QXApp& app, QImage& display, unsigned char* rows, int rowBytes, int pixelType,
                          piParam start, bool interactive);

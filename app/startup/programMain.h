// The program's run from start to exit: application set-up, the engine
// binding, then the shared-memory run (no arguments) or the file run (an
// image path as the second argument after the program name).
#pragma once

#include "support/piParam.h"

class QImage;
class QXApp;

// Called before the application object exists. Without any display to
// connect to the toolkit would abort the program, so the offscreen platform
// is chosen instead; returns true then. A run that shows nothing goes on
// there, one that would show the dialog ends with the reason.
bool qxChooseHeadlessPlatform();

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

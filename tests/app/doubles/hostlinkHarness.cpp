// A minimal program for the host-link tests: the program's shared-memory run
// with a headless dialog that applies the host's parameters at once.
// Arguments: --base FOLDER (where the segments are), --engine PATH (the
// engine library to bind). Every error dialog is closed at once and its
// texts printed as "ERROR-BOX: text | informative".
#include "ErrorBoxWatcher.h"
#include "TestDialog.h"

#include "binding/QxImProc.h"
#include "hostlink/segmentFolder.h"
#include "imagedata/MyImageData.h"
#include "startup/hostSession.h"
#include "support/QxTrace.h"
#include "support/failure.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int runSharedMemory()
{
    return runHostSession([](const HostRun& run) {
        TestDialog dialog;
        std::memcpy(&dialog.params, &run.record->params, sizeof(piParam));
        MyImageData data(&dialog);
        data.setup(run.width, run.height, run.display->bits(), int(run.display->bytesPerLine()), run.rows,
                   run.rowBytes, run.pixelType);
        data.cleanup();
        const int rc = data.procImData(&dialog.params, run.pixelType, run.width, run.height, run.rows, run.rowBytes,
                                       run.rows, run.rowBytes, 1, true, 1);
        return HostOutcome{rc == 1 ? 0 : rc == 0 ? 1 : -1, dialog.params};
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString engine;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--base") == 0)
            qxipc::setBaseFolderOverride(argv[i + 1]);
        else if (std::strcmp(argv[i], "--engine") == 0)
            engine = QString::fromLocal8Bit(argv[i + 1]);
    }
    ErrorBoxWatcher watcher([](const ErrorBoxWatcher::Box& box) {
        std::printf("ERROR-BOX: %s | %s\n", qPrintable(box.text), qPrintable(box.informative));
        std::fflush(stdout);
    });

    gQxTrace_p = new QxTrace;
    try {
        gQxLib_p = new QxImProc(engine.isEmpty() ? QStringList() : QStringList{engine});
    } catch (const qx::TextError& e) {
        gQxTrace_p->reportError(2000, "Proc Engine Not Found", e.text());
        delete gQxTrace_p;
        return -2;
    }
    const int rc = runSharedMemory();
    delete gQxLib_p;
    delete gQxTrace_p;
    return rc;
}

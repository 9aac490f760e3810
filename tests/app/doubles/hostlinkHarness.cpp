// A minimal program for the host-link tests: it does what the program does
// in shared-memory mode, with a headless dialog that applies the host's
// parameters at once. Arguments: --base FOLDER (where the segments are),
// --engine PATH (the engine library to bind). Every error dialog is closed
// at once and its texts printed as "ERROR-BOX: text | informative".
#include "ErrorBoxWatcher.h"
#include "TestDialog.h"

#include "binding/QxImProc.h"
#include "hostlink/CQXIPC.h"
#include "hostlink/hostRecord.h"
#include "imagedata/MyImageData.h"
#include "support/QxTrace.h"
#include "support/displayConversions.h"
#include "support/failure.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int runSharedMemory()
{
    // The segments outlive the handlers below, which write into the record.
    std::unique_ptr<CQXIPC<IPCParams>> paramSegment;
    IPCParams* record = nullptr;
    try {
        paramSegment = std::make_unique<CQXIPC<IPCParams>>(kParamSegment, 0);
        CQXIPC<IPCParams>& param = *paramSegment;
        param.waitLock();
        record = param.getDataPtr();

        CQXIPC<unsigned char> rgb(kRgbSegment, 0);
        rgb.waitLock();
        if (rgb.verifyMem() != 0) {
            gQxTrace_p->reportError(2005, "IPC Memory Verify Failed", QString());
            setHostFailure(record, "IPC memory verify fail");
            return -1;
        }
        CQXIPC<unsigned char> icc(kIccSegment, 0);
        if (auto problem = checkHostRecord(*record, rgb.count(), icc.count())) {
            gQxTrace_p->reportError(problem->code, problem->title, problem->detail);
            setHostFailure(record, problem->errorText);
            return -1;
        }
        gQxLib_p->setSrcICCData(icc.getDataPtr(), record->iccSize);

        const int w = record->width, h = record->height, type = pixelTypeCode(record->imageType);
        QImage display(w, h, QImage::Format_ARGB32);
        if (type == 1)
            rgb8ToQImage(w, h, rgb.getDataPtr(), record->rowBytes, display.bits(), int(display.bytesPerLine()));
        else
            rgb16ToQImage(w, h, rgb.getDataPtr(), record->rowBytes, display.bits(), int(display.bytesPerLine()));

        TestDialog dialog;
        std::memcpy(&dialog.params, &record->params, sizeof(piParam));
        MyImageData data(&dialog);
        data.setup(w, h, display.bits(), int(display.bytesPerLine()), rgb.getDataPtr(), record->rowBytes, type);
        data.cleanup();
        const int rc = data.procImData(&dialog.params, type, w, h, rgb.getDataPtr(), record->rowBytes,
                                       rgb.getDataPtr(), record->rowBytes, 1, true, 1);
        if (rgb.verifyMem() != 0) {
            setHostFailure(record, "IPC memory verify fail after processing");
            gQxTrace_p->reportError(2005, "IPC Memory Verify Failed after processing", QString());
            return -1;
        }
        rgb.unlock();
        if (rc == 1) {
            record->status = 0;
            std::memcpy(&record->params, &dialog.params, sizeof(piParam));
        } else if (rc == 0) {
            record->status = 1;
        } else {
            setHostFailure(record, "unknown error from GUI");
        }
        param.unlock();
        return 0;
    } catch (const qx::TextError& e) {
        if (record)
            setHostFailure(record, e.text());
        return -1;
    } catch (...) {
        gQxTrace_p->reportError(2007, "Unknown Exception from GUI", QString());
        if (record)
            setHostFailure(record, "unknown throw from GUI");
        return -1;
    }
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

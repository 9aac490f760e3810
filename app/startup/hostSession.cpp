#include "startup/hostSession.h"

#include "binding/QxImProc.h"
#include "hostlink/CQXIPC.h"
#include "hostlink/hostRecord.h"
#include "support/QxTrace.h"
#include "support/displayConversions.h"
#include "support/failure.h"

#include <QImage>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A segment whose lock is held by a process that has ended.
struct HolderGone {
    const char* segment;
};

void lockOrThrow(int rc, const char* segment)
{
    if (rc == CQXIPC_HOLDER_GONE)
        throw HolderGone{segment};
    if (rc != 0)
        throw rc;
}

} // namespace

int runHostSession(const HostFilter& filter)
{
    // The segments outlive the handlers, which write into the record.
    std::unique_ptr<CQXIPC<IPCParams>> param;
    std::unique_ptr<CQXIPC<unsigned char>> rgb;
    std::unique_ptr<CQXIPC<unsigned char>> icc;
    IPCParams* record = nullptr;
    try {
        qxTrace(QStringLiteral("WQ-Main(), get param from IPC"), "begin");
        param = std::make_unique<CQXIPC<IPCParams>>(kParamSegment, 0);
        // The object was checked against its count; a count of 0 leaves no
        // record to read, nor any room for the status.
        if (param->count() < 1) {
            gQxTrace_p->reportError(2005, QStringLiteral("IPC Memory Verify Failed"),
                                    QStringLiteral("the parameter segment holds no record"));
            return -1;
        }
        lockOrThrow(param->waitLock(), kParamSegment);
        record = param->getDataPtr();
        qxTrace(QStringLiteral("WQ-Main(), get param from IPC - end"), static_cast<const void*>(record));

        qxTrace(QStringLiteral("WQ-Main(), get image from IPC"), "begin");
        rgb = std::make_unique<CQXIPC<unsigned char>>(kRgbSegment, 0);
        lockOrThrow(rgb->waitLock(), kRgbSegment);
        if (rgb->verifyMem() == CQXIPC_VERIFY_FAILURE) {
            qxTrace(QStringLiteral("WQ-Main(), memVerify(), rgb_p"), static_cast<const void*>(rgb->getDataPtr()));
            gQxTrace_p->reportError(2005, QStringLiteral("IPC Memory Verify Failed"), QString());
            setHostFailure(record, QStringLiteral("IPC memory verify fail"));
            return -1;
        }
        qxTrace(QStringLiteral("WQ-Main(), get image from IPC - end"), static_cast<const void*>(rgb->getDataPtr()));

        qxTrace(QStringLiteral("WQ-Main(), get color profile from IPC"), "begin");
        icc = std::make_unique<CQXIPC<unsigned char>>(kIccSegment, 0);
        qxTrace(QStringLiteral("WQ-Main(), get color profile from IPC - end"),
                static_cast<const void*>(icc->getDataPtr()));
        // Nothing the host wrote is used before it is known to fit the segments.
        if (auto problem = checkHostRecord(*record, rgb->count(), icc->count())) {
            gQxTrace_p->reportError(problem->code, problem->title, problem->detail);
            setHostFailure(record, problem->errorText);
            return -1;
        }
        gQxLib_p->setSrcICCData(icc->getDataPtr(), record->iccSize);

        const int w = record->width, h = record->height, type = pixelTypeCode(record->imageType);
        QImage display(w, h, QImage::Format_ARGB32);
        if (display.isNull())
            qx::throwText(QStringLiteral("cannot allocate the display image"));
        const QString conversion = type == 1 ? QStringLiteral("WQ-Main() - rgb8ToQImage()")
                                             : QStringLiteral("WQ-Main() - rgb16ToQImage()");
        qxTrace(conversion, "begin");
        hostRowsToQImage(type, rgb->getDataPtr(), record->rowBytes, display);
        qxTrace(conversion + QStringLiteral(" - end"), static_cast<const void*>(display.bits()));

        const HostOutcome outcome =
            filter(HostRun{record, rgb->getDataPtr(), record->rowBytes, w, h, type, &display});

        if (rgb->verifyMem() == CQXIPC_VERIFY_FAILURE) {
            qxTrace(QStringLiteral("WQ-Main(), memVerify(), rgb_p"), static_cast<const void*>(rgb->getDataPtr()));
            setHostFailure(record, QStringLiteral("IPC memory verify fail after processing"));
            gQxTrace_p->reportError(2005, QStringLiteral("IPC Memory Verify Failed after processing"), QString());
            return -1;
        }
        rgb->unlock();
        qxTrace(QStringLiteral("WQ-main(), errorCode"), outcome.result);
        int exitCode = 0;
        if (outcome.result == 0) {
            record->status = 0;
            std::memcpy(&record->params, &outcome.params, sizeof(piParam));
        } else if (outcome.result == 1) {
            record->status = 1;
        } else {
            // The host reads the failure from the status; the run did fail.
            setHostFailure(record, QStringLiteral("unknown error from GUI"));
            exitCode = -1;
        }
        param->unlock();
        return exitCode;
    } catch (const HolderGone& gone) {
        // Whoever held the lock is gone, and may have been the host: nobody
        // may be left to close a box or read a status. The reason goes to
        // the standard error stream, and into the record when its lock is ours.
        const QString reason = QStringLiteral("the lock of %1 is held by a process that has ended")
                                   .arg(QString::fromLatin1(gone.segment));
        std::fprintf(stderr, "quillexhushmark5: %s\n", qPrintable(reason));
        if (record)
            setHostFailure(record, reason);
        return -1;
    } catch (const qx::TextError& e) {
        // The failure was shown where it happened.
        if (record)
            setHostFailure(record, e.text());
        return -1;
    } catch (...) {
        gQxTrace_p->reportError(2007, QStringLiteral("Unknown Exception from GUI"), QString());
        if (record)
            setHostFailure(record, QStringLiteral("unknown throw from GUI"));
        return -1;
    }
}

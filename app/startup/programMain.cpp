#include "startup/programMain.h"

#include "binding/QxImProc.h"
#include "dialog/MyMainWindow.h"
#include "startup/QXApp.h"
#include "startup/QxStyle.h"
#include "startup/hostSession.h"
#include "support/QxTrace.h"
#include "support/displayConversions.h"
#include "support/failure.h"
#include "support/programLibrary.h"

#include <qxImageIO.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLibrary>
#include <QLocale>
#include <QSysInfo>
#include <QTranslator>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

QString now()
{
    return QDateTime::currentDateTime().toString();
}

// The process-wide trace and binding live from their creation to the end of
// the run, however it ends.
struct ProcessObjects {
    ~ProcessObjects()
    {
        delete gQxLib_p;
        gQxLib_p = nullptr;
        delete gQxTrace_p;
        gQxTrace_p = nullptr;
    }
};

// Rows and profile of a loaded image belong to the program, which frees them
// with the C allocator the library took them from.
struct ImageRecordOwner {
    QxImageRecord& record;
    ~ImageRecordOwner() { qxImageRelease(record); }
};

const char* const kNoDisplay = "no display to show the dialog on";

int sharedMemoryMode(QXApp& app, bool noDisplay)
{
    return runHostSession([&app, noDisplay](const HostRun& run) {
        const bool interactive = run.record->runMode == 1;
        if (interactive && noDisplay) {
            std::fprintf(stderr, "%s\n", kNoDisplay);
            qx::throwText(QString::fromLatin1(kNoDisplay));
        }
        piParam start;
        std::memcpy(&start, &run.record->params, sizeof start);
        const DialogRun done = runFilterDialog(app, *run.display, run.rows, run.rowBytes, run.pixelType, start,
                                               interactive);
        return HostOutcome{done.result, done.params};
    });
}

int fileMode(QXApp& app, int argc, char** argv, bool noDisplay)
{
    // File mode always shows the dialog.
    if (noDisplay) {
        std::fprintf(stderr, "%s\n", kNoDisplay);
        return -1;
    }
    QxImageRecord record{};
    ImageRecordOwner owner{record};
    // Started with a single argument there is no path: the library refuses
    // the null path like any unreadable one.
    const char* path = argc > 2 ? argv[2] : nullptr;

    qxTrace(QStringLiteral("WQ-Main() - Image IO start to load qxImageIO dll"), "begin");
    QString loadError;
    std::unique_ptr<QLibrary> lib(qxlib::loadFirst(qxlib::candidates(QStringLiteral("qxImageIO")), &loadError));
    if (!lib) {
        gQxTrace_p->reportError(2002, QStringLiteral("Library Not Loaded"), loadError);
        return -1;
    }
    auto load = reinterpret_cast<QxImageLoadFn>(lib->resolve("qxImageLoad"));
    auto save = reinterpret_cast<QxImageSaveFn>(lib->resolve("qxImageSave"));
    if (!load || !save) {
        qxTrace(QStringLiteral("WQ-Main() - Image IO module loading failed"), "end");
        gQxTrace_p->reportError(2001, tr("Image IO module loading failed"), QString());
        return -1;
    }

    int rc = 0;
    try {
        rc = load(path, &record, argv, 0);
    } catch (const char* text) {
        const QString detail = QString::fromUtf8(text ? text : "");
        gQxTrace_p->reportError(2004, QStringLiteral("Cannot Load Image"), detail);
        qxTrace(QStringLiteral("WQ-Main() - Image IO image loading failed"), static_cast<const void*>(text));
        return -1;
    }
    const bool eightBits = record.bitsPerChannel == 8;
    unsigned char* rows = eightBits ? record.rgb8 : reinterpret_cast<unsigned char*>(record.rgb16);
    if (rc != 0 || !rows || record.width <= 0 || record.height <= 0) {
        qxTrace(QStringLiteral("WQ-Main() - Image IO image loading failed"), "end");
        gQxTrace_p->reportError(2003, QStringLiteral("Cannot Load Image"), QString());
        return -1;
    }

    gQxLib_p->setSrcICCData(record.iccProfile, int(std::min<long long>(record.iccSize, INT_MAX)));
    QImage display(record.width, record.height, QImage::Format_RGB32);
    if (display.isNull())
        qx::throwText(QStringLiteral("cannot allocate the display image"));
    const int type = eightBits ? 1 : 3;
    hostRowsToQImage(type, rows, record.rowBytes, display);

    const DialogRun done =
        runFilterDialog(app, display, rows, record.rowBytes, type, qxparam::defaults(), true);
    if (done.result == 0) {
        try {
            save(path, &record, 0);
        } catch (const char* text) {
            const QString detail = QString::fromUtf8(text ? text : "");
            qxTrace(QStringLiteral("WQ-Main() - Image IO image saving failed"), detail);
            gQxTrace_p->reportError(2004, QStringLiteral("Cannot Save Image"), detail);
            return -1;
        }
        return 0;
    }
    if (done.result == 1)
        return 0;
    // The final render failed: nothing was saved, and the user must know.
    gQxTrace_p->reportError(2007, QStringLiteral("Unknown Exception from GUI"),
                            QStringLiteral("unknown error from GUI"));
    return -1;
}

} // namespace

DialogRun runFilterDialog(QXApp& app, QImage& display, unsigned char* rows, int rowBytes, int pixelType,
                          piParam start, bool interactive)
{
    MyMainWindow dialog(display.width(), display.height(), display.bits(), int(display.bytesPerLine()), rows,
                        rowBytes, pixelType, &start);
    if (interactive) {
        qxTrace(QStringLiteral("WQ-Main(), show window"), "begin");
        dialog.show();
        dialog.raise();
        qxTrace(QStringLiteral("WQ-Main(), show window"), "end");
    }
    app.setMainWindow(&dialog);
    struct Detach {
        QXApp& app;
        ~Detach() { app.setMainWindow(nullptr); }
    } detach{app};

    // The run ends when OK or Cancel closes the dialog, not when some other
    // window (a message box, the progress window) happens to be the last.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&dialog, &MyMainWindow::runEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    if (dialog.doPreProcessing(interactive)) {
        qx::rethrowPendingFailure();
        if (interactive) {
            qxTrace(QStringLiteral("WQ-Main(), app.exec()"), "begin");
            app.exec();
            qxTrace(QStringLiteral("WQ-Main(), app.exec()"), "end");
        } else {
            dialog.okClicked();
        }
    }
    qx::rethrowPendingFailure();
    return DialogRun{dialog.erroCode(), *dialog.getParamsPtr()};
}

bool qxOfferOffscreenPlatform(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // nothing else could start
        return true;
    }
    // Qt 6's own choice when none is named: Wayland first where a Wayland
    // session is announced, then X11. A display variable may name a server
    // that no longer answers (a closed session, a forwarded display that went
    // away); Qt then goes on to the next platform in the list.
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen");
    return true;
}

bool qxLeftWithoutDisplay(bool offered)
{
    return offered && QGuiApplication::platformName() == QLatin1String("offscreen");
}

int qxRunProgram(QXApp& app, int argc, char** argv, bool noDisplay)
{
    // The icons live in the program's static library; the linker keeps them
    // only when something names them.
    Q_INIT_RESOURCE(dialog);
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillexlabs.com"));
    QCoreApplication::setOrganizationName(QStringLiteral("QuillexLabs"));
    QCoreApplication::setApplicationName(QStringLiteral("quillexhushmark5"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QX_APP_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/myApp_icon.png")));
    QApplication::setStyle(new QxStyle); // the application owns it
    // Qt finds its own plug-ins.

    ProcessObjects objects;
    gQxTrace_p = new QxTrace;
    qxTrace(QStringLiteral("WQ-Main() Tavrel 4 - begin"), now());
    qxTrace(QStringLiteral("OS Version"), QSysInfo::prettyProductName());
    qxTrace(QStringLiteral("WQ-Main() - load Translator"), "begin");
    auto* translator = new QTranslator(&app);
    const QString locale = QLocale::system().name();
    (void)translator->load(QStringLiteral("qxhushmark_") + locale, QStringLiteral(":/translations"));
    QCoreApplication::installTranslator(translator);
    qxTrace(QStringLiteral("WQ-Main() - load Translator, end"), locale);

    try {
        gQxLib_p = new QxImProc;
    } catch (const qx::TextError& e) {
        gQxTrace_p->reportError(2000, tr("Proc Engine Not Found"), e.text());
        return -2;
    } catch (...) {
        gQxTrace_p->reportError(2000, tr("Proc Engine Not Found"), QString());
        return -2;
    }

    int rc;
    if (argc > 1) {
        try {
            rc = fileMode(app, argc, argv, noDisplay);
        } catch (const qx::TextError&) {
            rc = -1; // shown where it happened
        } catch (...) {
            gQxTrace_p->reportError(2007, QStringLiteral("Unknown Exception from GUI"), QString());
            rc = -1;
        }
    } else {
        rc = sharedMemoryMode(app, noDisplay);
    }
    qxTrace(QStringLiteral("WQ-Main() Tavrel4 - end"), now());
    return rc;
}

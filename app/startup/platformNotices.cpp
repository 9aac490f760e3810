#include "startup/platformNotices.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

void dropPlatformNotices(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // QPlatformWindow's defaults for what a plug-in does not implement, and
    // QStandardPaths falling back to a runtime folder of its own.
    if (type == QtWarningMsg && (text.startsWith(QLatin1String("This plugin does not support ")) ||
                                 text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    previousHandler(type, context, text);
}

} // namespace

void qxQuietPlatformNotices()
{
    if (previousHandler)
        return;
    previousHandler = qInstallMessageHandler(dropPlatformNotices);
}

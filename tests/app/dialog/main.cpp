#include "QtTestMain.h"

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform complains about every top-level widget's size hints.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (msg.contains(QLatin1String("propagateSizeHints")))
        return;
    g_defaultHandler(type, context, msg);
}

} // namespace

int main(int argc, char** argv)
{
    g_defaultHandler = qInstallMessageHandler(quietHandler);
    return runQtTests(argc, argv);
}

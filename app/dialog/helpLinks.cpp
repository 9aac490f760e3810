#include "dialog/helpLinks.h"

namespace qxhelp {

namespace {
bool japanese(const QString& localeName)
{
    return localeName == QLatin1String("ja_JP");
}
} // namespace

QUrl userGuide(const QString& localeName)
{
    const QString file = japanese(localeName) ? QStringLiteral("UsersGuide_jp.pdf") : QStringLiteral("UsersGuide.pdf");
    return QUrl::fromLocalFile(QStringLiteral(QX_DOC_DIR) + '/' + file);
}

QUrl supportPage(const QString& localeName)
{
    return QUrl(japanese(localeName) ? QStringLiteral(QX_URL_SUPPORT_JA) : QStringLiteral(QX_URL_SUPPORT));
}

} // namespace qxhelp

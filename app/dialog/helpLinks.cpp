/*
 * Chooses the Japanese or the general help target from the locale name.
 */
#include "dialog/helpLinks.h"

#include "support/japaneseLocale.h"

namespace qxhelp {

QUrl userGuide(const QString& localeName)
{
    const QString file = isJapaneseLocale(localeName) ? QStringLiteral("UsersGuide_jp.pdf") : QStringLiteral("UsersGuide.pdf");
    // QX_DOC_DIR must be a string literal without a trailing slash, as one is added here.
    return QUrl::fromLocalFile(QStringLiteral(QX_DOC_DIR) + '/' + file);
}

QUrl supportPage(const QString& localeName)
{
    return QUrl(isJapaneseLocale(localeName) ? QStringLiteral(QX_URL_SUPPORT_JA) : QStringLiteral(QX_URL_SUPPORT));
}

} // namespace qxhelp

// Where the menu's help entries lead. The web addresses and the folder of the
// user guides are values of the build (QX_URL_*, QX_DOC_DIR).
#pragma once

#include <QString>
#include <QUrl>

namespace qxhelp {

// The user guide for the locale's name: "UsersGuide_jp.pdf" for "ja_JP",
// else "UsersGuide.pdf", in the installed documentation folder.
QUrl userGuide(const QString& localeName);
// The support page, a page of its own for "ja_JP".
QUrl supportPage(const QString& localeName);

} // namespace qxhelp

/*
 * Works out folder paths and creates nothing on disk. factoryFolder() lists its candidates in
 * order of preference and tests each, while userFolder() returns its path without looking whether
 * it exists.
 */
#include "presets/presetFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qxpresetfolders {

namespace {
const char* const kDataSubfolder = "quillexhushmark5/presets";
}

QString factoryFolder()
{
    QStringList candidates;
    candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + QString::fromLatin1(kDataSubfolder);
#ifdef QX_PRESETS_INSTALL_DIR
    candidates << QStringLiteral(QX_PRESETS_INSTALL_DIR);
#endif
    candidates << QStandardPaths::locate(QStandardPaths::GenericDataLocation, QString::fromLatin1(kDataSubfolder),
                                         QStandardPaths::LocateDirectory);
    // locate() gives an empty string when it finds nothing. canonicalPath() removes the "/../" and
    // resolves links.
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return QDir(candidate).canonicalPath();
    return {};
}

// AppDataLocation contains the organization and application names, so these must be set before the
// call.
QString userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Presets");
}

} // namespace qxpresetfolders

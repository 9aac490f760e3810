/*
 * Builds the ordered list of places where a library may lie and opens the first that loads;
 * loadFirst() keeps that order, so earlier entries win.
 */
#include "support/programLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace qxlib {

QStringList candidates(const QString& name)
{
    const QString file = QStringLiteral("lib%1.so").arg(name);
    QStringList list;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!appDir.isEmpty()) {
        list << QDir::cleanPath(appDir + QStringLiteral("/../") + QStringLiteral(QX_PRIVATE_LIBDIR) + '/' + file);
        list << QDir::cleanPath(appDir + QStringLiteral("/../lib/") + file);
    }
    list << name;
    return list;
}

QLibrary* loadFirst(const QStringList& candidates, QString* error)
{
    // Remains the error text when the list is empty or no entry gets as far as a load attempt.
    QString lastError = QStringLiteral("no library to load");
    for (const QString& candidate : candidates) {
        const bool absolute = QDir::isAbsolutePath(candidate);
        if (!absolute && candidate.contains('/'))
            continue;
        if (absolute && !QFileInfo(candidate).isFile())
            continue;
        auto* lib = new QLibrary(candidate);
        if (lib->load()) {
            if (error)
                error->clear();
            return lib;
        }
        lastError = lib->errorString();
        // Only a failed object is deleted here; the loaded one goes to the caller, who owns it.
        delete lib;
    }
    if (error)
        *error = lastError;
    return nullptr;
}

} // namespace qxlib

// Loading the program's private shared libraries (the engine, the image
// input/output library): from the program's own library folder first, then
// by bare name on the system's library path; never from the current folder.
#pragma once

#include <QString>
#include <QStringList>

class QLibrary;

namespace qxlib {

// "lib<name>.so" in the installed private folder beside bin/, then in the
// build tree's lib/ beside bin/, then the bare name.
QStringList candidates(const QString& name);

// The first candidate that loads, or null. A relative path with a folder is
// skipped (it would be looked up from the current folder), and so is an
// absolute path that is not a file. `error` receives the loader's text of
// the last failed attempt.
QLibrary* loadFirst(const QStringList& candidates, QString* error = nullptr);

} // namespace qxlib

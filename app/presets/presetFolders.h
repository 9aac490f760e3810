// Where presets lie: the factory presets in the installed data folder (read
// only), the user's own presets in the application's data location.
#pragma once

#include <QString>

namespace qxpresetfolders {

// The first existing folder of factory presets (empty when none is found):
// beside the program (<prefix>/share/quillexhushmark5/presets), the
// installation's data folder, then the system's data folders.
QString factoryFolder();

// The user's preset folder (created when a preset is saved or imported).
QString userFolder();

} // namespace qxpresetfolders

// Where the shared-memory objects live: files in a private folder under the
// temp folder, "<base>/boost_interprocess_<user>/Quillex_IPC/<name>". Both
// sides of the link build the path with these functions.
#pragma once

#include <string>

namespace qxipc {

// The environment variable that puts the segments of a run under another
// base folder, so that the run meets no other on the machine (a test suite
// beside another one). Both sides of the link read it; unset or empty, the
// folder is the system's.
inline constexpr char kSegmentBaseVariable[] = "QX_SEGMENT_BASE";

// The base folder set by setBaseFolderOverride, else the value of
// QX_SEGMENT_BASE, else the system's.
std::string baseFolder();
// The system's base folder: the first of "/tmp", "TMPDIR", "TMP", "TEMP" that
// exists (the last three relative to the current folder), else "/tmp".
std::string systemBaseFolder();
// The name of the process's own user (from its user id, not the
// environment); the decimal user id when the account has no name.
std::string userName();
std::string userFolder();
// The user folder plus "/Quillex_IPC" when the boot time can be queried.
std::string fixedFolder();
std::string objectPath(const char* name);

// Makes sure the user folder and the fixed folder exist as real folders of
// this user (not links, mode 0700), then removes every other entry of the
// user folder. Throws std::runtime_error when a folder is unusable.
void prepareFolders();

// Checks that the object is a regular file of this user, reached without
// following a link. Throws std::runtime_error otherwise.
void checkObjectFile(const std::string& path);
// Creates the object file (0600, never through a link) of the given size.
// Throws std::runtime_error when it cannot be created; returns false when it
// was created but cannot be sized.
bool createObjectFile(const std::string& path, unsigned long long size);

bool objectExists(const char* name);
void removeObject(const char* name);

// The companion object of a segment is named after its data object.
std::string companionName(const char* name);
// Removes a segment's data object and its companion.
void removeSegment(const char* name);

// Tests put the segments under another base folder; an empty text restores
// the rule above.
void setBaseFolderOverride(const std::string& folder);

} // namespace qxipc

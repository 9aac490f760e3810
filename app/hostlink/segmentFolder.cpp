/*
 * Builds the paths of the shared-memory files and creates, checks and removes them. A path grows
 * from the base folder to the user folder to the fixed folder, and is worked out again on each
 * call, so a changed override takes effect at once. prepareFolders has to come before
 * createObjectFile, which makes no folders itself. Unusable folders and files end in
 * std::runtime_error, while a failed unlink is ignored.
 */
#include "hostlink/segmentFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace qxipc {

namespace {

const char* kFixedName = "Quillex_IPC";

// A function-local static is built on first use, so the override also works when set during static
// initialisation.
std::string& baseOverride()
{
    static std::string folder;
    return folder;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int err)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// Just the success of the call counts; the values it fills in are not read.
bool bootTimeKnown()
{
    struct sysinfo info {};
    return ::sysinfo(&info) == 0;
}

// Creates the folder when missing and checks it is a folder of this user,
// not a link; tightens its mode to 0700.
void ensurePrivateFolder(const std::string& path)
{
    // An existing entry is accepted here whatever it is; the open and fstat below decide whether
    // it is usable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create", path, errno);
    // The checks and the mode change go through this descriptor, so they concern one and the same
    // folder even if the path is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail("not a usable folder", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        throw std::runtime_error("folder " + path + " is not owned by this user");
    }
    // Any permission bit for group or others triggers the change: 0755 & 077 leaves 055, which is
    // not zero.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, 0700);
    ::close(fd);
}

// Removes one entry of an open folder, a folder with its contents, without
// following links anywhere.
void removeEntry(int dirFd, const char* name)
{
    // Unlinking a folder fails with EISDIR on Linux and EPERM under POSIX. Those two lead on to
    // the recursive removal; success or another error ends it here.
    if (::unlinkat(dirFd, name, 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        return;
    // On success the stream owns the descriptor and closedir closes it; the plain close is for a
    // failed fdopendir alone.
    if (DIR* dir = ::fdopendir(sub)) {
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                removeEntry(::dirfd(dir), e->d_name);
        }
        ::closedir(dir);
    } else {
        ::close(sub);
    }
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

void removeOtherEntries(const std::string& folder, const char* keep)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            std::strcmp(e->d_name, keep) != 0)
            removeEntry(::dirfd(dir), e->d_name);
    }
    ::closedir(dir);
}

void checkName(const char* name)
{
    // The name must be a single path component, otherwise the joined path could leave the fixed
    // folder.
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        throw std::runtime_error("invalid shared-memory object name");
}

} // namespace

void setBaseFolderOverride(const std::string& folder) { baseOverride() = folder; }

std::string baseFolder()
{
    if (!baseOverride().empty())
        return baseOverride();
    if (const char* chosen = std::getenv(kSegmentBaseVariable); chosen && *chosen)
        return chosen;
    return systemBaseFolder();
}

std::string systemBaseFolder()
{
    for (const char* candidate : {"/tmp", "TMPDIR", "TMP", "TEMP"}) {
        struct stat st {};
        if (::stat(candidate, &st) == 0)
            return candidate;
    }
    return "/tmp";
}

std::string userName()
{
    const uid_t uid = ::geteuid();
    long bufSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to report, hence the fallback size.
    std::string buf(size_t(bufSize > 0 ? bufSize : 16384), '\0');
    passwd pw{};
    passwd* result = nullptr;
    // A name with a slash would add a folder level to the path, so it falls through to the numeric
    // id as well.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name &&
        *result->pw_name && !std::strchr(result->pw_name, '/'))
        return result->pw_name;
    return std::to_string(uid);
}

std::string userFolder() { return baseFolder() + "/boost_interprocess_" + userName(); }

std::string fixedFolder()
{
    std::string folder = userFolder();
    // Without the boot time the fixed folder is the user folder itself, a case prepareFolders has
    // to tell apart.
    if (bootTimeKnown())
        folder += std::string("/") + kFixedName;
    return folder;
}

std::string objectPath(const char* name)
{
    checkName(name);
    return fixedFolder() + "/" + name;
}

void prepareFolders()
{
    const std::string user = userFolder();
    const std::string fixed = fixedFolder();
    // The user folder comes first because mkdir creates just the last level of a path.
    ensurePrivateFolder(user);
    // When both paths are equal the objects lie directly in the user folder, and the sweep would
    // delete them.
    if (fixed != user) {
        ensurePrivateFolder(fixed);
        removeOtherEntries(user, kFixedName);
    }
}

void checkObjectFile(const std::string& path)
{
    // Opening for reading and writing also proves that this process has both rights on the object.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open", path, errno);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    ::close(fd);
    if (!ok)
        throw std::runtime_error(path + " is not a shared-memory object of this user");
}

bool createObjectFile(const std::string& path, unsigned long long size)
{
    // O_EXCL makes an entry already there an error, so a leftover object has to be removed before
    // it is created again.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create", path, errno);
    // Growing the new file fills it with zeros. When this fails the file stays in the folder, and
    // removing it is up to the caller.
    const bool sized = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return sized;
}

bool objectExists(const char* name)
{
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link counts as existing.
    return ::lstat(objectPath(name).c_str(), &st) == 0;
}

void removeObject(const char* name)
{
    ::unlink(objectPath(name).c_str());
}

std::string companionName(const char* name) { return std::string(name) + "Info"; }

void removeSegment(const char* name)
{
    // Each file is removed on its own, so a segment of which just one half is left is cleared too.
    removeObject(name);
    removeObject(companionName(name).c_str());
}

} // namespace qxipc

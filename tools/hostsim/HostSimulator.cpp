/*
 * Plays the host's side of an exchange over shared memory with a child program. The constructor
 * makes three segments, for parameters, pixels and colour profile, fills them from a HostSetup and
 * only then applies the chosen fault, so the damage lands on a complete exchange. run() then
 * starts the program, gathers both of its output streams on threads, waits with a deadline and
 * reads status, pixels and guards back from the same segments. The image helpers make, load and
 * save pictures in the layout the segments use: type 1 has 8-bit samples, type 2 has 16-bit
 * samples of 0..32768. FolderLock holds off other runs that would use the same segment names.
 */
#include "HostSimulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this; run() copies the inherited environment from it.
extern char** environ;

namespace hostsim {

namespace {

// Three samples a pixel, one byte each for type 1 and two for any other value; the type is not
// checked here.
int bytesPerPixel(int type) { return type == 1 ? 3 : 6; }

// Without XDG_RUNTIME_DIR (a console, a container, CI) Qt makes a runtime
// folder of its own in the temporary folder and leaves it there. The program
// gets a fresh one instead, removed with whatever it left there once the run
// is over.
class RuntimeFolder {
public:
    // Edits envStore in place, so it must run before pointers into its strings are taken. A
    // variable that is set but empty counts as absent and is replaced. If no folder can be made,
    // envStore stays as it was and m_path stays empty.
    explicit RuntimeFolder(std::vector<std::string>& envStore)
    {
        const std::string name = "XDG_RUNTIME_DIR=";
        // The '=' is part of the prefix, so a longer variable name that merely starts the same way
        // does not match.
        const auto named = [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; };
        const auto given = std::find_if(envStore.begin(), envStore.end(), named);
        if (given != envStore.end() && given->size() > name.size())
            return;
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "qxhostsim-runtime.XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so pattern holds the real path
        // afterwards.
        if (ec || !::mkdtemp(pattern.data())) // mode 0700, as Qt asks
            return;
        m_path = pattern;
        envStore.erase(std::remove_if(envStore.begin(), envStore.end(), named), envStore.end());
        envStore.push_back(name + m_path);
    }
    ~RuntimeFolder()
    {
        // With an error code remove_all reports a failure there instead of throwing out of a
        // destructor.
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still relies on it.
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    std::string m_path;
};

// A child process takes the segment's lock and ends without letting go, as
// a host that dies in the middle of its run; it is reaped, so its id names
// no process any more.
template <typename T>
void lockByEndedProcess(CQXIPC<T>& segment)
{
    const pid_t pid = ::fork();
    // _exit skips exit handlers and destructors, so the child cannot clean up objects it shares
    // with the parent. Its exit code carries the result of lock().
    if (pid == 0)
        ::_exit(segment.lock() == 0 ? 0 : 1);
    int status = 0;
    // Unless the child exited normally with 0 the lock was not taken, and the setup stops rather
    // than go on without its fault.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw int(CQXIPC_NEWALLOC_FAILURE);
}

// The element count in a segment's companion, as another creator would
// have written it.
void announceCount(const char* segment, uint64_t count)
{
    // There is no O_CREAT: the companion must already exist, otherwise this ends in the throw
    // below.
    const int fd = ::open(qxipc::objectPath(qxipc::companionName(segment).c_str()).c_str(),
                          O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool written = fd >= 0 && ::pwrite(fd, &count, sizeof count, 0) == ssize_t(sizeof count);
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw int(CQXIPC_MEMALLOC_FAILURE);
}

// Each fault by the name the command line gives it.
const std::pair<const char*, Fault> kFaultNames[] = {
    {"none", Fault::None},
    {"damaged-guard", Fault::DamagedGuard},
    {"wrong-type", Fault::WrongType},
    {"bad-geometry", Fault::BadGeometry},
    {"missing-param", Fault::MissingParam},
    {"missing-pixels", Fault::MissingPixels},
    {"missing-icc", Fault::MissingIcc},
    {"short-pixels", Fault::ShortPixels},
    {"empty-param", Fault::EmptyParam},
    {"short-param", Fault::ShortParam},
    {"dead-param-holder", Fault::DeadParamHolder},
    {"dead-pixels-holder", Fault::DeadPixelsHolder},
};

} // namespace

std::string faultNames()
{
    std::string names;
    for (const auto& entry : kFaultNames) {
        if (!names.empty())
            names += ' ';
        names += entry.first;
    }
    return names;
}

// An unknown name gives Fault::None, just as "none" does; only *ok tells the two apart. ok may be
// null.
Fault faultFromName(const std::string& name, bool* ok)
{
    for (const auto& [text, fault] : kFaultNames)
        if (name == text) {
            if (ok)
                *ok = true;
            return fault;
        }
    if (ok)
        *ok = false;
    return Fault::None;
}

// The same arguments give the same picture, and only the lowest bit of the seed matters, as it
// swaps the checker's squares. The padding bytes stay 0.
HostImage generateImage(int width, int height, int type, uint32_t seed, int extraRowBytes)
{
    HostImage img;
    img.width = width;
    img.height = height;
    img.type = type;
    // Rows are rounded up to a multiple of 4 before the extra bytes: width 5 of type 1 needs 15
    // bytes and gets 16, or 20 with extraRowBytes 4.
    img.rowBytes = (width * bytesPerPixel(type) + 3) / 4 * 4 + extraRowBytes;
    img.rows.assign(size_t(img.rowBytes) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int checker = ((x / 4 + y / 4 + int(seed)) & 1) * 40;
                // With width 100, seed 1 and x 50, y 10, c 1: the ramp gives 100, the row term 140
                // and the checker 40, in all 280, which wraps to 24.
                const int v8 = std::min(255, (x * 200 / std::max(width, 1) + y * 7 * (c + 1) + checker) % 256);
                uint8_t* p = img.rows.data() + size_t(y) * img.rowBytes + size_t(x) * bytesPerPixel(type);
                if (type == 1) {
                    p[c] = uint8_t(v8);
                } else {
                    // The largest value is 255 * 128 + 127 = 32767, inside the 16-bit range. The
                    // low seven bits vary with x, so a loss of precision to 8 bits would show.
                    const uint16_t v = uint16_t(v8 * 128 + (x + c) % 128);
                    std::memcpy(p + 2 * c, &v, 2);
                }
            }
    return img;
}

// A file that cannot be opened or has a bad header leaves image untouched. One that is too short
// has already replaced its geometry and left rows of zeros. error may be null.
bool loadPpm(const std::string& path, HostImage& image, std::string* error)
{
    auto failWith = [error](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return failWith("cannot open " + path);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte ends the header. Skipping more could swallow samples that happen
    // to look like whitespace.
    in.get();
    if (magic != "P6" || w <= 0 || h <= 0 || w > 65536 || h > 65536 || maxval <= 0 || maxval > 65535)
        return failWith("not a binary PPM: " + path);
    const bool wide = maxval > 255;
    image.width = w;
    image.height = h;
    image.type = wide ? 2 : 1;
    image.rowBytes = w * bytesPerPixel(image.type);
    image.rows.assign(size_t(image.rowBytes) * h, 0);
    const size_t samples = size_t(w) * h * 3;
    std::vector<uint8_t> raw(samples * (wide ? 2 : 1));
    if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        return failWith("short PPM: " + path);
    for (size_t i = 0; i < samples; ++i) {
        if (!wide) {
            // Scales to 0..255, rounding down: 50 of maxval 100 becomes 127.
            image.rows[i] = uint8_t(raw[i] * 255 / maxval);
        } else {
            // PPM stores two-byte samples high byte first, whereas rows hold them in the machine's
            // own order.
            const unsigned v = (unsigned(raw[2 * i]) << 8) | raw[2 * i + 1];
            // Full scale becomes 32768: 32768 of maxval 65535 gives 16384. A file from savePpm has
            // maxval 32768 and comes back unchanged.
            const uint16_t host = uint16_t(uint64_t(v) * 32768 / unsigned(maxval));
            std::memcpy(image.rows.data() + 2 * i, &host, 2);
        }
    }
    return true;
}

bool savePpm(const HostImage& image, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    const bool wide = image.type == 2;
    out << "P6\n" << image.width << ' ' << image.height << '\n' << (wide ? 32768 : 255) << '\n';
    // Each row is found by rowBytes but only width * 3 samples are written, so padding never
    // reaches the file.
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.rows.data() + size_t(y) * image.rowBytes;
        for (int i = 0; i < image.width * 3; ++i) {
            if (!wide) {
                out.put(char(row[i]));
            } else {
                uint16_t v;
                std::memcpy(&v, row + 2 * i, 2);
                out.put(char(v >> 8));
                out.put(char(v & 0xFF));
            }
        }
    }
    return bool(out);
}

// Each segment is listed with its companion; run() goes through this list to report what still
// exists after the program.
const std::vector<std::string>& HostSimulator::objectNames()
{
    static const std::vector<std::string> names = {
        kParamSegment, qxipc::companionName(kParamSegment), kRgbSegment,
        qxipc::companionName(kRgbSegment), kIccSegment, qxipc::companionName(kIccSegment)};
    return names;
}

std::string HostSimulator::folderLockPath(const std::string& baseFolder)
{
    // One folder named two ways ("/tmp", "/tmp/", a link to it) has one lock.
    std::error_code ec;
    // If the folder cannot be resolved, the path is used as given.
    const std::filesystem::path folder = std::filesystem::canonical(baseFolder, ec);
    return (ec ? baseFolder : folder.string()) + "/quillexhushmark5-hostsim-" + qxipc::userName() + ".lock";
}

std::string HostSimulator::machineLockPath() { return folderLockPath(qxipc::systemBaseFolder()); }

// Waits until the lock is free. O_CLOEXEC matters here: a flock belongs to the open file, so a
// started program that inherited the descriptor would keep the lock after this object closed its
// own.
HostSimulator::FolderLock::FolderLock()
{
    // The segment names are the same in every run: two runs in one folder
    // would make, fill and remove each other's segments.
    fd = ::open(folderLockPath(qxipc::baseFolder()).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

HostSimulator::FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close(fd); // releases the lock
}

HostSimulator::HostSimulator(const HostSetup& setup) : m_setup(setup)
{
    const HostImage& img = m_setup.image;
    m_param = std::make_unique<CQXIPC<IPCParams>>(kParamSegment, 1);
    // An empty image or profile still gets a segment of one element; for the profile, iccSize says
    // that its real length is 0.
    m_rgb = std::make_unique<CQXIPC<unsigned char>>(kRgbSegment, std::max<size_t>(img.rows.size(), 1));
    m_icc = std::make_unique<CQXIPC<unsigned char>>(kIccSegment, std::max<size_t>(m_setup.icc.size(), 1));

    IPCParams* rec = m_param->getDataPtr();
    // Zeroing also leaves errorText empty, so run() reports no text when the program writes none.
    std::memset(rec, 0, sizeof *rec);
    rec->runMode = m_setup.runMode;
    // A starting value that run() hands back as the status if the program never sets one.
    rec->status = 0xFF;
    rec->width = img.width;
    rec->height = img.height;
    rec->rowBytes = img.rowBytes;
    rec->imageType = img.type;
    rec->params = m_setup.params;
    rec->iccSize = int32_t(m_setup.icc.size());
    std::copy(img.rows.begin(), img.rows.end(), m_rgb->getDataPtr());
    if (m_setup.icc.empty())
        m_icc->getDataPtr()[0] = 0;
    else
        std::copy(m_setup.icc.begin(), m_setup.icc.end(), m_icc->getDataPtr());

    // The faults come after the fill: copying pixels into a segment already cut short could touch
    // memory past its end.
    switch (m_setup.fault) {
    case Fault::DamagedGuard:
        // Hits the last of the kGuardBytes bytes after the pixels; the pixels themselves keep
        // their values.
        m_rgb->getDataPtr()[m_rgb->count() + kGuardBytes - 1] = 0;
        break;
    case Fault::WrongType:
        rec->imageType = 3;
        break;
    case Fault::BadGeometry:
        // The record now claims rows twice as long as those in the pixel segment.
        rec->rowBytes = img.rowBytes * 2;
        break;
    case Fault::MissingParam:
        // Only the name is taken away; run() still reads the record through m_param afterwards.
        qxipc::removeSegment(kParamSegment);
        break;
    case Fault::MissingPixels:
        qxipc::removeSegment(kRgbSegment);
        break;
    case Fault::MissingIcc:
        qxipc::removeSegment(kIccSegment);
        break;
    case Fault::ShortPixels:
        // The host's own mapping must not be touched past the new end.
        if (::truncate(qxipc::objectPath(kRgbSegment).c_str(), off_t(m_rgb->count() / 2)) != 0)
            throw int(CQXIPC_MEMALLOC_FAILURE);
        break;
    case Fault::EmptyParam:
        // Only the announced count changes; the parameter object keeps its size and contents,
        // unlike in the next case.
        announceCount(kParamSegment, 0);
        break;
    case Fault::ShortParam:
        announceCount(kParamSegment, 0);
        if (::truncate(qxipc::objectPath(kParamSegment).c_str(), kShortParamBytes) != 0)
            throw int(CQXIPC_MEMALLOC_FAILURE);
        break;
    case Fault::DeadParamHolder:
        lockByEndedProcess(*m_param);
        break;
    case Fault::DeadPixelsHolder:
        lockByEndedProcess(*m_rgb);
        break;
    case Fault::None:
        break;
    }
}

HostSimulator::~HostSimulator() = default;

// Comes back with started false if a pipe or the program cannot be set up. program must be a path,
// as posix_spawn does not search PATH. Whatever the fault, the segments are read only after the
// child has been reaped.
RunResult HostSimulator::run(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int timeoutMs)
{
    RunResult result;
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStore's strings, which must not change until the spawn.
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // An entry given here replaces the inherited one of the same name.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(env.begin(), env.end(), [&](const std::string& o) { return nameOf(o) == nameOf(entry); }))
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    // Must stand before envp is filled, as it may erase and append entries. It lives until run()
    // returns, so the folder outlasts the program and goes on every return path.
    const RuntimeFolder runtime(envStore);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC the child loses the original pipe ends when the program starts; the copies
    // made by dup2 do not carry the flag and stay open as its standard streams.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    int errFds[2];
    if (::pipe2(errFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawnRc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write ends are closed straight after this. While one stayed open, the readers
    // would never see the end of the stream and the joins below would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ::close(errFds[1]);
    if (spawnRc != 0) {
        ::close(pipeFds[0]);
        ::close(errFds[0]);
        return result;
    }
    result.started = true;

    // Read the output while waiting so a chatty program cannot block on a full
    // pipe. What it says on its error stream still reaches ours as it comes.
    const auto drain = [](int fd, std::string& into, bool passOn) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) {
                into.append(buf, size_t(n));
                // A write may take only part of the buffer: 1000 of 4096 bytes leaves 3096 for the
                // next turn. If it fails, passing on stops for this buffer, but the text is
                // already in into.
                for (ssize_t done = 0, w = 0; passOn && done < n; done += w)
                    if ((w = ::write(STDERR_FILENO, buf + done, size_t(n - done))) <= 0)
                        break;
            }
        ::close(fd);
    };
    // Each pipe has its own thread, since a single reader blocked on one could let the other fill
    // up and stall the program.
    std::thread reader(drain, pipeFds[0], std::ref(result.output), false);
    std::thread errorReader(drain, errFds[0], std::ref(result.errors), true);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int wstatus = 0;
    for (;;) {
        // Polls without blocking so that the deadline can be noticed. The child is checked before
        // the clock, so a program that has already ended does not count as timed out.
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The blocking wait after the kill reaps the child and fills wstatus for the exit
            // code.
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The readers write into result, so both must have ended before it is read or returned.
    reader.join();
    errorReader.join();
    // Death by a signal is reported as a shell does: SIGKILL, sent after a timeout, gives 128 + 9
    // = 137.
    result.exitCode = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);

    const IPCParams* rec = m_param->getDataPtr();
    result.status = rec->status;
    // A short parameter object holds the status byte, but not the rest of the record.
    if (m_setup.fault != Fault::ShortParam) {
        // strnlen keeps the read inside the array even if the program left no terminating zero.
        result.errorText.assign(rec->errorText, strnlen(rec->errorText, sizeof rec->errorText));
        result.params = rec->params;
    }
    // A shortened parameter object is not verified and counts as intact.
    result.guardsIntact = (m_setup.fault == Fault::ShortParam || m_param->verifyMem() == 0) && m_icc->verifyMem() == 0;
    // Touching a mapped page beyond the end of its object raises SIGBUS, so shortened pixels are
    // neither verified nor copied, and result.image is left unset.
    if (m_setup.fault != Fault::ShortPixels) {
        result.guardsIntact = result.guardsIntact && m_rgb->verifyMem() == 0;
        // The copy brings the geometry and the size of rows; the samples are then overwritten with
        // what the program left in the segment.
        result.image = m_setup.image;
        std::copy_n(m_rgb->getDataPtr(), result.image.rows.size(), result.image.rows.begin());
    }
    for (const std::string& name : objectNames())
        if (qxipc::objectExists(name.c_str()))
            result.remainingNames.push_back(name);
    return result;
}

} // namespace hostsim

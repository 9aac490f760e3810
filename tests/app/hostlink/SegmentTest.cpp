#include "hostlink/CQXIPC.h"
#include "hostlink/hostRecord.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <utility>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The wait asks kill(pid, 0) whether the holder it read still lives. While a
// holder is armed here, that question first makes it let go and end, so the
// lock is free by the time the answer comes: the moment a real holder could
// choose, pinned down.
pid_t gEndsWhenAsked = 0;
int gEndsWhenAskedPipe = -1;

} // namespace

extern "C" int kill(pid_t pid, int sig)
{
    if (sig == 0 && pid > 0 && pid == gEndsWhenAsked) {
        gEndsWhenAsked = 0;
        const char go = 1;
        if (::write(gEndsWhenAskedPipe, &go, 1) == 1)
            ::waitpid(pid, nullptr, 0);
    }
    return int(::syscall(SYS_kill, pid, sig));
}

namespace {

class SegmentTest : public PrivateSegmentTest {
protected:
    // Runs fn in a child process and returns its exit code.
    template <typename F>
    int inChild(F fn)
    {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

int openError(const char* name)
{
    try {
        CQXIPC<unsigned char> s(name, 0);
    } catch (int code) {
        return code;
    }
    return 0;
}

} // namespace

TEST(SegmentFolder, PathRuleUsesTheProcessUser)
{
    qxipc::setBaseFolderOverride("");
    EXPECT_EQ(qxipc::baseFolder(), "/tmp");
    const std::string user = qxipc::userName();
    EXPECT_FALSE(user.empty());
    EXPECT_EQ(qxipc::objectPath(kRgbSegment), "/tmp/boost_interprocess_" + user + "/Quillex_IPC/__quillexHushmark_rgb");
    // The environment does not choose the folder.
    ScopedEnv userVar("USER", "../../etc");
    EXPECT_EQ(qxipc::userName(), user);
    EXPECT_THROW(qxipc::objectPath("../x"), std::runtime_error);
}

// A run that must meet no other (a test suite beside another) names a base
// folder of its own; the folders below it still carry the user's name.
TEST(SegmentFolder, TheEnvironmentCanGiveARunAFolderOfItsOwn)
{
    qxipc::setBaseFolderOverride("");
    {
        ScopedEnv chosen(qxipc::kSegmentBaseVariable, "/var/tmp/suite 7");
        EXPECT_EQ(qxipc::objectPath(kRgbSegment),
                  "/var/tmp/suite 7/boost_interprocess_" + qxipc::userName() + "/Quillex_IPC/__quillexHushmark_rgb");
    }
    ScopedEnv empty(qxipc::kSegmentBaseVariable, "");
    EXPECT_EQ(qxipc::baseFolder(), "/tmp");
}

TEST_F(SegmentTest, CreateOpenRoundTripKeepsEveryByte)
{
    CQXIPC<IPCParams> host(kParamSegment, 1);
    IPCParams* rec = host.getDataPtr();
    std::memset(rec, 0x3C, sizeof *rec);
    rec->params = qxparam::defaults();
    rec->params.RMD_pad = 0x11223344;
    rec->params.DMD_pad = -9;
    {
        CQXIPC<IPCParams> program(kParamSegment, 0);
        EXPECT_EQ(program.count(), 1u);
        EXPECT_EQ(std::memcmp(program.getDataPtr(), rec, sizeof *rec), 0);
        EXPECT_EQ(program.verifyMem(), 0);
        program.getDataPtr()->status = 2;
        EXPECT_TRUE(qxipc::objectExists(kParamSegment));
    }
    EXPECT_EQ(rec->status, 2);                    // written through the shared file
    EXPECT_FALSE(qxipc::objectExists(kParamSegment)); // the program's side removed both names
    EXPECT_FALSE(qxipc::objectExists("__quillexHushmark_paramInfo"));

    // The folders are private to the user.
    struct stat st {};
    ASSERT_EQ(::lstat(qxipc::fixedFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SegmentTest, MissingOrShortSegmentFailsToOpenAndIsTraced)
{
    QTemporaryDir tmp;
    {
        ScopedEnv tmpdir("TMPDIR", tmp.path().toStdString());
        ScopedEnv trace("QXTRACE", "1");
        EXPECT_EQ(openError(kRgbSegment), CQXIPC_SHM_OPEN_NOT_READY);
        CQXIPC<unsigned char> host(kRgbSegment, 100);
        ASSERT_EQ(::truncate(qxipc::objectPath(kRgbSegment).c_str(), 100), 0); // no room for the guard
        EXPECT_EQ(openError(kRgbSegment), CQXIPC_SHM_OPEN_NOT_READY);
    }
    QFile trace(tmp.filePath("qxtrace.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray lines = trace.readAll();
    EXPECT_TRUE(lines.startsWith("WB-OpenSharedMem(), exception CQXIPC_SHM_OPEN_NOT_READY - ")) << lines.constData();
    EXPECT_TRUE(lines.contains("WB-OpenSharedMem(), exception - CQXIPC_SHM_OPEN_NOT_READY\n"));
}

TEST_F(SegmentTest, DamagedGuardIsDetected)
{
    CQXIPC<unsigned char> host(kRgbSegment, 37);
    CQXIPC<unsigned char> program(kRgbSegment, 0);
    EXPECT_EQ(program.verifyMem(), 0);
    host.getDataPtr()[36] = 1; // the last data byte may change
    EXPECT_EQ(program.verifyMem(), 0);
    host.getDataPtr()[37 + 15] = 0;
    EXPECT_EQ(program.verifyMem(), CQXIPC_VERIFY_FAILURE);
}

TEST_F(SegmentTest, RecursiveLockIsPerProcessAndReleasedOnDestruction)
{
    CQXIPC<unsigned char> host(kIccSegment, 4);
    auto otherProcessTries = [] {
        CQXIPC<unsigned char>* s = nullptr;
        try {
            s = new CQXIPC<unsigned char>(kIccSegment, 0);
        } catch (int) {
            return 9;
        }
        const int rc = s->lock();
        // Leave without removing the names the parent still uses.
        _exit(rc);
        return rc;
    };
    {
        CQXIPC<unsigned char> program(kIccSegment, 0);
        EXPECT_EQ(program.lock(), 0);
        EXPECT_EQ(program.lock(), 0);
        EXPECT_EQ(inChild(otherProcessTries), 1);
        EXPECT_EQ(program.unlock(), 0);
        EXPECT_EQ(inChild(otherProcessTries), 1);
        EXPECT_EQ(program.unlock(), 0);
        EXPECT_EQ(program.unlock(), CQXIPC_UNLOCK_FAILURE); // not held any more
        EXPECT_EQ(program.lock(), 0);
        // Destroyed while holding the lock.
    }
    EXPECT_EQ(host.lock(), 0); // nobody is left waiting on a dead holder
    EXPECT_EQ(host.unlock(), 0);
}

// A holder that has ended can never let go, nor can one that never named
// itself: the wait gives up on both instead of trying for ever.
TEST_F(SegmentTest, WaitGivesUpOnAHolderThatIsGone)
{
    pid_t zombie = 0;
    struct Case {
        const char* what;
        std::function<void(CQXIPC<unsigned char>&)> hold;
    };
    const Case cases[] = {
        {"holder ended", [this](CQXIPC<unsigned char>& host) { EXPECT_EQ(inChild([&] { return host.lock(); }), 0); }},
        {"holder ended, not yet reaped",
         [&zombie](CQXIPC<unsigned char>& host) {
             zombie = fork();
             if (zombie == 0)
                 _exit(host.lock());
             siginfo_t info{};
             EXPECT_EQ(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0);
             EXPECT_EQ(info.si_status, 0);
         }},
        {"no holder named",
         [](CQXIPC<unsigned char>&) {
             const int fd = ::open(qxipc::objectPath("__quillexHushmarrk_srcIccInfo").c_str(), O_WRONLY);
             const uint32_t held = 1;
             EXPECT_EQ(::pwrite(fd, &held, sizeof held, offsetof(shmInfoStruct, lockWord)), ssize_t(sizeof held));
             ::close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQXIPC<unsigned char> host(kIccSegment, 4);
        c.hold(host);
        // In a child with an alarm, so that a wait without end fails the test.
        EXPECT_EQ(inChild([] {
                      ::alarm(10);
                      auto* program = new CQXIPC<unsigned char>(kIccSegment, 0); // its names stay the parent's
                      return program->waitLock() == CQXIPC_HOLDER_GONE ? 0 : 1;
                  }),
                  0);
        if (zombie > 0)
            ::waitpid(std::exchange(zombie, 0), nullptr, 0);
    }
}

// A holder that lets go and ends while the wait checks on it left the lock
// free: the wait takes it.
TEST_F(SegmentTest, WaitTakesALockLetGoAsItsHolderIsChecked)
{
    CQXIPC<unsigned char> host(kIccSegment, 4);
    int held[2], go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        auto* s = new CQXIPC<unsigned char>(kIccSegment, 0); // its names stay the parent's
        char c = s->lock() == 0;
        if (::write(held[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
            _exit(1);
        _exit(s->unlock() == 0 ? 0 : 1);
    }
    ::close(held[1]);
    ::close(go[0]);
    char taken = 0;
    ASSERT_EQ(::read(held[0], &taken, 1), 1);
    ::close(held[0]);
    ASSERT_EQ(taken, 1);
    CQXIPC<unsigned char> program(kIccSegment, 0);
    gEndsWhenAsked = holder;
    gEndsWhenAskedPipe = go[1];
    EXPECT_EQ(program.waitLock(), 0);
    EXPECT_EQ(gEndsWhenAsked, 0) << "the wait never checked on the holder";
    EXPECT_EQ(program.unlock(), 0);
    gEndsWhenAsked = 0;
    ::close(go[1]);
    ::waitpid(holder, nullptr, 0); // already reaped when the wait asked
}

TEST_F(SegmentTest, FolderThatIsALinkOrForeignIsRefused)
{
    QTemporaryDir elsewhere;
    const std::string user = qxipc::userFolder();
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), user.c_str()), 0);
    EXPECT_EQ(openError(kRgbSegment), CQXIPC_SHM_OPEN_NOT_READY);
    try {
        CQXIPC<unsigned char> s(kRgbSegment, 10);
        ADD_FAILURE() << "created through a link";
    } catch (int code) {
        EXPECT_EQ(code, CQXIPC_NEWALLOC_FAILURE);
    }
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(SegmentTest, OpeningCleansOtherEntriesWithoutFollowingLinks)
{
    QTemporaryDir outside;
    ASSERT_TRUE(writeBytes(outside.filePath("keep.txt"), QByteArray()));
    const QString user = QString::fromStdString(qxipc::userFolder());
    ASSERT_TRUE(QDir().mkpath(user + "/stale-stamp/sub"));
    ASSERT_TRUE(QFile::link(outside.path(), user + "/link-out"));
    CQXIPC<unsigned char> host(kRgbSegment, 8);
    EXPECT_EQ(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"Quillex_IPC"});
    EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
}

TEST_F(SegmentTest, ObjectThatIsALinkIsRefused)
{
    CQXIPC<unsigned char> host(kRgbSegment, 8);
    QTemporaryDir outside;
    const std::string target = outside.filePath("target").toStdString();
    ASSERT_TRUE(writeBytes(QString::fromStdString(target), QByteArray(64, 8)));
    const std::string path = qxipc::objectPath(kRgbSegment);
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(openError(kRgbSegment), CQXIPC_SHM_OPEN_NOT_READY);
}

TEST(HostRecord, ValuesAreCheckedAgainstTheSegments)
{
    IPCParams r{};
    r.width = 10;
    r.height = 4;
    r.rowBytes = 32;
    r.imageType = 1;
    r.iccSize = 0;
    EXPECT_FALSE(checkHostRecord(r, 128, 1).has_value());
    struct Case {
        const char* what;
        std::function<void(IPCParams&)> change;
        uint64_t pixelBytes, iccBytes;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"type 3", [](IPCParams& x) { x.imageType = 3; }, 128, 1, 2006, "Unsupported image type"},
        {"zero width", [](IPCParams& x) { x.width = 0; }, 128, 1, 2005, "Invalid image size from host"},
        {"negative rows", [](IPCParams& x) { x.rowBytes = -32; }, 128, 1, 2005, "Invalid image size from host"},
        {"rows narrower than pixels", [](IPCParams& x) { x.rowBytes = 29; }, 128, 1, 2005,
         "Invalid image size from host"},
        {"16-bit rows too narrow", [](IPCParams& x) { x.imageType = 2; }, 128, 1, 2005,
         "Invalid image size from host"},
        {"segment too small", [](IPCParams&) {}, 127, 1, 2005, "Invalid image size from host"},
        {"huge height", [](IPCParams& x) { x.height = 0x7fffffff; }, 128, 1, 2005, "Invalid image size from host"},
        {"profile past its segment", [](IPCParams& x) { x.iccSize = 5; }, 128, 4, 2005,
         "Invalid color profile size from host"},
    };
    for (const Case& c : cases) {
        IPCParams x = r;
        c.change(x);
        const auto problem = checkHostRecord(x, c.pixelBytes, c.iccBytes);
        ASSERT_TRUE(problem.has_value()) << c.what;
        EXPECT_EQ(problem->code, c.code) << c.what;
        EXPECT_EQ(problem->errorText, c.text) << c.what;
    }
    EXPECT_EQ(checkHostRecord([&] { IPCParams x = r; x.imageType = 3; return x; }(), 128, 1)->detail, "3");

    IPCParams out{};
    setHostFailure(&out, QString(400, 'x'));
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(strnlen(out.errorText, sizeof out.errorText), 257u);
}

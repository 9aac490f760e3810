// The host link at its edges, with the program itself: locks whose holder
// has ended or lets go late, a parameter object too small for its record,
// and simulator runs side by side.
#include "HostSimulator.h"
#include "TestEnvironment.h"
#include "childProcess.h"

#include "hostRunChecks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class HostLinkEdges : public PrivateSegmentTest {
protected:
    // Offscreen an error goes to the error stream, without a box.
    std::vector<std::string> environment() const
    {
        return {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0", segmentEnvironment()};
    }

    using Simulated = ChildRun;

    // qxhostsim, started (not waited for) with the test's environment.
    std::unique_ptr<QProcess> startSimulator(const QStringList& args) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environmentWith(environment()));
        process->start(QStringLiteral(QX_HOSTSIM_BINARY), args);
        return process;
    }

    static Simulated finish(QProcess& process) { return finishChild(process, 60000); }

    Simulated simulate(const QStringList& args) const { return finish(*startSimulator(args)); }

    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

// A host that died holding a lock can never let it go: the program gives up
// with the reason instead of waiting for ever. It writes a status only into
// a record whose lock it holds.
TEST_F(HostLinkEdges, ALockHeldByAnEndedProcessEndsTheRunWithTheReason)
{
    struct Case {
        const char* fault;
        const char* segment;
        const char* status;
    };
    const Case cases[] = {
        {"dead-param-holder", "__quillexHushmark_param", "status: 255\n"},
        {"dead-pixels-holder", "__quillexHushmark_rgb", "status: 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const Simulated r = simulate({"--size", "33x21", "--fault", c.fault, "--timeout", "10"});
        SCOPED_TRACE(r.output);
        const std::string reason =
            std::string("the lock of ") + c.segment + " is held by a process that has ended";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(mentions(r.output, "exit code: 255\n")) << "ended on its own, with -1";
        EXPECT_TRUE(mentions(r.output, c.status));
        EXPECT_TRUE(mentions(r.errors, "quillexhushmark5: " + reason)) << r.errors;
        if (std::strcmp(c.fault, "dead-pixels-holder") == 0) {
            EXPECT_TRUE(mentions(r.output, "error text: " + reason));
        }
    }
}

// A live holder that lets go late: the program waits for it, first for the
// parameter lock, then for the pixel lock, and then runs.
TEST_F(HostLinkEdges, ALockReleasedLateByALiveHolderIsStillTaken)
{
    hostsim::HostSetup setup;
    setup.image = hostsim::generateImage(33, 21, 1);
    setup.params.MST = 0.3;
    hostsim::HostSimulator host(setup);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const bool held = host.paramSegment().lock() == 0 && host.pixelSegment().lock() == 0;
        const char told = held ? 1 : 0;
        (void)!::write(ready[1], &told, 1);
        ::usleep(1000 * 1000);
        bool released = host.paramSegment().unlock() == 0;
        ::usleep(500 * 1000);
        released = host.pixelSegment().unlock() == 0 && released;
        ::_exit(held && released ? 0 : 1);
    }
    ::close(ready[1]);
    char held = 0;
    const bool told = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    const hostsim::RunResult r = told && held ? host.run(QX_APP_BINARY, {}, environment(), 20000) : hostsim::RunResult{};
    int holderStatus = 0;
    ::waitpid(holder, &holderStatus, 0);
    ASSERT_TRUE(told && held) << "the holder took both locks";
    EXPECT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0) << "the holder let go";
    SCOPED_TRACE(r.output);
    ASSERT_NO_FATAL_FAILURE(expectCompletedRun(r, setup.params));
    EXPECT_NE(r.image.rows, setup.image.rows);
}

// A companion that announces no record, over an object of one record or of
// less: nothing of the object is read as a record or written.
TEST_F(HostLinkEdges, AParameterObjectWithoutARecordIsRefusedUntouched)
{
    struct Case {
        hostsim::Fault fault;
        size_t objectBytes;
    };
    const Case cases[] = {
        {hostsim::Fault::EmptyParam, sizeof(IPCParams) + kGuardBytes},
        {hostsim::Fault::ShortParam, size_t(hostsim::kShortParamBytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectBytes);
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(33, 21, 1);
        setup.fault = c.fault;
        hostsim::HostSimulator host(setup);
        const auto* object = reinterpret_cast<const unsigned char*>(host.record());
        const std::vector<unsigned char> before(object, object + c.objectBytes);
        const hostsim::RunResult r = host.run(QX_APP_BINARY, {}, environment(), 20000);
        SCOPED_TRACE(r.output);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 255); // -1
        EXPECT_TRUE(mentions(r.errors, "IPC Memory Verify Failed - Error Code: 2005: "
                                       "the parameter segment holds no record\n"));
        EXPECT_EQ(std::memcmp(object, before.data(), c.objectBytes), 0) << "the object changed";
        EXPECT_EQ(r.image.rows, setup.image.rows);
    }
}

// Simulator runs in one base folder take turns, however the folder is named;
// a run in another folder goes on beside them. Each hands back the image a
// lone run gives.
TEST_F(HostLinkEdges, SimulatorRunsSideBySideEachGetTheImageOfALoneRun)
{
    const auto args = [](const QString& out, const QStringList& more) {
        return QStringList{"--run-mode", "0", "--size", "257x161", "--param", "MST=0.5", "--out", out} + more;
    };
    const QString folder = base.path();
    const QString lone = folder + QStringLiteral("/lone.ppm");
    const Simulated first = simulate(args(lone, {"--base", folder}));
    ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
    const QByteArray expected = bytes(lone);
    ASSERT_FALSE(expected.isEmpty());

    const QString other = folder + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    // Without --base the simulator takes the folder from the environment,
    // which names the test's folder.
    const std::pair<const char*, QStringList> runs[] = {
        {"one folder, named with a slash", {"--base", folder + QStringLiteral("/")}},
        {"one folder, from the environment", {}},
        {"another folder", {"--base", other}},
    };
    std::vector<std::unique_ptr<QProcess>> started;
    for (int i = 0; i < 3; ++i)
        started.push_back(startSimulator(args(folder + QStringLiteral("/run%1.ppm").arg(i), runs[i].second)));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(runs[i].first);
        const Simulated r = finish(*started[i]);
        EXPECT_EQ(r.exitCode, 0) << r.output << r.errors;
        EXPECT_TRUE(bytes(folder + QStringLiteral("/run%1.ppm").arg(i)) == expected) << "another image";
    }
}

// The program where no window can be seen: on the offscreen platform, with
// nobody to close a box, and with no display at all. Nothing here plays the
// user, so a box or a dialog that waited for a click would hang the run.
#include "HostSimulator.h"
#include "TestEnvironment.h"
#include "childProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Long enough for a loaded machine under the sanitizers; a box nobody closes
// runs into it.
constexpr int kTimeoutSeconds = 30;

// As the other end-to-end tests run the program: its leaks at exit are not
// this test's subject.
const char* const kAsanOptions = "verify_asan_link_order=0:detect_leaks=0";

struct ProcessRun : ChildRun {
    bool finished = false;
};

ProcessRun runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProcessRun r{finishChild(process, (kTimeoutSeconds + 10) * 1000)};
    r.finished = r.output.rfind("TIMED OUT\n", 0) != 0;
    return r;
}

class NoWindow : public PrivateSegmentTest {
protected:
    void SetUp() override
    {
        PrivateSegmentTest::SetUp();
        ASSERT_TRUE(home.isValid());
    }

    // The settings stay in the test's folder; no display variable, no platform.
    QProcessEnvironment bareEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_PRELOAD"})
            env.remove(QString::fromLatin1(name));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home.path());
        env.insert(QStringLiteral("ASAN_OPTIONS"), QString::fromLatin1(kAsanOptions));
        return env;
    }

    QProcessEnvironment offscreenEnvironment() const
    {
        QProcessEnvironment env = bareEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // The simulator in a segment folder of the run's own, so runs go side by side.
    ProcessRun simulate(QStringList args, const QProcessEnvironment& env) const
    {
        const QString folder = home.filePath(QStringLiteral("base-%1").arg(++m_folders));
        EXPECT_TRUE(QDir().mkpath(folder));
        args << "--base" << folder << "--timeout" << QString::number(kTimeoutSeconds);
        return runProcess(QStringLiteral(QX_HOSTSIM_BINARY), args, env);
    }

    QTemporaryDir home;
    mutable std::atomic<int> m_folders{0};
};

// One line of the simulator's report ("status: 2" gives "2").
std::string reported(const std::string& output, const std::string& key)
{
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 2, key + ": ") == 0)
            return line.substr(key.size() + 2);
    return "(no " + key + ")";
}

// Every fault the simulator can plant, as its help and its usage error name them.
std::vector<std::string> simulatorFaults()
{
    std::istringstream names(hostsim::faultNames());
    std::vector<std::string> faults;
    for (std::string name; names >> name;)
        faults.push_back(name);
    return faults;
}

} // namespace

// Every fault the simulator can plant, at 8 and 16 bits, with the README's
// offscreen platform and nobody to close a box: the run ends in time with the
// reason for the host and the error on the error stream.
TEST_F(NoWindow, EverySimulatorFaultEndsAtOnceWithItsReason)
{
    struct Outcome {
        const char* status;
        const char* text;
        const char* error; // on the program's error stream
    };
    const std::map<std::string, Outcome> expected = {
        {"none", {"0", "", ""}},
        {"damaged-guard", {"2", "IPC memory verify fail", "IPC Memory Verify Failed - Error Code: 2005\n"}},
        {"wrong-type", {"2", "Unsupported image type", "Unsupported image type - Error Code: 2006: 3\n"}},
        {"bad-geometry", {"2", "Invalid image size from host", "IPC Memory Verify Failed - Error Code: 2005: width "}},
        {"missing-param", {"255", "", "Unknown Exception from GUI - Error Code: 2007\n"}},
        {"missing-pixels", {"2", "unknown throw from GUI", "Unknown Exception from GUI - Error Code: 2007\n"}},
        {"missing-icc", {"2", "unknown throw from GUI", "Unknown Exception from GUI - Error Code: 2007\n"}},
        {"short-pixels", {"2", "unknown throw from GUI", "Unknown Exception from GUI - Error Code: 2007\n"}},
        {"empty-param", {"255", "", "IPC Memory Verify Failed - Error Code: 2005: the parameter segment holds no record\n"}},
        {"short-param", {"255", "", "IPC Memory Verify Failed - Error Code: 2005: the parameter segment holds no record\n"}},
        {"dead-param-holder",
         {"255", "", "quillexhushmark5: the lock of __quillexHushmark_param is held by a process that has ended\n"}},
        {"dead-pixels-holder",
         {"2", "the lock of __quillexHushmark_rgb is held by a process that has ended",
          "quillexhushmark5: the lock of __quillexHushmark_rgb is held by a process that has ended\n"}},
    };
    const std::vector<std::string> faults = simulatorFaults();
    ASSERT_GE(faults.size(), expected.size());

    struct Started {
        std::string fault, type;
        std::future<ProcessRun> run;
    };
    std::vector<Started> runs;
    for (const std::string& fault : faults)
        for (const char* type : {"1", "2"})
            runs.push_back({fault, type, std::async(std::launch::async, [this, fault, type] {
                                return simulate({"--fault", QString::fromStdString(fault), "--type", type,
                                                 "--size", "33x21"},
                                                offscreenEnvironment());
                            })});
    for (Started& s : runs) {
        const ProcessRun r = s.run.get();
        SCOPED_TRACE(s.fault + " at type " + s.type);
        SCOPED_TRACE(r.output + r.errors);
        ASSERT_TRUE(r.finished);
        EXPECT_FALSE(mentions(r.output, "timed out"));
        const auto known = expected.find(s.fault);
        if (known == expected.end()) {
            // A fault without a row here: it still may not hang, and a
            // failure the host can read says why.
            if (reported(r.output, "status") == "2") {
                EXPECT_NE(reported(r.output, "error text"), "");
            }
            continue;
        }
        const Outcome& want = known->second;
        EXPECT_EQ(reported(r.output, "status"), want.status);
        EXPECT_EQ(reported(r.output, "error text"), want.text);
        EXPECT_EQ(reported(r.output, "exit code"), std::string(want.status) == "0" ? "0" : "255");
        if (*want.error) {
            EXPECT_TRUE(mentions(r.errors, want.error));
        } else {
            EXPECT_EQ(r.errors, "");
        }
    }
}

// What a host may write that the program cannot use: an unknown type, a size
// of zero or below, a pixel object shorter than it claims. Status 2 with the
// reason, the rows untouched.
TEST_F(NoWindow, HostRecordsTheProgramCannotUseEndWithStatusTwo)
{
    struct Case {
        const char* name;
        void (*plant)(IPCParams&);
        hostsim::Fault fault;
        const char* text;
    };
    const Case cases[] = {
        {"type 0", [](IPCParams& r) { r.imageType = 0; }, hostsim::Fault::None, "Unsupported image type"},
        {"type 7", [](IPCParams& r) { r.imageType = 7; }, hostsim::Fault::None, "Unsupported image type"},
        {"width 0", [](IPCParams& r) { r.width = 0; }, hostsim::Fault::None, "Invalid image size from host"},
        {"height -3", [](IPCParams& r) { r.height = -3; }, hostsim::Fault::None, "Invalid image size from host"},
        {"row bytes -1", [](IPCParams& r) { r.rowBytes = -1; }, hostsim::Fault::None, "Invalid image size from host"},
        {"short pixels", [](IPCParams&) {}, hostsim::Fault::ShortPixels, "unknown throw from GUI"},
    };
    for (const Case& c : cases) {
        for (int type : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " at type " + std::to_string(type));
            hostsim::HostSetup setup;
            setup.image = hostsim::generateImage(21, 9, type);
            setup.fault = c.fault;
            hostsim::HostSimulator host(setup);
            c.plant(*host.record());
            const hostsim::RunResult r = host.run(
                QX_APP_BINARY, {},
                {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + home.path().toStdString(),
                 std::string("ASAN_OPTIONS=") + kAsanOptions, segmentEnvironment()},
                kTimeoutSeconds * 1000);
            SCOPED_TRACE(r.output + r.errors);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, 255);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.errorText, c.text);
            EXPECT_TRUE(mentions(r.errors, "Error Code: 20"));
            if (c.fault != hostsim::Fault::ShortPixels) {
                EXPECT_EQ(r.image.rows, setup.image.rows);
            }
        }
    }
}

// A display number no X server here listens on.
QString silentDisplay()
{
    for (int n = 999;; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

// Without a display, or with display variables that name a server no longer
// there (a closed session, a forwarded display that went away), and no
// platform named: run mode 0 runs as it does anywhere; run mode 1 and the file
// mode, which would show the dialog, end with the reason instead of an abort
// in the toolkit.
TEST_F(NoWindow, WithoutADisplayRunModeZeroRunsAndTheDialogIsRefused)
{
    struct Case {
        const char* what;
        std::map<QString, QString> set;
        bool quiet; // nothing was tried, so Qt has nothing to tell
    };
    const Case cases[] = {
        {"no display variable", {}, true},
        {"DISPLAY names no server", {{"DISPLAY", silentDisplay()}}, false},
        {"a Wayland session without its compositor",
         {{"WAYLAND_DISPLAY", "qx-no-compositor"}, {"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", silentDisplay()}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = bareEnvironment();
        for (const auto& [name, value] : c.set)
            env.insert(name, value);
        auto zero =
            std::async(std::launch::async, [&] { return simulate({"--run-mode", "0", "--param", "MST=0.5"}, env); });
        auto one = std::async(std::launch::async, [&] { return simulate({"--run-mode", "1"}, env); });
        auto fileMode = std::async(std::launch::async, [&] {
            return runProcess(QStringLiteral(QX_APP_BINARY),
                              {QStringLiteral("quillexhushmark5"), home.filePath(QStringLiteral("photo.tif"))}, env);
        });

        const ProcessRun applied = zero.get();
        SCOPED_TRACE(applied.output + applied.errors);
        ASSERT_TRUE(applied.finished);
        EXPECT_EQ(applied.exitCode, 0);
        EXPECT_EQ(reported(applied.output, "exit code"), "0");
        EXPECT_EQ(reported(applied.output, "status"), "0");
        EXPECT_TRUE(mentions(applied.output, "MST 0.5\n"));
        if (c.quiet) {
            EXPECT_EQ(applied.errors, "");
        }

        const ProcessRun shown = one.get();
        SCOPED_TRACE(shown.output + shown.errors);
        ASSERT_TRUE(shown.finished);
        EXPECT_EQ(reported(shown.output, "exit code"), "255");
        EXPECT_EQ(reported(shown.output, "status"), "2");
        EXPECT_EQ(reported(shown.output, "error text"), "no display to show the dialog on");
        EXPECT_TRUE(mentions(shown.errors, "no display to show the dialog on\n"));
        EXPECT_EQ(mentions(shown.errors, "could not connect to display"), !c.quiet);

        const ProcessRun file = fileMode.get();
        ASSERT_TRUE(file.finished);
        EXPECT_EQ(file.exitCode, 255);
        EXPECT_TRUE(mentions(file.errors, "no display to show the dialog on\n")) << file.errors;
        EXPECT_EQ(mentions(file.errors, "could not connect to display"), !c.quiet);
    }
}

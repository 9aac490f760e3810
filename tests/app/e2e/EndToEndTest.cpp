// The program itself, started as the host starts it (through the host
// simulator) and as a user starts it on a file. The autopilot library plays
// the user inside it: it presses the buttons a test names and reports and
// closes every message box.
#include "HostSimulator.h"
#include "TestEnvironment.h"
#include "childProcess.h"

#include "fixtures.h"
#include "hostRunChecks.h"
#include "iccProfiles.h"
#include "qxImageIO.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr float k16 = 32768.0f / 255.0f; // 8-bit values to the host's 16-bit scale

// Parameters that clean noise of sigma 20 (of 255) without flattening the fur.
piParam cleaningParams()
{
    piParam p = qxparam::defaults();
    p.MST = 0.3;
    return p;
}

struct Photo {
    qxtest::Image clean;
    hostsim::HostImage host; // the noisy one
};

// A crop of a bundled photograph with seeded noise, as host rows of the type
// (1: 8 bits, 2: 16 bits) with padded rows.
Photo noisyPhoto(int type, int w = 161, int h = 121)
{
    const qxtest::Image whole = qxtest::loadPhoto("chelsea.png");
    Photo p;
    p.clean = qxtest::Image(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                p.clean.at(x, y, c) = whole.at(x + 140, y + 60, c);
    qxtest::Image noisy = p.clean;
    qxtest::addNoise(noisy, 20.0f, 11);
    hostsim::HostImage& img = p.host;
    img.width = w;
    img.height = h;
    img.type = type;
    img.rowBytes = w * (type == 1 ? 3 : 6) + 10;
    img.rows.assign(size_t(img.rowBytes) * h, 0x5A);
    const std::vector<uint8_t> rows8 = type == 1 ? qxtest::toRgb8(noisy) : std::vector<uint8_t>();
    const std::vector<uint16_t> rows16 = type == 2 ? qxtest::toRgb16(noisy, k16) : std::vector<uint16_t>();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = img.rows.data() + size_t(y) * img.rowBytes;
        if (type == 1)
            std::memcpy(row, rows8.data() + size_t(y) * w * 3, size_t(w) * 3);
        else
            std::memcpy(row, rows16.data() + size_t(y) * w * 3, size_t(w) * 6);
    }
    return p;
}

// The host's call for the noisy photo with parameters that clean it.
hostsim::HostSetup cleaningSetup(const Photo& photo, int runMode)
{
    hostsim::HostSetup setup;
    setup.image = photo.host;
    setup.runMode = runMode;
    setup.params = cleaningParams();
    return setup;
}

qxtest::Image imageOf(const hostsim::HostImage& img)
{
    if (img.type == 1)
        return qxtest::fromRgb8(img.rows.data(), img.width, img.height, img.rowBytes);
    return qxtest::fromRgb16(reinterpret_cast<const uint16_t*>(img.rows.data()), img.width, img.height, img.rowBytes,
                             k16);
}

// Each test has its own segment folder, so two runs of the suite on one
// machine never meet.
class EndToEnd : public PrivateSegmentTest {
protected:
    void SetUp() override
    {
        PrivateSegmentTest::SetUp();
        ASSERT_TRUE(home.isValid());
    }

    // Settings and data of the program under test stay in the test's folder,
    // its segments in the test's segment folder.
    std::vector<std::string> environment(const std::string& steps = {}, const std::string& answer = {}) const
    {
        const std::string dir = home.path().toStdString();
        return {"QT_QPA_PLATFORM=offscreen",
                "XDG_CONFIG_HOME=" + dir + "/config",
                "XDG_DATA_HOME=" + dir + "/data",
                "XDG_CACHE_HOME=" + dir + "/cache",
                std::string("LD_PRELOAD=") + QX_AUTOPILOT,
                "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                "QX_AUTOPILOT_STEPS=" + steps,
                "QX_AUTOPILOT_ANSWER=" + answer,
                segmentEnvironment()};
    }

    hostsim::RunResult runHost(const hostsim::HostSetup& setup, const std::string& steps = {},
                               const std::string& program = QX_APP_BINARY) const
    {
        hostsim::HostSimulator host(setup);
        return host.run(program, {}, environment(steps), 20000);
    }

    using FileRun = ChildRun;

    QProcessEnvironment processEnvironment(const std::string& steps = {}) const
    {
        return environmentWith(environment(steps));
    }

    FileRun runFile(const QStringList& args, const std::string& steps = {},
                    const QString& program = QStringLiteral(QX_APP_BINARY), int timeoutMs = 20000) const
    {
        return runProcess(program, args, processEnvironment(steps), timeoutMs);
    }

    static FileRun runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                              int timeoutMs)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, args);
        return finishChild(process, timeoutMs);
    }

    // A copy of the program alone in a bin/ folder, with the given libraries
    // (name -> file) in the lib/ folder beside it.
    QString lonelyProgram(const std::vector<std::pair<QString, QString>>& libs = {}) const
    {
        QDir root(home.path());
        root.mkpath(QStringLiteral("alone/bin"));
        root.mkpath(QStringLiteral("alone/lib"));
        const QString program = home.filePath(QStringLiteral("alone/bin/quillexhushmark5"));
        QFile::remove(program);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QX_APP_BINARY), program));
        for (const auto& [name, file] : libs)
            EXPECT_TRUE(QFile::link(file, home.filePath(QStringLiteral("alone/lib/") + name)));
        return program;
    }

    QTemporaryDir home;
};

// The image file library, as the program uses it.
class ImageIO {
public:
    ImageIO()
    {
        m_handle = dlopen(QX_IMAGEIO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_handle) {
            load = reinterpret_cast<QxImageLoadFn>(dlsym(m_handle, "qxImageLoad"));
            save = reinterpret_cast<QxImageSaveFn>(dlsym(m_handle, "qxImageSave"));
        }
    }
    ~ImageIO()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    QxImageLoadFn load = nullptr;
    QxImageSaveFn save = nullptr;

private:
    void* m_handle = nullptr;
};

// A record whose buffers go back to the C allocator, as the library asks.
struct Record {
    QxImageRecord r{};
    Record() = default;
    Record(const Record&) = delete;
    ~Record() { qxImageRelease(r); }
    qxtest::Image image() const
    {
        if (r.bitsPerChannel == 8)
            return qxtest::fromRgb8(r.rgb8, r.width, r.height, r.rowBytes);
        return qxtest::fromRgb16(r.rgb16, r.width, r.height, r.rowBytes, k16);
    }
};

// The noisy photograph as an image record (16-bit samples on the 0..32768 scale).
void fillRecord(Record& rec, const hostsim::HostImage& host, int bits, const std::vector<uint8_t>& icc)
{
    QxImageRecord& r = rec.r;
    r.width = host.width;
    r.height = host.height;
    r.bitsPerChannel = bits;
    r.rowBytes = host.rowBytes;
    void* rows = std::malloc(host.rows.size());
    std::memcpy(rows, host.rows.data(), host.rows.size());
    if (bits == 8)
        r.rgb8 = static_cast<unsigned char*>(rows);
    else
        r.rgb16 = static_cast<unsigned short*>(rows);
    r.iccProfile = static_cast<unsigned char*>(std::malloc(icc.size()));
    std::memcpy(r.iccProfile, icc.data(), icc.size());
    r.iccSize = (long long)icc.size();
}

} // namespace

// ---------------------------------------------------------------- from the host

TEST_F(EndToEnd, RunModeZeroDenoisesInPlaceAndHandsTheParametersBack)
{
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        Photo photo = noisyPhoto(type);
        hostsim::HostSetup setup = cleaningSetup(photo, 0);
        setup.icc = qxtest::srgbProfile();
        const hostsim::RunResult r = runHost(setup);
        SCOPED_TRACE(r.output);
        ASSERT_NO_FATAL_FAILURE(expectCompletedRun(r, setup.params));
        EXPECT_FALSE(mentions(r.output, "ERROR-BOX")) << "no window of any kind";

        const double before = qxtest::psnr(imageOf(photo.host), photo.clean, 255.0);
        const double after = qxtest::psnr(imageOf(r.image), photo.clean, 255.0);
        EXPECT_GT(after, before + 4.0) << "before " << before << " after " << after;
        // The padding after each row belongs to the host.
        const int bytes = photo.host.width * (type == 1 ? 3 : 6);
        for (int y = 0; y < photo.host.height; ++y)
            ASSERT_EQ(std::memcmp(r.image.rows.data() + y * r.image.rowBytes + bytes,
                                  photo.host.rows.data() + y * photo.host.rowBytes + bytes, 10),
                      0);
    }
}

TEST_F(EndToEnd, RunModeOneShowsTheFirstPreviewAndAppliesOnOk)
{
    Photo photo = noisyPhoto(1);
    hostsim::HostSetup setup = cleaningSetup(photo, 1);
    const hostsim::RunResult r = runHost(setup, "okButton");
    SCOPED_TRACE(r.output);
    ASSERT_NO_FATAL_FAILURE(expectCompletedRun(r, setup.params));
    EXPECT_TRUE(mentions(r.output, "AUTOPILOT: okButton, zoom 200.0%"));
    EXPECT_GT(qxtest::psnr(imageOf(r.image), photo.clean, 255.0),
              qxtest::psnr(imageOf(photo.host), photo.clean, 255.0) + 4.0);
}

// Every slider away from zero, absolute and relative to the estimate, on an
// image of several blur-reduction tiles each way: the same image comes back
// at 1 and at 4 threads, run after run. The two records run as two tests so
// that they run side by side.
namespace {

piParam everySliderAwayFromZero()
{
    piParam p = qxparam::defaults();
    const std::pair<const char*, double> sliders[] = {{"MST", 0.6}, {"NRB", 0.3}, {"NGD", -0.4}, {"ASN", 0.5},
                                                    {"AHN", -0.5}, {"ACC", 0.6}, {"NCB", 2.0}, {"MAG", 0.5},
                                                    {"MDB", 0.3}, {"AAG", 0.2}, {"DMD", 3},   {"DSS", 12}};
    for (const auto& [code, v] : sliders)
        qxparam::setValue(p, QString::fromLatin1(code), v);
    return p;
}

class EveryRunTheSameImage : public EndToEnd {
protected:
    void expectOneImage(int type, const piParam& params) const
    {
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(600, 400, type);
        setup.params = params;
        std::vector<uint8_t> first;
        for (int threads : {1, 4, 1, 4}) {
            SCOPED_TRACE(threads);
            hostsim::HostSimulator host(setup);
            std::vector<std::string> env = environment();
            env.push_back("OMP_NUM_THREADS=" + std::to_string(threads));
            // One thread under the sanitizers takes about twenty seconds.
            const hostsim::RunResult r = host.run(QX_APP_BINARY, {}, env, 120000);
            ASSERT_EQ(r.status, 0) << r.output;
            if (first.empty()) {
                first = r.image.rows;
                EXPECT_NE(first, setup.image.rows);
            } else {
                EXPECT_TRUE(r.image.rows == first) << "another image";
            }
        }
    }
};

} // namespace

TEST_F(EveryRunTheSameImage, EverySliderAbsoluteAt8BitsAtOneAndFourThreads)
{
    expectOneImage(1, everySliderAwayFromZero());
}

TEST_F(EveryRunTheSameImage, EverySliderRelativeAt16BitsAtOneAndFourThreads)
{
    piParam relative = everySliderAwayFromZero();
    relative.RMD = 1;
    relative.MST = 1.2;
    relative.NRB = 0.8;
    relative.NGD = 1.3;
    relative.ASN = 1.1;
    relative.AHN = 0.9;
    expectOneImage(2, relative);
}

TEST_F(EndToEnd, CancelLeavesImageAndParametersAndExitsZero)
{
    Photo photo = noisyPhoto(2);
    hostsim::HostSetup setup = cleaningSetup(photo, 1);
    setup.params.RMD = 1; // relative: the dialog shows it absolute, but Cancel hands nothing back
    const hostsim::RunResult r = runHost(setup, "cancelButton");
    SCOPED_TRACE(r.output);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::memcmp(&r.params, &setup.params, sizeof(piParam)), 0);
    EXPECT_EQ(r.image.rows, photo.host.rows);
    EXPECT_TRUE(r.remainingNames.empty());
}

TEST_F(EndToEnd, EveryStartUpFailureEndsWithItsCodeAndExitCode)
{
    struct Case {
        hostsim::Fault fault;
        const char* box;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {hostsim::Fault::DamagedGuard, "IPC Memory Verify Failed - Error Code: 2005", 2, "IPC memory verify fail"},
        {hostsim::Fault::WrongType, "Unsupported image type - Error Code: 2006: 3\n", 2, "Unsupported image type"},
        {hostsim::Fault::BadGeometry, "IPC Memory Verify Failed - Error Code: 2005", 2, "Invalid image size from host"},
        {hostsim::Fault::MissingPixels, "Unknown Exception from GUI - Error Code: 2007", 2, "unknown throw from GUI"},
        {hostsim::Fault::MissingParam, "Unknown Exception from GUI - Error Code: 2007", 0xFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(33, 21, 1);
        setup.runMode = 1;
        setup.fault = c.fault;
        const hostsim::RunResult r = runHost(setup);
        SCOPED_TRACE(r.output);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 255); // -1
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.errorText, c.text);
        // Offscreen no box could be seen: the error goes to the error stream.
        EXPECT_TRUE(mentions(r.errors, c.box)) << r.errors;
        EXPECT_FALSE(mentions(r.output, "ERROR-BOX")) << "no box";
        EXPECT_FALSE(mentions(r.output, "AUTOPILOT")) << "no dialog";
    }

    // Without its engine the program opens no segment at all.
    hostsim::HostSetup setup;
    setup.image = hostsim::generateImage(8, 8, 1);
    const hostsim::RunResult r = runHost(setup, {}, lonelyProgram().toStdString());
    SCOPED_TRACE(r.output);
    EXPECT_EQ(r.exitCode, 254); // -2
    EXPECT_EQ(r.status, 0xFF);
    EXPECT_TRUE(mentions(r.errors, "Proc Engine Not Found - Error Code: 2000: cannot load image processing engine\n"))
        << r.errors;
}

// The host simulator as the README uses it: parameters from the command line
// reach the program, and a strength above 0 changes the image.
TEST_F(EndToEnd, HostSimulatorPassesParametersToARealRun)
{
    const auto simulate = [this](const QStringList& args) {
        const FileRun run = runFile(args, {}, QStringLiteral(QX_HOSTSIM_BINARY));
        return std::pair<int, std::string>(run.exitCode, run.output);
    };
    const QString plain = home.filePath(QStringLiteral("plain.ppm"));
    const QString cleaned = home.filePath(QStringLiteral("cleaned.ppm"));
    const auto [rcPlain, outPlain] =
        simulate({"--run-mode", "0", "--size", "97x61", "--param", "MST=0", "--param", "NCB=0", "--out", plain});
    EXPECT_EQ(rcPlain, 0) << outPlain;
    const auto [rcClean, outClean] = simulate({"--run-mode", "0", "--size", "97x61", "--param", "MST=0.8", "--out", cleaned});
    EXPECT_EQ(rcClean, 0) << outClean;
    EXPECT_TRUE(mentions(outClean, "MST 0.8")) << outClean;
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_FALSE(bytes(plain).isEmpty());
    EXPECT_NE(bytes(plain), bytes(cleaned));

    // A value beyond its slider runs as the slider's end and comes back so.
    const QString strongest = home.filePath(QStringLiteral("strongest.ppm"));
    const QString beyond = home.filePath(QStringLiteral("beyond.ppm"));
    EXPECT_EQ(simulate({"--run-mode", "0", "--size", "97x61", "--param", "MST=1", "--out", strongest}).first, 0);
    const auto [rcBeyond, outBeyond] =
        simulate({"--run-mode", "0", "--size", "97x61", "--param", "MST=1000", "--out", beyond});
    EXPECT_EQ(rcBeyond, 0) << outBeyond;
    EXPECT_TRUE(mentions(outBeyond, "MST 1\n")) << outBeyond;
    EXPECT_EQ(bytes(beyond), bytes(strongest));

    // --base sends the program to the simulator's folder, under the user's name.
    const QString folder = home.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto [rcBase, outBase] = simulate({"--run-mode", "0", "--size", "33x21", "--base", folder});
    EXPECT_EQ(rcBase, 0) << outBase;
    EXPECT_TRUE(QDir(folder + QStringLiteral("/boost_interprocess_") + QString::fromStdString(qxipc::userName()) +
                     QStringLiteral("/Quillex_IPC"))
                    .exists());
}

TEST_F(EndToEnd, HostSimulatorRefusesBadUsageWithTheReason)
{
    struct Case {
        QStringList args;
        const char* reason;
    };
    const Case cases[] = {
        {{"--size", "0x0"}, "--size 0x0: not WxH"},
        {{"--size", "97x"}, "--size 97x: not WxH"},
        {{"--run-mode", "2"}, "--run-mode 2: 0 (apply at once) or 1 (show the dialog)"},
        {{"--unknown"}, "unknown option --unknown"},
        {{"--param", "XYZ=1"}, "--param XYZ=1: no parameter has the code XYZ"},
        {{"--param", "MST=lots"}, "--param MST=lots: lots is not a number"},
        {{"--type", "3"}, "--type 3: 1 (8 bits per channel) or 2"},
        {{"--fault", "flood"}, "--fault flood: not one of"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--base", "/nonexistent/qx-folder"}, "--base /nonexistent/qx-folder: no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const FileRun run = runFile(c.args, {}, QStringLiteral(QX_HOSTSIM_BINARY));
        EXPECT_EQ(run.exitCode, 2) << run.output;
        const std::string& err = run.errors;
        EXPECT_TRUE(mentions(err, std::string("qxhostsim: ") + c.reason)) << err;
        EXPECT_TRUE(mentions(err, "usage: qxhostsim")) << err;
    }

    // The help lists every code with its values and default, and says what
    // a run does with a value beyond them.
    const FileRun help = runFile({"--help"}, {}, QStringLiteral(QX_HOSTSIM_BINARY));
    EXPECT_EQ(help.exitCode, 0) << help.output;
    const std::string& text = help.output;
    for (const char* line : {"MST  overall strength  0 to 1 ", "DSS  banding width     5 to 35 ",
                             "NCB  black level       0 to 4 ", "DMD  debanding         0 to 3"})
        EXPECT_TRUE(mentions(text, line)) << line << "\n" << text;
    EXPECT_TRUE(mentions(text, "brings it into the range")) << text;
}

// A second run of the suite on the machine holds the machine's own segment
// folder while its program runs; a run of this one does not wait for it.
TEST_F(EndToEnd, ARunMeetsNoOtherRunOnTheMachine)
{
    const std::string machineLock = hostsim::HostSimulator::machineLockPath();
    const int fd = ::open(machineLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    hostsim::HostSetup setup;
    setup.image = hostsim::generateImage(33, 21, 1);
    auto run = std::async(std::launch::async, [&] { return runHost(setup); });
    const bool finished = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::close(fd); // a run that waited may go on now
    const hostsim::RunResult r = run.get();
    EXPECT_TRUE(finished) << "the run waited for another one";
    SCOPED_TRACE(r.output);
    ASSERT_NO_FATAL_FAILURE(expectCompletedRun(r, setup.params));
    EXPECT_TRUE(QDir(base.filePath(QStringLiteral("boost_interprocess_") + QString::fromStdString(qxipc::userName()) +
                                   QStringLiteral("/Quillex_IPC")))
                    .exists())
        << "the segments lay in the test's own folder";
}

// The README's run of the simulator from a console, where the session has no
// runtime folder: the terminal shows the simulator's report and nothing of
// Qt's notices about what it lacks; the program ran with a runtime folder of
// its own (not one Qt makes in the temporary folder), gone afterwards.
TEST_F(EndToEnd, HostSimulatorFromAConsoleLeavesNoQtNotices)
{
    QProcessEnvironment env = processEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), home.path());
    const FileRun run = runProcess(QStringLiteral(QX_HOSTSIM_BINARY),
                                   {"--run-mode", "0", "--size", "97x61", "--preset",
                                    QString::fromStdString(qxtest::dataPath("presets/Heavy_Noise.qpp")), "--param", "MST=0.8"},
                                   env, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(mentions(run.output, "status: 0")) << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("*runtime*")}, QDir::Dirs).join(' ').toStdString(), "");
}

// ---------------------------------------------------------------- from a file

TEST_F(EndToEnd, FileModeSavesTheDenoisedImageInItsFormatDepthAndProfile)
{
    ImageIO io;
    ASSERT_TRUE(io.load && io.save);
    const std::vector<uint8_t> icc = qxtest::wideGamutProfile();
    for (const char* ext : {"tif", "png"}) {
        for (int bits : {8, 16}) {
            SCOPED_TRACE(std::string(ext) + " " + std::to_string(bits));
            const Photo photo = noisyPhoto(bits == 8 ? 1 : 2);
            const std::string path = home.filePath(QStringLiteral("photo%1.%2").arg(bits).arg(ext)).toStdString();
            {
                Record made;
                fillRecord(made, photo.host, bits, icc);
                ASSERT_EQ(io.save(path.c_str(), &made.r, 0), 0);
            }
            const FileRun run = runFile({"quillexhushmark5", QString::fromStdString(path)}, "slider_MST=0.3,okButton");
            SCOPED_TRACE(run.output);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(mentions(run.output, "AUTOPILOT: okButton, zoom 200.0%"));

            Record saved;
            ASSERT_EQ(io.load(path.c_str(), &saved.r, nullptr, 0), 0);
            EXPECT_EQ(saved.r.format, std::string(ext) == "tif" ? QXIO_FORMAT_TIFF : QXIO_FORMAT_PNG);
            EXPECT_EQ(saved.r.bitsPerChannel, bits);
            ASSERT_EQ(saved.r.width, photo.host.width);
            ASSERT_EQ(saved.r.height, photo.host.height);
            ASSERT_EQ(saved.r.iccSize, (long long)icc.size());
            EXPECT_EQ(std::memcmp(saved.r.iccProfile, icc.data(), icc.size()), 0);
            EXPECT_GT(qxtest::psnr(saved.image(), photo.clean, 255.0),
                      qxtest::psnr(imageOf(photo.host), photo.clean, 255.0) + 4.0);
        }
    }
}

TEST_F(EndToEnd, FileModeOkKeepsTheLayoutAndProfileOfTheFile)
{
    ImageIO io;
    ASSERT_TRUE(io.load && io.save);
    // A grey TIFF with a grey profile, made from the noisy photograph's green.
    const Photo photo = noisyPhoto(1);
    const std::string grey = home.filePath(QStringLiteral("grey.tif")).toStdString();
    {
        Record made;
        fillRecord(made, photo.host, 8, qxtest::greyProfile());
        for (int y = 0; y < made.r.height; ++y)
            for (int x = 0; x < made.r.width; ++x) {
                unsigned char* p = made.r.rgb8 + size_t(made.r.rowBytes) * y + 3 * x;
                p[0] = p[2] = p[1];
            }
        made.r.layout = QXIO_LAYOUT_GREY | 8;
        ASSERT_EQ(io.save(grey.c_str(), &made.r, 0), 0);
    }
    std::vector<std::string> paths = {grey};
    for (const char* name : {"chelsea.png", "coffee.png"}) {
        const QString copy = home.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QX_TEST_DATA_DIR "/photos/") + QString::fromLatin1(name), copy));
        paths.push_back(copy.toStdString());
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Record before;
        ASSERT_EQ(io.load(path.c_str(), &before.r, nullptr, 0), 0);
        const FileRun run = runFile({"quillexhushmark5", QString::fromStdString(path)}, "slider_MST=0.3,okButton");
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(mentions(run.output, "ERROR-BOX"));
        Record after;
        ASSERT_EQ(io.load(path.c_str(), &after.r, nullptr, 0), 0);
        EXPECT_EQ(after.r.layout, before.r.layout);
        EXPECT_EQ(after.r.bitsPerChannel, before.r.bitsPerChannel);
        EXPECT_EQ(after.r.width, before.r.width);
        ASSERT_EQ(after.r.iccSize, before.r.iccSize);
        if (before.r.iccSize > 0) {
            EXPECT_EQ(std::memcmp(after.r.iccProfile, before.r.iccProfile, size_t(before.r.iccSize)), 0);
        }
        EXPECT_NE(std::memcmp(after.r.rgb8, before.r.rgb8, size_t(before.r.rowBytes) * before.r.height), 0)
            << "the file holds the filtered image";
    }
}

TEST_F(EndToEnd, FileModeCancelLeavesTheFileAsItWas)
{
    ImageIO io;
    ASSERT_TRUE(io.load && io.save);
    const Photo photo = noisyPhoto(1);
    const QString path = home.filePath(QStringLiteral("photo.png"));
    {
        Record made;
        fillRecord(made, photo.host, 8, qxtest::srgbProfile());
        ASSERT_EQ(io.save(path.toLocal8Bit().constData(), &made.r, 0), 0);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const FileRun run = runFile({"quillexhushmark5", path}, "slider_MST=0.3,cancelButton");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(EndToEnd, FileModeFailuresEndWithTheirCodeAndMinusOne)
{
    const QString missing = home.filePath(QStringLiteral("no such photo.tif"));
    QFile notAnImage(home.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("not a picture");
    notAnImage.close();
    struct Case {
        QStringList args;
        const char* box;
    };
    const Case cases[] = {
        {{"quillexhushmark5"}, "Cannot Load Image - Error Code: 2003\n"},
        {{"quillexhushmark5", missing}, "Cannot Load Image - Error Code: 2004: "},
        {{"quillexhushmark5", notAnImage.fileName()}, "Cannot Load Image - Error Code: 2004: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const FileRun run = runFile(c.args, "okButton");
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_TRUE(mentions(run.errors, c.box)) << run.errors;
        EXPECT_FALSE(mentions(run.output, "AUTOPILOT")) << "no dialog";
    }
    // The load failure names the file.
    EXPECT_TRUE(mentions(runFile({"quillexhushmark5", missing}).errors, "no such photo.tif"));

    // The image library missing, and a library of that name without its two calls.
    const QString engine = QStringLiteral(QX_ENGINE_LIBRARY_PATH);
    const QString withoutIO = lonelyProgram({{"libqxihushmark50.so", engine}});
    const FileRun noLibrary = runFile({"quillexhushmark5", missing}, {}, withoutIO);
    EXPECT_EQ(noLibrary.exitCode, 255) << noLibrary.output;
    EXPECT_TRUE(mentions(noLibrary.errors, "Library Not Loaded - Error Code: 2002: ")) << noLibrary.errors;
    QDir(home.filePath(QStringLiteral("alone"))).removeRecursively();
    const QString wrongIO = lonelyProgram(
        {{"libqxihushmark50.so", engine}, {"libqxImageIO.so", QStringLiteral(QX_STANDIN_ENGINE)}});
    const FileRun noCalls = runFile({"quillexhushmark5", missing}, {}, wrongIO);
    EXPECT_EQ(noCalls.exitCode, 255) << noCalls.output;
    EXPECT_TRUE(mentions(noCalls.errors, "Image IO module loading failed - Error Code: 2001\n")) << noCalls.errors;
}

// The host simulator drives the host-link harness (the program's shared-memory
// run with a headless dialog) through real segments, with the stand-in engine.
#include "HostSimulator.h"

#include "TestEnvironment.h"
#include "hostRunChecks.h"
#include "standinEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test one way to start the harness. The base folder and the engine go in as arguments,
// so a test describes its host in a HostSetup and reads the outcome from the RunResult.
class HostLinkEndToEnd : public PrivateSegmentTest {
protected:
    hostsim::RunResult run(hostsim::HostSimulator& host, const char* engine = QX_STANDIN_ENGINE)
    {
        return host.run(QX_HOSTLINK_HARNESS, {"--base", base.path().toStdString(), "--engine", engine},
                        {"QT_QPA_PLATFORM=offscreen"}, 20000);
    }
};

} // namespace

TEST_F(HostLinkEndToEnd, ProcessesInPlaceWritesStatusAndParametersAndRemovesEveryName)
{
    for (int type : {1, 2}) {
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(37, 23, type, 3, 6);
        // The same params go to the host and, after the run, to expectCompletedRun, so the values
        // set here are both input and expectation.
        setup.params.MST = 0.35;
        setup.params.DMD = 1;
        setup.params.DMD_pad = 77;
        setup.icc.assign(300, 0x42);
        hostsim::HostSimulator host(setup);
        const hostsim::RunResult r = run(host);
        SCOPED_TRACE(r.output);
        // A fatal failure inside the helper would only leave the helper. The macro ends the test
        // as well, before the loop below indexes rows that a failed run may not have delivered.
        ASSERT_NO_FATAL_FAILURE(expectCompletedRun(r, setup.params));
        // Every channel of every pixel inverted by the stand-in, the row padding untouched.
        const int bpp = type == 1 ? 3 : 6;
        for (int y = 0; y < 23; ++y) {
            // Rows are stepped by each image's own rowBytes, since a row can be longer than its 37
            // * bpp bytes of pixels.
            const uint8_t* got = r.image.rows.data() + y * r.image.rowBytes;
            const uint8_t* was = setup.image.rows.data() + y * setup.image.rowBytes;
            // Counts channel values, not bytes: 111 per row for both types, with value i at byte i
            // for type 1 and at byte 2 * i for type 2.
            for (int i = 0; i < 37 * 3; ++i) {
                int g = got[i], w = was[i];
                if (type == 2) {
                    uint16_t a, b;
                    std::memcpy(&a, got + 2 * i, 2);
                    std::memcpy(&b, was + 2 * i, 2);
                    g = a;
                    w = b;
                }
                // Full scale is 255 for type 1 but 32768, not 65535, for type 2: 10 becomes 245 in
                // the first and 32758 in the second.
                ASSERT_EQ(g, (type == 1 ? 255 : 32768) - w) << y << " " << i;
            }
            ASSERT_EQ(std::memcmp(got + 37 * bpp, was + 37 * bpp, r.image.rowBytes - 37 * bpp), 0);
        }
    }
}

// All these faults leave a parameter record in place, so the reason can reach the host as well as
// the box. A missing record has its own test below.
TEST_F(HostLinkEndToEnd, EveryFaultEndsWithItsErrorAndStatusTwo)
{
    struct Case {
        hostsim::Fault fault;
        // Only the start of the box's message, searched for in the output, so further detail may
        // follow it; text must equal the host's error text in full.
        const char* box;
        const char* text;
    };
    const Case cases[] = {
        {hostsim::Fault::DamagedGuard, "IPC Memory Verify Failed - Error Code: 2005", "IPC memory verify fail"},
        {hostsim::Fault::WrongType, "Unsupported image type - Error Code: 2006", "Unsupported image type"},
        {hostsim::Fault::BadGeometry, "IPC Memory Verify Failed - Error Code: 2005", "Invalid image size from host"},
        {hostsim::Fault::MissingPixels, "Unknown Exception from GUI - Error Code: 2007", "unknown throw from GUI"},
        {hostsim::Fault::MissingIcc, "Unknown Exception from GUI - Error Code: 2007", "unknown throw from GUI"},
        {hostsim::Fault::ShortPixels, "Unknown Exception from GUI - Error Code: 2007", "unknown throw from GUI"},
    };
    for (const Case& c : cases) {
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(21, 9, 1);
        setup.fault = c.fault;
        hostsim::HostSimulator host(setup);
        const hostsim::RunResult r = run(host);
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(r.output);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 255); // -1
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.errorText, c.text);
        EXPECT_NE(r.output.find(std::string("ERROR-BOX: ") + c.box), std::string::npos);
        // These two faults are left out of the comparison, so a pass says nothing about their
        // pixels.
        if (c.fault != hostsim::Fault::DamagedGuard && c.fault != hostsim::Fault::ShortPixels) {
            EXPECT_EQ(r.image.rows, setup.image.rows); // nothing processed
        }
    }
}

// The status and error text live in the parameter record. Without it the host learns of the
// failure only from the exit code and the box.
TEST_F(HostLinkEndToEnd, MissingParameterSegmentCannotBeReported)
{
    hostsim::HostSetup setup;
    setup.image = hostsim::generateImage(21, 9, 1);
    setup.fault = hostsim::Fault::MissingParam;
    hostsim::HostSimulator host(setup);
    const hostsim::RunResult r = run(host);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.status, 0xFF); // never written
    EXPECT_NE(r.output.find("ERROR-BOX: Unknown Exception from GUI - Error Code: 2007"), std::string::npos);
}

// Covers both ways to fail: a library that is not there, and one that loads but lacks a needed
// function.
TEST_F(HostLinkEndToEnd, EngineThatCannotBeBoundEndsWithMinusTwo)
{
    struct Case {
        const char* engine;
        const char* detail;
    };
    for (const Case c : {Case{"/nonexistent/libqxihushmark50.so", "cannot load image processing engine"},
                         Case{QX_STANDIN_ENGINE_NO_AUTOLEVEL, "Failed to get qxRGB2YCbCrAutoLevel function!"}}) {
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(8, 8, 1);
        hostsim::HostSimulator host(setup);
        const hostsim::RunResult r = run(host, c.engine);
        SCOPED_TRACE(r.output);
        // A parent sees only the low eight bits of an exit code, so -2 arrives as 254.
        EXPECT_EQ(r.exitCode, 254); // -2
        // The closing mark is part of the search, so the detail must end exactly where the
        // expected text does.
        EXPECT_NE(r.output.find(std::string("ERROR-BOX: Proc Engine Not Found - Error Code: 2000 | ") + c.detail +
                                "<p>"),
                  std::string::npos);
        EXPECT_EQ(r.status, 0xFF); // no segment was opened
    }
}

TEST_F(HostLinkEndToEnd, RealEngineDenoisesTheHostImageInPlace)
{
    for (int type : {1, 2}) {
        hostsim::HostSetup setup;
        setup.image = hostsim::generateImage(97, 65, type, 5, 2);
        setup.params.MST = 0.6;
        hostsim::HostSimulator host(setup);
        const hostsim::RunResult r = run(host, QX_ENGINE_LIBRARY_PATH);
        SCOPED_TRACE(r.output);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.guardsIntact);
        EXPECT_TRUE(r.remainingNames.empty());
        // The exact result is not pinned down here, only that the engine changed the rows.
        EXPECT_NE(r.image.rows, setup.image.rows);
    }
}

TEST(HostSimulatorImages, PpmRoundTrip)
{
    QTemporaryDir dir;
    for (int type : {1, 2}) {
        const hostsim::HostImage img = hostsim::generateImage(13, 7, type);
        const std::string path = dir.filePath("x.ppm").toStdString();
        ASSERT_TRUE(hostsim::savePpm(img, path));
        hostsim::HostImage back;
        ASSERT_TRUE(hostsim::loadPpm(path, back));
        ASSERT_EQ(back.width, 13);
        ASSERT_EQ(back.type, type);
        // Compares 39 bytes per row for type 1 and 78 for type 2, leaving out any padding, because
        // the loaded image may use another rowBytes.
        for (int y = 0; y < 7; ++y)
            EXPECT_EQ(std::memcmp(back.rows.data() + y * back.rowBytes, img.rows.data() + y * img.rowBytes,
                                  13 * (type == 1 ? 3 : 6)),
                      0);
    }
    hostsim::HostImage bad;
    std::string error;
    // A file that does not exist must give false and a reason. The error argument is optional, as
    // the call above shows.
    EXPECT_FALSE(hostsim::loadPpm(dir.filePath("none.ppm").toStdString(), bad, &error));
    EXPECT_FALSE(error.empty());
}

// The shared-memory run around a filter: what is written back for each way
// the filter can end. The host's segments are made in this process.
#include "EngineFixture.h"
#include "ErrorBoxWatcher.h"
#include "HostSimulator.h"
#include "TestEnvironment.h"

#include "startup/hostSession.h"
#include "support/failure.h"

#include <QImage>

#include <cstring>
#include <string>

namespace {

// Each test makes its own HostSimulator from setup, calls runHostSession() with a lambda in place
// of the filter, and reads the host's record afterwards.
class HostSession : public WithPrivateSegments<StandinEngineTest>
{
protected:
    void SetUp() override
    {
        WithPrivateSegments::SetUp();
        setup.image = hostsim::generateImage(23, 17, 2, 4, 6);
        // Differs from the 0.9 a filter hands back, so the record shows which of the two it holds.
        setup.params.MST = 0.4;
    }

    hostsim::HostSetup setup;
    ErrorBoxWatcher boxes;
};

} // namespace

TEST_F(HostSession, EachOutcomeIsWrittenBackForTheHost)
{
    piParam changed = setup.params;
    changed.MST = 0.9;
    // Result 1 still exits with 0 and tells the host through status 1; only -1 gives a failing
    // exit code, with status 2 and a text.
    struct Case {
        int result, exitCode, status;
        const char* text;
        bool paramsBack;
    } cases[] = {{0, 0, 0, "", true}, {1, 0, 1, "", false}, {-1, -1, 2, "unknown error from GUI", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // A new host per case, so the record starts again with strength 0.4.
        hostsim::HostSimulator host(setup);
        HostRun seen{};
        const int rc = runHostSession([&](const HostRun& run) {
            seen = run;
            // The changed parameters are handed over in every case; the result alone decides
            // whether they reach the record.
            return HostOutcome{c.result, changed};
        });
        EXPECT_EQ(rc, c.exitCode);
        const IPCParams* record = host.record();
        EXPECT_EQ(record->status, c.status);
        EXPECT_STREQ(record->errorText, c.text);
        EXPECT_DOUBLE_EQ(record->params.MST, c.paramsBack ? 0.9 : 0.4);
        // The filter saw the host's image.
        EXPECT_EQ(seen.width, 23);
        EXPECT_EQ(seen.height, 17);
        EXPECT_EQ(seen.pixelType, 3);
        EXPECT_EQ(seen.rowBytes, setup.image.rowBytes);
        ASSERT_NE(seen.display, nullptr);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST_F(HostSession, AFailureTextEndsTheRunCutToFitTheRecord)
{
    const std::string longText(400, 'e');
    for (const std::string& text : {std::string("ProcEngine Error"), longText}) {
        hostsim::HostSimulator host(setup);
        // The return type has to be spelled out: the body only throws, so void would be deduced.
        const int rc = runHostSession([&](const HostRun&) -> HostOutcome { qx::throwText(QString::fromStdString(text)); });
        EXPECT_EQ(rc, -1);
        const IPCParams* record = host.record();
        EXPECT_EQ(record->status, 2);
        // Of the 400 characters 257 arrive, while the 16 of the short text are below the limit and
        // arrive whole.
        EXPECT_EQ(std::string(record->errorText), text.substr(0, 257));
        EXPECT_TRUE(boxes.boxes.empty()) << "shown where it happened";
    }
}

/*
 * Drives denoiseHm4Run with fakes in place of the 3D transform and deblur stages, so the tests see
 * the order, conditions and settings of the calls without the heavy work. A Call builds the
 * request, the pipeline calls the fakes through kFakes, and these record what they got in the
 * shared variable seen, which has to be reset before each run that is counted. The remaining tests
 * compare the host image, the list of progress values, the result code, the busy flag and the
 * thread count after success, cancellation and errors.
 */
#include "pipeline/denoisePipeline.h"

#include "core/progress.h"
#include "pipelineFixtures.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

namespace {

using pipetest::HostImage;
using pipetest::Progress;

// Stand-ins for the two heavy stages, recording how they were called.
struct Seen {
    // Two of these fields steer the fakes and are set before the run: dct3dResult is returned by
    // the transform stage and deblurAccepts by the deblur stage. The others are written by the
    // fakes.
    int dct3dCalls = 0, deblurCalls = 0, dct3dResult = 0, threads = 0;
    bool deblurAccepts = true;
    Dct3dSettings settings{};
    int stageShare = 0;
    float deblur = 0.0f;
};
Seen seen;

// The thread count and stage share are read here, during the call, because the pipeline restores
// the thread count before it returns. The width check shows that even a small image arrives in
// planes of at least 256.
int fakeDct3d(GIMG<short>* planes[3], const Dct3dSettings& s, ProgressRec* progress)
{
    ++seen.dct3dCalls;
    seen.settings = s;
    seen.stageShare = progress->stageShare;
    seen.threads = omp_get_max_threads();
    EXPECT_GE(planes[0]->roiWidth, 256);
    return seen.dct3dResult;
}

bool fakeDeblur(GIMG<short>&, float deblur)
{
    ++seen.deblurCalls;
    seen.deblur = deblur;
    return seen.deblurAccepts;
}

const DenoiseStages kFakes = {&fakeDct3d, &fakeDeblur};

// With these defaults neither heavy stage runs: the 0.3 in the last profile value is not a noise
// strength and does not start the transform stage by itself.
struct Call {
    QXHM4NoiseProfile profile{0, 0, 0, 0, 0, 0.3f};
    float lumaSmooth = 0, deblur = 0, chromaSmooth = 0, blackLevel = 0, grain = 0;
    int chromaLevel = 0;
    const int32_t* rows = nullptr;
    const int32_t* cols = nullptr;

    int run(HostImage& img, Progress& pr)
    {
        QXPSImage rec = img.record();
        return runOn(rec, pr);
    }
    // Takes the record separately so that a test can damage it first. The pipeline reads the
    // profile as consecutive floats starting at luma.
    int runOn(QXPSImage& rec, Progress& pr)
    {
        const DenoiseRequest r{&pr.rec, &rec, &profile.luma, lumaSmooth, deblur, chromaLevel, chromaSmooth,
                               blackLevel, grain, rows, cols};
        return denoiseHm4Run(r, kFakes);
    }
};

// The record is shared by the tests in this file, so calls counted in an earlier run would
// otherwise add to the next one. The arguments choose how the fakes answer.
void resetSeen(int dct3dResult = 0, bool deblurAccepts = true)
{
    seen = Seen{};
    seen.dct3dResult = dct3dResult;
    seen.deblurAccepts = deblurAccepts;
}

// Equal channels make the image grey, which the conversion can return exactly. The modulus is top
// + 1 so that the top value itself can occur.
HostImage greyRamp(int type, int w, int h)
{
    HostImage img(type, w, h);
    const int top = type == 1 ? 255 : 32768;
    img.fill([&](int x, int y, int) { return (x * 7 + y * 3) % (top + 1); });
    return img;
}

TEST(DenoisePipeline, PlaneSizes)
{
    // The expected sizes fit n + 112 rounded down to a multiple of 16, with a floor of 256: 1000
    // gives 1112 and then 1104, 144 gives exactly 256, and 160 gives 272.
    const int cases[][2] = {{1000, 1104}, {100, 256}, {10, 256}, {144, 256}, {160, 272}, {4000, 4112}};
    for (const auto& c : cases)
        EXPECT_EQ(paddedPlaneSize(c[0]), c[1]) << c[0];
}

// With every stage off the call is the conversion there and back: grey
// survives it exactly, and a 16-bit 32768 comes back as 32767.
TEST(DenoisePipeline, AllStagesOffRoundTrip)
{
    for (int type : {1, 3}) {
        resetSeen();
        HostImage img = greyRamp(type, 67, 45);
        // At this size the 16-bit ramp peaks at 66 * 7 + 44 * 3 = 594, so the top value has to be
        // set by hand to test the cap.
        img.set(5, 6, 0, type == 1 ? 255 : 32768);
        img.set(5, 6, 1, type == 1 ? 255 : 32768);
        img.set(5, 6, 2, type == 1 ? 255 : 32768);
        const HostImage before = img;
        Progress pr;
        Call call;
        const int threads = omp_get_max_threads();
        EXPECT_EQ(call.run(img, pr), 1);
        // This is the sequence of a run without deblur; the tests below compare shortened or
        // extended forms of it.
        EXPECT_EQ(pr.seen, (std::vector<int>{2, 1002, 100000, 100000, 100000}));
        EXPECT_EQ(seen.dct3dCalls + seen.deblurCalls, 0);
        EXPECT_EQ(omp_get_max_threads(), threads);
        EXPECT_FALSE(qxbusy::isBusy());
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 67; ++x)
                for (int c = 0; c < 3; ++c) {
                    int want = before.get(x, y, c);
                    if (type == 3 && want == 32768)
                        want = 32767;
                    ASSERT_EQ(img.get(x, y, c), want) << type << " " << x << "," << y;
                }
        // The row padding of the host is not touched.
        EXPECT_EQ(std::vector<uint8_t>(img.bytes.begin() + 67 * (type == 1 ? 3 : 6), img.bytes.begin() + img.rowBytes),
                  std::vector<uint8_t>(img.rowBytes - 67 * (type == 1 ? 3 : 6), 0));
    }
}

TEST(DenoisePipeline, BusyEngineTouchesNothing)
{
    resetSeen();
    HostImage img = greyRamp(3, 20, 20);
    // The cap would turn this 32768 into 32767, so the byte comparison fails even if that first
    // step alone has run.
    img.set(1, 1, 1, 32768);
    const HostImage before = img;
    ASSERT_TRUE(qxbusy::tryAcquire());
    Progress pr;
    // An arbitrary mark that shows the progress record is not even reset. A busy engine is
    // answered with 1, the same code as success.
    pr.rec.current = 17;
    Call call;
    call.profile.luma = 0.02f;
    EXPECT_EQ(call.run(img, pr), 1);
    // The flag is global, so leaving it held would make later runs return early.
    qxbusy::release();
    EXPECT_EQ(img.bytes, before.bytes);
    EXPECT_TRUE(pr.seen.empty());
    EXPECT_EQ(pr.rec.current, 17);
    EXPECT_EQ(pr.rec.total, 0);
    EXPECT_EQ(seen.dct3dCalls, 0);
}

TEST(DenoisePipeline, Dct3dStageIsTunedAndCapped)
{
    resetSeen();
    HostImage img = greyRamp(1, 300, 40);
    Progress pr;
    Call call;
    // The first three values are luma, cb and cr. The chroma gains are ratios to luma, 0.01 / 0.02
    // = 0.5 and 0.03 / 0.02 = 1.5, and the last value is handed on as the detail setting.
    call.profile = {0.02f, 0.01f, 0.03f, 0.02f, 0.02f, 0.7f};
    call.deblur = 0.2f;
    const int threads = omp_get_max_threads();
    EXPECT_EQ(call.run(img, pr), 1);
    ASSERT_EQ(seen.dct3dCalls, 1);
    EXPECT_LE(seen.threads, 4);
    EXPECT_EQ(omp_get_max_threads(), threads);
    EXPECT_EQ(seen.stageShare, 97000);
    const Dct3dSettings& s = seen.settings;
    // A flat noise model of 0.02 keeps mid-tones nearly unscaled.
    EXPECT_NEAR(s.bandSigma[0], 2.5f * 0.02f, 0.005f);
    EXPECT_EQ(s.bandSigma[3], s.bandSigma[0]);
    EXPECT_EQ(s.channelGain[0], 1.0f);
    EXPECT_NEAR(s.channelGain[1], 0.5f, 1e-3f);
    EXPECT_NEAR(s.channelGain[2], 1.5f, 1e-3f);
    EXPECT_EQ(s.channelGain[3], 1.0f);
    EXPECT_EQ(s.detail, 0.7f);
    // The boost depends on the deblur strength: 0.2 gives 0.15 here, and 2.0 gives 0.3 in the
    // second run below.
    EXPECT_NEAR(s.groupBoost, 0.15f, 1e-6f);
    EXPECT_EQ(seen.deblurCalls, 1);

    resetSeen();
    call.deblur = 2.0f;
    call.profile = {0, 0, 0, 0, 0, 0.3f};
    call.chromaSmooth = 0.01f;
    EXPECT_EQ(call.run(img, pr), 1);
    EXPECT_EQ(seen.dct3dCalls, 1) << "a smoothing strength alone runs the stage";
    EXPECT_EQ(seen.settings.groupBoost, 0.3f);
}

TEST(DenoisePipeline, Dct3dResults)
{
    // A stage result of -1 means cancelled: the call returns 0 and reports no further progress.
    // The error 5 becomes -600, and progress still jumps to the end.
    struct Case {
        int stage, want;
        std::vector<int> progress;
    } cases[] = {
        {-1, 0, {2, 1002}},
        {5, -600, {2, 1002, 100000}},
        {0, 1, {2, 1002, 100000, 100000, 100000}},
    };
    for (const auto& c : cases) {
        resetSeen(c.stage);
        HostImage img = greyRamp(3, 30, 30);
        Progress pr;
        Call call;
        // The transform stage is skipped when no strength is set, so a luma value is needed for
        // its result to matter.
        call.profile.luma = 0.02f;
        const int threads = omp_get_max_threads();
        EXPECT_EQ(call.run(img, pr), c.want) << c.stage;
        EXPECT_EQ(pr.seen, c.progress) << c.stage;
        EXPECT_FALSE(qxbusy::isBusy());
        EXPECT_EQ(omp_get_max_threads(), threads);
    }
}

TEST(DenoisePipeline, DeblurThresholdAndShape)
{
    // The threshold itself still counts as off; the stage starts just above 0.01.
    for (float d : {0.0f, 0.01f}) {
        resetSeen();
        HostImage img = greyRamp(1, 20, 20);
        Progress pr;
        Call call;
        call.deblur = d;
        call.run(img, pr);
        EXPECT_EQ(seen.deblurCalls, 0) << d;
    }
    resetSeen();
    HostImage img = greyRamp(1, 20, 20);
    Progress pr;
    Call call;
    call.deblur = 0.0101f;
    EXPECT_EQ(call.run(img, pr), 1);
    EXPECT_EQ(seen.deblurCalls, 1);
    // One entry more than a run without deblur, because the finished stage reports progress too.
    EXPECT_EQ(pr.seen, (std::vector<int>{2, 1002, 100000, 100000, 100000, 100000}));

    resetSeen(0, false);
    Progress refused;
    EXPECT_EQ(call.run(img, refused), 0) << "a refused tiling ends the call as cancelled";
    EXPECT_EQ(refused.seen, (std::vector<int>{2, 1002}));

    // Sigma is the strength plus 0.3 without an upper limit in these cases. The iterations fit 3 +
    // 10 * strength cut to a whole number and capped at 20: 0.5 gives 8, while 2.0 would give 23
    // and gets 20.
    const struct {
        float deblur, sigma;
        int iterations;
    } shapes[] = {{0.0101f, 0.3101f, 3}, {0.5f, 0.8f, 8}, {2.0f, 2.3f, 20}, {5.0f, 5.3f, 20}};
    for (const auto& s : shapes) {
        const DeblurShape got = deblurShape(s.deblur);
        EXPECT_NEAR(got.sigma, s.sigma, 1e-6f) << s.deblur;
        EXPECT_EQ(got.iterations, s.iterations) << s.deblur;
    }
}

TEST(DenoisePipeline, BlackLevelThresholdsAndFactors)
{
    const float profile[6] = {0.02f, 0.01f, 0.03f, 0.02f, 0.02f, 0.3f};
    int lv[3], ref[3];
    EXPECT_FALSE(blackLevelLevels(profile, 0.0099f, lv));
    // NaN fails every ordered comparison, so the threshold test has to be written in a way that
    // rejects it.
    EXPECT_FALSE(blackLevelLevels(profile, std::nanf(""), lv));
    ASSERT_TRUE(blackLevelLevels(profile, 0.01f, lv));
    // Strengths above 10 act like 10, which is why 25 must give the same levels as the reference.
    // With q = 1 the factor is 10 * 16383.5 = 163835, so a luma of 0.02 gives 3276.
    ASSERT_TRUE(blackLevelLevels(profile, 25.0f, lv));
    ASSERT_TRUE(blackLevelLevels(profile, 10.0f, ref));
    EXPECT_EQ(std::vector<int>(lv, lv + 3), std::vector<int>(ref, ref + 3));
    // red from cr, green from luma, blue from cb; q = 1 here
    EXPECT_EQ(ref[0], int(0.03f * 163835.0f));
    EXPECT_EQ(ref[1], int(0.02f * 163835.0f));
    EXPECT_EQ(ref[2], int(0.01f * 163835.0f));

    const float dark[6] = {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.3f};   // q 0.000999 raised to 0.2
    const float bright[6] = {0.0f, 1.0f, 1.0f, 10.0f, 1.0f, 0.3f}; // q lowered to 5
    ASSERT_TRUE(blackLevelLevels(dark, 1.0f, lv));
    EXPECT_EQ(lv[1], int(0.2f * 16383.5f));
    ASSERT_TRUE(blackLevelLevels(bright, 1.0f, lv));
    EXPECT_EQ(lv[0], int(5.0f * 16383.5f));

    // Through the pipeline: dark tones go down, bright ones stay.
    resetSeen();
    HostImage img(3, 40, 10);
    img.fill([](int x, int, int) { return x < 20 ? 300 : 20000; });
    Progress pr;
    Call call;
    call.blackLevel = 1.0f;
    // Fills the struct as six consecutive floats from luma on. The non-zero luma also starts the
    // transform stage, but the fake leaves the planes alone, so the change in tone comes from the
    // black level.
    std::copy(profile, profile + 6, &call.profile.luma);
    EXPECT_EQ(call.run(img, pr), 1);
    EXPECT_LT(img.get(3, 3, 1), 300);
    EXPECT_NEAR(img.get(30, 3, 1), 20000, 2);
}

TEST(DenoisePipeline, GrainStatistics)
{
    // 0.01 of the 16-bit range is about 327.7, rounded to 328. The limit has to apply before the
    // conversion to int, because converting a float as large as 1e30 is undefined.
    EXPECT_EQ(grainDeviation(0.01f), 328);
    EXPECT_EQ(grainDeviation(2.0f), 32767);
    EXPECT_EQ(grainDeviation(1e30f), 32767);

    resetSeen();
    HostImage img(3, 200, 150);
    img.fill([](int, int, int) { return 16000; });
    Progress pr;
    Call call;
    call.grain = 0.01f;
    EXPECT_EQ(call.run(img, pr), 1);
    for (int c = 0; c < 3; ++c) {
        double sum = 0, sq = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                const double d = img.get(x, y, c) - 16000.0;
                sum += d;
                sq += d * d;
            }
        const double n = 200.0 * 150.0, mean = sum / n;
        // With 30000 samples of deviation 328 the mean has a standard error of about 1.9, so 6
        // leaves room for chance but not for a real shift in brightness.
        EXPECT_NEAR(mean, 0.0, 6.0) << c;
        EXPECT_NEAR(std::sqrt(sq / n - mean * mean), 328.0, 12.0) << c;
    }
    EXPECT_EQ(img.get(0, 0, 0) - 16000, img.get(0, 0, 2) - 16000) << "grain is grey: it goes into the luma";

    // The same image and settings give the same grain, so a render repeats.
    HostImage again(3, 200, 150);
    again.fill([](int, int, int) { return 16000; });
    EXPECT_EQ(call.run(again, pr), 1);
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ(again.get(x, y, 1), img.get(x, y, 1)) << x << "," << y;
}

TEST(DenoisePipeline, CancelAtTheFirstCheckKeepsTheBandingSubtraction)
{
    resetSeen();
    HostImage img(1, 30, 12);
    img.fill([](int, int, int) { return 100; });
    std::vector<int32_t> rows(3 * 12 + 32, 0);
    // Entry 3 * 4 + 1 is row 4, channel 1: the sample drops from 100 to 91 and its neighbours in
    // channels 0 and 2 keep their value.
    rows[3 * 4 + 1] = 9;
    Progress pr;
    // The second progress report is the one that stops the run, before the transform stage starts.
    // The banding subtraction has already been written to the host image by then and is not
    // undone.
    pr.cancelAt = 2;
    Call call;
    call.profile.luma = 0.02f;
    call.rows = rows.data();
    EXPECT_EQ(call.run(img, pr), 0);
    EXPECT_EQ(pr.seen, (std::vector<int>{2, 1002}));
    EXPECT_EQ(seen.dct3dCalls, 0);
    EXPECT_EQ(img.get(7, 4, 1), 91);
    EXPECT_EQ(img.get(7, 4, 0), 100);
    EXPECT_FALSE(qxbusy::isBusy());
}

// The cap of 16-bit samples is a step of its own, done on the host image
// before anything can be cancelled, not only a limit of the table lookups.
TEST(DenoisePipeline, CancelAtTheFirstCheckKeepsTheSixteenBitCap)
{
    resetSeen();
    HostImage img(3, 30, 12);
    img.fill([](int x, int, int c) { return x == 7 && c == 1 ? 32768 : 20000; });
    Progress pr;
    pr.cancelAt = 2;
    Call call;
    // Gives the transform stage work to do, so a result of 0 shows that the run stopped before it.
    call.profile.luma = 0.02f;
    EXPECT_EQ(call.run(img, pr), 0);
    EXPECT_EQ(pr.seen, (std::vector<int>{2, 1002}));
    EXPECT_EQ(img.get(7, 4, 1), 32767);
    EXPECT_EQ(img.get(7, 4, 0), 20000);
    EXPECT_FALSE(qxbusy::isBusy());
}

TEST(DenoisePipeline, ErrorsAreReported)
{
    resetSeen();
    HostImage img = greyRamp(1, 50, 50);
    {
        Progress pr;
        Call call;
        // Makes allocations fail for this one call. The setting is global and is cleared before
        // the checks, so nothing later runs into it.
        primSetAllocFailure({0, 0});
        EXPECT_EQ(call.run(img, pr), -898);
        primSetAllocFailure({-1, -1});
        EXPECT_EQ(pr.seen, (std::vector<int>{2, 100000}));
        EXPECT_FALSE(qxbusy::isBusy());
    }
    // Each pass damages one property of a fresh record, or drops the profile in the last pass. The
    // row length 149 is one byte short of 3 * 50. Such input is refused before the first progress
    // report.
    for (int spoil = 0; spoil < 5; ++spoil) {
        QXPSImage rec = img.record();
        if (spoil == 0)
            rec.data = nullptr;
        if (spoil == 1)
            rec.width = -1;
        if (spoil == 2)
            rec.rowBytes = 149;
        if (spoil == 3)
            rec.type = QX_PS_XRGB8;
        Progress pr;
        Call call;
        if (spoil == 4) {
            const DenoiseRequest r{&pr.rec, &rec, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr};
            EXPECT_EQ(denoiseHm4Run(r, kFakes), -1000);
        } else {
            EXPECT_EQ(call.runOn(rec, pr), -1000) << spoil;
        }
        EXPECT_TRUE(pr.seen.empty());
        EXPECT_FALSE(qxbusy::isBusy());
    }
}

} // namespace

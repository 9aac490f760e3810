/*
 * Tests two engines that denoise Y, U and V planes in place: how they choose block and search
 * sizes from a noise profile, what they refuse, what processing does to the samples, and how they
 * are released. An engine first needs setup with a profile, which may come from estimateNoise;
 * until then processing answers 5. run puts the three processing calls behind one number, so a
 * test can make the same demands on them in a loop. Yuv supplies planes with repeatable noise, and
 * copies taken before a call show what it changed.
 */
#include "nlm/CNLPyrEngine.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "newFailure.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace qxtest;

namespace {

// 30, 40 and 45 parts in 255, where the table goes on to another row; the value itself belongs to
// the upper row. kBelow30 is 25.5 / 255.
constexpr float kBelow30 = 0.1f, kAt30 = 0.11764706f, kAt40 = 0.15686275f, kAt45 = 0.1764706f;

TEST(LegacyEngines, SetupTable)
{
    struct Case {
        bool wavelet, fast, pilot;
        float mean, noise;
        // Group size, block size, step and search size, in that order.
        NLPyrParams want;
    } cases[] = {
        {false, false, false, 0.6f, kBelow30, {8, 8, 4, 32}},
        {false, false, false, 0.6f, kAt30, {12, 12, 6, 48}},
        {false, false, false, 0.6f, kAt45, {12, 16, 8, 48}},
        {false, true, false, 0.6f, 0.15f, {8, 12, 7, 32}},
        {false, true, false, 0.6f, kAt40, {12, 16, 9, 48}},
        {false, true, true, 0.6f, kBelow30, {8, 8, 4, 24}},
        {false, true, true, 0.6f, 0.17f, {12, 12, 6, 32}},
        {false, true, true, 0.6f, 0.2f, {12, 16, 8, 48}},
        {true, true, true, 0.6f, kBelow30, {8, 8, 4, 32}}, // the two classes differ here
        {true, true, true, 0.6f, 0.17f, {12, 12, 6, 48}},
        {true, true, true, 0.6f, 0.2f, {12, 16, 8, 48}},
        {false, false, true, 0.6f, kBelow30, {12, 8, 3, 48}},
        {false, false, true, 0.6f, 0.17f, {16, 12, 5, 64}},
        {true, false, true, 0.6f, kAt45, {16, 16, 7, 64}},
        // At or below mid-grey the noise counts relative to it.
        {false, false, false, 0.5f, kBelow30, {8, 8, 4, 32}},
        {false, false, false, 0.25f, 0.06f, {12, 12, 6, 48}},
        {true, false, false, 0.0f, 0.01f, {12, 16, 8, 48}},
        {true, false, false, 0.0f, 0.0f, {12, 16, 8, 48}}, // 0 / 0
    };
    // Mean 0.25 with noise 0.06 lands in the row of 0.12, between 30 and 45 parts in 255: at half
    // of mid-grey the noise counts double. A mean of 0 ends in the top row, even with no noise at
    // all.
    for (const Case& c : cases) {
        const float profile[6] = {c.mean, c.noise, 0, c.mean, c.noise * 0.5f, 0};
        const NLPyrParams got = c.wavelet ? CNLPyrWltEngine::selectParams(profile, c.fast, c.pilot)
                                          : CNLPyrEngine::selectParams(profile, c.fast, c.pilot);
        const std::string at = std::string(c.wavelet ? "wavelet " : "") + (c.fast ? "fast " : "") +
                               (c.pilot ? "pilot " : "") + std::to_string(c.mean) + " " + std::to_string(c.noise);
        EXPECT_EQ(got.groupMax, c.want.groupMax) << at;
        EXPECT_EQ(got.blockSize, c.want.blockSize) << at;
        EXPECT_EQ(got.blockStep, c.want.blockStep) << at;
        EXPECT_EQ(got.searchSize, c.want.searchSize) << at;
    }

    // setup builds the denoiser of the row and keeps the profile and flags.
    const float profile[6] = {0.6f, 0.17f, 0.3f, 0.6f, 0.05f, 0.2f};
    CNLPyrWltEngine e;
    ASSERT_EQ(e.setup(profile, false, true), 0);
    EXPECT_EQ(e.searchSize, 64);
    EXPECT_EQ(e.groupMax, 16);
    ASSERT_NE(e.nl, nullptr);
    EXPECT_EQ(e.nl->blockWidth, 12);
    EXPECT_EQ(e.nl->searchWidth, 64);
    EXPECT_EQ(e.nl->stepX, 5);
    EXPECT_EQ(e.nl->groupMax, 16);
    EXPECT_EQ(e.nl->exclusionX, 2);
    EXPECT_EQ(e.profile[2], 0.3f);
    EXPECT_TRUE(e.pilotPass);
    EXPECT_FALSE(e.fastMode);
}

TEST(LegacyEngines, StageFormulas)
{
    struct {
        // The half stage at 2.6 is expected to give the 3 that the full stage gives at 1.3, as if
        // it saw half the scale.
        float noiseScale;
        int half, full;
    } exclusions[] = {{0.0f, 1, 1}, {1.3f, 1, 3}, {2.6f, 3, 3}};
    for (const auto& c : exclusions) {
        EXPECT_EQ(qxlegacy::halfStageExclusion(c.noiseScale), c.half) << c.noiseScale;
        EXPECT_EQ(qxlegacy::fullStageExclusion(c.noiseScale), c.full) << c.noiseScale;
    }
    struct {
        // At sigma 0.8 the count follows the factor, 10 for 1 and 20 for 2. The last row shows it
        // levelling off: factor 5 would give 50 at that rate, but 35 is expected.
        float sigma, factor;
        int iterations;
    } deblur[] = {{0.02f, 0.1f, 3}, {0.8f, 1.0f, 10}, {0.8f, 2.0f, 20}, {2.0f, 5.0f, 35}};
    for (const auto& c : deblur)
        EXPECT_EQ(qxlegacy::deblurIterations(c.sigma, c.factor), c.iterations) << c.sigma << " " << c.factor;
}

// Y, U, V planes: a textured luma with noise and centred chroma.
struct Yuv {
    std::array<std::unique_ptr<GIMG<float>>, 3> p;
    GIMG<float>* planes[3];
    // The noise seeds differ by plane but are fixed, so two objects of one size and sigma hold
    // equal samples. planes[] points into p, which owns the data.
    Yuv(int w, int h, float sigma = 0.03f)
    {
        Image y = checker(w, h, 9, 0.3f, 0.7f), u = ramp(w, h, -0.2f, 0.2f), v = stepEdge(w, h, -0.1f, 0.15f);
        addNoise(y, sigma, 51);
        addNoise(u, sigma, 52);
        addNoise(v, sigma, 53);
        p[0] = toPlane(y), p[1] = toPlane(u), p[2] = toPlane(v);
        for (int c = 0; c < 3; ++c)
            planes[c] = p[size_t(c)].get();
    }
    std::vector<float> all() const
    {
        std::vector<float> out;
        for (const auto& q : p) {
            const Image i = fromPlane(*q);
            out.insert(out.end(), i.data.begin(), i.data.end());
        }
        return out;
    }
};

const float kProfile[6] = {0.6f, 0.03f, 0.0f, 0.6f, 0.015f, 0.0f}; // the first row: search 32

// Runs one of the three processing calls with every stage's switch.
int run(int which, CNLPyrEngine& a, CNLPyrWltEngine& b, GIMG<float>* planes[3], float gainFloor, float strength,
        float deblur = 0.0f, float smooth = 0.0f)
{
    // 0 and 1 call process of one engine or the other, and other numbers processWavelet. Of the
    // codes met below, 0 is done, 2 planes of unequal size and 4 planes too small.
    switch (which) {
    case 0:
        return a.process(planes, gainFloor, strength, 1.0f, 3.0f, 1.5f, 1.0f, deblur, smooth, smooth);
    case 1:
        return b.process(planes, gainFloor, strength, 0.5f, 3.0f, 1.5f, 1.0f, deblur, 1.0f, smooth, smooth);
    default:
        return b.processWavelet(planes, gainFloor, strength, 0.5f, 3.0f, 1.5f, deblur, smooth, 0.5f, 0.5f, 0.5f,
                                smooth);
    }
}

TEST(LegacyEngines, RefusalsAndStagesOff)
{
    for (int which = 0; which < 3; ++which) {
        CNLPyrEngine a;
        CNLPyrWltEngine b;
        Yuv img(63, 63);
        const auto before = img.all();
        EXPECT_EQ(run(which, a, b, img.planes, 0.125f, 1.0f), 5) << which << " before setup";
        ASSERT_EQ(a.setup(kProfile, false, false), 0);
        ASSERT_EQ(b.setup(kProfile, false, false), 0);

        // At search 32 an active strength needs 2 * 32 - 1 = 63 samples either way. At 0.009 the
        // strength counts as off, and the search size itself is enough.
        struct Case {
            const char* name;
            int w, h;
            float strength;
            int result;
        } cases[] = {
            {"strength on, Y one short of 2 search - 1", 62, 63, 1.0f, 4},
            {"strength on, Y one short in height", 63, 62, 1.0f, 4},
            {"strength off, Y exactly the search size", 32, 32, 0.009f, 0},
            {"strength off, Y one short of the search size", 31, 40, 0.009f, 4},
        };
        for (const Case& c : cases) {
            Yuv t(c.w, c.h);
            const auto in = t.all();
            EXPECT_EQ(run(which, a, b, t.planes, 0.125f, c.strength), c.result) << which << " " << c.name;
            EXPECT_EQ(t.all(), in) << which << " " << c.name;
        }
        // U alone is a column short. Strength 0 shows that the sizes are compared even when no
        // stage is on.
        GIMG<float> narrow(62, 63);
        GIMG<float>* mixed[3] = {img.planes[0], &narrow, img.planes[2]};
        EXPECT_EQ(run(which, a, b, mixed, 0.125f, 0.0f), 2) << which;
        EXPECT_EQ(img.all(), before) << which;
        // Smoothing exactly at its threshold and deblur sigma 0.01 are off.
        EXPECT_EQ(run(which, a, b, img.planes, 0.125f, 0.009f, 0.01f, which == 2 ? 0.001f : 0.01f), 0) << which;
        EXPECT_EQ(img.all(), before) << which;
    }
}

TEST(LegacyEngines, OddSizesCropBackExactly)
{
    // Gain floor 1 keeps every coefficient: the non-local-means passes give
    // their input back, so the luma must come back as it went in after the
    // pyramid split, the extension to even size and the crop.
    for (bool pilot : {false, true})
        for (int which = 0; which < 3; ++which) {
            CNLPyrEngine a;
            CNLPyrWltEngine b;
            ASSERT_EQ(a.setup(kProfile, false, pilot), 0);
            ASSERT_EQ(b.setup(kProfile, false, pilot), 0);
            // Both sizes are odd and clear the least of 2 * search - 1, which is 95 for search 48
            // and 63 for search 32.
            const int w = pilot ? 97 : 67, h = pilot ? 99 : 65; // search 48 with the pilot pass
            Yuv img(w, h);
            const Image y = fromPlane(*img.planes[0]), u = fromPlane(*img.planes[1]);
            ASSERT_EQ(run(which, a, b, img.planes, 1.0f, 1.0f), 0);
            EXPECT_EQ(compareImages(fromPlane(*img.planes[0]), y, 2e-5, 0.0, 2e-5, "legacy_crop"), "")
                << which << (pilot ? " with pilot" : "");
            EXPECT_LT(rmse(fromPlane(*img.planes[1]), u, 2), 0.05) << "chroma through the half size and back";
        }
}

TEST(LegacyEngines, DenoisesAndFinishes)
{
    Image clean = checker(128, 128, 16, 0.3f, 0.7f);
    for (int which = 0; which < 3; ++which) {
        CNLPyrEngine a;
        CNLPyrWltEngine b;
        Yuv img(128, 128, 0.04f);
        // The luma from Yuv gives way to clean plus noise, so that the error against clean can be
        // measured before and after.
        copyToPlane([&] {
            Image y = clean;
            addNoise(y, 0.04f, 7);
            return y;
        }(), *img.planes[0]);
        float profile[6] = {};
        // The second entry is 1.5 times the noise, here about 0.06.
        ASSERT_EQ(CNLPyrEngine::estimateNoise(*img.planes[0], profile), 1);
        EXPECT_EQ(profile[0], profile[3]);
        EXPECT_NEAR(profile[1], 1.5f * 0.04f, 0.02f);
        EXPECT_LT(profile[4], profile[1]) << "half resolution averages the noise down";
        ASSERT_EQ(a.setup(profile, false, false), 0);
        ASSERT_EQ(b.setup(profile, false, false), 0);
        // Has to be taken before run, which overwrites the noisy luma.
        const double before = rmse(fromPlane(*img.planes[0]), clean, 4);
        ASSERT_EQ(run(which, a, b, img.planes, 0.125f, 1.0f, 0.0f, 0.3f), 0);
        EXPECT_LT(rmse(fromPlane(*img.planes[0]), clean, 4), before * 0.6) << which;
    }

    // Every pixel of a hard 0/1 edge falls to the estimate's tone cuts: the
    // full-resolution band gets the top level, about 1.54, times 1.5.
    auto edge = toPlane(stepEdge(64, 64, 0.0f, 1.0f));
    float cut[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(CNLPyrWltEngine::estimateNoise(*edge, cut), 1);
    EXPECT_NEAR(cut[1], 1.5f * 1.54f, 0.02f);
}

TEST(LegacyEngines, WaveletChromaOnTheSmallestPlane)
{
    // 2 x 32 - 1 passes the size check; the wavelet works on the planes framed
    // out to its padded size, which holds its six levels.
    CNLPyrWltEngine b;
    ASSERT_EQ(b.setup(kProfile, false, false), 0);
    Yuv img(63, 63);
    const auto before = img.all();
    // What counts here is that nothing is thrown, which thrownCode reports as 0; that the call did
    // its work shows in the changed samples.
    EXPECT_EQ(thrownCode([&] { b.processWavelet(img.planes, 0.125f, 1.0f, 0.5f, 3.0f, 1.5f, 0.0f, 0.0f, 0.5f, 0.5f,
                                                0.5f, 0.0f); }),
              0);
    EXPECT_NE(img.all(), before);
}

// The engine's denoiser and its chroma wavelet, each with a damaged guard:
// both go, with everything they hold, and 103 is raised after.
TEST(LegacyEngines, DamagedGuardsRaise103OnceTheWholeEngineIsReleased)
{
    Yuv img(63, 63);
    // Counted after the planes are made, so the difference at the end is the engine's alone.
    const long long live = liveNewBlocks();
    // A plain pointer, because delete has to let the error out: the destructor of std::unique_ptr
    // is noexcept, and a throw from it would end the program.
    auto* e = new CNLPyrWltEngine;
    ASSERT_EQ(e->setup(kProfile, false, false), 0);
    ASSERT_EQ(e->processWavelet(img.planes, 0.125f, 1.0f, 0.5f, 3.0f, 1.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f), 0);
    // Both damaged objects exist once the run above is done. One overwritten guard entry in each
    // is enough for the check to find.
    e->nl->window->guardRow()[0] = 0.0f;
    e->chromaWlt->cbTransform->image->image->guardRow()[0] = 0.0f;
    // Two guards are damaged, but one error may come out: a second throw escaping a destructor
    // while the first unwinds would end the program. The memory of e itself is given back although
    // its destructor throws.
    EXPECT_EQ(thrownCode([&] { delete e; }), qxerr::GuardRow);
    EXPECT_EQ(liveNewBlocks(), live);
}

} // namespace

/*
 * Checks noise measurement from single float planes up to whole host images. The plane tests pin
 * down which pixels count as samples and how closely known Gaussian noise is recovered. The band
 * test feeds hand-made estimates to the rule that extends mid-tone noise towards black and white.
 * The image tests then cover the decimated copy, the six-value profile built from it, and the
 * fallback values left when the image is unusable or an allocation fails. Random inputs use fixed
 * seeds, so runs repeat.
 */
#include "pipeline/NoiseEstLaplace.h"
#include "pipeline/noiseEstimate.h"

#include "pipelineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using pipetest::HostImage;

void fillPlane(GIMG<float>& p, const std::function<float(int, int)>& f)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = f(x, y);
}

TEST(NoiseEstLaplace, ConstantAndOutOfWindowPlanes)
{
    // The two outermost pixels on each side give no sample: 41 x 23 leaves 37 x 19. The mean is
    // taken over square roots of the level, so a plane at 0.5 reports sqrt(0.5).
    GIMG<float> p(41, 23);
    fillPlane(p, [](int, int) { return 0.5f; });
    NoiseEstLaplace est(0.1f, 0.15f, 0.85f);
    EXPECT_EQ(est.estimate(p), 0.0f);
    EXPECT_EQ(est.sampleCount, float(37 * 19));
    EXPECT_NEAR(est.meanSqrtLevel, std::sqrt(0.5f), 1e-5f);

    // Both checkerboard values lie outside the 0.15 to 0.85 window. With no samples the results
    // must be plain zeros, not a division by a zero count.
    fillPlane(p, [](int x, int y) { return (x + y) % 2 ? 0.05f : 0.95f; });
    EXPECT_EQ(est.estimate(p), 0.0f);
    EXPECT_EQ(est.sampleCount, 0.0f);
    EXPECT_EQ(est.meanSqrtLevel, 0.0f);
}

TEST(NoiseEstLaplace, WindowBoundsAreInclusiveAndRoiIsReset)
{
    // 0.25 and 0.75 are exact in binary, so the levels equal the window bounds and an exclusive
    // comparison would lose half the plane. The origin is shifted first to show that the estimate
    // still covers the whole 30 x 30 plane, 26 x 26 without the border, and leaves the ROI reset
    // to it.
    GIMG<float> p(30, 30);
    fillPlane(p, [](int, int y) { return y < 15 ? 0.25f : 0.75f; });
    p.shiftOrigin(3, 3);
    NoiseEstLaplace est(1.0f, 0.25f, 0.75f);
    est.estimate(p);
    EXPECT_EQ(est.sampleCount, float(26 * 26));
    EXPECT_EQ(p.roi, p.buf);
    EXPECT_EQ(p.roiWidth, 30);
    EXPECT_EQ(p.roiHeight, 30);
}

// Flat fraction 0 keeps the flattest pixels (edge strength 0 or 1); 1 keeps
// every pixel in the window.
TEST(NoiseEstLaplace, FlatFractionSetsTheEdgeLimit)
{
    // The step lies between columns 31 and 32. At fraction 0 those two columns go, which leaves 58
    // of the 60 sampled ones.
    GIMG<float> p(64, 40);
    fillPlane(p, [](int x, int) { return x < 32 ? 0.3f : 0.6f; });
    NoiseEstLaplace none(0.0f, 0.0f, 1.0f), all(1.0f, 0.0f, 1.0f);
    none.estimate(p);
    all.estimate(p);
    EXPECT_EQ(all.sampleCount, float(60 * 36));
    // The columns next to the step have a strong gradient and drop out.
    EXPECT_EQ(none.sampleCount, float((60 - 2) * 36));
}

TEST(NoiseEstLaplace, MeasuresKnownNoise)
{
    const float sigmas[] = {0.005f, 0.02f, 0.05f};
    for (float s : sigmas) {
        GIMG<float> p(301, 257), q(301, 257), r(301, 257);
        std::mt19937 rng(11);
        std::normal_distribution<float> n(0.0f, s);
        // The ramp runs from 0.3 to just under 0.7, so even at sigma 0.05 nearly all samples stay
        // inside the window.
        fillPlane(p, [&](int x, int y) { return 0.3f + 0.4f * float(x + y) / 558.0f + n(rng); });
        // This plane is centred on 0, below the window. Finding 2 * s here needs the pixels to be
        // chosen by something other than this plane's own level.
        fillPlane(q, [&](int, int) { return 2.0f * n(rng); });
        fillPlane(r, [&](int, int) { return 0.0f; });
        NoiseEstLaplace est(0.1f, 0.15f, 0.85f);
        GIMG<float>* planes[3] = {&p, &q, &r};
        float noise[3];
        est.estimate3(planes, noise);
        EXPECT_NEAR(noise[0], s, 0.1f * s) << s;
        EXPECT_NEAR(noise[1], 2.0f * s, 0.2f * s) << s;
        EXPECT_EQ(noise[2], 0.0f);
    }
}

TEST(BandNoise, ExtrapolationRules)
{
    // Noise is extended as a straight line over the third value of the estimates. First case: the
    // slope is (0.02 - 0.03) / (0.7 - 0.5) = -0.05, so at 0 the level is 0.03 + 0.5 * 0.05 =
    // 0.055. Last case: the slope is 0.05, so at 1 it is 0.03 + 0.1 * 0.05 = 0.035. Unlimited, the
    // third case would reach -0.015 and the fourth 0.65.
    const BandEstimate mid{0.02f, 150, 0.7f};
    struct Case {
        const char* what;
        BandEstimate dark, bright;
        float want0, want2;
    } cases[] = {
        {"populated dark band is extrapolated", {0.03f, 51, 0.5f}, {0.0f, 0, 0.0f}, 0.055f, 0.02f},
        {"50 dark samples are not enough", {0.03f, 50, 0.5f}, {0.0f, 0, 0.0f}, 0.02f, 0.02f},
        {"at least 0.1 of mid", {0.01f, 60, 0.5f}, {0.0f, 0, 0.0f}, 0.002f, 0.02f},
        {"at most 8 times mid", {0.2f, 60, 0.5f}, {0.0f, 0, 0.0f}, 0.16f, 0.02f},
        {"bright band extrapolated to white", {0, 0, 0}, {0.03f, 60, 0.9f}, 0.02f, 0.035f},
    };
    for (const auto& c : cases) {
        float levels[3];
        combineBandLevels(0.005f, mid, c.dark, c.bright, levels);
        EXPECT_NEAR(levels[0], c.want0, 1e-4f) << c.what;
        EXPECT_EQ(levels[1], 0.02f) << c.what;
        EXPECT_NEAR(levels[2], c.want2, 1e-4f) << c.what;
    }
    // With 99 mid samples the outer levels fall back to the first argument, even though both outer
    // bands have 500 samples.
    float levels[3];
    combineBandLevels(0.005f, {0.02f, 99, 0.7f}, {0.03f, 500, 0.5f}, {0.03f, 500, 0.9f}, levels);
    EXPECT_EQ(levels[0], 0.005f);
    EXPECT_EQ(levels[2], 0.005f);
}

TEST(NoiseEstimate, SamplingScalesAndSkipsTheBorder)
{
    // Samples start at (16, 16) and lie 4 pixels apart, so the marked pixel is sample 0 in the
    // 8-bit image and sample 1, at s[3], in the 16-bit one. 8-bit values are scaled by 128, so 255
    // gives 32640 and 3 gives 384.
    HostImage img8(1, 148, 148), img16(3, 150, 160);
    img8.fill([](int x, int y, int) { return x == 16 && y == 16 ? 255 : 3; });
    img16.fill([](int x, int y, int c) { return x == 20 && y == 16 ? 32768 : 1000 + c; });
    for (HostImage* img : {&img8, &img16}) {
        QXPSImage rec = img->record();
        unsigned short* s = nullptr;
        int step = 0, w = 0, h = 0;
        ASSERT_EQ(hm4DecPSImage(&rec, 4, &s, &step, &w, &h), 1);
        EXPECT_EQ(w, (rec.width - 16) / 4 - 1);
        EXPECT_EQ(h, (rec.height - 16) / 4 - 1);
        // The step is in bytes, six per sample position: a width of 32 gives 192 + 16 = 208.
        EXPECT_EQ(step, ((6 * w) & ~15) + 16);
        if (img->is16()) {
            EXPECT_EQ(s[3], 32767);
            EXPECT_EQ(s[4], 32767);
            EXPECT_EQ(s[0], 1000);
            EXPECT_EQ(s[2], 1002);
        } else {
            EXPECT_EQ(s[0], 32640);
            EXPECT_EQ(s[3], 384);
        }
        // The buffer belongs to the caller once the call has succeeded.
        primFreeVec(s);
    }
}

HostImage noisyImage(int type, int w, int h, float sigma, bool grey, uint32_t seed)
{
    HostImage img(type, w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    const float full = type == 1 ? 255.0f : 32767.0f;
    img.fill([&](int x, int y, int c) {
        // For grey noise the value drawn at channel 0 is reused for the other channels, so it must
        // outlive one call of the lambda, and channel 0 must come first at each pixel.
        static float shared = 0.0f;
        if (c == 0 || !grey)
            shared = n(rng);
        const float v = 0.25f + 0.5f * float(x) / float(w) + 0.1f * float(y) / float(h) + 0.02f * c + shared;
        return int(std::lround(v * full));
    });
    return img;
}

TEST(NoiseEstimate, ProfileOfKnownNoise)
{
    // Independent channel noise adds in quadrature: luma weights 0.299, 0.587 and 0.114 give
    // sqrt(0.447), about 0.668 times sigma. Noise shared by the channels passes through luma at
    // full size and cancels in the colour differences, hence 1, 0 and 0.
    struct Case {
        const char* what;
        int type;
        float sigma;
        bool grey;
        float luma, cb, cr; // expected, as multiples of sigma
    } cases[] = {
        {"16-bit grey noise", 3, 0.02f, true, 1.0f, 0.0f, 0.0f},
        {"16-bit channel noise", 3, 0.02f, false, 0.668f, 0.543f, 0.808f},
        {"8-bit channel noise", 1, 0.04f, false, 0.668f, 0.543f, 0.808f},
        {"8-bit channel noise", 1, 0.02f, false, 0.668f, 0.543f, 0.808f},
        {"16-bit channel noise", 3, 0.04f, false, 0.668f, 0.543f, 0.808f},
        {"16-bit channel noise", 3, 0.01f, false, 0.668f, 0.543f, 0.808f},
        {"8-bit sigma 25", 1, 0.098f, false, 0.668f, 0.543f, 0.808f},
    };
    for (const auto& c : cases) {
        HostImage img = noisyImage(c.type, 700, 500, c.sigma, c.grey, 5);
        const std::vector<uint8_t> before = img.bytes;
        QXPSImage rec = img.record();
        // The whole profile is filled through the address of luma, so its members must stay a
        // plain run of floats.
        QXHM4NoiseProfile p{};
        ASSERT_EQ(qxHm4NoiseEst(&rec, &p.luma), 1) << c.what;
        EXPECT_NEAR(p.luma, c.luma * c.sigma, 0.1f * c.sigma) << c.what;
        EXPECT_NEAR(p.cb, c.cb * c.sigma, 0.1f * c.sigma) << c.what;
        EXPECT_NEAR(p.cr, c.cr * c.sigma, 0.1f * c.sigma) << c.what;
        // Noise that does not depend on the level: the band model is flat.
        EXPECT_NEAR(p.shadow, p.luma, 0.25f * p.luma) << c.what;
        EXPECT_NEAR(p.highlight, p.luma, 0.25f * p.luma) << c.what;
        EXPECT_EQ(p.detail, 0.3f);
        EXPECT_EQ(img.bytes, before) << "the host image is only read";
    }
}

TEST(NoiseEstimate, FlatMidTonesDoNotBlowUpTheProfile)
{
    // Noise in the shadows only; the mid-tones are one exact value, so the
    // mid band measures 0 and the tables have no slope to divide by.
    HostImage img(3, 400, 300);
    std::mt19937 rng(8);
    std::normal_distribution<float> n(0.0f, 0.02f);
    img.fill([&](int x, int, int) {
        const float v = x < 200 ? 0.2f + n(rng) : 0.5f;
        return int(std::lround(v * 32767.0f));
    });
    QXPSImage rec = img.record();
    QXHM4NoiseProfile p{};
    ASSERT_EQ(qxHm4NoiseEst(&rec, &p.luma), 1);
    for (float v : {p.luma, p.cb, p.cr, p.shadow, p.highlight}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f) << "a level above the whole range";
    }
}

TEST(NoiseEstimate, TooSmallOrUnusableKeepsTheDefaults)
{
    const QXHM4NoiseProfile defaults{1e-5f, 1e-5f, 1e-5f, 1e-5f, 1e-5f, 0.3f};
    auto same = [&](const QXHM4NoiseProfile& p) { return std::memcmp(&p, &defaults, sizeof p) == 0; };

    // Width 148 gives 32 decimated columns and width 147 gives 31, so one pixel decides. The
    // height of 1000 does not make up for it.
    HostImage small(1, 147, 1000), enough(1, 148, 148);
    QXPSImage rec = small.record();
    QXHM4NoiseProfile p{};
    EXPECT_EQ(qxHm4NoiseEst(&rec, &p.luma), 0);
    EXPECT_TRUE(same(p));
    rec = enough.record();
    EXPECT_EQ(qxHm4NoiseEst(&rec, &p.luma), 1);
    // A uniform image has no noise at all.
    EXPECT_EQ(p.luma, 0.0f);
    EXPECT_EQ(p.shadow, 0.0f);

    HostImage img = noisyImage(3, 300, 300, 0.02f, false, 3);
    // Each round starts from a good record and spoils one field. A row of 300 16-bit RGB pixels
    // takes 1800 bytes, so a row step of 100 cannot hold it.
    for (int spoil = 0; spoil < 4; ++spoil) {
        rec = img.record();
        if (spoil == 0)
            rec.data = nullptr;
        if (spoil == 1)
            rec.rowBytes = 100;
        if (spoil == 2)
            rec.type = QX_PS_GRAY8;
        if (spoil == 3)
            rec.height = 0;
        // Zeroed again so that the defaults found below were written by the failing call itself.
        p = QXHM4NoiseProfile{};
        EXPECT_EQ(qxHm4NoiseEst(&rec, &p.luma), 0) << spoil;
        EXPECT_TRUE(same(p)) << spoil;
    }

    // An engine error does not escape: the profile keeps its defaults.
    rec = img.record();
    for (int after : {0, 1, 3, 6}) {
        p = QXHM4NoiseProfile{};
        primSetAllocFailure({after, 0});
        EXPECT_EQ(qxHm4NoiseEst(&rec, &p.luma), 0) << after;
        // Switched off before the next round and the tests that follow, which would otherwise
        // inherit the failure setting.
        primSetAllocFailure({-1, -1});
        EXPECT_TRUE(same(p)) << after;
    }
}

} // namespace

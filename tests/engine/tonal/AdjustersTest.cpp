/*
 * Runs LAdjust, SAdjust and ToneMap over small synthetic planes and compares the result with the
 * input, with a sum rebuilt from the adjuster's own split, or with values worked out by hand. Most
 * tests take one path: an Image is copied into a plane, the adjuster changes that plane in place,
 * and fromPlane reads it back for the comparison. Several tests add a second check that the stage
 * really acted, so that doing nothing is not enough to pass.
 */
#include "tonal/BilateralLocalHistEq.h"
#include "tonal/LAdjust.h"
#include "tonal/SAdjust.h"
#include "tonal/ToneMap.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qxtest;

namespace {

// Texture on a ramp, clamped to 0 .. 1: something for the split to separate.
Image texturedRamp(int w, int h, unsigned seed)
{
    Image img = ramp(w, h, 0.15f, 0.85f);
    // Squares of 4 by 4 pixels lie 0.08 below the ramp where x / 4 + y / 4 is even and 0.08 above
    // it where odd: (0, 0) is lowered, (4, 0) raised.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) += ((x / 4 + y / 4) % 2 ? 0.08f : -0.08f);
    addNoise(img, 0.03f, seed);
    for (float& v : img.data)
        v = std::clamp(v, 0.0f, 1.0f);
    return img;
}

// The index runs over a, so b must hold at least as many values. Subtracting in double keeps float
// rounding out of the tight tolerances used below.
double maxAbsDiff(const Image& a, const Image& b)
{
    double m = 0;
    for (size_t i = 0; i < a.data.size(); ++i)
        m = std::max(m, std::fabs(double(a.data[i]) - b.data[i]));
    return m;
}

TEST(LAdjust, ForcedNeutralSplitReproducesThePlane)
{
    const Image img = texturedRamp(47, 33, 1);
    for (float step : {0.02f, 0.06f}) {
        LAdjust l;
        l.forceDecompose = true;
        l.rangeStep = step;
        l.brightness = 0.0f;
        l.bilateralCell = 4;
        auto p = toPlane(img);
        ASSERT_EQ(l.procNow(*p), 0);
        // Not compared for equality, because adding the detail back to the base rounds in float.
        EXPECT_LT(maxAbsDiff(fromPlane(*p), img), 1e-6) << step;

        // A split that moved nothing into the detail would pass the check above as well, so
        // decompose is run alone on a second copy and its base must differ from the input.
        auto base = toPlane(img);
        GIMG<float> detail(img.width, img.height);
        l.decompose(*base, detail);
        EXPECT_GT(rmse(fromPlane(*base), img, 0), 0.02) << "the split separates something";
    }
}

TEST(LAdjust, WithoutARangeStepThereIsNoSplit)
{
    const Image img = texturedRamp(21, 13, 2);
    LAdjust l;
    l.forceDecompose = true;
    // A gain of 3 would show clearly if a split still ran at this tiny range step; the result must
    // equal brightnessProc alone, with zero tolerance.
    l.detailGain = 3.0f;
    l.rangeStep = 1e-4f;
    auto p = toPlane(img), q = toPlane(img);
    ASSERT_EQ(l.procNow(*p), 0);
    l.brightnessProc(*q);
    EXPECT_EQ(compareImages(fromPlane(*p), fromPlane(*q), 0, 0, 0, "ladjust_nosplit"), "")
        << "only the brightness curve acts";
}

TEST(LAdjust, DetailGainScalesWhatTheSplitRemoves)
{
    const Image img = texturedRamp(40, 28, 3);
    LAdjust l;
    l.rangeStep = 0.03f;
    l.bilateralCell = 4;
    l.brightness = 0.0f;
    // No forceDecompose here: a gain other than 1 has to bring on the split by itself.
    l.detailGain = 2.0f;
    auto p = toPlane(img), base = toPlane(img);
    ASSERT_EQ(l.procNow(*p), 0);
    GIMG<float> detail(img.width, img.height);
    l.decompose(*base, detail);
    // The expected plane is base + 2 * detail, taken from a separate decompose with the same
    // settings.
    Image want = fromPlane(*base);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            want.at(x, y) += 2.0f * detail.at(x, y);
    EXPECT_LT(maxAbsDiff(fromPlane(*p), want), 2e-6);
}

TEST(LAdjust, MedianStepNeverLeavesThePlaneScaled)
{
    const Image img = texturedRamp(30, 22, 4);
    LAdjust l;
    l.forceDecompose = true;
    l.rangeStep = 0.02f;
    l.bilateralCell = 4;
    bool completed = false;
    // Moves the failing allocation one further on each round, until procNow gets through without
    // meeting it. The plane is checked after each round, failed or not.
    for (int after = 0; after < 40 && !completed; ++after) {
        auto p = toPlane(img);
        primSetAllocFailure({after, -1});
        try {
            l.procNow(*p);
            completed = true;
        } catch (...) {
        }
        // Disarmed before the plane is read, so that the failure stays confined to procNow.
        primSetAllocFailure({-1, -1});
        for (float v : fromPlane(*p).data)
            ASSERT_TRUE(v >= -0.5f && v <= 1.5f) << "after " << after << " allocations: " << v;
    }
    // Without this, 40 rounds that all threw would pass without one full run.
    EXPECT_TRUE(completed);
}

TEST(LAdjust, EqualisationThresholdsAndOutputRange)
{
    const Image img = texturedRamp(64, 40, 5);
    // The cases sit on both sides of two thresholds: an amount of 0.01 does not run but 0.02 does,
    // and a cell of 3 does not run but 4 does.
    struct Case {
        float amount;
        int cell;
        bool runs;
    } cases[] = {{0.01f, 8, false}, {0.5f, 3, false}, {0.5f, 4, true}, {0.02f, 8, true}};
    for (const Case& c : cases) {
        LAdjust l;
        l.brightness = 0.0f;
        l.equalizeAmount = c.amount;
        l.equalizeCell = c.cell;
        l.equalizeGain = 0.0f;
        l.equalizeOffset = 0.2f;
        l.equalizeUpper = 0.7f;
        auto p = toPlane(img);
        ASSERT_EQ(l.procNow(*p), 0);
        const Image out = fromPlane(*p);
        if (!c.runs) {
            // A skipped equaliser must leave the plane bit for bit, hence 0.0 and no tolerance.
            EXPECT_EQ(maxAbsDiff(out, img), 0.0) << c.amount << " " << c.cell;
            continue;
        }
        const auto [lo, hi] = std::minmax_element(out.data.begin(), out.data.end());
        EXPECT_GE(*lo, 0.2f - 1e-6f) << c.amount << " " << c.cell;
        EXPECT_LE(*hi, 0.7f + 1e-6f) << c.amount << " " << c.cell;
        if (c.amount < 0.05f) { // all but flat histograms: the extremes reach the ends
            EXPECT_TRUE(*lo < 0.25f && *hi > 0.65f) << *lo << " " << *hi;
        }
    }
}

TEST(SAdjust, NeutralSettingsLeaveThePlane)
{
    const Image img = texturedRamp(23, 11, 6);
    // A tolerance of 0 asks for an untouched plane, also with a knee at one end only. The last
    // case has a gain 2e-5 away from 1 and may move a pixel by up to 2e-6.
    struct Case {
        int mode;
        float lowKnee, highKnee, detailGain;
        double tol;
    } cases[] = {{1, 0, 0, 1, 0}, {1, 0.2f, 0, 1, 0}, {1, 0, 0.3f, 1, 0}, {5, 0.1f, 0.1f, 1, 0},
                 {0, 0, 0, 1, 0}, {2, 0, 0, 1.00002f, 2e-6}};
    for (const Case& c : cases) {
        SAdjust s;
        s.mode = c.mode;
        s.lowKnee = c.lowKnee;
        s.highKnee = c.highKnee;
        s.detailGain = c.detailGain;
        auto p = toPlane(img);
        ASSERT_EQ(s.procNow(*p), 0);
        EXPECT_LE(maxAbsDiff(fromPlane(*p), img), c.tol) << "mode " << c.mode;
    }
}

TEST(SAdjust, ToneCurvePoints)
{
    struct Case {
        float gain, offset, lowKnee, highKnee;
        float levels[5], values[5];
    } cases[] = {
        {1.0f, 0.1f, 0.0f, 0.0f, {0, -0.1f, 0.5f, 0.9f, 1}, {0, 0, 0.6f, 1, 1}},
        {2.0f, 0.0f, 0.2f, 0.1f, {0, 0.35f, 0.5f, 0.7f, 1}, {0.05f, 0.2f, 0.5f, 0.9f, 0.975f}},
        {0.5f, 0.1f, 0.2f, 0.1f, {0, 0.2f, 0.5f, 0.9f, 1}, {0, 0.45f, 0.6f, 0.8f, 1}},
    };
    for (const Case& c : cases) {
        SAdjust s;
        s.gain = c.gain;
        s.offset = c.offset;
        s.lowKnee = c.lowKnee;
        s.highKnee = c.highKnee;
        // The two 0.25 arguments show in the end values of the second case: 0.25 * 0.2 = 0.05 at
        // level 0 and 1 - 0.25 * 0.1 = 0.975 at level 1.
        ASSERT_EQ(s.setCurve(0.25f, 0.25f), 0);
        ASSERT_EQ(s.curveCount, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(s.curveLevels[i], c.levels[i], 1e-6f) << c.gain << " point " << i;
            EXPECT_NEAR(s.curveValues[i], c.values[i], 1e-6f) << c.gain << " point " << i;
        }
    }
    // The offset curve applied: up by 0.1 to 0.9, then 1, and 1 or more as it was.
    SAdjust s;
    s.offset = 0.1f;
    GIMG<float> p(8, 1);
    const float in[8] = {-0.3f, -0.1f, 0.2f, 0.5f, 0.85f, 0.95f, 1.0f, 1.4f};
    // The low end passes values through too: -0.1 is the first level and maps to 0, while -0.3
    // lies below it and stays.
    const float want[8] = {-0.3f, 0.0f, 0.3f, 0.6f, 0.95f, 1.0f, 1.0f, 1.4f};
    for (int x = 0; x < 8; ++x)
        p.at(x, 0) = in[x];
    ASSERT_EQ(s.procNow(p), 0);
    for (int x = 0; x < 8; ++x)
        EXPECT_NEAR(p.at(x, 0), want[x], 1e-6f) << in[x];
}

TEST(SAdjust, GainAndPowerMode)
{
    GIMG<float> p(17, 2), zeros(5, 3);
    // The second row peaks at half the first, so dividing by a row's own peak instead of the
    // plane's 0.5 would give other values there.
    for (int x = 0; x < 17; ++x) {
        p.at(x, 0) = 0.5f * x / 16;
        p.at(x, 1) = 0.25f * x / 16;
    }
    const Image in = fromPlane(p);
    SAdjust s;
    s.mode = 0;
    s.exponent = 2.0f;
    ASSERT_EQ(s.procNow(p), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x) {
            const float v = in.at(x, y);
            // The power acts on v divided by the peak 0.5 and is scaled back: v = 0.25 gives 0.5 *
            // 0.5 * 0.5 = 0.125. The peak itself must come out exact.
            EXPECT_NEAR(p.at(x, y), 0.5f * (v / 0.5f) * (v / 0.5f), 2e-3f) << v;
        }
    EXPECT_EQ(p.at(16, 0), 0.5f);

    // A plane of zeros has a peak of 0, which nothing can be divided by; zeros are expected back.
    fillUniform(zeros, 1, 0.0f, 0.0f);
    ASSERT_EQ(s.procNow(zeros), 0);
    EXPECT_EQ(maxAbsDiff(fromPlane(zeros), Image(5, 3, 1, 0.0f)), 0.0);

    // A new object, so that the exponent of 2 does not carry over and the gain acts alone: 0.15625
    // becomes 0.234375.
    SAdjust g;
    g.mode = 0;
    g.gain = 1.5f;
    auto q = toPlane(in);
    ASSERT_EQ(g.procNow(*q), 0);
    EXPECT_FLOAT_EQ(q->at(10, 1), 1.5f * in.at(10, 1));
}

TEST(ToneMap, SplitReproducesScalesOrDropsTheDetail)
{
    const Image img = texturedRamp(45, 31, 7);
    for (float step : {0.02f, 0.05f}) {
        ToneMap t;
        t.rangeStep = step;
        t.bilateralCell = 4;
        auto base = toPlane(img);
        GIMG<float> detail(img.width, img.height);
        t.decompose(*base, detail);
        const Image b = fromPlane(*base);
        for (float gain : {0.0f, 1.0f, 2.0f}) {
            t.detailGain = gain;
            auto p = toPlane(img);
            ASSERT_EQ(t.proc(*p), 0);
            Image want = b;
            // The detail is taken as img - b and not from the detail plane. Gain 0 leaves the
            // base, 1 gives back the input, 2 doubles the difference.
            for (size_t i = 0; i < want.data.size(); ++i)
                want.data[i] += gain * (img.data[i] - b.data[i]);
            EXPECT_LT(maxAbsDiff(fromPlane(*p), want), 2e-6) << "step " << step << " gain " << gain;
        }
        EXPECT_GT(rmse(b, img, 0), 1e-3) << "the split separates something";
    }
}

TEST(ToneMap, WithoutARangeStepOnlyTheEqualiserActs)
{
    const Image img = texturedRamp(40, 24, 8);
    ToneMap t;
    // The range step keeps its default, at which this gain must have no effect at all.
    t.detailGain = 3.0f;
    auto p = toPlane(img);
    ASSERT_EQ(t.proc(*p), 0);
    EXPECT_EQ(maxAbsDiff(fromPlane(*p), img), 0.0);

    t.equalizeAmount = 0.4f;
    t.equalizeCell = 8;
    // Runs on the same plane again, which the check above has just shown to equal img still.
    ASSERT_EQ(t.proc(*p), 0);
    auto q = toPlane(img);
    equaliseOnce(*q, 8, 0.02f, equaliserOutput(0.1f, 0.9f), 0.0f, 0.5f, 0.4f, 0.5f);
    EXPECT_EQ(compareImages(fromPlane(*p), fromPlane(*q), 0, 0, 0, "tonemap_eq"), "");
    // The match above would also hold if neither side did anything; this rules that out.
    EXPECT_GT(rmse(fromPlane(*p), img, 0), 0.01);
}

} // namespace

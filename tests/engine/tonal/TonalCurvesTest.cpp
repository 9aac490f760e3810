/*
 * Checks three curve mappings that work in place on small float planes: a power curve sampled at
 * nine points, the same shape applied to signed values by magnitude, and an exponent derived from
 * a brightness setting. The tests keep the input, run the mapping and compare pixel by pixel with
 * the closed formula. Mapped values get a tolerance of about 2e-3 for the interpolation between
 * curve points, while values outside the mapped range must come back bit for bit.
 */
#include "tonal/LAdjust.h"
#include "tonal/tonalCurves.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qxtest;

namespace {

TEST(PowerCurve9, FollowsThePowerBelowTopAndLeavesTheRest)
{
    const int w = 33, h = 3;
    GIMG<float> p(w, h);
    for (int x = 0; x < w; ++x) {
        p.at(x, 0) = 0.5f * x / (w - 1);         // 0 .. top
        p.at(x, 1) = -0.2f + 0.8f * x / (w - 1); // straddles both ends
        p.at(x, 2) = 0.25f;
    }
    // powerCurve9 overwrites p, so the expected values have to come from a copy taken beforehand.
    const Image in = fromPlane(p);
    powerCurve9(p, 0.5f, 2.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = in.at(x, y);
            if (v < 0.0f || v >= 0.5f)
                EXPECT_EQ(p.at(x, y), v) << "outside the nine points";
            else
                EXPECT_NEAR(p.at(x, y), 0.5f * (v / 0.5f) * (v / 0.5f), 2e-3f) << v;
        }
    EXPECT_EQ(p.at(w - 1, 0), 0.5f) << "the maximum is kept";
    // 0.25 is half of the top 0.5, so no interpolation is involved: 0.5 x 0.5^2 = 0.125.
    EXPECT_NEAR(p.at(0, 2), 0.125f, 1e-6f) << "a curve point itself";
}

TEST(PowerCurve9, NoTopChangesNothingAndOnlyTheRegionIsMapped)
{
    GIMG<float> zero(7, 2);
    fillUniform(zero, 3, 0.0f, 0.0f);
    powerCurve9(zero, 0.0f, 2.0f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(zero.at(x, y), 0.0f);

    GIMG<float> p(9, 6);
    fillUniform(p, 4, 0.1f, 0.9f);
    const Image in = fromPlane(p);
    // The region starts at (2, 1) and loses 3 columns and 2 rows at its far end, which leaves x
    // 2..5 and y 1..3 of the 9 x 6 plane.
    p.shiftOrigin(2, 1);
    p.roiWidth -= 3;
    p.roiHeight -= 2;
    powerCurve9(p, 1.0f, 2.0f);
    p.resetRoi();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            if (inside)
                EXPECT_NEAR(p.at(x, y), in.at(x, y) * in.at(x, y), 2e-3f);
            else
                EXPECT_EQ(p.at(x, y), in.at(x, y)) << x << "," << y;
        }
}

TEST(DetailCurve, KeepsSignsZerosAndTheLargestMagnitude)
{
    const float in[] = {-0.4f, -0.1f, 0.0f, 0.05f, 0.2f, 0.3f, -0.25f};
    const int n = int(std::size(in));
    GIMG<float> d(n, 1);
    for (int x = 0; x < n; ++x)
        d.at(x, 0) = in[x];
    detailCurve(d, 2.0f);
    for (int x = 0; x < n; ++x) {
        const float a = std::fabs(in[x]);
        // The curve's top is the largest magnitude, here 0.4 from a negative sample. For -0.1 this
        // gives 0.4 x 0.25^2 = 0.025, then the sign again: -0.025.
        const float want = std::copysign(0.4f * (a / 0.4f) * (a / 0.4f), in[x]);
        EXPECT_NEAR(d.at(x, 0), want, 2e-3f) << in[x];
        if (in[x] != 0.0f) {
            EXPECT_EQ(std::signbit(d.at(x, 0)), std::signbit(in[x]));
        }
    }
    EXPECT_EQ(d.at(0, 0), -0.4f) << "the largest magnitude stays";
    EXPECT_EQ(d.at(2, 0), 0.0f);
}

TEST(Brightness, CurveByBrightness)
{
    struct Case {
        float brightness, in, out, tol;
    } cases[] = {
        {1.0f, 0.5f, 0.58337f, 2e-3f},   // the default lifts the middle
        {1.0f, 1.0f, 1.0002f, 2e-4f},    // inside the last interval, so mapped
        {4.5f, 0.0f, 1.001f, 1e-6f},     // exponent 0: everything up to 1.001 becomes 1.001
        {4.5f, 0.7f, 1.001f, 1e-6f},
        {6.0f, 0.0f, 1.001f, 1e-6f},     // above 4.5 acts as 4.5, not infinity
        {6.0f, 0.3f, 1.001f, 1e-6f},
        {-1.0f, 0.5f, 0.24975f, 2e-3f},  // exponent 2 darkens
        {0.0f, 0.37f, 0.37f, 1e-6f},     // exponent 1
        {1.0f, -0.2f, -0.2f, 0.0f},      // below the curve
        {1.0f, 1.001f, 1.001f, 0.0f},    // at or above its top
        {1.0f, 3.0f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        LAdjust l;
        l.brightness = c.brightness;
        GIMG<float> p(1, 1);
        p.at(0, 0) = c.in;
        l.brightnessProc(p);
        // With a negative exponent an input of 0 would become infinite, so brightness 6 with input
        // 0 is the row this guards.
        EXPECT_TRUE(std::isfinite(p.at(0, 0)));
        EXPECT_NEAR(p.at(0, 0), c.out, c.tol) << c.brightness << " " << c.in;
    }
}

} // namespace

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

} // namespace

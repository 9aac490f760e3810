/*
 * Checks the curve of DRRecover from two sides: the knot table that knots() gives for a level, and
 * the samples that proc() rewrites in place. The helpers fill a plane with a clamped ramp and copy
 * its samples out, so a test can compare a plane before and after, or two planes that should come
 * out equal. The numeric expectations belong to level 1000, where 0 maps to -1999 and 2500 maps to
 * itself.
 */
#include "pipeline/DRRecover.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The clamp keeps the cast to short from wrapping: from -32768 in steps of 230, sample 296 would
// be 35312 and is stored as 32767.
void fillRamp(GIMG<short>& p, int from, int stepPerPixel)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = short(std::max(-32768, std::min(32767, from + (y * p.width + x) * stepPerPixel)));
}

std::vector<short> samples(const GIMG<short>& p)
{
    std::vector<short> v;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            v.push_back(p.at(x, y));
    return v;
}

TEST(DRRecover, KnotsForLevel1000)
{
    int32_t lv[DRRecover::kKnots], va[DRRecover::kKnots];
    DRRecover::knots(1000, lv, va);
    EXPECT_EQ(lv[0], -32768);
    EXPECT_EQ(va[47], 32768);
    const int32_t want[][2] = {{0, -1999}, {11, -1899}, {14, -1799}, {399, 0}, {2304, 2300}, {2500, 2500}};
    for (const auto& k : want) {
        bool found = false;
        for (int i = 0; i < DRRecover::kKnots; ++i)
            found |= lv[i] == k[0] && va[i] == k[1];
        EXPECT_TRUE(found) << k[0] << " -> " << k[1];
    }
    for (int i = 0; i < DRRecover::kKnots; ++i)
        EXPECT_GE(lv[i], va[i]) << "the curve never raises a value";
}

TEST(DRRecover, CurveOnSamples)
{
    GIMG<short> p(5, 1);
    const short in[] = {0, 399, 2500, 30000, -100};
    for (int x = 0; x < 5; ++x)
        p.at(x, 0) = in[x];
    // At level 1000 the sample -100 lies 32668 above -32768 on a segment that rises 30769 over
    // 32768, so 32668 * 30769 / 32768 is cut to 30675 and the result is -2093.
    DRRecover().proc(p, 1000);
    EXPECT_EQ(p.at(0, 0), -1999);
    EXPECT_EQ(p.at(1, 0), 0);
    EXPECT_EQ(p.at(2, 0), 2500);
    EXPECT_EQ(p.at(3, 0), 30000);
    // Below 0 the first segment runs from (-32768, -32768) to (0, -1999).
    EXPECT_EQ(p.at(4, 0), -32768 + (32668 * (32768 - 1999)) / 32768);
}

TEST(DRRecover, NonPositiveLevelLeavesThePlane)
{
    for (int n : {0, -5}) {
        GIMG<short> p(31, 7);
        fillRamp(p, -3000, 37);
        const auto before = samples(p);
        DRRecover().proc(p, n);
        EXPECT_EQ(samples(p), before);
    }
}

TEST(DRRecover, LevelIsLimited)
{
    GIMG<short> a(33, 9), b(33, 9);
    fillRamp(a, -32768, 230);
    fillRamp(b, -32768, 230);
    DRRecover().proc(a, 20000);
    DRRecover().proc(b, 10922);
    EXPECT_EQ(samples(a), samples(b));
}

// 16 rows go through in one call, 20 rows in four strips; both must equal the
// curve applied sample by sample.
TEST(DRRecover, StripsMatchOneCall)
{
    for (int rows : {16, 20, 23}) {
        GIMG<short> p(41, rows);
        fillRamp(p, -1000, 3);
        // Copied before proc changes the plane, so these are the input samples; laid out as a
        // single row they give the reference result.
        auto want = samples(p);
        GIMG<short> one(int(want.size()), 1);
        for (size_t i = 0; i < want.size(); ++i)
            one.at(int(i), 0) = want[i];
        DRRecover().proc(p, 700);
        DRRecover().proc(one, 700);
        EXPECT_EQ(samples(p), samples(one)) << rows;
    }
}

} // namespace

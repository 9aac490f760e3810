#include "dct3d/GroupDCT3D.h"
#include "dct3d/ImBMAnn.h"

#include "fixtures.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A clean test tile: a step edge on a ramp with a checker patch, values 0..1.
qxtest::Image cleanTile(int w, int h)
{
    qxtest::Image img = qxtest::ramp(w, h, 0.2f, 0.6f);
    const qxtest::Image edge = qxtest::stepEdge(w, h, 0.0f, 0.25f);
    const qxtest::Image check = qxtest::checker(w, h, 6, 0.0f, 0.15f);
    for (size_t i = 0; i < img.data.size(); ++i)
        img.data[i] += edge.data[i] + ((i % w) < size_t(w / 3) ? check.data[i] : 0.0f);
    return img;
}

std::vector<float> flatTable(float v) { return std::vector<float>(64, v); }

TEST(GroupDCT3D, InitRefusesOtherShapesAndFilterOtherSizes)
{
    MatchGroups g4(32, 32, 4, 2, 8), g6(32, 32, 8, 3, 6), g(32, 32, 8, 3, 8);
    const auto table = flatTable(1.0f);
    GroupDCT3D f;
    EXPECT_EQ(f.init(&g4, table.data(), 0.0f, 1e6f), 0);
    EXPECT_EQ(f.init(&g6, table.data(), 0.0f, 1e6f), 0);
    EXPECT_EQ(f.work, nullptr);
    ASSERT_EQ(f.init(&g, table.data(), 0.0f, 1e6f), 1);

    GIMG<float> other(33, 32);
    primSet32f(0.5f, other.roi, other.step, other.roiSize());
    EXPECT_EQ(f.filter(&other, &g, 1.0f), 4);
    EXPECT_EQ(other.at(3, 3), 0.5f);
}

TEST(GroupDCT3D, ZeroThresholdOrNoGroupsLeaveTheTile)
{
    qxtest::Image img = cleanTile(61, 47);
    qxtest::addNoise(img, 0.05f, 3);
    GIMG<float> tile(61, 47);
    qxtest::copyToPlane(img, tile);
    MatchGroups g(61, 47, 8, 3, 8);
    ImBMAnn ann(2, 32, 0.5f);
    ann.proc(&tile, &g);

    const auto table = flatTable(1.0f);
    GroupDCT3D f;
    ASSERT_EQ(f.init(&g, table.data(), 0.0f, 1e6f), 1);
    ASSERT_EQ(f.filter(&tile, &g, 0.0f), 0);
    EXPECT_EQ(qxtest::compareImages(qxtest::fromPlane(tile), img, 2e-6, 0.0, 2e-6, "group_zero_threshold"), "");

    MatchGroups none(61, 47, 8, 3, 8);
    none.refCountX = 0;
    qxtest::copyToPlane(img, tile);
    ASSERT_EQ(f.filter(&tile, &none, 1.0f), 0);
    EXPECT_EQ(qxtest::compareImages(qxtest::fromPlane(tile), img, 1e-7, 0.0, 1e-7, "group_no_refs"), "");
}

TEST(GroupDCT3D, HugeThresholdPullsCoveredPixelsToZero)
{
    GIMG<float> tile(8, 8);
    primSet32f(0.5f, tile.roi, tile.step, tile.roiSize());
    MatchGroups g(8, 8, 8, 4, 8); // one position, one reference
    for (int j = 0; j < 8; ++j)
        g.index[j] = 0;
    const auto table = flatTable(1.0f);
    GroupDCT3D f;
    ASSERT_EQ(f.init(&g, table.data(), 0.0f, 1e6f), 1);
    f.filter(&tile, &g, 1e9f);
    // Eight zero estimates of weight 1 against the noisy value at weight 1e-7.
    EXPECT_NEAR(tile.at(4, 4), 0.5f * 1e-7f / (1e-7f + 8.0f), 1e-9f);
}

// One 8x8 tile whose group is its own block eight times over: f = m + A cos_x
// + B cos_y. The table kills the horizontal cosine (a positive coefficient), so
// the kept sum is smaller than the full sum and the gain rule has work to do.
struct GainCase {
    GIMG<float> tile{8, 8};
    MatchGroups g{8, 8, 8, 4, 8};
    std::vector<float> table = flatTable(0.0f);
    GainCase()
    {
        const double pi = 3.14159265358979323846;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                tile.at(x, y) = float(0.5 + 0.2 * std::cos((2 * x + 1) * pi / 16) + 0.1 * std::cos((2 * y + 1) * pi / 16));
        for (int j = 0; j < 8; ++j)
            g.index[j] = 0;
        table[1] = 1e6f; // coefficient (v 0, u 1)
    }
    // The filtered tile, row-major.
    std::vector<float> run(float boost)
    {
        GIMG<float> t(8, 8);
        primCopy32(tile.roi, tile.step, t.roi, t.step, tile.roiSize());
        GroupDCT3D f;
        EXPECT_EQ(f.init(&g, table.data(), boost, 1e6f), 1);
        f.filter(&t, &g, 1.0f);
        std::vector<float> v(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                v[size_t(8 * y + x)] = t.at(x, y);
        return v;
    }
};

double mean(const std::vector<float>& t)
{
    double s = 0.0;
    for (float v : t)
        s += v;
    return s / double(t.size());
}

TEST(GroupDCT3D, BoostIsLimitedAndSparesTheDc)
{
    GainCase c;
    const auto plain = c.run(0.05f); // at most 0.05: no gain
    const auto boosted = c.run(50.0f);
    const double m = mean(plain);
    EXPECT_NEAR(m, 0.5, 1e-5);
    EXPECT_NEAR(mean(boosted), m, 1e-5) << "the 3-D DC is never boosted";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The horizontal cosine is gone; the vertical one is kept, scaled
            // by the gain limit 1.25 when boosted.
            const float p = plain[size_t(8 * y + x)], b = boosted[size_t(8 * y + x)];
            ASSERT_NEAR(p, plain[size_t(8 * y)], 1e-5);
            ASSERT_NEAR(b - m, 1.25 * (p - m), 1e-5) << x << "," << y;
        }
}

TEST(GroupDCT3D, DenoisesANoisyTile)
{
    const float sigma = 0.05f;
    const qxtest::Image clean = cleanTile(128, 128);
    qxtest::Image noisy = clean;
    qxtest::addNoise(noisy, sigma, 5);
    GIMG<float> tile(128, 128);
    qxtest::copyToPlane(noisy, tile);
    MatchGroups g(128, 128, 8, 3, 8);
    ImBMAnn ann(2, 32, 0.5f);
    ASSERT_EQ(ann.proc(&tile, &g), 1);
    const auto table = flatTable(1.0f);
    GroupDCT3D f;
    ASSERT_EQ(f.init(&g, table.data(), 0.0f, 1e6f), 1);
    f.filter(&tile, &g, 2.7f * sigma);
    const double before = qxtest::psnr(noisy, clean, 1.0);
    const double after = qxtest::psnr(qxtest::fromPlane(tile), clean, 1.0);
    EXPECT_GT(after, before + 6.0) << before << " -> " << after;
}

} // namespace

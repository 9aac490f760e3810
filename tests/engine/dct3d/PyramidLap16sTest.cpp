/*
 * Checks the 16-bit Laplacian pyramid: its fixed-point kernel, level sizes, reduction and
 * expansion, and the way levels are merged back. Building a pyramid turns the caller's plane into
 * level 0 in place, so tests that need the input afterwards copy it first. Each collapse then
 * merges the coarsest remaining level into the one below, until level 0 holds the image again.
 * Random planes are seeded, so a given build sees the same data on each run.
 */
#include "dct3d/PyramidLap16s.h"
#include "prim/primDenoise.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <random>

namespace {

// Bounds lo and hi are inclusive and must fit a short, because the generator draws int and the
// value is cast down.
std::unique_ptr<GIMG<short>> randomPlane(int w, int h, int lo, int hi, unsigned seed)
{
    auto p = std::make_unique<GIMG<short>>(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = static_cast<short>(d(rng));
    return p;
}

std::unique_ptr<GIMG<short>> copyOf(const GIMG<short>& src)
{
    auto p = std::make_unique<GIMG<short>>(src.width, src.height);
    primCopy16(src.roi, src.step, p->roi, p->step, src.roiSize());
    return p;
}

bool samePlane(const GIMG<short>& a, const GIMG<short>& b)
{
    for (int y = 0; y < a.roiHeight; ++y)
        for (int x = 0; x < a.roiWidth; ++x)
            if (a.at(x, y) != b.at(x, y))
                return false;
    return true;
}

TEST(PyramidLap16s, KernelSumsToOneInFixedPoint)
{
    // 16384 is 2 to the power 14, the fixed-point one. A kernel with another sum would brighten or
    // darken flat areas at each reduction. Index 12 is row 2, column 2, the centre of the 5 by 5
    // table.
    EXPECT_EQ(std::accumulate(pyramidKernel5x5, pyramidKernel5x5 + 25, 0), 16384);
    EXPECT_EQ(pyramidKernel5x5[12], 2620);
}

TEST(PyramidLap16s, LevelSizesHalveRoundingDown)
{
    struct Case {
        int w, h;
        int sizes[3][2];
    } cases[] = {
        {256, 256, {{128, 128}, {64, 64}, {32, 32}}},
        {257, 101, {{128, 50}, {64, 25}, {32, 12}}},
        {301, 64, {{150, 32}, {75, 16}, {37, 8}}},
    };
    for (const Case& c : cases) {
        auto plane = randomPlane(c.w, c.h, -1000, 1000, 1);
        PyramidLap16s pyr(plane.get(), 3);
        ASSERT_EQ(pyr.levels, 3);
        // Level 0 is the caller's own plane, not a copy, so the plane must outlive the pyramid and
        // holds residuals while the pyramid stands.
        EXPECT_EQ(pyr.level[0], plane.get());
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(pyr.level[k]->roiWidth, c.sizes[k - 1][0]) << c.w << " level " << k;
            EXPECT_EQ(pyr.level[k]->roiHeight, c.sizes[k - 1][1]) << c.w << " level " << k;
        }
    }
}

TEST(PyramidLap16s, CollapseRestoresTheInputExactly)
{
    // Odd sizes, both signs, over the whole range where no sum saturates.
    for (const auto& [w, h] : {std::pair{301, 203}, std::pair{256, 256}, std::pair{517, 77}}) {
        // Two values in this range differ by at most 32767 either way, for example 16383 -
        // (-16384), so a residual still fits a short and nothing is lost.
        auto plane = randomPlane(w, h, -16384, 16383, unsigned(w));
        auto original = copyOf(*plane);
        PyramidLap16s pyr(plane.get(), 3);
        // The return value is the number of levels left, so three levels count down 2, 1, 0.
        EXPECT_EQ(pyr.collapse(), 2);
        EXPECT_EQ(pyr.collapse(), 1);
        EXPECT_EQ(pyr.collapse(), 0);
        EXPECT_EQ(pyr.collapse(), 0) << "an empty pyramid has nothing to collapse";
        EXPECT_TRUE(samePlane(*plane, *original)) << w << "x" << h;
    }
}

TEST(PyramidLap16s, ConstantPlaneReducesToItselfWithResidualsOnlyAtTheBorder)
{
    // Sizes even at every level: an odd size darkens one more column of the
    // expansion.
    const short v = 1234;
    // 304 by 64 halves to 152 by 32, 76 by 16 and 38 by 8 with no remainder.
    const int w = 304, h = 64;
    GIMG<short> plane(w, h);
    primSet16(v, plane.roi, plane.step, plane.roiSize());
    PyramidLap16s pyr(&plane, 3);
    for (int y = 0; y < pyr.level[3]->roiHeight; ++y)
        for (int x = 0; x < pyr.level[3]->roiWidth; ++x)
            ASSERT_EQ(pyr.level[3]->at(x, y), v);
    // Residuals are zero except in the first row and column and the last two.
    for (int k = 0; k < 3; ++k) {
        const GIMG<short>& r = *pyr.level[k];
        for (int y = 0; y < r.roiHeight; ++y)
            for (int x = 0; x < r.roiWidth; ++x) {
                const bool border = x == 0 || y == 0 || x >= r.roiWidth - 2 || y >= r.roiHeight - 2;
                if (!border) {
                    ASSERT_EQ(r.at(x, y), 0) << "level " << k << " at " << x << "," << y;
                }
            }
    }
    // The plane now holds level 0 residuals. Nonzero values at the left and right edges show that
    // the expansion falls short there, and the collapse below must make up for exactly that.
    EXPECT_NE(plane.at(0, 10), 0);
    EXPECT_NE(plane.at(w - 1, 10), 0);
    while (pyr.collapse() > 0) {
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(plane.at(x, y), v);
}

TEST(PyramidLap16s, ReductionFloorsNegativeSums)
{
    // A single -1 in a field of zeros: every reduced sample near it is
    // floor(-k / 16384) = -1, not 0.
    GIMG<short> src(16, 16);
    primSet16(0, src.roi, src.step, src.roiSize());
    // Source pixel (8, 8) lies under the centre of reduced sample (4, 4), so the sum there is
    // -2620, and -2620 / 16384 floors to -1. Sample (0, 0) is too far away to see it and stays 0.
    src.at(8, 8) = -1;
    GIMG<short> dst(8, 8);
    PyramidLap16s::reduce2xLap(&src, &dst);
    EXPECT_EQ(dst.at(4, 4), -1);
    EXPECT_EQ(dst.at(0, 0), 0);
}

TEST(PyramidLap16s, ExpandLevelAndFoldLevelRefuseWhatDoesNotFit)
{
    auto plane = randomPlane(256, 256, -2000, 2000, 3);
    PyramidLap16s pyr(plane.get(), 3);
    // The levels measure 256, 128, 64 and 32 a side, so this guide has the size of level 2.
    GIMG<short> guide(64, 64);
    EXPECT_EQ(pyr.expandLevel(&guide, 999), 2);

    // One column short, it matches no level. The fill of 77 shows that a refused call leaves the
    // target alone.
    GIMG<short> wrong(63, 64);
    primSet16(77, wrong.roi, wrong.step, wrong.roiSize());
    EXPECT_EQ(pyr.expandLevel(&wrong, 999), 0);
    EXPECT_EQ(wrong.at(10, 10), 77);
    EXPECT_EQ(pyr.expandLevel(&guide, 0), 0);

    // Neither the finest level nor the coarsest of the three can be folded. A refusal must change
    // neither level 0 nor the level count.
    auto before = copyOf(*pyr.level[0]);
    EXPECT_EQ(pyr.foldLevel(0), 0);
    EXPECT_EQ(pyr.foldLevel(3), 0);
    EXPECT_TRUE(samePlane(*pyr.level[0], *before));
    EXPECT_EQ(pyr.levels, 3);
}

TEST(PyramidLap16s, FoldThenCollapseSplitsDetailFromTheCoarsePart)
{
    auto plane = randomPlane(256, 128, -8000, 8000, 4);
    PyramidLap16s pyr(plane.get(), 3);
    pyr.collapse(); // two levels left, as in the chroma stage
    // The expected planes are computed before foldLevel and collapse, because those overwrite the
    // levels they are derived from.
    GIMG<short> band0(256, 128), detail(256, 128), coarse(128, 64);
    primCopy16(pyr.level[0]->roi, pyr.level[0]->step, band0.roi, band0.step, band0.roiSize());
    PyramidLap16s::expand2x(pyr.level[1], &detail);
    // The sum lands in detail, which is the plane compared with level 0 below.
    primAddImageInPlace16s(band0.roi, band0.step, detail.roi, detail.step, detail.roiSize(), 0);
    PyramidLap16s::expand2x(pyr.level[2], &coarse);

    EXPECT_EQ(pyr.foldLevel(1), 2);
    EXPECT_EQ(pyr.collapse(), 1);
    EXPECT_TRUE(samePlane(*pyr.level[0], detail)) << "level 0 = band 0 + expansion of band 1";
    EXPECT_TRUE(samePlane(*pyr.level[1], coarse)) << "level 1 = expansion of the old level 2";
}

TEST(PyramidLap16s, EightLevelsBuildNothing)
{
    auto plane = randomPlane(64, 64, 0, 100, 5);
    auto original = copyOf(*plane);
    PyramidLap16s pyr(plane.get(), 8);
    // A level count of -1 marks a pyramid that was not built. The plane keeps its values and
    // collapse returns 0.
    EXPECT_EQ(pyr.levels, -1);
    EXPECT_EQ(pyr.collapse(), 0);
    EXPECT_TRUE(samePlane(*plane, *original));
}

} // namespace

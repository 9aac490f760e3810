#include "filters/BilateralFilter.h"
#include "core/errors.h"

#include "planes.h"
#include "engineErrors.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

struct SetupCase {
    int w, h, s;
    float rMin, rMax, rStep;
    int result, gridZ;
};

TEST(BilateralFilter, SetupAcceptsAndRefuses)
{
    const SetupCase cases[] = {
        {40, 30, 1, 0.0f, 1.0f, 0.1f, 5, 0},
        {40, 30, 2, 0.0f, 1.0f, 0.1f, 0, 14},
        {40, 30, 8, 0.0f, 1.0f, 1.0f / 245, 0, 250}, // the chroma stage's finest step
        {40, 30, 8, 0.0f, 246.0f, 1.0f, 0, 250},     // 246 bins fill the grid
        {40, 30, 8, 0.0f, 247.0f, 1.0f, 5, 0},       // one bin more than it holds
        {40, 30, 8, 0.0f, 1.0f, 0.0f, 5, 0},
        {40, 30, 8, 1.0f, 0.0f, 0.1f, 5, 0},
        {0, 30, 8, 0.0f, 1.0f, 0.1f, 5, 0},
        {40, 30, 8, 0.5f, 0.5f, 0.1f, 0, 4},
    };
    for (const auto& c : cases) {
        BilateralFilter f;
        EXPECT_EQ(f.setup(c.w, c.h, c.s, false, c.rMin, c.rMax, c.rStep), c.result)
            << c.w << " s=" << c.s << " range " << c.rMax << "/" << c.rStep;
        EXPECT_EQ(f.gridZ, c.gridZ);
    }
    BilateralFilter f;
    ASSERT_EQ(f.setup(41, 30, 8, false, 0, 1, 0.1f), 0);
    EXPECT_EQ(f.gridX, 6 + 4); // ceil(41 / 8) + 4
    EXPECT_EQ(f.gridY, 4 + 4);
    const float* grid = f.weightGrid();
    EXPECT_EQ(f.setup(41, 30, 1, false, 0, 1, 0.1f), 5);
    EXPECT_EQ(f.weightGrid(), grid); // a refused setup keeps the object
    EXPECT_EQ(f.setup(41, 30, 8, false, 0, 1, 0.1f), 0);
    EXPECT_EQ(f.weightGrid(), grid); // same sizes keep the storage
}

TEST(BilateralFilter, RefusesUnsetAndMismatchedPlanes)
{
    BilateralFilter f;
    GIMG<float> a(33, 21), b(33, 21), c(34, 21);
    primSet32f(0.5f, a.roi, a.step, a.size());
    EXPECT_EQ(f.proc(a, a, 0.0f), 4);
    ASSERT_EQ(f.setup(33, 21, 4, false, 0, 1, 0.1f), 0);
    EXPECT_EQ(f.proc(c, c, 0.0f), 2);
    EXPECT_EQ(f.proc(a, c, 0.0f), 2);
    a.shiftOrigin(1, 0);
    EXPECT_EQ(f.proc(a, a, 0.0f), 2); // a region smaller than the plane
    a.resetRoi();
    EXPECT_EQ(a.at(5, 5), 0.5f);
}

// Constant planes come back, and a guide value at the very top of the range
// is filtered with its own layer rather than the margin.
TEST(BilateralFilter, FlatPlanesAreFixedPoints)
{
    for (float v : {0.0f, 0.3f, 0.75f, 1.0f}) {
        BilateralFilter f;
        ASSERT_EQ(f.setup(37, 29, 4, false, 0.0f, 1.0f, 0.25f), 0);
        auto p = toPlane(flat(37, 29, v));
        ASSERT_EQ(f.proc(*p, *p, 0.0f), 0);
        EXPECT_EQ(compareImages(fromPlane(*p), flat(37, 29, v), 1e-5, 0, 1e-5, "bl_flat"), "") << v;
    }
}

TEST(BilateralFilter, SmoothsNoiseAndKeepsStepEdge)
{
    const int w = 121, h = 81;
    Image clean = stepEdge(w, h, 0.3f, 0.7f);
    Image noisy = clean;
    addNoise(noisy, 0.03f, 7);
    BilateralFilter f;
    ASSERT_EQ(f.setup(w, h, 4, false, 0.0f, 1.0f, 0.1f), 0);
    auto p = toPlane(noisy);
    ASSERT_EQ(f.proc(*p, *p, 0.0f), 0);
    Image out = fromPlane(*p);
    EXPECT_LT(stddev(out, 5, 5, w / 2 - 5, h - 5), 0.35 * stddev(noisy, 5, 5, w / 2 - 5, h - 5));
    EXPECT_LT(stddev(out, w / 2 + 5, 5, w - 5, h - 5), 0.35 * stddev(noisy, w / 2 + 5, 5, w - 5, h - 5));
    // The edge stays a step: two pixels on either side keep their side's level.
    EXPECT_NEAR(mean(out, w / 2 - 3, 5, w / 2 - 2, h - 5), 0.3, 0.02);
    EXPECT_NEAR(mean(out, w / 2 + 2, 5, w / 2 + 3, h - 5), 0.7, 0.02);
    EXPECT_GT(psnr(out, clean, 1.0), psnr(noisy, clean, 1.0) + 8.0);
}

TEST(BilateralFilter, SeparateGuideAndOutOfRangeGuide)
{
    const int w = 45, h = 38;
    Image img = checker(w, h, 9, 0.2f, 0.8f);
    addNoise(img, 0.05f, 3);
    BilateralFilter f;
    ASSERT_EQ(f.setup(w, h, 3, false, 0.0f, 1.0f, 0.1f), 0);
    auto same = toPlane(img);
    ASSERT_EQ(f.proc(*same, *same, 0.0f), 0);
    auto values = toPlane(img), guide = toPlane(img);
    ASSERT_EQ(f.proc(*values, *guide, 0.0f), 0);
    EXPECT_EQ(compareImages(fromPlane(*values), fromPlane(*same), 0, 0, 0, "bl_guide"), "");

    // Guide values beyond the range act as the range's ends.
    Image g = checker(w, h, 9, -0.5f, 1.5f), gc = checker(w, h, 9, 0.0f, 1.0f);
    auto v1 = toPlane(img), v2 = toPlane(img), g1 = toPlane(g), g2 = toPlane(gc);
    ASSERT_EQ(f.proc(*v1, *g1, 0.0f), 0);
    ASSERT_EQ(f.proc(*v2, *g2, 0.0f), 0);
    EXPECT_EQ(compareImages(fromPlane(*v1), fromPlane(*v2), 0, 0, 0, "bl_clamp"), "");
}

TEST(BilateralFilter, HistoryBlendsWithThePreviousGrid)
{
    const int w = 40, h = 30;
    Image a = ramp(w, h, 0.1f, 0.9f), b = checker(w, h, 5, 0.2f, 0.6f);
    auto run = [&](BilateralFilter& f, const Image& img, float weight) {
        auto p = toPlane(img);
        EXPECT_EQ(f.proc(*p, *p, weight), 0);
        return fromPlane(*p);
    };
    BilateralFilter plain;
    ASSERT_EQ(plain.setup(w, h, 4, false, 0, 1, 0.1f), 0);
    const Image aPlain = run(plain, a, 0.7f), bPlain = run(plain, b, 0.7f); // weight ignored

    BilateralFilter f;
    ASSERT_EQ(f.setup(w, h, 4, true, 0, 1, 0.1f), 0);
    EXPECT_EQ(compareImages(run(f, a, 0.9f), aPlain, 0, 0, 0, "hist_first"), ""); // no blend yet
    EXPECT_EQ(compareImages(run(f, b, 0.0f), bPlain, 0, 0, 0, "hist_zero"), "");
    // Weight 1 (and above, clamped) repeats the stored grid, which is b's: the
    // values given no longer matter, sliced at b's guide it is b's result.
    auto values = toPlane(a), guide = toPlane(b);
    ASSERT_EQ(f.proc(*values, *guide, 3.0f), 0);
    EXPECT_EQ(compareImages(fromPlane(*values), bPlain, 1e-6, 0, 1e-6, "hist_one"), "");
    // Half and half: the grids blend, so the result lies between the two.
    const Image half = run(f, a, 0.5f);
    EXPECT_GT(rmse(half, bPlain, 0), 0.01);
    EXPECT_GT(rmse(half, aPlain, 0), 0.01);
    // A new setup restarts: no blending on the next call.
    ASSERT_EQ(f.setup(w, h, 4, true, 0, 1, 0.1f), 0);
    EXPECT_EQ(compareImages(run(f, a, 1.0f), aPlain, 0, 0, 0, "hist_restart"), "");
}

TEST(BilateralFilter, DamagedGuardWordRaises104)
{
    for (int which : {0, 1, 2, 3}) {
        auto* f = new BilateralFilter;
        ASSERT_EQ(f->setup(20, 20, 4, true, 0, 1, 0.1f), 0);
        f->rawGrid(which)[size_t(f->gridX) * f->gridY * f->gridZ] = 0.0f;
        EXPECT_EQ(thrownCode([&] { delete f; }), qxerr::GridGuard) << "no error for grid " << which;
    }
    BilateralFilter f;
    ASSERT_EQ(f.setup(20, 20, 4, false, 0, 1, 0.1f), 0);
    f.rawGrid(1)[size_t(f.gridX) * f.gridY * f.gridZ] = 0.0f;
    EXPECT_THROW(f.setup(24, 20, 4, false, 0, 1, 0.1f), int); // released on reallocation
    EXPECT_EQ(f.weightGrid(), nullptr);
}

} // namespace

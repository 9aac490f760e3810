/*
 * Checks the equaliser's grid sizes and bins, the input it refuses, its output map, its clipping,
 * its history and its memory guards. A successful setup must come before proc, and the plane must
 * then have the size given to setup; otherwise proc returns 2 and leaves the pixels alone. The
 * object carries history from one proc to the next until setup is called again. The tests
 * therefore use the helper equalised, which builds a new object for each image, as the reference
 * without history.
 */
#include "tonal/BilateralLocalHistEq.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qxtest;

namespace {

// Runs a fresh equaliser over the unit range on a copy of img.
Image equalised(const Image& img, int cell, float step, float flatten, float clip, EqualiserOutput out,
                float gain = 0.0f, float centre = 0.5f)
{
    BilateralLocalHistEq eq;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns an Image.
    EXPECT_EQ(eq.setup(img.width, img.height, cell, 0, 0.0f, 1.0f, step, out.offset, out.scale, gain, centre), 0);
    auto p = toPlane(img);
    EXPECT_EQ(eq.proc(*p, flatten, 0.0f, clip), 0);
    return fromPlane(*p);
}

Image noisyRamp(int w, int h, unsigned seed)
{
    Image img = ramp(w, h, 0.1f, 0.8f);
    addNoise(img, 0.1f, seed);
    for (float& v : img.data)
        v = std::clamp(v, 0.0f, 1.0f);
    return img;
}

TEST(BilateralLocalHistEq, GridGeometryAndBins)
{
    // The depth is the number of range steps plus 4: 1 / 0.01 gives 100 + 4 = 104, and 1 / 252
    // gives 256, the deepest grid these tests see accepted.
    struct Case {
        float step;
        int gridZ;
    } cases[] = {{0.01f, 104}, {0.02f, 54}, {1.0f / 252, 256}};
    for (const Case& c : cases) {
        BilateralLocalHistEq eq;
        ASSERT_EQ(eq.setup(101, 37, 50, 0, 0.0f, 1.0f, c.step, 0.05f, 0.95f, 0.0f, 0.5f), 0) << c.step;
        EXPECT_EQ(eq.gridZ, c.gridZ);
        // 101 pixels in cells of 50 take 3 cells and 37 pixels take 1, each with 4 more for
        // padding.
        EXPECT_EQ(eq.gridX, 3 + 4);
        EXPECT_EQ(eq.gridY, 1 + 4);
    }
    BilateralLocalHistEq eq;
    ASSERT_EQ(eq.setup(3, 1, 2, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 0);
    GIMG<float> p(3, 1);
    p.at(0, 0) = 0.0f;
    p.at(1, 0) = 1.0f;
    p.at(2, 0) = 7.0f;
    ASSERT_EQ(eq.proc(p, 1.0f, 0.0f, 1.0f), 0);
    // proc has overwritten the pixels in place, so they are set again before buildGrid is called
    // directly to fill binPlane.
    p.at(0, 0) = 0.0f;
    p.at(1, 0) = 1.0f;
    p.at(2, 0) = 7.0f;
    eq.buildGrid(p, 1.0f);
    // Bins start after 2 of padding: 0.0 gives 0 + 2, 1.0 gives 100 + 2, and 7.0 would give 702
    // but is held at gridZ - 1 = 103.
    EXPECT_EQ(eq.binPlane->at(0, 0), 2) << "0.0 falls in the first inner bin";
    EXPECT_EQ(eq.binPlane->at(1, 0), 102) << "1.0 falls in a padding bin";
    EXPECT_EQ(eq.binPlane->at(2, 0), 103) << "values above the range take the last bin";
}

TEST(BilateralLocalHistEq, RefusalsLeaveEverythingAsItWas)
{
    // Each row breaks one condition: a cell of 1, a step that needs 253 + 4 = 257 bins, a zero or
    // negative step, an empty or reversed range, no width, and a NaN step.
    struct Case {
        int w, h, cell;
        float lo, hi, step;
    } refused[] = {
        {30, 20, 1, 0.0f, 1.0f, 0.01f},      {30, 20, 50, 0.0f, 1.0f, 1.0f / 253}, {30, 20, 50, 0.0f, 1.0f, 0.0f},
        {30, 20, 50, 0.0f, 1.0f, -0.1f},     {30, 20, 50, 1.0f, 1.0f, 0.01f},      {30, 20, 50, 1.0f, 0.0f, 0.01f},
        {0, 20, 50, 0.0f, 1.0f, 0.01f},      {30, 20, 50, 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : refused) {
        BilateralLocalHistEq fresh;
        EXPECT_EQ(fresh.setup(c.w, c.h, c.cell, 0, c.lo, c.hi, c.step, 0.05f, 0.95f, 0.0f, 0.5f), 5)
            << c.w << " " << c.cell << " " << c.step;
        EXPECT_EQ(fresh.gridZ, 0);
    }
    // A proc after a refused set-up, and on a plane or region of another size.
    auto img = toPlane(noisyRamp(30, 20, 1));
    const Image before = fromPlane(*img);
    BilateralLocalHistEq eq;
    ASSERT_EQ(eq.setup(30, 20, 1, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 5);
    EXPECT_EQ(eq.proc(*img, 0.5f, 0.0f, 0.5f), 2);
    // Set up for a width of 31 while the plane is 30 wide.
    ASSERT_EQ(eq.setup(31, 20, 4, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 0);
    EXPECT_EQ(eq.proc(*img, 0.5f, 0.0f, 0.5f), 2);
    ASSERT_EQ(eq.setup(30, 20, 4, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 0);
    EXPECT_EQ(eq.setup(30, 20, 1, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 5);
    EXPECT_EQ(eq.cellSize, 4) << "a refused set-up keeps the last one";
    // Moving the origin by one pixel changes the plane's region, so it no longer fits a set-up
    // that matched the full plane.
    img->shiftOrigin(1, 0);
    EXPECT_EQ(eq.proc(*img, 0.5f, 0.0f, 0.5f), 2);
    // Back to the full region, so that the comparison covers the whole plane.
    img->resetRoi();
    EXPECT_EQ(compareImages(fromPlane(*img), before, 0, 0, 0, "histeq_refused"), "");
}

TEST(BilateralLocalHistEq, FullFlattenIsOneLinearMapOverTheOutputRange)
{
    const Image img = noisyRamp(61, 37, 2);
    const EqualiserOutput out = equaliserOutput(0.1f, 0.9f);
    EXPECT_FLOAT_EQ(out.offset, 0.1f);
    EXPECT_FLOAT_EQ(out.scale * (1.0f - out.offset), 0.8f);
    for (float step : {0.01f, 0.02f}) {
        // A flatten argument of 0 gives the flat histogram, whose running sum is a straight line.
        // An input of 0.5 becomes 0.1 + 0.8 * 0.5 = 0.5, whatever the neighbours are and for both
        // steps.
        const Image got = equalised(img, 8, step, 0.0f, 0.5f, out);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                ASSERT_NEAR(got.at(x, y), 0.1f + 0.8f * img.at(x, y), 2e-5f) << x << "," << y << " step " << step;
    }
    // A gain bends the map away from the line.
    const Image bent = equalised(img, 8, 0.01f, 0.0f, 0.5f, out, 1.0f, 0.4f);
    EXPECT_GT(rmse(bent, equalised(img, 8, 0.01f, 0.0f, 0.5f, out), 0), 0.01);
}

TEST(BilateralLocalHistEq, ClipStrengthOneClipsNothing)
{
    // Large flat areas put peaks far above the clip limit.
    Image img = stepEdge(45, 31, 0.3f, 0.7f);
    addNoise(img, 0.002f, 3);
    const EqualiserOutput out{0.05f, 0.95f};
    // Strengths 1 and 3 must agree exactly, as neither clips. The run at 0.9 shows that this image
    // has peaks to clip, without which the match would prove little.
    const Image one = equalised(img, 8, 0.01f, 1.0f, 1.0f, out);
    EXPECT_EQ(compareImages(one, equalised(img, 8, 0.01f, 1.0f, 3.0f, out), 0, 0, 0, "histeq_clip1"), "");
    EXPECT_GT(rmse(one, equalised(img, 8, 0.01f, 1.0f, 0.9f, out), 0), 1e-3);
}

TEST(BilateralLocalHistEq, FirstCallAfterSetupIgnoresHistory)
{
    const Image a = noisyRamp(40, 30, 4), b = noisyRamp(40, 30, 5);
    const EqualiserOutput out{0.05f, 0.95f};
    BilateralLocalHistEq eq;
    // The second round calls setup on an object that already holds history from the first, and its
    // first proc must again match a fresh equaliser in spite of the history weight of 0.7.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(eq.setup(40, 30, 6, 1, 0.0f, 1.0f, 0.02f, out.offset, out.scale, 0.5f, 0.5f), 0);
        auto p = toPlane(a);
        ASSERT_EQ(eq.proc(*p, 0.5f, 0.7f, 0.5f), 0);
        EXPECT_EQ(compareImages(fromPlane(*p), equalised(a, 6, 0.02f, 0.5f, 0.5f, out, 0.5f), 0, 0, 0, "histeq_hist"),
                  "")
            << "round " << round;
        auto q = toPlane(b);
        ASSERT_EQ(eq.proc(*q, 0.5f, 0.7f, 0.5f), 0);
        // Compared with b equalised without history; a difference shows that the grid of a has
        // been mixed in.
        EXPECT_GT(rmse(fromPlane(*q), equalised(b, 6, 0.02f, 0.5f, 0.5f, out, 0.5f), 0), 1e-4)
            << "the second call blends the first";
    }
}

TEST(BilateralLocalHistEq, ValuesFarAboveTheRangeMapLikeItsTop)
{
    Image img = noisyRamp(33, 19, 6), top = img;
    const float far[] = {5.0f, 1e30f, std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 12; ++i) {
        const int x = (i * 7) % 33, y = (i * 5) % 19;
        img.at(x, y) = far[i % 3];
        // 1.05 lies above the range as well: 105 + 2 = 107 is held at the last bin, 103, the same
        // bin the far values must take.
        top.at(x, y) = 1.05f;
    }
    // The last cells too, where a bin past the cell would run off the grid.
    img.at(32, 18) = 1e30f;
    top.at(32, 18) = 1.05f;
    const EqualiserOutput out{0.05f, 0.95f};
    const Image a = equalised(img, 4, 0.01f, 0.5f, 0.5f, out), b = equalised(top, 4, 0.01f, 0.5f, 0.5f, out);
    EXPECT_EQ(compareImages(a, b, 0, 0, 0, "histeq_far"), "");
    for (float v : a.data)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(BilateralLocalHistEq, GridFailuresAndDamagedGuards)
{
    BilateralLocalHistEq eq;
    // Makes the very first allocation fail, so setup throws instead of returning a code. The
    // object must stay usable: proc refuses, and a later setup works.
    primSetAllocFailure({0, -1});
    EXPECT_EQ(thrownCode([&] { eq.setup(30, 20, 4, 1, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f); }), qxerr::EqualiserGrid);
    primSetAllocFailure({-1, -1});
    auto p = toPlane(flat(30, 20, 0.5f));
    EXPECT_EQ(eq.proc(*p, 0.5f, 0.0f, 0.5f), 2) << "no grid after a failed set-up";
    ASSERT_EQ(eq.setup(30, 20, 4, 1, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 0);
    EXPECT_EQ(eq.proc(*p, 0.5f, 0.0f, 0.5f), 0);

    for (int which = 0; which < 3; ++which) {
        // Created with new so that the destructor, which checks the guards, runs inside thrownCode
        // where its exception can be caught.
        auto* e = new BilateralLocalHistEq;
        ASSERT_EQ(e->setup(30, 20, 4, 1, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.0f, 0.5f), 0);
        qxfilt::GuardedGrid& g = which == 0 ? e->grid : which == 1 ? e->blurGrid : e->historyGrid;
        // Indices 0 to cells() - 1 are the grid, so this writes the first value past its end, in
        // the guard. One grid is damaged per round, to show that each is checked.
        g.data()[g.cells()] = 1.0f;
        EXPECT_EQ(thrownCode([&] { delete e; }), qxerr::GridGuard) << which;
    }
}

} // namespace

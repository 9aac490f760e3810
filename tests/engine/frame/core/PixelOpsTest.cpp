/*
 * Runs per-pixel operations on small planes and compares the results with a naive reference or
 * hand-worked values: real and complex conversion and products, a scaled histogram, tapering
 * outside a rectangle and table lookup. The calls take raw data pointers, steps and a Size, which
 * the PlaneBuffer objects supply. Several operations work in place, so a plane is refilled before
 * it is used for another run. Results are compared for equality, not within a tolerance, so the
 * reference has to reach the very same float.
 */
#include "frame/core/pixelOps.h"
#include "frame/core/planeOps.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

TEST(FrameComplex, RealAndComplexRoundTripAndProducts)
{
    const int w = 9, h = 4;
    PlaneBuffer<float> re, back, factor;
    allocPlane(re, w, h);
    allocPlane(back, w, h);
    allocPlane(factor, w, h);
    fillRandom(re, 1, -10.0, 10.0);
    fillRandom(factor, 2, -2.0, 2.0);
    PlaneBuffer<Complex32f> c, prod;
    allocPlane(c, w, h);
    allocPlane(prod, w, h);
    const Size s(w, h);

    realToComplex_32f(re.data, re.step, c.data, c.step, &s);
    complexRealPart_32f(c.data, c.step, back.data, back.step, &s);
    EXPECT_EQ(firstDifference(re, back), "");
    complexImagPart_32f(c.data, c.step, back.data, back.step, &s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(back.row(y)[x], 0.0f);

    // The imaginary part is made -2 times the real one, so that swapped or mixed-up parts show in
    // the products.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.row(y)[x] = Complex32f(re.row(y)[x], -2.0f * re.row(y)[x]);
    // The product into prod has to come first: the next call multiplies c in place, and running it
    // earlier would apply the factor twice to prod.
    mulRealComplex_32f(factor.data, factor.step, c.data, c.step, prod.data, prod.step, &s);
    mulComplexReal_32f(factor.data, factor.step, c.data, c.step, &s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float f = factor.row(y)[x], r = re.row(y)[x];
            ASSERT_EQ(c.row(y)[x], Complex32f(r * f, (-2.0f * r) * f));
            ASSERT_EQ(prod.row(y)[x], c.row(y)[x]);
        }

    // back still holds the zero imaginary parts while c now holds products, so a pixel written
    // despite the zero width would normally show as a nonzero value.
    const Size none(0, h);
    complexRealPart_32f(c.data, c.step, back.data, back.step, &none);
    EXPECT_EQ(back.row(0)[0], 0.0f);
}

TEST(FrameHistogram, CountsTruncatedScaledValuesAndAccumulates)
{
    const float vals[4] = {0.5f, 2.0f, -1.0f, 0.999f};
    PlaneBuffer<float> p;
    allocPlane(p, 4, 1);
    PlaneBuffer<u8> work;
    allocPlane(work, 4, 1);
    std::vector<unsigned> hist(256, 0);
    const Size s(4, 1);
    for (int pass = 0; pass < 2; ++pass) {
        // Scaling overwrites p, so the values are copied in again; a second pass over the scaled
        // 127.5 would saturate instead of landing in bin 127. hist is not cleared, so after two
        // passes each value counts twice.
        std::copy(vals, vals + 4, p.data);
        scaledHistogram_32f(p.data, p.step, &s, hist.data(), work.data, work.step, 255.0f);
    }
    EXPECT_EQ(p.row(0)[0], 127.5f); // scaled in place
    EXPECT_EQ(hist[127], 2u);       // 127.5 truncated
    EXPECT_EQ(hist[255], 2u);       // saturated
    EXPECT_EQ(hist[0], 2u);         // negative
    EXPECT_EQ(hist[254], 2u);       // 254.745 truncated
    EXPECT_EQ(std::accumulate(hist.begin(), hist.end(), 0u), 8u);
}

// A 128 x 128 plane of 1s with r = (16, 16, 96, 96): the weight at each
// position is the row factor times the column factor.
TEST(FrameTaper, TableWeightsByDistance)
{
    const int n = 128;
    const Size s(n, n);
    PlaneBuffer<float> p;
    allocPlane(p, n, n);
    const Rect r(16, 16, 96, 96);
    auto factor = [&](int pos, int lo, int hi, int count) {
        // hi is the first position past the rectangle, hence the + 1: with lo 16 and hi 112,
        // positions 15 and 112 both have distance 1 and take the first weight.
        const int d = pos < lo ? lo - pos : pos >= hi ? pos - hi + 1 : 0;
        return d == 0 ? 1.0f : d <= count ? taperWeights16[d - 1] : 0.0f;
    };
    for (int count : {16, 4, 40}) {
        setPlane_32f(1.0f, p);
        taperOutsideRect_32f(p.data, p.step, &s, &r, count);
        const int eff = std::min(count, 16);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                ASSERT_EQ(p.row(y)[x], factor(y, 16, 112, eff) * factor(x, 16, 112, eff)) << count << " " << x << "," << y;
    }
    setPlane_32f(1.0f, p);
    taperOutsideRect_32f(p.data, p.step, &s, &r, 16);
    EXPECT_EQ(p.row(15)[60], 0.9961f);
    EXPECT_EQ(p.row(112)[60], 0.9961f);
    // Rows 0 and 127 lie at distance 16, where the last weight is itself 0.
    EXPECT_EQ(p.row(0)[60], 0.0f);
    EXPECT_EQ(p.row(127)[60], 0.0f);
    EXPECT_EQ(p.row(60)[60], 1.0f);

    // n = 4: the fifth row above r and beyond are 0 on every side.
    setPlane_32f(1.0f, p);
    taperOutsideRect_32f(p.data, p.step, &s, &r, 4);
    EXPECT_EQ(p.row(12)[60], 0.9375f);
    EXPECT_EQ(p.row(11)[60], 0.0f);
    EXPECT_EQ(p.row(60)[116], 0.0f);

    // A rectangle reaching outside the plane is cut to it.
    PlaneBuffer<float> q;
    allocPlane(q, 6, 5);
    setPlane_32f(1.0f, q);
    const Size qs(6, 5);
    // Cut to the 6 x 5 plane this covers columns 0..5 and rows 2..4, so row 1 is at distance 1 and
    // column 5 of row 4 is inside.
    const Rect wide(-3, 2, 20, 40);
    taperOutsideRect_32f(q.data, q.step, &qs, &wide, 16);
    EXPECT_EQ(q.row(1)[0], 0.9961f);
    EXPECT_EQ(q.row(4)[5], 1.0f);
}

TEST(FrameTaper, LinearFadeOfAComplexPlane)
{
    const int w = 12, h = 11;
    const Size s(w, h);
    PlaneBuffer<Complex32f> p;
    allocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.row(y)[x] = Complex32f(2.0f, -4.0f);
    // Only columns 6 and 7 of row 5 are inside. The fade loses 0.25 per pixel: row 4 keeps 0.75,
    // giving (1.5, -3), and row 1 at distance 4 reaches 0.
    const Rect r(6, 5, 2, 1);
    taperOutsideRectComplex_32f(p.data, p.step, &s, &r, 0.25f);
    auto factor = [](int pos, int lo, int hi) {
        const int d = pos < lo ? lo - pos : pos >= hi ? pos - hi + 1 : 0;
        // Beyond distance 4 the line goes negative, as at row 0 with 1 - 1.25, so it is held at 0.
        return std::max(0.0f, 1.0f - 0.25f * d);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float f = factor(y, 5, 6) * factor(x, 6, 8);
            ASSERT_EQ(p.row(y)[x], Complex32f(2.0f * f, -4.0f * f)) << x << "," << y;
        }
    EXPECT_EQ(p.row(4)[6], Complex32f(1.5f, -3.0f));
    EXPECT_EQ(p.row(1)[6], Complex32f(0.0f, -0.0f));
}

TEST(FrameLut, MapsEveryPixel)
{
    PlaneBuffer<u8> src, dst;
    allocPlane(src, 7, 3);
    allocPlane(dst, 7, 3);
    fillRandom(src, 5, 0, 255);
    u8 identity[256], inverse[256];
    for (int i = 0; i < 256; ++i) {
        identity[i] = u8(i);
        inverse[i] = u8(255 - i);
    }
    const Size s(7, 3);
    applyLut_8u(src.data, src.step, dst.data, dst.step, &s, identity);
    EXPECT_EQ(firstDifference(src, dst), "");
    // The identity table would also pass if the pixels were merely copied; the inverse one shows
    // that the table is read.
    applyLut_8u(src.data, src.step, dst.data, dst.step, &s, inverse);
    EXPECT_EQ(dst.row(2)[6], 255 - src.row(2)[6]);
}

} // namespace

/*
 * Checks nearest, cubic and 5x5 pyramid resampling of float planes against references computed
 * pixel by pixel. Sources are seeded random values from 0 to 1, so the small absolute tolerances
 * suit them. A reference maps a destination pixel back to its source taps, clamps them to the
 * edges and, where weights are involved, sums in double. Where a routine needs working memory, its
 * size query comes first and the buffer is allocated from the answer.
 */
#include "prim/primResize.h"

#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using primtest::Plane;

namespace {

Plane<float> randomFloats(int w, int h, unsigned seed)
{
    Plane<float> p(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto& v : p.data)
        v = u(rng);
    return p;
}

// Replicates the border by index: with n = 9, -1 becomes 0 and 9 becomes 8.
int clampi(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

TEST(PrimResizeSqrPixel, FactorOneOverDTakesEveryDthPixelAndRepeatsTheEdge)
{
    // Factors 1/d with shift 0.5: destination pixel i reads source pixel d i,
    // counted from the source origin; positions outside the 10 x 7 rectangle
    // at (1, 2) read its nearest pixel.
    Plane<float> src = randomFloats(14, 11, 1);
    const PrimRect rect{1, 2, 10, 7};
    for (int d : {2, 3, 4}) {
        // The rectangle ends at column 1 + 10 = 11 and row 2 + 7 = 9. For d = 2 this gives 7 x 6
        // pixels, whose columns read 0, 2, ... 12; the first is clamped to 1 and the last to 10,
        // so both edges are exercised.
        const int cw = (11 + d - 1) / d + 1, ch = (9 + d - 1) / d + 1; // one beyond the rectangle
        int bytes = 0;
        ASSERT_EQ(primResizeSqrPixelBufSize({cw, ch}, primInterNearest, &bytes), primStsNoErr);
        std::vector<u8> buffer(static_cast<size_t>(bytes));
        Plane<float> dst(cw, ch);
        dst.fill(-1.0f);
        ASSERT_EQ(primResizeSqrPixel32f(src.at(0, 0), {14, 11}, src.step(), rect, dst.at(0, 0), dst.step(),
                                        {0, 0, cw, ch}, 1.0 / d, 1.0 / d, 0.5, 0.5, primInterNearest,
                                        buffer.data()),
                  primStsNoErr);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                ASSERT_EQ(dst(x, y), src(std::clamp(d * x, 1, 10), std::clamp(d * y, 2, 8))) << d << ": " << x << "," << y;
        // Index cw is one past the last pixel of row 0. The fill value -1 cannot come from a
        // source in 0 to 1, so finding it proves nothing was written there.
        EXPECT_EQ(dst.data[size_t(cw)], -1.0f) << "nothing past the rectangle";
    }
    int bytes = 0;
    EXPECT_EQ(primResizeSqrPixelBufSize({4, 4}, primInterLinear, &bytes), primStsBadArgErr);
}

TEST(PrimResizeCubic, CatmullRomAtHalfAndDoubleSize)
{
    // A reference in double from the kernel's formula, with the positions
    // clamped to the centres and the taps to the edges.
    auto keys = [](double t) {
        // The kernel is even, 1 at t = 0 and 0 at t = 1 and t = 2, so a position that falls on a
        // sample returns that sample unchanged. At t = 0.5 it is 0.5625 and at t = 1.5 it is
        // -0.0625.
        t = std::fabs(t);
        return t <= 1 ? 1.5 * t * t * t - 2.5 * t * t + 1 : (t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0.0);
    };
    const int w = 9, h = 7;
    const Plane<float> src = randomFloats(w, h, 2);
    for (double f : {0.5, 2.0}) {
        const int dw = int(w * f), dh = int(h * f);
        Plane<float> dst(dw, dh);
        ASSERT_EQ(primResize32f(src.at(0, 0), {w, h}, src.step(), {0, 0, w, h}, dst.at(0, 0), dst.step(), {dw, dh}, f,
                                f, primInterCubic),
                  primStsNoErr);
        auto taps = [&](int k, int n, int* i, double* wt) {
            // Pixel centres lie at half-integers. For f = 2, k = 0 maps to 0.5 / 2 - 0.5 = -0.25
            // and is clamped to 0; for f = 0.5 it maps to 0.5, halfway between two samples. Four
            // taps are used for both factors, so the kernel is not widened when shrinking.
            const double s = std::clamp((k + 0.5) / f - 0.5, 0.0, double(n - 1));
            const int i0 = int(std::floor(s));
            for (int j = 0; j < 4; ++j) {
                i[j] = clampi(i0 - 1 + j, n);
                wt[j] = keys(s - i0 + 1 - j);
            }
        };
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                int ix[4], iy[4];
                double wx[4], wy[4];
                taps(x, w, ix, wx);
                taps(y, h, iy, wy);
                double want = 0;
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b)
                        want += wy[a] * wx[b] * src(ix[b], iy[a]);
                ASSERT_NEAR(dst(x, y), want, 2e-6) << f << ": " << x << "," << y;
            }
    }
    // The kernel interpolates: a linear ramp stays on its line inside.
    Plane<float> ramp(8, 1);
    for (int x = 0; x < 8; ++x)
        ramp(x, 0) = 0.1f * x;
    Plane<float> up(16, 1);
    ASSERT_EQ(primResize32f(ramp.at(0, 0), {8, 1}, ramp.step(), {0, 0, 8, 1}, up.at(0, 0), up.step(), {16, 1}, 2.0,
                            2.0, primInterCubic),
              primStsNoErr);
    // Columns 3 to 12 map to 1.25 to 5.75, whose four taps stay within samples 0 to 7. Column 2
    // maps to 0.75 and would need sample -1; its clamped copy bends the line.
    for (int x = 3; x < 13; ++x)
        EXPECT_NEAR(up(x, 0), 0.1 * ((x + 0.5) / 2 - 0.5), 1e-6) << x;
    EXPECT_EQ(up(0, 0), 0.0f) << "before the first centre: the edge sample";
    EXPECT_EQ(primResize32f(ramp.at(0, 0), {8, 1}, ramp.step(), {0, 0, 8, 1}, up.at(0, 0), up.step(), {16, 1}, 2.0,
                            2.0, primInterLinear),
              primStsBadArgErr);
}

TEST(PrimPyramid, ReduceAndExpandMatchTheKernelWithReplicatedBorders)
{
    const double k5[5] = {1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
    // Odd, even and single-pixel sizes: with 1 x 1, the clamp sends all taps to the same sample.
    for (PrimSize s : {PrimSize{11, 7}, PrimSize{8, 6}, PrimSize{1, 1}}) {
        const Plane<float> src = randomFloats(s.width, s.height, 3);
        int rb = 0, eb = 0;
        ASSERT_EQ(primPyrReduceBufSize(s.width, &rb), primStsNoErr);
        ASSERT_EQ(primPyrExpandBufSize(s.width, &eb), primStsNoErr);
        std::vector<u8> rbuf(static_cast<size_t>(rb)), ebuf(static_cast<size_t>(eb));

        const int dw = (s.width + 1) / 2, dh = (s.height + 1) / 2;
        Plane<float> down(dw, dh);
        ASSERT_EQ(primPyrReduceGauss5x5_32f(src.at(0, 0), src.step(), s, down.at(0, 0), down.step(), rbuf.data()),
                  primStsNoErr);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // Output x is centred on source 2x. For width 11, x = 5 takes columns 8 to 12,
                // with 11 and 12 clamped to 10.
                double want = 0;
                for (int a = 0; a < 5; ++a)
                    for (int b = 0; b < 5; ++b)
                        want += k5[a] * k5[b] * src(clampi(2 * x + b - 2, s.width), clampi(2 * y + a - 2, s.height));
                ASSERT_NEAR(down(x, y), want, 1e-6) << x << "," << y;
            }

        // Expansion: 4 times the kernel over the zero-inserted source.
        Plane<float> up(2 * s.width, 2 * s.height);
        ASSERT_EQ(primPyrExpandGauss5x5_32f(src.at(0, 0), src.step(), s, up.at(0, 0), up.step(), ebuf.data()),
                  primStsNoErr);
        // The zeros between samples leave an even output the weights 2/16, 12/16, 2/16 and an odd
        // one 8/16, 8/16. Doubling on both axes gives the factor 4 and keeps each set summing to
        // 1.
        auto axis = [&](int out, int n, int* i, double* wt) { // the two or three source taps of one axis
            const int c = out / 2;
            if (out % 2 == 0) {
                i[0] = clampi(c - 1, n), i[1] = c, i[2] = clampi(c + 1, n);
                wt[0] = 2 * k5[0], wt[1] = 2 * k5[2], wt[2] = 2 * k5[4];
            } else {
                // The third tap has weight 0 and repeats a valid index, so the loops below can run
                // over three taps in both cases.
                i[0] = c, i[1] = clampi(c + 1, n), i[2] = c;
                wt[0] = 2 * k5[1], wt[1] = 2 * k5[3], wt[2] = 0;
            }
        };
        for (int y = 0; y < 2 * s.height; ++y)
            for (int x = 0; x < 2 * s.width; ++x) {
                int ix[3], iy[3];
                double wx[3], wy[3];
                axis(x, s.width, ix, wx);
                axis(y, s.height, iy, wy);
                double want = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        want += wy[a] * wx[b] * src(ix[b], iy[a]);
                ASSERT_NEAR(up(x, y), want, 1e-6) << x << "," << y;
            }
    }
    float one = 0;
    EXPECT_EQ(primPyrReduceGauss5x5_32f(&one, 4, {0, 1}, &one, 4, reinterpret_cast<u8*>(&one)), primStsSizeErr);
}

} // namespace

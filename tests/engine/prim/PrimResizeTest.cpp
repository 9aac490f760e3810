// Resampling in every interpolation: fixed points (constants, unit factors,
// linear ramps under the cubic filter), exact box means of supersampling, the
// source rectangle alone being read, and the same result at any thread count.
#include "prim/primResize.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>

namespace {

using primtest::Plane;

// Chooses the primitive by sample size, and for 8-bit samples by channel count as well. A plane's
// width counts samples while the primitives take pixels, so 68 samples at 4 channels become 17
// pixels; r and dsz are already in pixels. The choice by sizeof must remain a compile-time one, as
// each call accepts only its own pointer type.
template <class T>
int resize(const Plane<T>& src, PrimRect r, Plane<T>& dst, PrimSize dsz, double fx, double fy, int interp,
           int channels = 1)
{
    const PrimSize ssz{src.width / channels, src.height};
    if constexpr (sizeof(T) == 4)
        return primResize32f(src.at(0, 0), ssz, src.step(), r, dst.at(0, 0), dst.step(), dsz, fx, fy, interp);
    else if constexpr (sizeof(T) == 2)
        return primResize16u(src.at(0, 0), ssz, src.step(), r, dst.at(0, 0), dst.step(), dsz, fx, fy, interp);
    else if (channels == 3)
        return primResize8uC3(src.at(0, 0), ssz, src.step(), r, dst.at(0, 0), dst.step(), dsz, fx, fy, interp);
    else if (channels == 4)
        return primResize8uC4(src.at(0, 0), ssz, src.step(), r, dst.at(0, 0), dst.step(), dsz, fx, fy, interp);
    else
        return primResize8u(src.at(0, 0), ssz, src.step(), r, dst.at(0, 0), dst.step(), dsz, fx, fy, interp);
}

// Linear is left out because the resize refuses it with primStsBadArgErr, as checked further down.
constexpr int kInterpolations[] = {primInterNearest, primInterCubic, primInterCubicFilter, primInterLanczos,
                                   primInterSuper};

template <class T>
void expectConstantsStay(T value, int channels)
{
    // A constant survives only if the weights of each output pixel sum to 1, at the edges too. The
    // destination starts at 3, which none of the callers pass as value, so a pixel that was
    // skipped shows up.
    const int w = 17, h = 11;
    Plane<T> src(w * channels, h);
    src.fill(value);
    // The sizes double, shrink, keep the size and, with 40 x 4, enlarge one axis while shrinking
    // the other.
    const struct {
        int dw, dh;
    } sizes[] = {{34, 22}, {8, 5}, {3, 2}, {17, 11}, {40, 4}};
    for (int interp : kInterpolations)
        for (auto [dw, dh] : sizes) {
            const double fx = double(dw) / w, fy = double(dh) / h;
            // Supersampling rejects enlargement on either axis, which drops 34 x 22 and 40 x 4.
            // The 17 x 11 case stays, since its factors are exactly 1.
            if (interp == primInterSuper && (fx > 1.0 || fy > 1.0))
                continue;
            Plane<T> dst(dw * channels, dh);
            dst.fill(T(3));
            ASSERT_EQ(resize(src, {0, 0, w, h}, dst, {dw, dh}, fx, fy, interp, channels), primStsNoErr);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw * channels; ++x)
                    ASSERT_NEAR(double(dst(x, y)), double(value), sizeof(T) == 4 ? 1e-4 : 0.0)
                        << "interp " << interp << " to " << dw << "x" << dh << " at " << x << "," << y;
        }
}

TEST(PrimResize, ConstantsStayConstantAndEveryPixelIsWritten)
{
    expectConstantsStay<u8>(200, 1);
    expectConstantsStay<u8>(255, 3);
    expectConstantsStay<u8>(17, 4);
    // At the top of the range, a weighted sum slightly above 65535 has to saturate; wrapping would
    // give a value near 0.
    expectConstantsStay<u16>(65535, 1);
    expectConstantsStay<u16>(32767, 1);
    expectConstantsStay<float>(-2.5f, 1);
}

TEST(PrimResize, FixedPointsOfTheKernels)
{
    Plane<u16> src(13, 9);
    src.fillRandom(4, 0, 65535);
    // A factor of 1 reproduces the source: the kernels vanish at the other
    // integer offsets.
    for (int interp : kInterpolations) {
        Plane<u16> dst(13, 9);
        // Supersampling belongs here too: at factor 1 its box covers exactly one source pixel.
        ASSERT_EQ(resize(src, {0, 0, 13, 9}, dst, {13, 9}, 1.0, 1.0, interp), primStsNoErr);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(dst(x, y), src(x, y)) << interp;
    }
    // Supersampling by 1/2 is the mean of each 2x2 block, halves to even.
    Plane<u8> s8(12, 8), half(6, 4);
    s8.fillRandom(5, 0, 255);
    s8(0, 0) = 1, s8(1, 0) = 2, s8(0, 1) = 2, s8(1, 1) = 1; // 1.5 -> 2
    ASSERT_EQ(resize(s8, {0, 0, 12, 8}, half, {6, 4}, 0.5, 0.5, primInterSuper), primStsNoErr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The samples are promoted to int, so the sum, at most 4 * 255 = 1020, is exact before
            // its single rounding.
            const int sum = s8(2 * x, 2 * y) + s8(2 * x + 1, 2 * y) + s8(2 * x, 2 * y + 1) + s8(2 * x + 1, 2 * y + 1);
            ASSERT_EQ(half(x, y), primtest::roundQuotient<u8>(sum, 4)) << x << "," << y;
        }
    // The cubic filter reproduces a linear ramp away from the edges.
    Plane<float> ramp(16, 4), big(32, 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            ramp(x, y) = 10.0f * x;
    ASSERT_EQ(resize(ramp, {0, 0, 16, 4}, big, {32, 8}, 2.0, 2.0, primInterCubicFilter), primStsNoErr);
    // These columns map to 1.75 to 13.25, which is 1.75 samples in from both ends. One row is
    // enough, as the ramp does not change with y.
    for (int x = 4; x < 28; ++x)
        EXPECT_NEAR(big(x, 3), 10.0 * ((x + 0.5) / 2 - 0.5), 1e-3) << x;
}

TEST(PrimResize, ReadsOnlyTheRectangleAndIgnoresTheThreadCount)
{
    // Large enough that 16 threads share the rows.
    constexpr int kW = 300, kH = 200;
    // The thread count is OpenMP state that outlives the test, so it is saved here and put back
    // after the loop.
    const int threadsBefore = omp_get_max_threads();
    Plane<u8> src(kW + 20, kH + 9), inner(kW, kH);
    src.fillRandom(6, 0, 255);
    // inner holds the rectangle alone, so its borders can only be replicated. If the resize of src
    // took neighbours from outside the rectangle, its border pixels would come from other random
    // data and differ.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            inner(x, y) = src(7 + x, 5 + y);
    for (int interp : kInterpolations) {
        const double f = interp == primInterSuper ? 0.4 : 1.7;
        const PrimSize dsz{int(kW * f), int(kH * f)};
        Plane<u8> a(dsz.width, dsz.height), b(dsz.width, dsz.height);
        // The two runs differ in thread count and in source layout, so a mismatch may come from
        // either.
        omp_set_num_threads(1);
        resize(src, {7, 5, kW, kH}, a, dsz, f, f, interp);
        omp_set_num_threads(16);
        resize(inner, {0, 0, kW, kH}, b, dsz, f, f, interp);
        EXPECT_EQ(a.data, b.data) << interp;
    }
    omp_set_num_threads(threadsBefore);

    Plane<float> f(4, 4), d(8, 8);
    EXPECT_EQ(resize(f, {0, 0, 4, 4}, d, {8, 8}, 2.0, 2.0, primInterSuper), primStsBadArgErr);
    EXPECT_EQ(resize(f, {0, 0, 4, 4}, d, {8, 8}, 2.0, 2.0, primInterLinear), primStsBadArgErr);
    EXPECT_EQ(resize(f, {0, 0, 4, 4}, d, {8, 8}, 0.0, 2.0, primInterCubicFilter), primStsBadArgErr);
    // The rectangle spans columns 1 to 4 of a source that ends at column 3: a size error, unlike
    // the bad factors above.
    EXPECT_EQ(resize(f, {1, 0, 4, 4}, d, {8, 8}, 2.0, 2.0, primInterCubicFilter), primStsSizeErr);
}

// Each sample of a packed pixel is resampled as a plane of its own would be,
// from the same rectangle of a padded source.
TEST(PrimResize, PackedSamplesResampleLikePlanes)
{
    constexpr int kC = 4, kW = 23, kH = 15;
    Plane<u8> src(kC * kW, kH);
    src.fillRandom(7, 0, 255);
    // Columns 3 to 19 of 23 and rows 2 to 12 of 15, which leaves unused pixels on all four sides.
    const PrimRect r{3, 2, 17, 11};
    const struct {
        int interp, dw, dh;
    } cases[] = {{primInterLanczos, 29, 8}, {primInterLanczos, 40, 25}, {primInterSuper, 5, 4},
                 {primInterCubicFilter, 13, 21}, {primInterNearest, 34, 22}};
    for (auto [interp, dw, dh] : cases) {
        // The factors relate the output to the rectangle, not to the whole plane: 29 / 17 enlarges
        // while 8 / 11 shrinks.
        const double fx = double(dw) / r.width, fy = double(dh) / r.height;
        Plane<u8> packed(kC * dw, dh);
        ASSERT_EQ(resize(src, r, packed, {dw, dh}, fx, fy, interp, kC), primStsNoErr) << interp;
        for (int c = 0; c < kC; ++c) {
            Plane<u8> plane(kW, kH), out(dw, dh);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    plane(x, y) = src(kC * x + c, y);
            // Exact equality means that the packed and single-channel paths must agree in weights
            // and in rounding.
            ASSERT_EQ(resize(plane, r, out, {dw, dh}, fx, fy, interp), primStsNoErr);
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    ASSERT_EQ(packed(kC * x + c, y), out(x, y))
                        << "interp " << interp << " sample " << c << " at " << x << "," << y;
        }
    }
}

} // namespace

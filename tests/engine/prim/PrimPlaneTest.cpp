/*
 * Checks float vector and plane primitives against scalar references worked out in the tests.
 * Inputs come from seeded generators. Real element-wise results must match exactly, while complex
 * products and window taps are given a tolerance. Planes carry padding floats after each row;
 * strides are counted in floats here and turned into bytes, times 4, when passed to a primitive.
 * Rejected arguments are checked by their status codes.
 */
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// The engine is seeded on each call, so a failing element can be reproduced. The default range
// crosses zero to give both signs.
std::vector<float> randomVec(int n, unsigned seed, float lo = -2.0f, float hi = 2.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = u(rng);
    return v;
}

TEST(PrimVectors, ElementOperationsMatchTheirDefinitions)
{
    // 37 is no multiple of 4, 8 or 16, so an operation that works in blocks must also get a
    // leftover tail right.
    const int n = 37;
    // b stays between 0.5 and 3 because it is the divisor in the div case; a zero there would give
    // infinities.
    const std::vector<float> a = randomVec(n, 1), b = randomVec(n, 2, 0.5f, 3.0f);
    struct Case {
        const char* name;
        std::function<int(float*)> op;          // on a copy of a
        std::function<float(float, float)> ref; // of a[i], b[i]
    } cases[] = {
        {"zero", [&](float* v) { return primZeroVec32f(v, n); }, [](float, float) { return 0.0f; }},
        {"copy", [&](float* v) { return primCopyVec32f(b.data(), v, n); }, [](float, float y) { return y; }},
        {"addConst", [&](float* v) { return primAddConstVec32f(0.25f, v, n); }, [](float x, float) { return x + 0.25f; }},
        {"mulConst", [&](float* v) { return primMulConstVec32f(v, -3.5f, v, n); }, [](float x, float) { return x * -3.5f; }},
        {"mul", [&](float* v) { return primMulVecInPlace32f(b.data(), v, n); }, [](float x, float y) { return x * y; }},
        {"div", [&](float* v) { return primDivVecInPlace32f(b.data(), v, n); }, [](float x, float y) { return x / y; }},
        {"sqr", [&](float* v) { return primSqrVecInPlace32f(v, n); }, [](float x, float) { return x * x; }},
        {"clampBelow", [&](float* v) { return primClampBelowVec32f(-0.5f, v, n); },
         [](float x, float) { return x < -0.5f ? -0.5f : x; }},
        {"clampAbove", [&](float* v) { return primClampAboveVec32f(0.75f, v, n); },
         [](float x, float) { return x > 0.75f ? 0.75f : x; }},
    };
    for (const Case& c : cases) {
        std::vector<float> v = a;
        ASSERT_EQ(c.op(v.data()), primStsNoErr) << c.name;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(v[size_t(i)], c.ref(a[size_t(i)], b[size_t(i)])) << c.name << " " << i;
    }
    // NaN compares false with the limit, so the clamp must leave it alone; a comparison written
    // the other way round would turn it into 0.
    float nan = std::numeric_limits<float>::quiet_NaN();
    primClampBelowVec32f(0.0f, &nan, 1);
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_EQ(primAddConstVec32f(1.0f, nullptr, 3), primStsNullPtrErr);
    EXPECT_EQ(primCopyVec32f(a.data(), nullptr, 0), primStsSizeErr);
}

TEST(PrimVectors, ComplexProductsAndMagnitudes)
{
    const int n = 19;
    const std::vector<float> a = randomVec(2 * n, 3), b = randomVec(2 * n, 4), r = randomVec(n, 5);
    std::vector<float> prod = a, real = a, mag(static_cast<size_t>(n));
    ASSERT_EQ(primMulVecInPlace32fc(b.data(), prod.data(), n), primStsNoErr);
    ASSERT_EQ(primMulRealVecInPlace32fc(r.data(), real.data(), n), primStsNoErr);
    ASSERT_EQ(primMagnitudeVec32fc(a.data(), mag.data(), n), primStsNoErr);
    for (int i = 0; i < n; ++i) {
        const std::complex<double> x(a[2 * i], a[2 * i + 1]), y(b[2 * i], b[2 * i + 1]);
        const std::complex<double> p = x * y;
        // The tolerance follows |x||y| and not the component, since the real part is a difference
        // of two products that can cancel to nearly zero while its rounding error stays on the
        // scale of the products.
        const double tol = 1e-6 * std::abs(x) * std::abs(y);
        EXPECT_NEAR(prod[2 * i], p.real(), tol);
        EXPECT_NEAR(prod[2 * i + 1], p.imag(), tol);
        EXPECT_EQ(real[2 * i], a[2 * i] * r[size_t(i)]);
        EXPECT_EQ(real[2 * i + 1], a[2 * i + 1] * r[size_t(i)]);
        EXPECT_FLOAT_EQ(mag[size_t(i)], float(std::abs(x)));
    }
}

// The plane form over padded rows: each row's magnitudes, the padding kept.
TEST(PrimVectors, MagnitudeOfAComplexPlane)
{
    const int w = 7, h = 3, srcStride = 2 * w + 6, dstStride = w + 3;
    const std::vector<float> src = randomVec(srcStride * h, 6);
    std::vector<float> dst(size_t(dstStride) * h, -9.0f);
    ASSERT_EQ(primMagnitude32fc(src.data(), srcStride * 4, dst.data(), dstStride * 4, {w, h}), primStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < dstStride; ++x) {
            // For x = 7 to 9 the pointer lies in the source padding, at most 18 floats into a row
            // of 20. It stays inside the buffer and is not read, because the expected value is
            // then -9.
            const float* c = &src[size_t(y) * srcStride + 2 * x];
            EXPECT_EQ(dst[size_t(y) * dstStride + x], x < w ? std::sqrt(c[0] * c[0] + c[1] * c[1]) : -9.0f);
        }
}

TEST(PrimVectors, HammingWindowTapsAndShortLengths)
{
    std::vector<float> v(8, 1.0f);
    ASSERT_EQ(primHammingWindowVec32f(v.data(), 8), primStsNoErr);
    // The taps follow 0.54 - 0.46 cos(2 pi i / 7): i = 0 gives 0.08 and i = 1 gives 0.54 - 0.46 *
    // 0.6235 = 0.2532. Dividing by n - 1 makes both ends equal.
    const float taps[8] = {0.08f, 0.2532f, 0.6424f, 0.9544f, 0.9544f, 0.6424f, 0.2532f, 0.08f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(v[size_t(i)], taps[i], 1e-4f) << i;
    std::vector<float> two(2, 2.0f);
    EXPECT_EQ(primHammingWindowVec32f(two.data(), 2), primStsSizeErr);
    EXPECT_EQ(two[0], 2.0f);
}

// A w x h plane with rows padded by pad floats.
struct Padded {
    int w, h, stride;
    // Must stay declared after stride: members are initialised in declaration order, and the
    // length of this vector is computed from stride.
    std::vector<float> data;
    Padded(int w_, int h_, int pad, unsigned seed) : w(w_), h(h_), stride(w_ + pad), data(randomVec(stride * h_, seed)) {}
    float& at(int x, int y) { return data[size_t(y) * stride + x]; }
    int step() const { return stride * 4; }
    PrimSize size() const { return {w, h}; }
};

TEST(PrimPlanes, SumsMinimaAndArithmeticOverPaddedRows)
{
    Padded a(13, 7, 3, 6), b(13, 7, 5, 7), d(13, 7, 1, 8);
    double sum = 0, mean = 0, want = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            want += a.at(x, y);
    ASSERT_EQ(primSum32f(a.data.data(), a.step(), a.size(), &sum), primStsNoErr);
    ASSERT_EQ(primMean32f(a.data.data(), a.step(), a.size(), &mean), primStsNoErr);
    EXPECT_DOUBLE_EQ(sum, want);
    EXPECT_DOUBLE_EQ(mean, want / (13 * 7));

    // Ties go to the first in row order; padding is not searched.
    for (float& v : a.data)
        v = std::fabs(v) + 1.0f;
    // The pixels are now at least 1, so a search that ran into the padding would return this -9.
    a.at(13, 1) = -9.0f; // padding
    // Of the three ties, (9, 2) comes first by rows; a search by columns would return (2, 5)
    // instead.
    a.at(9, 2) = a.at(4, 5) = a.at(2, 5) = 0.5f;
    float m = 0;
    int mx = -1, my = -1;
    ASSERT_EQ(primMinWithIndex32f(a.data.data(), a.step(), a.size(), &m, &mx, &my), primStsNoErr);
    EXPECT_EQ(m, 0.5f);
    EXPECT_EQ(mx, 9);
    EXPECT_EQ(my, 2);

    ASSERT_EQ(primSubImages32f(a.data.data(), a.step(), b.data.data(), b.step(), d.data.data(), d.step(), a.size()),
              primStsNoErr);
    Padded e = d;
    ASSERT_EQ(primMulImageInPlace32f(b.data.data(), b.step(), e.data.data(), e.step(), e.size()), primStsNoErr);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            ASSERT_EQ(d.at(x, y), a.at(x, y) - b.at(x, y));
            ASSERT_EQ(e.at(x, y), d.at(x, y) * b.at(x, y));
        }
}

TEST(PrimPlanes, TransposesSquareRegionsInPlace)
{
    Padded p(7, 7, 2, 9);
    const Padded before = p;
    ASSERT_EQ(primTransposeInPlace32f(p.data.data(), p.step(), p.size()), primStsNoErr);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(p.at(x, y), const_cast<Padded&>(before).at(y, x));
        EXPECT_EQ(p.at(7, y), const_cast<Padded&>(before).at(7, y)) << "padding kept";
    }
    // A 7 x 6 region would turn into 6 x 7 and no longer fit its own place, so it is refused.
    EXPECT_EQ(primTransposeInPlace32f(p.data.data(), p.step(), {7, 6}), primStsBadArgErr);
}

} // namespace

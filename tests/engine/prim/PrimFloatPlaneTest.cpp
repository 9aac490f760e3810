/*
 * Runs float plane operations on small random or hand-written data and compares the results with
 * scalar expressions worked out in the tests. The shared planes hold 13 samples in rows of 16
 * floats, so a write beyond the width shows up in the three spare floats. The tests share only
 * constants and two helpers and keep no state between them, so they can run in any order. Most
 * comparisons are exact, while the polar and Gaussian tests allow for rounding.
 */
#include "prim/primColour.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int kW = 13, kH = 4, kStride = 16; // odd width, padded rows
// The operations take row steps in bytes, here 16 * 4 = 64, while the tests index their vectors in
// floats with kStride.
constexpr int kStep = kStride * int(sizeof(float));

// Padding gets random values too. The distribution's output may differ between standard libraries,
// so expectations are computed from the plane and not written down as constants.
std::vector<float> randomPlane(unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> p(size_t(kStride) * kH);
    for (auto& v : p)
        v = u(rng);
    return p;
}

// Every sample of the region is f of the input, the padding is untouched.
void expectMapped(const std::vector<float>& in, const std::vector<float>& out, const std::function<float(float)>& f,
                  const char* name)
{
    // The loop runs to the stride, not the width. Padding is compared with the input, so this
    // helper only suits an output that began as a copy of it.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kStride; ++x) {
            const size_t i = size_t(y) * kStride + x;
            if (x < kW)
                EXPECT_EQ(out[i], f(in[i])) << name << " at " << x << "," << y;
            else
                EXPECT_EQ(out[i], in[i]) << name << " wrote into the padding";
        }
}

TEST(PrimFloatPlane, PointwiseOperations)
{
    const auto in = randomPlane(1, -2.0f, 2.0f);
    // The lambdas in the table capture both planes and the size by reference, so these must be
    // declared before it and outlive it.
    const auto other = randomPlane(2, 0.5f, 1.5f);
    const PrimSize size{kW, kH};
    struct Case {
        const char* name;
        std::function<int(std::vector<float>&)> run;
        std::function<float(float, float)> f; // of the sample and the second operand
        // Selects both the destination's starting content and what its padding must still hold
        // afterwards.
        bool outOfPlace;
    } cases[] = {
        {"abs", [&](std::vector<float>& d) { return primAbs32f(in.data(), kStep, d.data(), kStep, size); },
         [](float v, float) { return std::fabs(v); }, true},
        {"absDiff",
         [&](std::vector<float>& d) { return primAbsDiff32f(in.data(), kStep, other.data(), kStep, d.data(), kStep, size); },
         [](float v, float o) { return std::fabs(v - o); }, true},
        {"addConst", [&](std::vector<float>& d) { return primAddConst32f(in.data(), kStep, 0.25f, d.data(), kStep, size); },
         [](float v, float) { return v + 0.25f; }, true},
        {"mulImage", [&](std::vector<float>& d) { return primMulImageInPlace32f(other.data(), kStep, d.data(), kStep, size); },
         [](float v, float o) { return v * o; }, false},
        {"absDiff", [&](std::vector<float>& d) { return primAbsDiff32f(in.data(), kStep, other.data(), kStep, d.data(), kStep, size); },
         [](float v, float o) { return std::fabs(v - o); }, true},
        {"exp", [&](std::vector<float>& d) { return primExpInPlace32f(d.data(), kStep, size); },
         [](float v, float) { return std::exp(v); }, false},
    };
    for (const Case& c : cases) {
        // An in-place operation needs the input in its destination. The others start from 9, which
        // none of them can produce here (absDiff reaches at most 3.5), so a skipped sample fails
        // as well.
        std::vector<float> out = c.outOfPlace ? std::vector<float>(in.size(), 9.0f) : in;
        ASSERT_EQ(c.run(out), primStsNoErr) << c.name;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kStride; ++x) {
                const size_t i = size_t(y) * kStride + x;
                if (x < kW)
                    EXPECT_EQ(out[i], c.f(in[i], other[i])) << c.name << " at " << x << "," << y;
                else
                    EXPECT_EQ(out[i], c.outOfPlace ? 9.0f : in[i]) << c.name << " wrote into the padding";
            }
    }
    // The logarithm is tested apart because it needs positive input, and the lower bound of 0.01
    // keeps results finite. ln starts as a copy of pos, as expectMapped requires.
    auto pos = randomPlane(3, 0.01f, 4.0f), ln = pos;
    ASSERT_EQ(primLnInPlace32f(ln.data(), kStep, size), primStsNoErr);
    expectMapped(pos, ln, [](float v) { return std::log(v); }, "ln");
}

TEST(PrimFloatPlane, SumsOfThreeSamplePixelsInAWiderType)
{
    // Odd width, padded rows: the padding of both sums is left as it was.
    constexpr int w = 5, h = 3, stride8 = 3 * w + 7, stride = 3 * w + 2;
    // The byte rows are 22 samples long and the sum rows 17, so mixing up the two strides reads
    // the wrong sample.
    std::vector<u8> bytes(size_t(stride8) * h);
    std::vector<u16> sum16(size_t(stride) * h);
    std::vector<float> sum32(size_t(stride) * h);
    std::mt19937 rng(11);
    for (auto& v : bytes)
        v = u8(rng());
    for (size_t i = 0; i < sum16.size(); ++i) {
        // Every third sum starts at 65400 or a little above, so a large byte saturates it: 65400 +
        // 200 gives 65535. The rest stay below 40000 and cannot saturate.
        sum16[i] = u16(i % 3 == 0 ? 65400 + i % 200 : rng() % 40000);
        // Below 2^23 a float still holds halves exactly, so the starting values carry no rounding.
        sum32[i] = float(rng() % (1u << 23)) + (i % 5 == 0 ? 0.5f : 0.0f);
    }
    const auto before16 = sum16;
    const auto before32 = sum32;
    ASSERT_EQ(primAddImageInPlace8u16uC3(bytes.data(), stride8, sum16.data(), stride * 2, {w, h}), primStsNoErr);
    // This call reads the sums the previous one has just updated, so the float expectation adds
    // the saturated 16-bit value.
    ASSERT_EQ(primAddImageInPlace16u32fC3(sum16.data(), stride * 2, sum32.data(), stride * 4, {w, h}), primStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x) {
            const size_t i = size_t(y) * stride + x;
            if (x >= 3 * w) {
                EXPECT_EQ(sum16[i], before16[i]) << "16-bit padding at " << x << "," << y;
                EXPECT_EQ(sum32[i], before32[i]) << "float padding at " << x << "," << y;
                continue;
            }
            // The addition is done in int so that it cannot wrap before the limit is applied.
            const int want16 = std::min(int(before16[i]) + bytes[size_t(y) * stride8 + x], 65535);
            EXPECT_EQ(sum16[i], want16) << x << "," << y;
            EXPECT_EQ(sum32[i], before32[i] + float(want16)) << x << "," << y;
        }
}

TEST(PrimFloatPlane, MinimumAndMaximumPassOverNaN)
{
    auto p = randomPlane(4, -1.0f, 1.0f);
    // NaN comes first, where a search that starts from the first sample would keep it.
    p[0] = std::numeric_limits<float>::quiet_NaN();
    p[kStride + 5] = 3.5f;
    p[2 * kStride + 7] = -3.5f;
    // These exceed the planted extremes of 3.5 and -3.5, so reading past the width would change
    // the result.
    p[kW] = 100.0f; // padding
    p[kW + 1] = -100.0f;
    float m = 0.0f;
    ASSERT_EQ(primMax32f(p.data(), kStep, {kW, kH}, &m), primStsNoErr);
    EXPECT_EQ(m, 3.5f);
    ASSERT_EQ(primMin32f(p.data(), kStep, {kW, kH}, &m), primStsNoErr);
    EXPECT_EQ(m, -3.5f);
    // The one-sample region holds only NaN, which leaves the starting value of the search: minus
    // infinity for the maximum, plus infinity for the minimum.
    ASSERT_EQ(primMax32f(p.data(), kStep, {1, 1}, &m), primStsNoErr);
    EXPECT_EQ(m, -std::numeric_limits<float>::infinity());
    ASSERT_EQ(primMin32f(p.data(), kStep, {1, 1}, &m), primStsNoErr);
    EXPECT_EQ(m, std::numeric_limits<float>::infinity());
}

TEST(PrimFloatPlane, ChannelsGreyAndInterleavedRows)
{
    // Four-sample pixels: channel 2 receives the plane, the others stay.
    const auto src = randomPlane(6, 0.0f, 1.0f);
    std::vector<float> c4(size_t(4 * kStride) * kH, -1.0f);
    const int c4Step = 4 * kStep;
    // The channel is chosen by offsetting the destination pointer. Float 6 of a row is channel 2
    // of pixel 1 and receives source sample 1.
    ASSERT_EQ(primInsertChannel32C4(src.data(), kStep, c4.data() + 2, c4Step, {kW, kH}), primStsNoErr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 4 * kStride; ++x)
            EXPECT_EQ(c4[size_t(y) * 4 * kStride + x], x % 4 == 2 && x / 4 < kW ? src[size_t(y) * kStride + x / 4] : -1.0f)
                << x << "," << y;

    // Grey of three-sample pixels, summed in the order R, G, B.
    std::vector<float> rgb(size_t(3 * kStride) * kH), grey(size_t(kStride) * kH, 9.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto& v : rgb)
        v = u(rng);
    ASSERT_EQ(primRgbToGray32fC3(rgb.data(), 3 * kStep, grey.data(), kStep, {kW, kH}), primStsNoErr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kStride; ++x) {
            const float* p = rgb.data() + size_t(y) * 3 * kStride + 3 * x;
            // The grouping matters because the comparison is exact and another order of addition
            // may round differently.
            const float want = x < kW ? (p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f : 9.0f;
            EXPECT_EQ(grey[size_t(y) * kStride + x], want) << x << "," << y;
        }

    const float re[3] = {1, 2, 3}, im[3] = {-1, -2, -3};
    // The seventh float is a guard behind the three pairs.
    float both[7] = {0, 0, 0, 0, 0, 0, 42};
    ASSERT_EQ(primRealToComplexVec32f(re, im, both, 3), primStsNoErr);
    const float want[7] = {1, -1, 2, -2, 3, -3, 42};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(both[i], want[i]) << i;
}

TEST(PrimFloatPlane, CompareIntoMaskAndMaskedCopy)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 equals the threshold and NaN compares false, so both give 0 in either mask.
    const float src[5] = {0.1f, 0.5f, 0.9f, nan, 0.5f};
    u8 less[5], greater[5];
    ASSERT_EQ(primCompareConst32f(src, 20, 0.5f, less, 5, {5, 1}, primCmpLess), primStsNoErr);
    ASSERT_EQ(primCompareConst32f(src, 20, 0.5f, greater, 5, {5, 1}, primCmpGreater), primStsNoErr);
    const u8 wantLess[5] = {255, 0, 0, 0, 0}, wantGreater[5] = {0, 0, 255, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(less[i], wantLess[i]) << i;
        EXPECT_EQ(greater[i], wantGreater[i]) << i;
    }
    u8 untouched[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(primCompareConst32f(src, 20, 0.5f, untouched, 5, {5, 1}, 2), primStsBadArgErr);
    EXPECT_EQ(untouched[0], 7);

    float dst[5] = {-1, -2, -3, -4, -5};
    // The mask comes from the comparison above. Only element 2 is set, so only 0.9 is copied.
    ASSERT_EQ(primCopyMasked32(src, 20, dst, 20, {5, 1}, greater, 5), primStsNoErr);
    const float want[5] = {-1, -2, 0.9f, -4, -5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(PrimFloatPlane, PolarRoundTripAndKnownAngles)
{
    const float pi = 3.14159265f;
    struct Case {
        float re, im, mag, phase;
    } cases[] = {{1, 0, 1, 0}, {0, 2, 2, pi / 2}, {-1, 0, 1, pi}, {0, -0.5f, 0.5f, -pi / 2}, {3, 4, 5, 0.9272952f}};
    const int n = int(std::size(cases));
    std::vector<float> re(n), im(n), mag(n), phase(n), re2(n), im2(n);
    for (int i = 0; i < n; ++i) {
        re[i] = cases[i].re;
        im[i] = cases[i].im;
    }
    ASSERT_EQ(primCartToPolarVec32f(re.data(), im.data(), mag.data(), phase.data(), n), primStsNoErr);
    // Feeding the first call's output back must restore the input. The tolerance is absolute
    // because the cosine of a rounded pi / 2 is not exactly zero.
    ASSERT_EQ(primPolarToCartVec32f(mag.data(), phase.data(), re2.data(), im2.data(), n), primStsNoErr);
    for (int i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(mag[i], cases[i].mag) << i;
        EXPECT_NEAR(phase[i], cases[i].phase, 1e-6f) << i;
        EXPECT_NEAR(re2[i], re[i], 1e-6f) << i;
        EXPECT_NEAR(im2[i], im[i], 1e-6f) << i;
    }
    EXPECT_EQ(primCartToPolarVec32f(re.data(), im.data(), mag.data(), phase.data(), 0), primStsSizeErr);
}

TEST(PrimGauss3x3, MatchesTheWeightedSumAndReadsOneAround)
{
    const auto src = randomPlane(5, 0.0f, 1.0f);
    std::vector<float> dst(src.size(), -1.0f);
    const PrimSize inner{kW - 2, kH - 2};
    // Both pointers skip one row and one column, so the 11 x 2 region has a readable neighbour on
    // every side.
    ASSERT_EQ(primGaussFilter32f(src.data() + kStride + 1, kStep, dst.data() + kStride + 1, kStep, inner, 33),
              primStsNoErr);
    // The outer product gives 4 for the centre, 2 for the sides and 1 for the corners, 16 in
    // total, hence the division below.
    const int wt[3] = {1, 2, 1};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kStride; ++x) {
            const float got = dst[size_t(y) * kStride + x];
            if (y < 1 || y > kH - 2 || x < 1 || x > kW - 2) {
                EXPECT_EQ(got, -1.0f) << x << "," << y;
                continue;
            }
            double want = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    want += wt[j + 1] * wt[i + 1] * double(src[size_t(y + j) * kStride + x + i]);
            EXPECT_NEAR(got, want / 16.0, 1e-6) << x << "," << y;
        }
    EXPECT_EQ(primGaussFilter32f(src.data(), kStep, dst.data(), kStep, inner, 55), primStsBadArgErr);
}

} // namespace

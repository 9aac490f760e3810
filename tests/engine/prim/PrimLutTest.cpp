#include "prim/primPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The Lagrange cubic through four points, term by term.
double lagrange4(const double* x, const double* y, double v)
{
    double r = 0.0;
    for (int i = 0; i < 4; ++i) {
        double t = y[i];
        for (int j = 0; j < 4; ++j)
            if (j != i)
                t *= (v - x[j]) / (x[i] - x[j]);
        r += t;
    }
    return r;
}

// What the cubic lookup must give for v: the first interval that holds it,
// its four points shifted inward at the ends, or v itself.
double cubicReference(const std::vector<float>& levels, const std::vector<float>& values, float v)
{
    const int n = int(levels.size());
    for (int k = 0; k + 1 < n; ++k) {
        if (!(levels[k] <= v && v < levels[k + 1]))
            continue;
        const int s = std::clamp(k - 1, 0, n - 4);
        double x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            x[i] = levels[s + i];
            y[i] = values[s + i];
        }
        return lagrange4(x, y, v);
    }
    return v;
}

// A w x h region inside a padded buffer, rows `pad` floats longer.
struct Padded {
    int w, h, stride;
    std::vector<float> buf;
    Padded(int w_, int h_, int pad) : w(w_), h(h_), stride(w_ + pad), buf(size_t(stride) * h_, -7.0f) {}
    float& at(int x, int y) { return buf[size_t(y) * stride + x]; }
    int step() const { return stride * int(sizeof(float)); }
};

TEST(PrimLutCubic, AgreesWithLagrangeOnRandomCurves)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int count : {4, 5, 9, 31}) {
        std::vector<float> levels(count), values(count);
        float l = -0.5f;
        for (int i = 0; i < count; ++i) {
            l += 0.02f + u(rng);
            levels[i] = l;
            values[i] = 4.0f * u(rng) - 2.0f;
        }
        Padded img(37, 5, 3);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                img.at(x, y) = levels[0] - 0.3f + (levels[count - 1] - levels[0] + 0.6f) * u(rng);
        // Every level itself, the last one included (it lies in no interval).
        for (int i = 0; i < count; ++i)
            img.at(i, 0) = levels[i];
        const Padded in = img;
        ASSERT_EQ(primLutCubicInPlace32f(img.buf.data(), img.step(), {img.w, img.h}, values.data(),
                                         levels.data(), count),
                  primStsNoErr);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const float v = in.buf[size_t(y) * in.stride + x];
                const double want = cubicReference(levels, values, v);
                EXPECT_NEAR(img.at(x, y), want, 2e-6 * std::max(1.0, std::fabs(want)))
                    << "count " << count << " v " << v;
            }
        for (int i = 0; i + 1 < count; ++i)
            EXPECT_NEAR(img.at(i, 0), values[i], 2e-6f) << "passes through its points";
        EXPECT_EQ(img.at(count - 1, 0), levels[count - 1]);
        for (int y = 0; y < img.h; ++y)
            for (int x = img.w; x < img.stride; ++x)
                EXPECT_EQ(img.buf[size_t(y) * img.stride + x], -7.0f) << "row padding untouched";
    }
}

TEST(PrimLutCubic, EmptyIntervalsUnorderedLevelsAndRefusals)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // All levels equal: no interval holds anything.
    {
        const float levels[9] = {}, values[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        float v[3] = {0.0f, -1.0f, 2.0f};
        ASSERT_EQ(primLutCubicInPlace32f(v, 12, {3, 1}, values, levels, 9), primStsNoErr);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_EQ(v[1], -1.0f);
        EXPECT_EQ(v[2], 2.0f);
    }
    // A repeated level: [0, 0) is empty, and the interval [0, 1) whose four
    // points repeat a level is linear instead of dividing by zero.
    {
        const float levels[5] = {0, 0, 1, 2, 3}, values[5] = {5, 0, 1, 4, 9};
        float v[4] = {0.0f, 0.25f, 1.5f, nan};
        ASSERT_EQ(primLutCubicInPlace32f(v, 16, {4, 1}, values, levels, 5), primStsNoErr);
        EXPECT_FLOAT_EQ(v[0], 0.0f);
        EXPECT_FLOAT_EQ(v[1], 0.25f);
        EXPECT_FLOAT_EQ(v[2], 2.25f); // the cubic through (0,0) (1,1) (2,4) (3,9)
        EXPECT_TRUE(std::isnan(v[3]));
    }
    // Levels out of order: the first interval that holds the sample serves.
    {
        const std::vector<float> levels = {0, 2, 1, 3, 4}, values = {0, 1, -1, 2, 0};
        float v[3] = {1.5f, 2.5f, 0.5f};
        const float in[3] = {v[0], v[1], v[2]};
        ASSERT_EQ(primLutCubicInPlace32f(v, 12, {3, 1}, values.data(), levels.data(), 5), primStsNoErr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], cubicReference(levels, values, in[i]), 1e-5) << in[i];
    }
    const float l[3] = {0, 1, 2};
    float v = 0.5f;
    EXPECT_EQ(primLutCubicInPlace32f(&v, 4, {1, 1}, l, l, 3), primStsBadArgErr);
    EXPECT_EQ(primLutCubicInPlace32f(&v, 4, {0, 1}, l, l, 4), primStsSizeErr);
    EXPECT_EQ(primLutCubicInPlace32f(&v, 4, {1, 1}, nullptr, l, 4), primStsNullPtrErr);
    EXPECT_EQ(v, 0.5f);
}

TEST(PrimLutLinear32f, FirstNonEmptyIntervalInterpolates)
{
    // A curve whose first interval runs backwards and so holds nothing.
    const float levels[5] = {0.0f, -0.1f, 0.5f, 0.9f, 1.0f};
    const float values[5] = {0.0f, 0.0f, 0.6f, 1.0f, 1.0f};
    struct Case {
        float in, out;
    } cases[] = {{-0.2f, -0.2f}, {-0.1f, 0.0f}, {0.2f, 0.3f},  {0.5f, 0.6f},
                 {0.7f, 0.8f},   {0.95f, 1.0f}, {1.0f, 1.0f},  {1.5f, 1.5f}};
    for (const Case& c : cases) {
        float v = c.in;
        ASSERT_EQ(primLutLinearInPlace32f(&v, 4, {1, 1}, values, levels, 5), primStsNoErr);
        EXPECT_NEAR(v, c.out, 1e-6f) << c.in;
    }
    float v = 0.3f;
    EXPECT_EQ(primLutLinearInPlace32f(&v, 4, {1, 1}, values, levels, 1), primStsBadArgErr);
    EXPECT_EQ(v, 0.3f);
}

// Ordered levels with repeats (empty intervals), over rows longer than a
// chunk: each sample takes its one non-empty interval's line, or stays when
// it is outside them all or NaN.
TEST(PrimLutLinear32f, OrderedLevelsWithRepeatsOverLongRows)
{
    const float levels[13] = {0, 0, 0, 1.5f, 3, 3, 4.5f, 6, 7.5f, 9, 9, 15, 1e20f};
    float values[13];
    for (int k = 0; k < 13; ++k)
        values[k] = std::exp(-0.3f * k);
    const int w = 601, h = 3, stride = 605;
    std::vector<float> v(size_t(stride) * h);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-2.0f, 20.0f);
    for (float& x : v)
        x = u(rng);
    v[7] = std::nanf("");
    v[8] = 0.0f;
    v[9] = 9.0f;
    v[10] = 1e20f;
    const std::vector<float> in = v;
    ASSERT_EQ(primLutLinearInPlace32f(v.data(), stride * 4, {w, h}, values, levels, 13), primStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x) {
            const size_t i = size_t(y) * stride + x;
            float want = in[i];
            for (int k = 0; x < w && k < 12; ++k)
                if (levels[k] <= in[i] && in[i] < levels[k + 1]) {
                    want = values[k] + (in[i] - levels[k]) * ((values[k + 1] - values[k]) / (levels[k + 1] - levels[k]));
                    break;
                }
            if (std::isnan(want))
                ASSERT_TRUE(std::isnan(v[i])) << i;
            else
                ASSERT_EQ(v[i], want) << i;
        }
}

} // namespace

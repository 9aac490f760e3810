#include "frame/spatial/directionalFilters.h"

#include "directionalReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace qxframe;
using namespace directionaltest;

namespace {

// tdwlsmooth_16s_C1IR computed per pixel in double precision.
Grid smoothReference(const PlaneBuffer<s16>& in, const float sigma[2], int medianMode, int n, double a, double b,
                     double hi, double lo)
{
    const Split s = split(in, sigma, medianMode, double(sigma[0]) >= 0.2);
    const QuadratureTable& t = tableOf(n);
    const double divisor = std::max(1e-15, double(float(a * b)));
    return writeBack(s, [&](int x, int y) {
        double r = 0;
        for (int k = 0; k < n; ++k) {
            const Responses q = responses(s.detail, t, k, x, y);
            r += clampWeight((q.magnitude - a) / divisor, lo, hi) * q.even;
        }
        return r;
    });
}

// tdwlsmooth_16s_P3IR per pixel: planes p = 0, 1, 2 of the result.
std::vector<Grid> smoothReference(const Yuv3Plane<s16>& in, const float sigma[2], int medianMode, const float a[3],
                                  const float b[3], int n, double hi, double lo)
{
    double g[3];
    const std::vector<Split> s = splitThree(in, sigma, medianMode, a, b, g);
    const QuadratureTable& t = tableOf(n);
    std::vector<Grid> out;
    for (int p = 0; p < 3; ++p) {
        // The accumulator starts as the base and is rounded whole.
        Split whole = s[p];
        whole.withBase = false;
        const Grid band = s[p].withBase ? s[p].base : Grid(s[p].plane.w, s[p].plane.h);
        out.push_back(writeBackWhole(whole, band, [&](int x, int y) {
            double r = s[p].withBase ? s[p].base(x, y) : 0.0;
            for (int k = 0; k < n; ++k) {
                double w = 0;
                for (int q = 0; q < 3; ++q)
                    w += (responses(s[q].detail, t, k, x, y).magnitude - a[q]) * g[q];
                r += clampWeight(w, lo, hi) * responses(s[p].detail, t, k, x, y).even;
            }
            return r;
        }));
    }
    return out;
}

PlaneBuffer<s16> testScene(unsigned seed, double noise = 40, int w = 37, int h = 31)
{
    return noisyPlane(scene(w, h, -300, 500, 700), noise, seed);
}

TEST(DirectionalSmooth, RefusalsLeaveThePlane)
{
    struct Case {
        const char* name;
        int w, h, orientations;
        float a, b;
    };
    const float sigma[2] = {1.0f, 1.0f};
    for (const Case& c : {Case{"16 wide", 16, 100, 8, 50, 3}, Case{"16 high", 100, 16, 4, 50, 3},
                          Case{"6 orientations", 40, 40, 6, 50, 3}, Case{"a and b 0", 40, 40, 8, 0, 0},
                          Case{"a tiny, b below 0.5", 40, 40, 8, 1e-21f, 0.49f}}) {
        PlaneBuffer<s16> p = spatialtest::randomPlane<s16>(c.w, c.h, 3, -1000, 1000);
        const Grid before = gridOf(p);
        EXPECT_EQ(tdwlsmooth_16s_C1IR(p, sigma, 2, c.orientations, c.a, c.b, 1, 0), 0) << c.name;
        EXPECT_EQ(spatialtest::compare(gridOf(p), before), "") << c.name;
    }
    // 17 x 17 has an interior of one pixel.
    PlaneBuffer<s16> p = spatialtest::randomPlane<s16>(17, 17, 4, -1000, 1000);
    const Grid want = smoothReference(p, sigma, 0, 8, 50, 3, 1, 0);
    EXPECT_EQ(tdwlsmooth_16s_C1IR(p, sigma, 0, 8, 50, 3, 1, 0), 1);
    EXPECT_EQ(compareWithBand(gridOf(p), want, 1), "");
}

// Every allocation of the call fails in turn: MemoryException, nothing held
// (the sanitizer build checks), and the plane untouched when the failure comes
// before the median pre-filter, at most median-filtered after it.
TEST(DirectionalSmooth, FailedAllocationsThrowAndLeaveThePlane)
{
    const float sigma[2] = {1.0f, 1.0f};
    const PlaneBuffer<s16> in = testScene(5);
    PlaneBuffer<s16> medianed = copyOf(in);
    medianByModeInPlace_16s(medianed, 3);
    int failures = 0;
    for (int ok = 0;; ++ok) {
        PlaneBuffer<s16> p = copyOf(in);
        int result = -1;
        {
            qxtest::AllocFailureScope failing(ok);
            try {
                result = tdwlsmooth_16s_C1IR(p, sigma, 3, 8, 50, 3, 1, 0);
            } catch (const MemoryException&) {
                ++failures;
            }
        }
        if (result == 1)
            break;
        const Grid got = gridOf(p);
        // The first seven allocations are the call's own work planes.
        if (ok < 7)
            EXPECT_EQ(spatialtest::compare(got, gridOf(in)), "") << ok;
        else
            EXPECT_TRUE(spatialtest::compare(got, gridOf(in)).empty() ||
                        spatialtest::compare(got, gridOf(medianed)).empty())
                << ok;
        ASSERT_LT(ok, 20);
    }
    EXPECT_GE(failures, 8); // the seven work planes, the median's and the Gaussian's
}

struct SmoothCase {
    const char* name;
    float sigma[2];
    int medianMode, orientations;
    float a, b, hi, lo;
};

TEST(DirectionalSmooth, InteriorEqualsThePerPixelReference)
{
    const std::vector<SmoothCase> cases = {
        {"no base, 4", {0.19f, 1.0f}, 0, 4, 60, 3, 1, 0},
        {"no base, 8", {0.1f, 0.3f}, 0, 8, 60, 3, 1, 0.1f},
        {"base, 4", {0.2f, 1.0f}, 0, 4, 60, 3, 1, 0},
        {"base, 8", {1.5f, 0.7f}, 0, 8, 40, 2, 0.9f, 0.05f},
        {"median 2, base", {1.0f, 1.0f}, 2, 8, 60, 3, 1, 0},
        {"median 3, no base", {0.0f, 1.0f}, 3, 4, 60, 3, 1, 0},
        {"every weight 1", {1.0f, 1.0f}, 0, 8, 60, 3, 1, 1},
        {"every weight 0", {1.0f, 1.0f}, 0, 4, 60, 3, 0, 0},
        {"lo above hi", {1.0f, 1.0f}, 0, 8, 60, 3, 0.25f, 0.75f},
        // a below 1e-20 with b of 0.5 or more passes the refusal.
        {"a 0, b 3", {1.0f, 1.0f}, 0, 8, 0, 3, 1, 0},
        {"a negative", {0.0f, 0.0f}, 0, 4, -5, 3, 0.8f, 0},
    };
    for (const SmoothCase& c : cases) {
        PlaneBuffer<s16> p = testScene(7);
        const Grid want = smoothReference(p, c.sigma, c.medianMode, c.orientations, c.a, c.b, c.hi, c.lo);
        ASSERT_EQ(tdwlsmooth_16s_C1IR(p, c.sigma, c.medianMode, c.orientations, c.a, c.b, c.hi, c.lo), 1) << c.name;
        EXPECT_EQ(compareWithBand(gridOf(p), want, 1), "") << c.name;
    }
}

// The rules the reference follows, shown on the plane itself.
TEST(DirectionalSmooth, SplitAndClampRules)
{
    const PlaneBuffer<s16> in = testScene(8);
    const Grid original = gridOf(in);
    auto run = [&](float s0, float s1, float hi, float lo) {
        PlaneBuffer<s16> p = copyOf(in);
        const float sigma[2] = {s0, s1};
        EXPECT_EQ(tdwlsmooth_16s_C1IR(p, sigma, 0, 8, 50, 3, hi, lo), 1);
        return gridOf(p);
    };
    // Sigmas of 0.4 or less blur nothing: the base is the plane, the detail 0.
    EXPECT_EQ(spatialtest::compare(run(0.3f, 0.3f, 1, 0), original), "");
    // No base and every weight 0: the interior becomes 0, the band stays.
    const Grid zero = run(0.19f, 2.0f, 0, 0);
    for (int y = 0; y < zero.h; ++y)
        for (int x = 0; x < zero.w; ++x) {
            const bool inside = x >= 8 && y >= 8 && x < zero.w - 8 && y < zero.h - 8;
            ASSERT_EQ(zero(x, y), inside ? 0 : original(x, y)) << x << "," << y;
        }
    // With a base and every weight 0 the interior is the base: a blur.
    const Grid base = run(1.0f, 1.0f, 0, 0);
    EXPECT_NE(spatialtest::compare(base, original), "");
    // Every weight 1 passes the detail through the near-impulse sum of the
    // even kernels: close to the plane, not equal to it.
    const Grid all = run(0.1f, 0.1f, 1, 1);
    double err = 0;
    for (int y = 8; y < all.h - 8; ++y)
        for (int x = 8; x < all.w - 8; ++x)
            err = std::max(err, std::fabs(all(x, y) - original(x, y)));
    EXPECT_GT(err, 0);
    EXPECT_LT(err, 0.2 * 1000);
}

TEST(DirectionalSmooth, MedianModesApplyTheirMasksFirst)
{
    const PlaneBuffer<s16> in = testScene(9);
    const float sigma[2] = {1.0f, 1.0f};
    auto filtered = [&](int mode, int premedian) {
        PlaneBuffer<s16> p = copyOf(in);
        if (premedian)
            medianByModeInPlace_16s(p, premedian);
        EXPECT_EQ(tdwlsmooth_16s_C1IR(p, sigma, mode, 4, 50, 3, 1, 0), 1);
        return gridOf(p);
    };
    const Grid none = filtered(0, 0);
    EXPECT_EQ(spatialtest::compare(filtered(5, 0), none), "");
    EXPECT_EQ(spatialtest::compare(filtered(-1, 0), none), "");
    for (int mode = 1; mode <= 4; ++mode) {
        const Grid got = filtered(mode, 0);
        EXPECT_EQ(spatialtest::compare(got, filtered(0, mode)), "") << mode;
        EXPECT_NE(spatialtest::compare(got, none), "") << mode;
    }
}

TEST(DirectionalSmooth, WriteBackSaturates)
{
    // A large step passed with weights of 3 overshoots both ends.
    PlaneBuffer<s16> p = noisyPlane(scene(33, 33, -30000, 30000, 0), 0, 1);
    const float sigma[2] = {0.0f, 0.0f};
    const Grid want = smoothReference(p, sigma, 0, 8, 10, 3, 3, 3);
    ASSERT_EQ(tdwlsmooth_16s_C1IR(p, sigma, 0, 8, 10, 3, 3, 3), 1);
    EXPECT_EQ(compareWithBand(gridOf(p), want, 1), "");
    EXPECT_TRUE(saturatesBothWays(gridOf(p)));
}

// Noise falls on a noisy line and edge while the line keeps its contrast.
TEST(DirectionalSmooth, LowersNoiseAndKeepsTheLine)
{
    const int w = 64, h = 64;
    const double sigma = 8;
    const Grid clean = scene(w, h, 100, 160, 60);
    for (int n : {4, 8}) {
        // a at the noise level of the magnitudes: the mean of |E| + |O| over
        // noise alone, sqrt(2 / pi) sigma (|even| + |odd|).
        const QuadratureTable& t = tableOf(n);
        double ee = 0, oo = 0;
        for (int i = 0; i < t.side() * t.side(); ++i) {
            ee += double(t.even(0)[i]) * t.even(0)[i];
            oo += double(t.odd(0)[i]) * t.odd(0)[i];
        }
        const float a = float(std::sqrt(2 / M_PI) * sigma * (std::sqrt(ee) + std::sqrt(oo)));
        PlaneBuffer<s16> p = noisyPlane(clean, sigma, 21);
        const Grid noisy = gridOf(p);
        const float split[2] = {1.0f, 1.0f};
        ASSERT_EQ(tdwlsmooth_16s_C1IR(p, split, 0, n, a, 3, 1, 0), 1);
        const Grid out = gridOf(p);
        double before = 0, after = 0;
        int count = 0;
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x) {
                before += (noisy(x, y) - clean(x, y)) * (noisy(x, y) - clean(x, y));
                after += (out(x, y) - clean(x, y)) * (out(x, y) - clean(x, y));
                ++count;
            }
        EXPECT_LT(std::sqrt(after / count), 0.7 * std::sqrt(before / count)) << n;
        // The line's contrast: on the line against two pixels either side,
        // along the flat left half, averaged.
        auto contrast = [&](const Grid& g) {
            double on = 0, off = 0;
            int c = 0;
            for (int x = 12; x < w / 2 - 4; ++x) {
                const int y = x - 3;
                on += g(x, y);
                off += 0.5 * (g(x, y + 3) + g(x, y - 3));
                ++c;
            }
            return (on - off) / c;
        };
        EXPECT_GT(contrast(out), 0.8 * contrast(clean)) << n;
    }
}

} // namespace

namespace {

struct FrameSmoothCase {
    const char* name;
    float sigma[2];
    int medianMode, orientations;
    float a[3], b[3], hi, lo;
};

TEST(DirectionalSmoothFrame, EqualsThePerPixelReferenceBandIncluded)
{
    const std::vector<FrameSmoothCase> cases = {
        {"no base, 4", {0.1f, 0.19f}, 0, 4, {50, 40, 30}, {3, 3, 2}, 1, 0},
        // Either sigma reaching 0.2 makes a base.
        {"base from sigma y, 8", {0.1f, 0.3f}, 0, 8, {50, 40, 30}, {3, 3, 2}, 1, 0},
        {"base, 8", {1.0f, 1.5f}, 0, 8, {60, 60, 60}, {3, 3, 3}, 0.9f, 0.1f},
        {"median 1, base, 4", {1.0f, 1.0f}, 1, 4, {60, 50, 40}, {3, 2, 3}, 1, 0},
        {"median 4, no base, 8", {0.0f, 0.0f}, 4, 8, {60, 50, 40}, {3, 2, 3}, 1, 0},
        {"lo above hi", {1.0f, 1.0f}, 0, 8, {60, 60, 60}, {3, 3, 3}, 0.3f, 0.6f},
        // No test on a and b: the guard keeps the factor finite.
        {"a and b 0", {1.0f, 1.0f}, 0, 4, {0, 0, 0}, {0, 0, 0}, 1, 0},
        {"saturating", {0.0f, 0.0f}, 0, 8, {10, 10, 10}, {3, 3, 3}, 4, 4},
    };
    for (const FrameSmoothCase& c : cases) {
        const double amplitude = std::string(c.name) == "saturating" ? 30000 : 500;
        Yuv3Plane<s16> f = noisyFrame(scene(35, 29, -amplitude, amplitude, 0.5 * amplitude), 40, 11);
        const std::vector<Grid> want = smoothReference(f, c.sigma, c.medianMode, c.a, c.b, c.orientations, c.hi, c.lo);
        ASSERT_EQ(tdwlsmooth_16s_P3IR(f, c.sigma, c.medianMode, c.a, c.b, c.orientations, c.hi, c.lo), 1) << c.name;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(compareWithBand(gridOf(f, p), want[p], 1), "") << c.name << " plane " << p;
    }
}

TEST(DirectionalSmoothFrame, RefusalsAndBands)
{
    const float sigma[2] = {1.0f, 1.0f}, a[3] = {50, 50, 50}, b[3] = {3, 3, 3};
    for (auto [w, h, n] : {std::tuple{16, 100, 8}, std::tuple{100, 16, 4}, std::tuple{40, 40, 6}}) {
        Yuv3Plane<s16> f = spatialtest::randomYuv<s16>(w, h, 3, -1000, 1000);
        const Grid before = gridOf(f, 2);
        EXPECT_EQ(tdwlsmooth_16s_P3IR(f, sigma, 2, a, b, n, 1, 0), 0) << w << "x" << h << " " << n;
        EXPECT_EQ(spatialtest::compare(gridOf(f, 2), before), "");
    }
    // 17 x 17 is processed; without a base the band becomes 0.
    Yuv3Plane<s16> f = spatialtest::randomYuv<s16>(17, 17, 4, -1000, 1000);
    const float none[2] = {0.0f, 0.0f};
    EXPECT_EQ(tdwlsmooth_16s_P3IR(f, none, 0, a, b, 8, 1, 0), 1);
    EXPECT_EQ(f.row(1, 0)[5], 0);
    EXPECT_EQ(f.row(2, 16)[16], 0);
    // Sigmas that blur nothing still make a base: the frame comes back whole.
    Yuv3Plane<s16> g = spatialtest::randomYuv<s16>(30, 24, 5, -1000, 1000);
    Yuv3Plane<s16> before;
    copyYuv3_16s(g, before);
    const float flat[2] = {0.3f, 0.3f};
    EXPECT_EQ(tdwlsmooth_16s_P3IR(g, flat, 0, a, b, 4, 1, 0), 1);
    EXPECT_EQ(qxtest::firstDifference(g, before), "");
}

// On three identical planes one weight of three equal terms is the one-plane
// weight, so the interiors agree (the bands follow their own rules).
TEST(DirectionalSmoothFrame, IdenticalPlanesEqualTheOnePlaneFilter)
{
    const float a[3] = {40, 40, 40}, b[3] = {3, 3, 3};
    for (int n : {4, 8})
        for (float s0 : {0.0f, 1.2f}) {
            const float sigma[2] = {s0, s0};
            Yuv3Plane<s16> f = noisyFrame(scene(33, 27, -400, 400, 300), 30, 17, true);
            PlaneBuffer<s16> p;
            allocPlane(p, f.size.width, f.size.height);
            for (int y = 0; y < f.size.height; ++y)
                std::copy(f.row(0, y), f.row(0, y) + f.size.width, p.row(y));
            ASSERT_EQ(tdwlsmooth_16s_P3IR(f, sigma, 2, a, b, n, 1, 0.05f), 1);
            ASSERT_EQ(tdwlsmooth_16s_C1IR(p, sigma, 2, n, a[0], b[0], 1, 0.05f), 1);
            const Grid one = gridOf(p);
            for (int q = 0; q < 3; ++q)
                EXPECT_EQ(spatialtest::compare(gridOf(f, q), one, 1, 8, 8, one.w - 8, one.h - 8), "")
                    << n << " " << s0 << " plane " << q;
        }
}

TEST(DirectionalSmoothFrame, FailedAllocationsThrowAndLeaveTheFrame)
{
    const float sigma[2] = {1.0f, 1.0f}, a[3] = {50, 50, 50}, b[3] = {3, 3, 3};
    const Yuv3Plane<s16> in = noisyFrame(scene(30, 26, -400, 400, 300), 30, 19);
    Yuv3Plane<s16> medianed;
    copyYuv3_16s(in, medianed);
    medianByModeYuv3_16s(medianed, 2);
    int failures = 0;
    for (int ok = 0;; ++ok) {
        Yuv3Plane<s16> f;
        copyYuv3_16s(in, f);
        int result = -1;
        {
            qxtest::AllocFailureScope failing(ok);
            try {
                result = tdwlsmooth_16s_P3IR(f, sigma, 2, a, b, 8, 1, 0);
            } catch (const MemoryException&) {
                ++failures;
            }
        }
        if (result == 1)
            break;
        // Two 16-bit frames, three float frames and three float planes come
        // before the median.
        if (ok < 8)
            EXPECT_EQ(qxtest::firstDifference(f, in), "") << ok;
        else
            EXPECT_TRUE(qxtest::firstDifference(f, in).empty() || qxtest::firstDifference(f, medianed).empty())
                << ok;
        ASSERT_LT(ok, 20);
    }
    EXPECT_GE(failures, 10); // the eight work planes, the median's and the Gaussian's
}

} // namespace

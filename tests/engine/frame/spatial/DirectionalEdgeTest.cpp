/*
 * Checks the two one-plane edge filters and the three-plane one against slow per-pixel references
 * worked out in double, then against rules and sister filters that must give the same planes. A
 * reference splits the input into a base and a detail part, turns the detail's quadrature
 * responses at a pixel into one directional value, and hands that to a write-back helper. The
 * filters work in place, so a reference or an untouched copy has to be taken before the call.
 * Results are held to within 1 of a reference, while runs that differ only in thread count must
 * match exactly. The last test makes the allocations fail one after another and looks at what the
 * caller's image holds afterwards.
 */
#include "frame/spatial/directionalFilters.h"

#include "directionalReference.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace qxframe;
using namespace directionaltest;

namespace {

// Entries 0 and 4 are equal here, so the eight gains repeat after four, whereas the four gains
// below all differ. Unequal gains make a result depend on which gain meets which orientation.
const float kGains8[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};
const float kGains4[4] = {0.7f, 1.2f, 0.9f, 1};
const float* gainsFor(int n) { return n == 4 ? kGains4 : kGains8; }

// Mode 3 has no case of its own and falls to the default with exponent 1, as does mode 6. Modes of
// 0 or less would get 1 here too, but the filter refuses them, so no reference is built for them.
double exponentOf(int powerMode)
{
    switch (powerMode) {
    case 1:
        return 0.25;
    case 2:
        return 0.5;
    case 4:
        return 2;
    case 5:
        return 4;
    default:
        return 1;
    }
}

Grid accentReference(const PlaneBuffer<s16>& in, const float sigma[2], int medianMode, int powerMode, double a,
                     double gain, const float* gains, int n)
{
    // The last argument turns on the first sigma: 0.2f widens to slightly more than 0.2 and
    // passes, 0.19f does not. The case tables below have a sigma on each side of that limit.
    const Split s = split(in, sigma, medianMode, double(sigma[0]) >= 0.2);
    const QuadratureTable& t = tableOf(n);
    return writeBack(s, [&](int x, int y) {
        // The tiny starting values keep the quotient at 0 instead of 0/0 where nothing responds or
        // all gains are 0. They also decide the result when the weights are minute, so they belong
        // to the formula and can't be changed freely.
        double sumA = 0, sumB = 1e-12, sumC = 1e-12;
        for (int k = 0; k < n; ++k) {
            const Responses q = responses(s.detail, t, k, x, y);
            // The floor keeps a negative base away from pow, which would give NaN for the
            // exponents 0.25 and 0.5. It is applied before the gain, so a gain of 0 still silences
            // its orientation. With exponent 1, magnitudes all below a and gains of 1, the weights
            // are equal and nearly cancel, leaving about the plain even sum; with exponent 4 they
            // shrink to 1e-36 and the 1e-12 in sumB pulls the result to almost 0.
            const double w = std::pow(gains[k] * std::max(q.magnitude - a, 1e-9), exponentOf(powerMode));
            sumA += w * q.even;
            sumB += w * q.magnitude;
            sumC += q.magnitude;
        }
        // Multiplying by sumC / sumB restores the overall level that the weights took away. Take
        // magnitudes 40 and 20, even responses 40 and -20, a = 10, and gains and exponent of 1:
        // the weights are 30 and 10, sumA is 1000, sumB 1400 and sumC 60, giving about 42.9 where
        // the plain even sum is 20.
        return gain * sumA * sumC / sumB;
    });
}

// The combination both edge filters share, from one pixel's sums.
double edgeCombination(double p, double q, double sumS, double l, double gain, double mix)
{
    // The first term is unchanged when all orientation gains are scaled alike, because p and q
    // each carry the gain once and sumS carries it squared. A single orientation with weight w and
    // even response e gives w * w * e. The second term stops at 0.99 instead of fading out: 0.98f
    // keeps 2 % of it, while 0.99f widens to just above 0.99 and drops it.
    return gain * mix * p * q / sumS + (mix < 0.99 ? gain * (1 - mix) * l : 0.0);
}

Grid edgeReference(const PlaneBuffer<s16>& in, const float sigma[2], int medianMode, const float* gains, int n,
                   double a, double gain, double mix, double lo)
{
    const Split s = split(in, sigma, medianMode, double(sigma[0]) >= 0.2);
    const QuadratureTable& t = tableOf(n);
    // The weight rises from 0 at magnitude a to 1 at 4a, the factor 3 being fixed in this filter.
    // For a = 30 the slope is 1/90, so a magnitude of 75 gets 0.5 and 120 gets 1. With a = 0 the
    // slope is about 1e10, which lifts practically any response to 1. The division is done in
    // float before widening.
    const double f = double(1.0f / (3.0f * float(a) + 1e-10f));
    return writeBack(s, [&](int x, int y) {
        double p = 0, q = 0, sumS = 1e-20, l = 0;
        for (int k = 0; k < n; ++k) {
            const Responses r = responses(s.detail, t, k, x, y);
            const double w = clampWeight((r.magnitude - a) * f, lo, 1), g = gains[k] * r.magnitude;
            p += w * g * r.even;
            q += w * g;
            sumS += g * g;
            l += w * r.even;
        }
        return edgeCombination(p, q, sumS, l, gain, mix);
    });
}

std::vector<Grid> frameEdgeReference(const Yuv3Plane<s16>& in, const float sigma[2], int medianMode,
                                     const float a[3], const float b[3], const float* gains, double gain, double mix,
                                     double lo, int n)
{
    double g[3];
    // g is an output here: splitThree fills in one slope per plane, and the weights below read
    // them.
    const std::vector<Split> s = splitThree(in, sigma, medianMode, a, b, g);
    const QuadratureTable& t = tableOf(n);
    std::vector<Grid> out;
    const Grid zero(s[0].plane.w, s[0].plane.h);
    for (int p = 0; p < 3; ++p)
        out.push_back(writeBackWhole(s[p], zero, [&](int x, int y) {
            double sumP = 0, sumQ = 0, sumS = 1e-20, l = 0;
            for (int k = 0; k < n; ++k) {
                double w = 0, energy = 0;
                for (int q = 0; q < 3; ++q) {
                    const double m = responses(s[q].detail, t, k, x, y).magnitude;
                    // The planes are pooled, so one weight and one energy per orientation serve
                    // all three, and a plane below its level can cancel another's excess. If each
                    // slope were 1/120, excesses of 60, 30 and -30 would add up to a weight of
                    // 0.5.
                    w += (m - a[q]) * g[q];
                    energy += m;
                }
                // The ceiling is gain, not 1 as in the one-plane reference, and edgeCombination
                // multiplies by gain again. Gain therefore acts more than once, and only at gain 1
                // can the two filters agree. With lo equal to gain the weight is constant.
                w = clampWeight(w, lo, gain);
                energy *= gains[k];
                // Only the even response comes from the plane being written; weight and energy are
                // the same whichever plane p is.
                const double e = responses(s[p].detail, t, k, x, y).even;
                sumP += w * energy * e;
                sumQ += w * energy;
                sumS += energy * energy;
                l += w * e;
            }
            return edgeCombination(sumP, sumQ, sumS, l, gain, mix);
        }));
    return out;
}

// The scene runs from -amplitude to amplitude, so both signs occur. The saturating cases pass
// 20000, which together with a gain of 40 or 60 drives the output past both ends of the 16-bit
// range.
PlaneBuffer<s16> testScene(unsigned seed, double amplitude = 400, int w = 35, int h = 30)
{
    return noisyPlane(scene(w, h, -amplitude, amplitude, 0.8 * amplitude), 40, seed);
}

PlaneBuffer<s16> planeOf(const Yuv3Plane<s16>& f, int p)
{
    PlaneBuffer<s16> out;
    allocPlane(out, f.size.width, f.size.height);
    for (int y = 0; y < f.size.height; ++y)
        std::copy(f.row(p, y), f.row(p, y) + f.size.width, out.row(y));
    return out;
}

TEST(DirectionalEdge, RefusalsLeaveThePlaneOrFrame)
{
    const float sigma[2] = {1.0f, 1.0f}, a[3] = {50, 50, 50}, b[3] = {3, 3, 3};
    struct Case {
        const char* name;
        int w, h, n, powerMode;
    };
    // A border of 8 pixels on each side leaves nothing of 16 columns or rows, which is why 16 is
    // refused and 17 is accepted further down. Median mode 2 is passed on purpose of the
    // comparison: a refusal that came after the pre-filter would show up as a changed plane.
    for (const Case& c : {Case{"16 wide", 16, 100, 8, 3}, Case{"16 high", 100, 16, 4, 3},
                          Case{"6 orientations", 40, 40, 6, 3}, Case{"power 0", 40, 40, 8, 0},
                          Case{"power -1", 40, 40, 4, -1}}) {
        PlaneBuffer<s16> p = spatialtest::randomPlane<s16>(c.w, c.h, 3, -1000, 1000);
        const Grid before = gridOf(p);
        EXPECT_EQ(tdwledgeAccent_16s_C1IR(p, sigma, 2, c.powerMode, 50, 1, kGains8, c.n), 0) << c.name;
        EXPECT_EQ(spatialtest::compare(gridOf(p), before), "") << c.name;
        if (c.powerMode <= 0)
            continue; // the others have no power mode
        EXPECT_EQ(tdwledge_16s_C1IR(p, sigma, 2, kGains8, c.n, 50, 1, 0.5f, 0), 0) << c.name;
        EXPECT_EQ(spatialtest::compare(gridOf(p), before), "") << c.name;
        Yuv3Plane<s16> f = spatialtest::randomYuv<s16>(c.w, c.h, 4, -1000, 1000);
        Yuv3Plane<s16> frameBefore;
        copyYuv3_16s(f, frameBefore);
        EXPECT_EQ(tdwledge_16s_P3IR(f, sigma, 2, a, b, kGains8, 1, 0.5f, 0, c.n), 0) << c.name;
        EXPECT_EQ(qxtest::firstDifference(f, frameBefore), "") << c.name;
    }
    // 17 x 17: an interior of one pixel.
    PlaneBuffer<s16> p = spatialtest::randomPlane<s16>(17, 17, 5, -1000, 1000);
    PlaneBuffer<s16> q = copyOf(p);
    // Both references are taken from p and its copy q while these still hold the input; the calls
    // below overwrite them.
    const Grid wantAccent = accentReference(p, sigma, 0, 2, 30, 1, kGains4, 4);
    const Grid wantEdge = edgeReference(q, sigma, 0, kGains4, 4, 30, 1, 0.5, 0);
    EXPECT_EQ(tdwledgeAccent_16s_C1IR(p, sigma, 0, 2, 30, 1, kGains4, 4), 1);
    EXPECT_EQ(tdwledge_16s_C1IR(q, sigma, 0, kGains4, 4, 30, 1, 0.5f, 0), 1);
    EXPECT_EQ(compareWithBand(gridOf(p), wantAccent, 1), "");
    EXPECT_EQ(compareWithBand(gridOf(q), wantEdge, 1), "");
}

TEST(DirectionalEdge, AccentEqualsThePerPixelReference)
{
    struct Case {
        float sigma[2];
        int medianMode, powerMode, n;
        float a, gain;
    };
    // The cases run through power modes 1 to 6 with both orientation counts. Only the one with
    // gain 40 has to saturate, which is what the test on c.gain at the end of the loop selects.
    for (const Case& c : {Case{{1.0f, 1.0f}, 0, 1, 8, 30, 1}, Case{{0.0f, 1.0f}, 0, 2, 4, 30, 1.5f},
                          Case{{1.0f, 0.5f}, 2, 3, 8, 20, 1}, Case{{0.19f, 0.0f}, 0, 4, 4, 30, 0.8f},
                          Case{{1.0f, 1.0f}, 0, 5, 8, 30, 1}, Case{{1.0f, 1.0f}, 3, 6, 4, 0, 1},
                          Case{{0.0f, 0.0f}, 0, 3, 8, 10, 40}}) {
        const std::string name = "power " + std::to_string(c.powerMode) + " n " + std::to_string(c.n);
        PlaneBuffer<s16> p = testScene(31, c.gain == 40 ? 20000 : 400);
        const Grid want = accentReference(p, c.sigma, c.medianMode, c.powerMode, c.a, c.gain, gainsFor(c.n), c.n);
        ASSERT_EQ(tdwledgeAccent_16s_C1IR(p, c.sigma, c.medianMode, c.powerMode, c.a, c.gain, gainsFor(c.n), c.n), 1)
            << name;
        EXPECT_EQ(compareWithBand(gridOf(p), want, 1), "") << name;
        EXPECT_TRUE(c.gain != 40 || saturatesBothWays(gridOf(p))) << "the write-back saturates";
    }
}

TEST(DirectionalEdge, EdgeEqualsThePerPixelReference)
{
    struct Case {
        float sigma[2];
        int medianMode, n;
        float a, gain, mix, lo;
    };
    // The mixes lie at 0, at 1 and on both sides of the 0.99 switch. A lo of 1 pins the weights to
    // 1 whatever a is, and a = 0 takes the steep slope of about 1e10.
    for (const Case& c : {Case{{1.0f, 1.0f}, 0, 8, 30, 1, 0.5f, 0}, Case{{0.0f, 1.0f}, 0, 4, 30, 1.2f, 0, 0},
                          Case{{1.0f, 1.0f}, 1, 8, 20, 1, 0.98f, 0.1f}, Case{{1.0f, 1.0f}, 0, 8, 20, 1, 0.99f, 0},
                          Case{{0.2f, 0.0f}, 4, 4, 30, 0.7f, 1, 0}, Case{{1.0f, 1.0f}, 0, 8, 0, 1, 0.3f, 0},
                          Case{{1.0f, 1.0f}, 0, 4, 30, 1, 0.5f, 1}, Case{{0.0f, 0.0f}, 0, 8, 10, 60, 0.5f, 1}}) {
        const std::string name = "mix " + std::to_string(c.mix) + " n " + std::to_string(c.n);
        PlaneBuffer<s16> p = testScene(37, c.gain == 60 ? 20000 : 400);
        const Grid want = edgeReference(p, c.sigma, c.medianMode, gainsFor(c.n), c.n, c.a, c.gain, c.mix, c.lo);
        ASSERT_EQ(tdwledge_16s_C1IR(p, c.sigma, c.medianMode, gainsFor(c.n), c.n, c.a, c.gain, c.mix, c.lo), 1) << name;
        EXPECT_EQ(compareWithBand(gridOf(p), want, 1), "") << name;
        EXPECT_TRUE(c.gain != 60 || saturatesBothWays(gridOf(p))) << "the write-back saturates";
    }
}

TEST(DirectionalEdge, FrameEqualsThePerPixelReferenceBandZero)
{
    struct Case {
        float sigma[2];
        int medianMode, n;
        float a[3], b[3], gain, mix, lo;
    };
    // The fourth case has a and b at 0 in all planes, so the slopes rest on whatever splitThree
    // makes of a zero divisor. In the last one lo equals gain, which fixes the weights at 60.
    for (const Case& c : {Case{{1.0f, 1.0f}, 0, 8, {40, 30, 20}, {3, 3, 2}, 1, 0.5f, 0},
                          Case{{0.1f, 0.1f}, 0, 4, {40, 40, 40}, {3, 3, 3}, 1.3f, 0.2f, 0},
                          Case{{0.1f, 0.5f}, 2, 8, {30, 40, 50}, {2, 3, 3}, 0.9f, 0.99f, 0.1f},
                          Case{{1.5f, 1.0f}, 3, 4, {0, 0, 0}, {0, 0, 0}, 1, 0.98f, 0},
                          Case{{0.0f, 0.0f}, 0, 8, {10, 10, 10}, {3, 3, 3}, 60, 0.5f, 60}}) {
        const std::string name = "mix " + std::to_string(c.mix) + " n " + std::to_string(c.n);
        Yuv3Plane<s16> f = noisyFrame(scene(33, 29, -400, 400, 300), 40, 41);
        const std::vector<Grid> want =
            frameEdgeReference(f, c.sigma, c.medianMode, c.a, c.b, gainsFor(c.n), c.gain, c.mix, c.lo, c.n);
        ASSERT_EQ(tdwledge_16s_P3IR(f, c.sigma, c.medianMode, c.a, c.b, gainsFor(c.n), c.gain, c.mix, c.lo, c.n), 1)
            << name;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(compareWithBand(gridOf(f, p), want[p], 1), "") << name << " plane " << p;
    }
}

// The rules the references follow, shown on the planes themselves.
TEST(DirectionalEdge, GainMixAndBaseRules)
{
    const float sigma[2] = {1.0f, 1.0f};
    const float zeros[8] = {};
    const PlaneBuffer<s16> in = testScene(43);
    PlaneBuffer<s16> base = copyOf(in);
    guass9Filter(base, sigma[0], sigma[1]);
    // The rectangle leaves out 8 pixels on each side, so these comparisons say nothing about the
    // border.
    auto sameInterior = [](const Grid& a, const Grid& b, double tol) {
        return spatialtest::compare(a, b, tol, 8, 8, a.w - 8, a.h - 8);
    };
    // All gains 0: the accent's R is 0, so the interior is the base (or 0).
    PlaneBuffer<s16> p = copyOf(in);
    ASSERT_EQ(tdwledgeAccent_16s_C1IR(p, sigma, 0, 3, 30, 1, zeros, 8), 1);
    EXPECT_EQ(sameInterior(gridOf(p), gridOf(base), 0), "");
    const float none[2] = {0.0f, 0.0f};
    p = copyOf(in);
    ASSERT_EQ(tdwledgeAccent_16s_C1IR(p, none, 0, 3, 30, 1, zeros, 4), 1);
    EXPECT_EQ(sameInterior(gridOf(p), Grid(p.size.width, p.size.height), 0), "");
    // Power mode 6 is the exponent 1 of mode 3.
    PlaneBuffer<s16> three = copyOf(in), six = copyOf(in);
    ASSERT_EQ(tdwledgeAccent_16s_C1IR(three, sigma, 0, 3, 30, 1, kGains8, 8), 1);
    ASSERT_EQ(tdwledgeAccent_16s_C1IR(six, sigma, 0, 6, 30, 1, kGains8, 8), 1);
    EXPECT_EQ(spatialtest::compare(gridOf(six), gridOf(three)), "");
    // All gains 0 drop the directional term of the edge filter: mix 0.99 then
    // leaves the base, 0.98 keeps 2 % of the even sum.
    p = copyOf(in);
    // With zero gains both sums and the energy are 0, and the 1e-20 that sumS starts from makes
    // the directional term 0 instead of 0/0.
    ASSERT_EQ(tdwledge_16s_C1IR(p, sigma, 0, zeros, 8, 30, 1, 0.99f, 0), 1);
    EXPECT_EQ(sameInterior(gridOf(p), gridOf(base), 0), "");
    PlaneBuffer<s16> kept = copyOf(in), all = copyOf(in);
    ASSERT_EQ(tdwledge_16s_C1IR(kept, sigma, 0, zeros, 8, 30, 50, 0.98f, 0), 1);
    ASSERT_EQ(tdwledge_16s_C1IR(all, sigma, 0, zeros, 8, 30, 1, 0, 0), 1);
    // gain 50 times 2 % is the whole even sum.
    EXPECT_EQ(sameInterior(gridOf(kept), gridOf(all), 1), "");
    // Without this check the comparison above would also pass if both planes were merely the base.
    EXPECT_NE(sameInterior(gridOf(all), gridOf(base), 0), "");
}

// Sigmas that blur nothing make a base equal to the frame: the interior comes
// back unchanged and the band becomes 0.
TEST(DirectionalEdge, FrameWithAnUnblurredBase)
{
    const float sigma[2] = {0.3f, 0.3f}, a[3] = {30, 30, 30}, b[3] = {3, 3, 3};
    Yuv3Plane<s16> f = noisyFrame(scene(30, 25, -400, 400, 300), 30, 71);
    Yuv3Plane<s16> before;
    copyYuv3_16s(f, before);
    // The detail is 0 here, so the responses are 0 and the weights sit at lo. Nothing is added to
    // the base, which equals the input.
    ASSERT_EQ(tdwledge_16s_P3IR(f, sigma, 0, a, b, kGains4, 1, 0.5f, 0, 4), 1);
    for (int p = 0; p < 3; ++p) {
        const Grid got = gridOf(f, p), want = gridOf(before, p);
        EXPECT_EQ(spatialtest::compare(got, want, 0, 8, 8, got.w - 8, got.h - 8), "") << p;
        for (int y = 0; y < got.h; ++y)
            for (int x = 0; x < got.w; ++x) {
                if (x < 8 || y < 8 || x >= got.w - 8 || y >= got.h - 8) {
                    ASSERT_EQ(got(x, y), 0) << p << " " << x << "," << y;
                }
            }
    }
}

TEST(DirectionalEdge, EquivalentFilters)
{
    const float sigma[2] = {1.0f, 1.0f};
    auto sameInterior = [](const Grid& a, const Grid& b) {
        return spatialtest::compare(a, b, 1, 8, 8, a.w - 8, a.h - 8);
    };
    for (int n : {4, 8}) {
        const PlaneBuffer<s16> in = testScene(47);
        // The even sum alone (mix 0, gain 1) is the smoothing with b = 3 and
        // hi = 1, up to the 1e-10 in the divisor.
        PlaneBuffer<s16> edge = copyOf(in), smooth = copyOf(in);
        // A mix of 0 removes the directional term, the only place where the orientation gains
        // enter, so the uneven gains do not disturb the match with a smoothing that takes none.
        ASSERT_EQ(tdwledge_16s_C1IR(edge, sigma, 2, gainsFor(n), n, 25, 1, 0, 0.05f), 1);
        ASSERT_EQ(tdwlsmooth_16s_C1IR(smooth, sigma, 2, n, 25, 3, 1, 0.05f), 1);
        EXPECT_EQ(spatialtest::compare(gridOf(edge), gridOf(smooth), 1), "") << n;
        // a = 0 makes every weight with energy 1: every weight 1 in the smoothing.
        edge = copyOf(in);
        smooth = copyOf(in);
        ASSERT_EQ(tdwledge_16s_C1IR(edge, sigma, 0, gainsFor(n), n, 0, 1, 0, 0), 1);
        // With lo and hi both 1 the smoothing's weights are pinned, so its level of 25 has no
        // effect although the edge filter runs with a = 0.
        ASSERT_EQ(tdwlsmooth_16s_C1IR(smooth, sigma, 0, n, 25, 3, 1, 1), 1);
        EXPECT_EQ(spatialtest::compare(gridOf(edge), gridOf(smooth), 1), "") << n;

        // On three identical planes the frame filter with b = 3 and gain 1 is
        // the one-plane filter.
        const float a[3] = {25, 25, 25}, b[3] = {3, 3, 3};
        Yuv3Plane<s16> f = noisyFrame(scene(34, 28, -400, 400, 300), 30, 53, true);
        // Plane 0 has to be copied out before the frame filter overwrites it.
        PlaneBuffer<s16> one = planeOf(f, 0);
        // Three equal planes triple the energy, which puts a factor 3 into sumP and sumQ and 9
        // into sumS, so the directional term does not change. The pooled weight agrees if each
        // slope is 1/225: a magnitude of 70 gives 3 * 45 / 225 = 0.6, the same as 45 / 75 in the
        // one-plane filter.
        ASSERT_EQ(tdwledge_16s_P3IR(f, sigma, 3, a, b, gainsFor(n), 1, 0.6f, 0.05f, n), 1);
        ASSERT_EQ(tdwledge_16s_C1IR(one, sigma, 3, gainsFor(n), n, 25, 1, 0.6f, 0.05f), 1);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(sameInterior(gridOf(f, p), gridOf(one)), "") << n << " plane " << p;
    }
}

// The orientations run in parallel; their sums are added in orientation
// order, so any thread count gives the same planes.
TEST(DirectionalEdge, SameResultAtOneAndManyThreads)
{
    const float sigma[2] = {1.0f, 1.0f};
    const int threads = omp_get_max_threads();
    for (int n : {4, 8}) {
        const PlaneBuffer<s16> in = testScene(59, 400, 45, 38);
        std::vector<Grid> results;
        for (int t : {1, 16, 3}) {
            omp_set_num_threads(t);
            PlaneBuffer<s16> edge = copyOf(in), accent = copyOf(in);
            // These checks are non-fatal, so a failure still reaches the line that restores the
            // thread count for later tests.
            EXPECT_EQ(tdwledge_16s_C1IR(edge, sigma, 1, gainsFor(n), n, 20, 1.2f, 0.7f, 0.05f), 1);
            EXPECT_EQ(tdwledgeAccent_16s_C1IR(accent, sigma, 1, 4, 20, 1.1f, gainsFor(n), n), 1);
            results.push_back(gridOf(edge));
            results.push_back(gridOf(accent));
        }
        omp_set_num_threads(threads);
        // Edge and accent results alternate, so i % 2 picks the one-thread result of the same
        // filter: entries 2 and 4 are compared with 0, entries 3 and 5 with 1.
        for (size_t i = 2; i < results.size(); ++i)
            EXPECT_EQ(spatialtest::compare(results[i], results[i % 2]), "") << n << " run " << i;
    }
}

// Every allocation fails in turn, those of the parallel loop included: the
// exception reaches the caller, nothing is held, and nothing has been written
// back (the plane is as the caller gave it, or median-filtered).
TEST(DirectionalEdge, FailedAllocationsThrowAndWriteNothingBack)
{
    const float sigma[2] = {1.0f, 1.0f}, a[3] = {30, 30, 30}, b[3] = {3, 3, 3};
    const PlaneBuffer<s16> in = testScene(61, 400, 24, 21);
    PlaneBuffer<s16> medianed = copyOf(in);
    medianByModeInPlace_16s(medianed, 2);
    const Yuv3Plane<s16> frameIn = noisyFrame(scene(24, 21, -400, 400, 300), 30, 67);
    Yuv3Plane<s16> frameMedianed;
    copyYuv3_16s(frameIn, frameMedianed);
    medianByModeYuv3_16s(frameMedianed, 2);

    struct Case {
        const char* name;
        int beforeMedian; // allocations made before the median pre-filter
        int own;          // all allocations of the call itself
        bool frame;
        std::function<int(PlaneBuffer<s16>&, Yuv3Plane<s16>&)> call;
    };
    // The one-plane filters allocate three blocks more per orientation, so own is 30 for the
    // accent with eight and 19 for the edge with four. The frame filter's 11 do not grow with n
    // and all come before its median. A change in a filter's work planes has to be carried over to
    // these numbers.
    const std::vector<Case> cases = {
        {"accent", 3, 3 + 3 + 3 * 8, false,
         [&](auto& p, auto&) { return tdwledgeAccent_16s_C1IR(p, sigma, 2, 3, 30, 1, kGains8, 8); }},
        {"edge", 3, 3 + 4 + 3 * 4, false, [&](auto& p, auto&) { return tdwledge_16s_C1IR(p, sigma, 2, kGains4, 4, 30, 1, 0.5f, 0); }},
        {"frame edge", 11, 11, true,
         [&](auto&, auto& f) { return tdwledge_16s_P3IR(f, sigma, 2, a, b, kGains8, 1, 0.5f, 0, 8); }},
    };
    for (const Case& c : cases) {
        int failures = 0;
        // Each round lets one more allocation succeed, until the call returns 1. Fresh copies are
        // made before the failure scope opens, so they neither fail nor count.
        for (int ok = 0;; ++ok) {
            PlaneBuffer<s16> p = copyOf(in);
            Yuv3Plane<s16> f;
            copyYuv3_16s(frameIn, f);
            int result = -1;
            {
                // The scope closes before the checks, whose own grids must be able to allocate.
                qxtest::AllocFailureScope failing(ok);
                try {
                    result = c.call(p, f);
                } catch (const MemoryException&) {
                    ++failures;
                }
            }
            if (result == 1)
                break;
            if (c.frame) {
                const bool untouched = qxtest::firstDifference(f, frameIn).empty();
                // A median-filtered image is accepted only once enough allocations succeeded for
                // the pre-filter to be reached; with fewer, the input must be intact. Any other
                // content means a partial write-back.
                EXPECT_TRUE(untouched || (ok >= c.beforeMedian && qxtest::firstDifference(f, frameMedianed).empty()))
                    << c.name << " " << ok;
            } else {
                const bool untouched = spatialtest::compare(gridOf(p), gridOf(in)).empty();
                const bool medianOnly = spatialtest::compare(gridOf(p), gridOf(medianed)).empty();
                EXPECT_TRUE(untouched || (ok >= c.beforeMedian && medianOnly)) << c.name << " " << ok;
            }
            // Bounds the loop, which would otherwise run on for ever if the call kept failing or
            // returned something other than 1.
            ASSERT_LT(ok, 60) << c.name;
        }
        // The call's own allocations and the median's and Gaussian's.
        EXPECT_GE(failures, c.own + 2) << c.name;
    }
}

} // namespace

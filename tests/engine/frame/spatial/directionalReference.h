// Per-pixel double references of the directional filters, built on the same
// quadrature tables and on the library's own median and Gaussian for the
// detail split, and the seeded scenes the tests run them on.
#pragma once

#include "filters/QuadKernelBank.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/medianRankFilters.h"
#include "spatialTestPlanes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace directionaltest {

using namespace qxframe;
using spatialtest::copyOf;
using spatialtest::Grid;
using spatialtest::gridOf;

constexpr int kBand = 8;

inline const QuadratureTable& tableOf(int orientations)
{
    return orientations == 4 ? quadratureTable7 : quadratureTable9;
}

inline double sat16(double v) { return std::clamp(v, -32768.0, 32767.0); }

// A plane as the split leaves it: after the median pre-filter, its base (when
// one is made) and the detail, plane - base saturated.
struct Split {
    Grid plane{0, 0}, base{0, 0}, detail{0, 0};
    bool withBase = false;
};

inline Split split(const PlaneBuffer<s16>& in, const float sigma[2], int medianMode, bool withBase)
{
    PlaneBuffer<s16> p = spatialtest::copyOf(in);
    if (medianMode >= 1 && medianMode <= 4)
        medianByModeInPlace_16s(p, medianMode);
    Split s;
    s.plane = gridOf(p);
    s.withBase = withBase;
    s.base = Grid(p.size.width, p.size.height);
    s.detail = s.plane;
    if (withBase) {
        PlaneBuffer<s16> b = spatialtest::copyOf(p);
        guass9Filter(b, sigma[0], sigma[1]);
        s.base = gridOf(b);
        for (size_t i = 0; i < s.detail.v.size(); ++i)
            s.detail.v[i] = sat16(s.plane.v[i] - s.base.v[i]);
    }
    return s;
}

// The three planes of a frame as the split leaves them, through the
// library's three-plane median and Gaussian.
inline std::vector<Split> split(const Yuv3Plane<s16>& in, const float sigma[2], int medianMode, bool withBase)
{
    Yuv3Plane<s16> f;
    copyYuv3_16s(in, f);
    if (medianMode >= 1 && medianMode <= 4)
        medianByModeYuv3_16s(f, medianMode);
    Yuv3Plane<s16> b;
    copyYuv3_16s(f, b);
    if (withBase) {
        const float sx[3] = {sigma[0], sigma[0], sigma[0]}, sy[3] = {sigma[1], sigma[1], sigma[1]};
        guass9FilterYuv3_16s(b, sx, sy);
    }
    std::vector<Split> s(3);
    for (int p = 0; p < 3; ++p) {
        s[p].plane = gridOf(f, p);
        s[p].withBase = withBase;
        s[p].base = withBase ? gridOf(b, p) : Grid(f.size.width, f.size.height);
        s[p].detail = s[p].plane;
        for (size_t i = 0; i < s[p].detail.v.size(); ++i)
            s[p].detail.v[i] = sat16(s[p].plane.v[i] - s[p].base.v[i]);
    }
    return s;
}

// The split of the three-plane filters, whose base is blurred when either
// sigma reaches 0.2, and each plane's factor 1/3 over a b.
inline std::vector<Split> splitThree(const Yuv3Plane<s16>& in, const float sigma[2], int medianMode,
                                     const float a[3], const float b[3], double g[3])
{
    for (int p = 0; p < 3; ++p)
        g[p] = double(0.33333334f) / std::max(1e-15, double(a[p] * b[p]));
    return split(in, sigma, medianMode, double(sigma[0]) >= 0.2 || double(sigma[1]) >= 0.2);
}

// The response of the detail to one kernel centred on (x, y), as a
// correlation (the kernel's row 0 over the row above).
inline double response(const Grid& d, const QuadratureTable& t, const float* kernel, int x, int y)
{
    const int r = t.side() / 2;
    double s = 0;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            s += double(kernel[(j + r) * t.side() + i + r]) * d(x + i, y + j);
    return s;
}

struct Responses {
    double even, odd, magnitude;
};
inline Responses responses(const Grid& d, const QuadratureTable& t, int k, int x, int y)
{
    const double e = response(d, t, t.even(k), x, y), o = response(d, t, t.odd(k), x, y);
    return {e, o, std::fabs(e) + std::fabs(o)};
}

inline double clampWeight(double w, double lo, double hi) { return std::min(std::max(w, lo), hi); }

// The plane the one-plane filters leave: the split plane's band, and in the
// interior round(result(x, y)) saturated, plus the base with saturation.
inline Grid writeBack(const Split& s, const std::function<double(int, int)>& result)
{
    Grid out = s.plane;
    for (int y = kBand; y < out.h - kBand; ++y)
        for (int x = kBand; x < out.w - kBand; ++x) {
            const double v = sat16(std::nearbyint(result(x, y)));
            out(x, y) = s.withBase ? sat16(v + s.base(x, y)) : v;
        }
    return out;
}

// A result written over the whole plane: `band` in the band, the interior as
// writeBack makes it.
inline Grid writeBackWhole(Split s, const Grid& band, const std::function<double(int, int)>& result)
{
    s.plane = band;
    return writeBack(s, result);
}

// "" when got equals want within tol in the interior and exactly in the band.
inline std::string compareWithBand(const Grid& got, const Grid& want, double tol)
{
    std::string d = spatialtest::compare(got, want, tol, kBand, kBand, got.w - kBand, got.h - kBand);
    if (!d.empty())
        return "interior " + d;
    Grid g = got, w = want;
    for (int y = kBand; y < g.h - kBand; ++y)
        for (int x = kBand; x < g.w - kBand; ++x)
            g(x, y) = w(x, y) = 0;
    d = spatialtest::compare(g, w, 0);
    return d.empty() ? "" : "band " + d;
}

// The plane reaches both ends of the signed 16-bit range.
inline bool saturatesBothWays(const Grid& g)
{
    return *std::max_element(g.v.begin(), g.v.end()) == 32767 && *std::min_element(g.v.begin(), g.v.end()) == -32768;
}

// A step edge (lo left of w / 2, hi from there on) crossed by a diagonal line
// of the given height over the step, both anti-aliased, without noise.
inline Grid scene(int w, int h, double lo, double hi, double line)
{
    Grid g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double edge = std::clamp(x - (w / 2 - 0.5), 0.0, 1.0);
            const double dist = std::fabs((x - y) - 3.0) / std::sqrt(2.0);
            g(x, y) = lo + (hi - lo) * edge + line * std::clamp(1.5 - dist, 0.0, 1.0);
        }
    return g;
}

// Three planes: the grid plus its own seeded noise per plane (seed, seed + 1,
// seed + 2), or the same noisy plane three times.
inline Yuv3Plane<s16> noisyFrame(const Grid& g, double sigma, unsigned seed, bool identical = false)
{
    Yuv3Plane<s16> f;
    allocYuv3(f, g.w, g.h);
    for (int p = 0; p < 3; ++p) {
        std::mt19937 rng(identical ? seed : seed + p);
        std::normal_distribution<double> noise(0.0, sigma);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                f.row(p, y)[x] = s16(sat16(std::nearbyint(g(x, y) * (1.0 - 0.2 * p) + noise(rng))));
        if (identical)
            for (int y = 0; y < g.h; ++y)
                std::copy(f.row(0, y), f.row(0, y) + g.w, f.row(p, y));
    }
    return f;
}

// The grid plus seeded Gaussian noise, rounded into a signed 16-bit plane.
inline PlaneBuffer<s16> noisyPlane(const Grid& g, double sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    PlaneBuffer<s16> p;
    allocPlane(p, g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            p.row(y)[x] = s16(sat16(std::nearbyint(g(x, y) + (sigma > 0 ? noise(rng) : 0.0))));
    return p;
}

} // namespace directionaltest

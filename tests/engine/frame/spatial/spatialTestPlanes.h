// Planes and brute-force references of the neighbourhood-filter tests: a grid
// of doubles that a plane converts to and from, separable passes that follow
// the integer rounding, and window ranks.
#pragma once

#include "frame/core/frameCore.h"
#include "frame/spatial/spatialSupport.h"
#include "framePlanes.h"
#include "prim/prim.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace spatialtest {

using namespace qxframe;

struct Grid {
    int w = 0, h = 0;
    std::vector<double> v;
    Grid(int w_, int h_, double fill = 0) : w(w_), h(h_), v(size_t(w_) * h_, fill) {}
    double& operator()(int x, int y) { return v[size_t(y) * w + x]; }
    double operator()(int x, int y) const { return v[size_t(y) * w + x]; }
};

template <class T>
Grid gridOf(const T* data, int step, Size s)
{
    Grid g(s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            g(x, y) = rowAt(data, step, y)[x];
    return g;
}
template <class T>
Grid gridOf(const PlaneBuffer<T>& p)
{
    return gridOf(p.data, p.step, p.size);
}
template <class T>
Grid gridOf(const Yuv3Plane<T>& p, int k)
{
    return gridOf(p.plane[k], p.step, p.size);
}

template <class T>
PlaneBuffer<T> randomPlane(int w, int h, unsigned seed, double lo, double hi)
{
    PlaneBuffer<T> p;
    allocPlane(p, w, h);
    qxtest::fillRandom(p, seed, lo, hi);
    return p;
}

template <class T>
PlaneBuffer<T> constantPlane(int w, int h, T value)
{
    PlaneBuffer<T> p;
    allocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        std::fill(p.row(y), p.row(y) + w, value);
    return p;
}

template <class T>
Yuv3Plane<T> randomYuv(int w, int h, unsigned seed, double lo, double hi)
{
    Yuv3Plane<T> p;
    allocYuv3(p, w, h);
    qxtest::fillRandom(p, seed, lo, hi);
    return p;
}

using qxframe::spatial::copyImage;

template <class T>
PlaneBuffer<T> copyOf(const PlaneBuffer<T>& p)
{
    PlaneBuffer<T> c;
    copyImage(p, c);
    return c;
}


// Every pixel of the plane set to v (the whole rows, padding included), so a
// work plane can be given a recognisable pattern.
template <class T>
void fillRows(PlaneBuffer<T>& p, unsigned char v)
{
    for (int y = 0; y < p.size.height; ++y)
        std::fill_n(reinterpret_cast<unsigned char*>(p.row(y)), p.step, v);
}

// Nearest with ties to even, saturated to T; floats pass unchanged.
template <class T>
double store(double v)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(v);
    else
        return std::clamp(std::nearbyint(v), double(std::numeric_limits<T>::min()),
                          double(std::numeric_limits<T>::max()));
}

// One 1-D pass of taps over divisor (1 for float kernels), stored as T, over
// the positions the kernel fits; elsewhere the output keeps `keep`.
template <class T>
Grid pass(const Grid& in, const Grid& keep, const std::vector<double>& taps, double divisor, bool vertical)
{
    const int r = int(taps.size()) / 2;
    Grid out = keep;
    for (int y = vertical ? r : 0; y < in.h - (vertical ? r : 0); ++y)
        for (int x = vertical ? 0 : r; x < in.w - (vertical ? 0 : r); ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += taps[size_t(i + r)] * (vertical ? in(x, y + i) : in(x + i, y));
            out(x, y) = store<T>(s / divisor);
        }
    return out;
}

// The whole result of the two-pass scheme as documented: the vertical result
// with its band rows from the source, then the horizontal pass into `dst`
// (the destination's previous values, kept in its band columns). Empty tap
// lists skip their pass.
template <class T>
Grid twoPassReference(const Grid& src, const Grid& dst, const std::vector<double>& vTaps, double vDiv,
                      const std::vector<double>& hTaps, double hDiv)
{
    const Grid work = vTaps.empty() ? src : pass<T>(src, src, vTaps, vDiv, true);
    return hTaps.empty() ? work : pass<T>(work, dst, hTaps, hDiv, false);
}

// "" when a equals b within tol over the rectangle [x0, x1) x [y0, y1).
inline std::string compare(const Grid& a, const Grid& b, double tol, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!(std::abs(a(x, y) - b(x, y)) <= tol))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a(x, y)) +
                       " vs " + std::to_string(b(x, y));
    return "";
}
inline std::string compare(const Grid& a, const Grid& b, double tol = 0)
{
    return compare(a, b, tol, 0, 0, a.w, a.h);
}

// The k-th smallest (k < 0 counts from the top) of the window [x - rx, x + rx]
// x [y - ry, y + ry] of g.
inline double rankOf(const Grid& g, int x, int y, int rx, int ry, int k)
{
    std::vector<double> v;
    for (int j = -ry; j <= ry; ++j)
        for (int i = -rx; i <= rx; ++i)
            v.push_back(g(x + i, y + j));
    std::sort(v.begin(), v.end());
    return v[size_t(k >= 0 ? k : int(v.size()) + k)];
}

// The fixed 3x3 (r = 1) or 5x5 (r = 2) Gaussian of src over its interior,
// dst elsewhere.
inline Grid fixedGaussReference(const Grid& src, const Grid& dst, int r)
{
    Grid out = dst;
    const int w3[3] = {1, 2, 1};
    for (int y = r; y < src.h - r; ++y)
        for (int x = r; x < src.w - r; ++x) {
            double s = 0;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i)
                    s += (r == 1 ? w3[j + 1] * w3[i + 1] : primGaussKernel5x5[5 * (j + 2) + i + 2]) * src(x + i, y + j);
            out(x, y) = std::nearbyint(s / (r == 1 ? 16 : primGaussKernel5x5Sum));
        }
    return out;
}

} // namespace spatialtest

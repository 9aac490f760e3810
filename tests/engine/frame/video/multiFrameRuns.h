// Runs of frames for the multi-frame kernel tests: a photograph moving at a
// constant velocity, as three planes or one, at the frame size or sampled
// from a double-size truth, with seeded noise, copies and PSNR over a window.
#pragma once

#include "fixtures.h"
#include "frame/core/frameBuffers.h"
#include "frame/core/planeOps.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <vector>

namespace qxtest {

using namespace qxframe;

inline const Image& runPhoto()
{
    static const Image img = loadPhoto("chelsea.png");
    return img;
}

// Channel c of the photograph at (x, y) from a fixed corner, bilinear
// between pixels; flat runs give 100 everywhere.
inline float photoAt(double x, double y, int c, bool flat)
{
    if (flat)
        return 100.0f;
    const Image& img = runPhoto();
    x += 120.0, y += 60.0;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto px = [&](int xx, int yy) { return double(img.at(std::clamp(xx, 0, img.width - 1), std::clamp(yy, 0, img.height - 1), c)); };
    return float((1 - fy) * ((1 - fx) * px(x0, y0) + fx * px(x0 + 1, y0)) +
                 fy * ((1 - fx) * px(x0, y0 + 1) + fx * px(x0 + 1, y0 + 1)));
}

// The value of a sample in T: 16-bit samples take it less 100, so that they
// run into the negative half on the scale of the 8-bit ones (and the same
// parameters suit both).
template <class T>
T sampleOf(double v)
{
    if constexpr (std::is_same_v<T, u8>)
        return static_cast<T>(std::clamp(std::lround(v), 0L, 255L));
    else
        return static_cast<T>(std::lround(v) - 100);
}

template <class T>
void allocFrame(PlaneBuffer<T>& f, int w, int h) { allocPlane(f, w, h); }
template <class T>
void allocFrame(Yuv3Plane<T>& f, int w, int h) { allocYuv3(f, w, h); }
template <class T>
T* planeRow(PlaneBuffer<T>& f, int, int y) { return f.row(y); }
template <class T>
T* planeRow(Yuv3Plane<T>& f, int k, int y) { return f.row(k, y); }
template <class T>
const T* planeRow(const PlaneBuffer<T>& f, int, int y) { return f.row(y); }
template <class T>
const T* planeRow(const Yuv3Plane<T>& f, int k, int y) { return f.row(k, y); }
template <class T>
constexpr int planeCount(const PlaneBuffer<T>*) { return 1; }
template <class T>
constexpr int planeCount(const Yuv3Plane<T>*) { return 3; }
template <class Frame>
constexpr int kPlanes = planeCount(static_cast<const Frame*>(nullptr));

template <class Frame>
using ElemOf = std::remove_pointer_t<decltype(planeRow(std::declval<Frame&>(), 0, 0))>;

// 2c + 1 frames of w x h: frame j shows the photograph moved by (j - c) (vx, vy).
template <class Frame>
std::vector<Frame> movingRun(int c, int w, int h, double vx, double vy, bool flat = false)
{
    using T = ElemOf<Frame>;
    std::vector<Frame> run(2 * c + 1);
    for (int j = 0; j <= 2 * c; ++j) {
        allocFrame(run[j], w, h);
        for (int k = 0; k < kPlanes<Frame>; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    planeRow(run[j], k, y)[x] = sampleOf<T>(photoAt(x - (j - c) * vx, y - (j - c) * vy, k, flat));
    }
    return run;
}

// The same run seen at half resolution: frame j is the double-size truth
// (moved by (j - c) (vx, vy) truth pixels) smoothed by 1 2 1 in both
// directions and sampled at the even truth pixels, so that phase (i, j) of
// frame c at (x, y) estimates truth pixel (2x + i, 2y + j).
template <class Frame>
std::vector<Frame> sampledRun(int c, int w, int h, int vx, int vy)
{
    using T = ElemOf<Frame>;
    std::vector<Frame> run(2 * c + 1);
    const int k121[3] = {1, 2, 1};
    for (int j = 0; j <= 2 * c; ++j) {
        allocFrame(run[j], w, h);
        for (int k = 0; k < kPlanes<Frame>; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double sum = 0.0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            sum += k121[dx + 1] * k121[dy + 1] *
                                   photoAt(2 * x + dx - (j - c) * vx, 2 * y + dy - (j - c) * vy, k, false);
                    planeRow(run[j], k, y)[x] = sampleOf<T>(sum / 16.0);
                }
    }
    return run;
}

// Truth pixel (X, Y) of the centre frame of sampledRun, as a sample value.
template <class T>
double truthAt(int X, int Y, int k)
{
    return double(sampleOf<T>(photoAt(X, Y, k, false)));
}

// Independent Gaussian noise of the given deviation in every plane of every frame.
template <class Frame>
void addNoise(std::vector<Frame>& run, double sigma, unsigned seed)
{
    using T = ElemOf<Frame>;
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (auto& f : run)
        for (int k = 0; k < kPlanes<Frame>; ++k)
            for (int y = 0; y < f.size.height; ++y)
                for (int x = 0; x < f.size.width; ++x) {
                    T& v = planeRow(f, k, y)[x];
                    v = static_cast<T>(std::clamp(std::lround(v + n(rng)), 0L, 255L));
                }
}

inline void copyFrame(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { copyPlane_8u(s, d); }
inline void copyFrame(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { copyPlane_16s(s, d); }
inline void copyFrame(const Yuv3Plane<u8>& s, Yuv3Plane<u8>& d) { copyYuv3_8u(s, d); }

template <class Frame>
std::vector<Frame> copyRun(const std::vector<Frame>& run)
{
    std::vector<Frame> out(run.size());
    for (size_t i = 0; i < run.size(); ++i)
        copyFrame(run[i], out[i]);
    return out;
}

template <class Frame>
bool sameFrame(const Frame& a, const Frame& b)
{
    if (!(a.size == b.size))
        return false;
    for (int k = 0; k < kPlanes<Frame>; ++k)
        for (int y = 0; y < a.size.height; ++y)
            if (!std::equal(planeRow(a, k, y), planeRow(a, k, y) + a.size.width, planeRow(b, k, y)))
                return false;
    return true;
}

template <class Frame>
bool sameRun(const std::vector<Frame>& a, const std::vector<Frame>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameFrame(a[i], b[i]))
            return false;
    return true;
}

// PSNR of plane k of a against want(x, y) over the window, for a peak of 255.
template <class Frame, class Want>
double psnr(const Frame& a, int k, int x0, int y0, int w, int h, Want want)
{
    double se = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double d = double(planeRow(a, k, y)[x]) - want(x, y);
            se += d * d;
        }
    return 10.0 * std::log10(255.0 * 255.0 / std::max(se / (double(w) * h), 1e-12));
}

// How many runs throw MemoryException before one completes, when the
// primitive allocations of run(prepare()) fail after 0, 1, 2, ... successes
// (limit when none completes). prepare() runs before the failures start.
template <class Prepare, class Run>
int failuresBeforeSuccess(Prepare prepare, Run run, int limit)
{
    for (int ok = 0; ok < limit; ++ok) {
        auto state = prepare();
        bool threw = false;
        {
            AllocFailureScope fail(ok);
            try {
                run(state);
            } catch (const MemoryException&) {
                threw = true;
            }
        }
        if (!threw)
            return ok;
    }
    return limit;
}

} // namespace qxtest

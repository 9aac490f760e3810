// Runs of Y/Cb/Cr pictures cut from a photograph for the tests of the
// bidirectional video kernels: sampled on any grid and moved by any amount,
// so that a test knows the truth the kernels should recover, with plane
// comparisons over a window.
#pragma once

#include "fixtures.h"
#include "framePlanes.h"
#include "frame/core/frameBuffers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace qxtest {

using qxframe::Size;
using qxframe::Yuv3Plane;

inline const Image& kernelPhoto()
{
    static const Image img = loadPhoto("chelsea.png");
    return img;
}

// Sample (u, v) of the photograph, channel c, nearest pixel (clamped).
inline float photoAt(double u, double v, int c)
{
    const Image& p = kernelPhoto();
    const int x = std::clamp(int(std::lround(u)), 0, p.width - 1), y = std::clamp(int(std::lround(v)), 0, p.height - 1);
    return p.at(x, y, c);
}

// A w x h picture whose pixel (x, y), plane k, is f(x, y, k), rounded and
// saturated to the element type.
template <class T>
Yuv3Plane<T> pictureOf(int w, int h, const std::function<double(int, int, int)>& f)
{
    Yuv3Plane<T> p;
    qxframe::allocYuv3(p, w, h);
    const double lo = std::is_same_v<T, u8> ? 0.0 : -32768.0, hi = std::is_same_v<T, u8> ? 255.0 : 32767.0;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.row(k, y)[x] = static_cast<T>(std::lround(std::clamp(f(x, y, k), lo, hi)));
    return p;
}

template <class T>
Yuv3Plane<T> flatPicture(int w, int h, double value)
{
    return pictureOf<T>(w, h, [value](int, int, int) { return value; });
}

// count pictures of uniform noise over 0..255, picture i from seed + i.
inline std::vector<Yuv3Plane<u8>> randomPictures(int count, int w, int h, unsigned seed)
{
    std::vector<Yuv3Plane<u8>> r;
    for (int i = 0; i < count; ++i) {
        Yuv3Plane<u8> p;
        qxframe::allocYuv3(p, w, h);
        fillRandom(p, seed + unsigned(i), 0, 255);
        r.push_back(std::move(p));
    }
    return r;
}

// Peak signal-to-noise ratio of plane 0 of got against want over the window
// at (x0, y0) of size s, for the given peak.
template <class T>
double windowPsnr(const Yuv3Plane<T>& got, const std::function<double(int, int)>& want, int x0, int y0, Size s,
                  double peak)
{
    double se = 0.0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const double d = double(got.row(0, y0 + y)[x0 + x]) - want(x, y);
            se += d * d;
        }
    const double mse = se / (double(s.width) * s.height);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(peak * peak / mse);
}

// "" when every pixel of the three planes outside the window at (x0, y0) of
// size s (inside: when `inside`) is equal in a and b.
template <class T>
std::string differenceWhere(const Yuv3Plane<T>& a, const Yuv3Plane<T>& b, int x0, int y0, Size s, bool inside)
{
    if (!(a.size == b.size))
        return "sizes differ";
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < a.size.height; ++y)
            for (int x = 0; x < a.size.width; ++x) {
                const bool in = x >= x0 && y >= y0 && x < x0 + s.width && y < y0 + s.height;
                if (in == inside && a.row(k, y)[x] != b.row(k, y)[x])
                    return "plane " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y) +
                           ": " + std::to_string(+a.row(k, y)[x]) + " vs " + std::to_string(+b.row(k, y)[x]);
            }
    return "";
}

// Runs f with the OpenMP runtime set to `threads` threads, then restores it.
template <class F>
void withThreads(int threads, F f)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    f();
    omp_set_num_threads(before);
}

// For okBefore = 0, 1, ...: prepares the inputs, then calls run on them with
// the allocations after the first okBefore failing, until a call goes
// through; every failing call must throw MemoryException. Returns how many
// allocations the call makes.
template <class Prepare, class Run>
int expectEveryAllocationFailureThrows(Prepare prepare, Run run)
{
    for (int okBefore = 0; okBefore < 1000; ++okBefore) {
        auto inputs = prepare();
        bool threw = false;
        {
            AllocFailureScope fail(okBefore);
            try {
                run(inputs);
            } catch (const qxframe::MemoryException&) {
                threw = true;
            }
        }
        if (!threw)
            return okBefore;
    }
    ADD_FAILURE() << "the call never went through";
    return -1;
}

// The same for a call that leaves its inputs as they were.
template <class Run>
int expectEveryAllocationFailureThrows(Run run)
{
    return expectEveryAllocationFailureThrows([] { return 0; }, [&](int) { run(); });
}

} // namespace qxtest

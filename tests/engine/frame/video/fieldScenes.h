// Interlaced runs with known motion for the field kernels: a photograph
// moving by a fixed number of frame pixels per field step, cut into nine
// fields around a current field of even parity, with the missing field's
// true lines kept aside. Field n holds the rows of parity n mod 2 of frame n,
// so that row y of a field of odd distance lies between rows y and y + 1 of
// the current field, as the kernels expect.
#pragma once

#include "frame/core/frameBuffers.h"
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qxtest {

struct Motion {
    int dx; // frame pixels per field step, to the right
    int dy; // frame rows per field step, downwards
};

// Plane 0..2 of a pixel of the photograph as luma and two chroma samples.
inline float yccOf(const Image& photo, int x, int y, int k)
{
    const float r = photo.at(x, y, 0), g = photo.at(x, y, 1), b = photo.at(x, y, 2);
    const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
    if (k == 0)
        return luma;
    return std::clamp(128.0f + (k == 1 ? 0.564f * (b - luma) : 0.713f * (r - luma)), 0.0f, 255.0f);
}

// Sample (x, y) of frame t (t = 0..8, the current one 4) of the run: the
// photograph's window at (x0, y0) moved by t (dx, dy), read with mirrored
// edges.
inline float frameSample(const Image& photo, Motion m, int x0, int y0, int t, int x, int y, int k)
{
    auto mirror = [](int v, int n) {
        v = std::abs(v) % (2 * n);
        return v < n ? v : 2 * n - 1 - v;
    };
    const int px = mirror(x0 + x - m.dx * t, photo.width), py = mirror(y0 + y - m.dy * t, photo.height);
    return yccOf(photo, px, py, k);
}

// The nine fields (index 0 the current one, 1..4 the earlier ones nearest
// first, 5..8 the later ones nearest first) and the true missing field, all
// w x h samples of plane k, as T (scaled by `scale`).
template <class T>
struct FieldRunPlanes {
    std::vector<std::vector<T>> fields; // [9][w * h]
    std::vector<T> truth;
    int w = 0, h = 0;
};

template <class T>
FieldRunPlanes<T> fieldRun(const Image& photo, Motion m, int w, int h, int k, int x0 = 40, int y0 = 30,
                           float scale = 1.0f)
{
    FieldRunPlanes<T> r;
    r.w = w, r.h = h;
    auto sample = [&](int t, int x, int row) {
        return static_cast<T>(std::lround(frameSample(photo, m, x0, y0, t, x, row, k) * scale));
    };
    // Field index -> time: 0 -> 4, j = 1..4 -> 4 - j, j = 5..8 -> j.
    for (int j = 0; j < 9; ++j) {
        const int t = j == 0 ? 4 : (j <= 4 ? 4 - j : j);
        std::vector<T> f(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f[size_t(y) * w + x] = sample(t, x, 2 * y + (t % 2));
        r.fields.push_back(std::move(f));
    }
    r.truth.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.truth[size_t(y) * w + x] = sample(4, x, 2 * y + 1);
    return r;
}

template <class T>
void toPlane(const std::vector<T>& v, int w, int h, qxframe::PlaneBuffer<T>& p)
{
    qxframe::allocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        std::copy_n(v.data() + size_t(y) * w, w, p.row(y));
}

// PSNR (peak 255 · scale) of the w x h window at (x0, y0) of a plane's rows
// against the truth.
template <class Row, class V>
double windowPsnr(Row row, const std::vector<V>& truth, int stride, int x0, int y0, int w, int h,
                  double peak = 255.0)
{
    double se = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double d = double(row(y)[x]) - truth[size_t(y) * stride + x];
            se += d * d;
        }
    const double mse = se / (double(w) * h);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(peak * peak / mse);
}

} // namespace qxtest

#include "susanFilter.h"

#include "susanSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qxframe {

namespace {

// One pass over the rectangle: similarity to dst's current value, samples
// from src, distance weights D of radius r.
void smoothPass(const u8* src, u8* dst, int w, int x0, int y0, int rw, int rh, int r, const u8* T, const u8* D)
{
    const int n = 2 * r + 1;
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x) {
            u8* out = dst + static_cast<ptrdiff_t>(y) * w + x;
            const u8* sim = T + *out;
            int area = 0, total = 0;
            for (int i = -r; i <= r; ++i) {
                const u8* row = src + static_cast<ptrdiff_t>(y + i) * w + x;
                const u8* dist = D + (i + r) * n + r;
                for (int j = -r; j <= r; ++j) {
                    const int s = row[j];
                    const int wgt = dist[j] * sim[-s];
                    area += wgt;
                    total += wgt * s;
                }
            }
            if (area != 0)
                *out = static_cast<u8>(total / area);
        }
}

inline int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

} // namespace

int snMaskRadius(const float* thresholds, int count)
{
    int r = 0;
    for (int i = 0; i < count; ++i) {
        // Clamped in double, so that no threshold (huge, negative or NaN)
        // reaches an undefined conversion.
        const double v = std::trunc(1.5 * static_cast<double>(thresholds[i])) + 1.0;
        const int ri = v >= 6.0 ? 6 : (v >= 1.0 ? static_cast<int>(v) : 1);
        r = std::max(r, ri);
    }
    return r;
}

int susan_mask_radius(float d) { return snMaskRadius(&d, 1); }

int susan_mask_radius_max(const float* thresholds, int count) { return snMaskRadius(thresholds, count); }

int directional_median3_8uC1(const u8* src, u8* dst, int stride, int height, int x0, int y0, int rw, int rh)
{
    for (int y = y0; y < y0 + rh; ++y) {
        const u8* up = src + static_cast<ptrdiff_t>(y - 1) * stride;
        const u8* mid = up + stride;
        const u8* dn = mid + stride;
        u8* out = dst + static_cast<ptrdiff_t>(y) * stride;
        for (int x = x0; x < x0 + rw; ++x) {
            const int c = mid[x], l = mid[x - 1], rt = mid[x + 1], u = up[x], d = dn[x];
            const int mh = median3(l, c, rt), mv = median3(u, c, d);
            const int eh = std::abs(mh - c) + std::abs(mh - l) + std::abs(mh - rt);
            const int ev = std::abs(mv - c) + std::abs(mv - u) + std::abs(mv - d);
            out[x] = static_cast<u8>(eh > ev ? mv : mh);
        }
    }
    return 1;
}

int susan_smoothing_8uC1(const u8* src, u8* dst, int w, int h, int x0, int y0, float d, int rw, int rh, int t)
{
    const int r = susan_mask_radius(d);
    if (2 * r + 1 > w || 2 * r + 1 > h)
        return 0;
    // The window must stay inside the plane: a rectangle nearer an edge than
    // r would read outside it.
    if (!susan::keepsMargin(w, h, x0, y0, rw, rh, r))
        return 0;
    SusanLut T;
    SusanBuffer D((2 * r + 1) * (2 * r + 1));
    susan_brightness_lut(T, t, 2);
    susan_distance_weights(D.data(), r, d);
    smoothPass(src, dst, w, x0, y0, rw, rh, r, T.centre(), D.data());
    return 1;
}

int susan_iterate_8uC1(u8* plane, int w, int h, int x0, int y0, int rw, int rh, int t, int passes, int prefilter,
                       float d)
{
    const int r = susan_mask_radius(d);
    if (!susan::keepsMargin(w, h, x0, y0, rw, rh, r))
        return 0;
    // Every buffer of every pass before the plane is first written, so that a
    // failed allocation leaves it as it was.
    SusanBuffer copy(static_cast<int64_t>(w) * h);
    SusanLut T;
    SusanBuffer D((2 * r + 1) * (2 * r + 1));
    std::memcpy(copy.data(), plane, static_cast<size_t>(static_cast<int64_t>(w) * h));
    susan_distance_weights(D.data(), r, d);
    if (prefilter)
        directional_median3_8uC1(copy.data(), plane, w, h, x0, y0, rw, rh);

    double f = 1.0;
    if (passes > 1)
        f = std::pow(0.75, 1.0 / (passes - 1));
    else
        passes = 1;
    for (int p = 0; p < passes; ++p) {
        susan_brightness_lut(T, t, 2);
        smoothPass(copy.data(), plane, w, x0, y0, rw, rh, r, T.centre(), D.data());
        t = static_cast<int>(std::trunc(t * f));
    }
    return 1;
}

} // namespace qxframe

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
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(y) * w + x;
            int64_t area = 0, total = 0;
            susan::windowSums(src + at, w, r, D, T + dst[at], area, total);
            if (area != 0)
                dst[at] = static_cast<u8>(total / area);
        }
}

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
    susan::directionalMedian3(src, dst, stride, 1, x0, y0, rw, rh);
    return 1;
}

int susan_smoothing_8uC1(const u8* src, u8* dst, int w, int h, int x0, int y0, float d, int rw, int rh, int t)
{
    const int r = susan_mask_radius(d);
    // The window must stay inside the plane: a rectangle nearer an edge than
    // r would read outside it.
    if (!susan::passFits(w, h, r, x0, y0, rw, rh))
        return 0;
    susan::PlaneTables tables(r, d);
    tables.setThreshold(t);
    smoothPass(src, dst, w, x0, y0, rw, rh, r, tables.T.centre(), tables.D.data());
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
    susan::PlaneTables tables(r, d);
    std::memcpy(copy.data(), plane, static_cast<size_t>(static_cast<int64_t>(w) * h));
    if (prefilter)
        directional_median3_8uC1(copy.data(), plane, w, h, x0, y0, rw, rh);

    const double f = susan::thresholdFactor(passes);
    for (int p = 0; p < passes; ++p) {
        tables.setThreshold(t);
        smoothPass(copy.data(), plane, w, x0, y0, rw, rh, r, tables.T.centre(), tables.D.data());
        susan::lowerThresholds(&t, 1, f);
    }
    return 1;
}

} // namespace qxframe

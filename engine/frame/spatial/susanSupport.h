// Pieces the SUSAN sources share: the table entries, the rectangle test,
// the masks, the directional median and the pass kernels of packed and
// multi-frame images.
#pragma once

#include "spatialSupport.h"
#include "susanFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qxframe::susan {

// trunc(v) as a table byte for 0 <= v <= 100 (exp never gives more); a NaN
// from an undefined threshold becomes 0 instead of an undefined conversion.
inline u8 truncatedPercent(double v)
{
    return v > 0.0 ? static_cast<u8>(static_cast<int>(v)) : u8(0);
}

// One entry of the brightness table for the signed difference k. The
// difference 0 is always 100: exp(0), and the limit as t goes to 0, where
// 0 / 0 has no value while every other k / 0 is infinite and gives 0.
inline u8 brightnessEntry(int k, int t, int form)
{
    if (k == 0)
        return 100;
    float x = static_cast<float>(k) / static_cast<float>(t);
    x = x * x;
    if (form == 6)
        x = x * x * x;
    return truncatedPercent(static_cast<float>(100.0 * std::exp(-static_cast<double>(x))));
}

// The brightness table around centre, filled by a parallel loop.
inline void fillBrightness(u8* centre, int t, int form)
{
    spatial::fillTable(-256, 256, [centre, t, form](int k) { centre[k] = brightnessEntry(k, t, form); });
}

// The w x h plane keeps r pixels around the rectangle on every side. A plane
// without pixels keeps nothing, whatever a negative rectangle would let pass.
inline bool keepsMargin(int w, int h, int x0, int y0, int rw, int rh, int r)
{
    return w > 0 && h > 0 && r <= x0 && r <= y0 && r <= static_cast<int64_t>(w) - x0 - rw && r <= static_cast<int64_t>(h) - y0 - rh;
}

// Half widths of the seven rows of the 37-pixel mask, dy = -3..3.
inline constexpr int kMask37Half[7] = {1, 2, 3, 3, 3, 2, 1};

// f(dy, dx, similarity) for the 36 pixels of the 37-pixel mask around p other
// than the centre; sim is the table shifted by the centre's brightness, so
// sim[-q] = T[c - q].
template <class F>
inline void forMask37(const u8* p, ptrdiff_t stride, const u8* sim, F f)
{
    for (int dy = -3; dy <= 3; ++dy) {
        const int hw = kMask37Half[dy + 3];
        const u8* row = p + dy * stride;
        for (int dx = -hw; dx <= hw; ++dx)
            if (dy != 0 || dx != 0)
                f(dy, dx, static_cast<int>(sim[-row[dx]]));
    }
}

// The USAN area of the 37-pixel mask: the centre's own 100 and the
// similarities of the other 36.
inline int usan37(const u8* p, ptrdiff_t stride, const u8* T)
{
    int n = 100;
    forMask37(p, stride, T + *p, [&n](int, int, int c) { n += c; });
    return n;
}

// The same over the 3x3 mask.
inline int usan3x3(const u8* p, ptrdiff_t stride, const u8* T)
{
    const u8* sim = T + *p;
    const u8* up = p - stride;
    const u8* dn = p + stride;
    return 100 + sim[-up[-1]] + sim[-up[0]] + sim[-up[1]] + sim[-p[-1]] + sim[-p[1]] + sim[-dn[-1]] + sim[-dn[0]] +
           sim[-dn[1]];
}

inline int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// For each pixel of the rectangle, the horizontal or the vertical 3-sample
// median, whichever departs less from its samples (horizontal on ties).
// Pointers are offset to the channel; pixel x lies px bytes after x - 1.
inline void directionalMedian3(const u8* src, u8* dst, ptrdiff_t stride, int px, int x0, int y0, int rw, int rh)
{
    for (int y = y0; y < y0 + rh; ++y) {
        const u8* mid = src + y * stride;
        const u8* up = mid - stride;
        const u8* dn = mid + stride;
        u8* out = dst + y * stride;
        for (int x = x0; x < x0 + rw; ++x) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(x) * px;
            const int c = mid[at], l = mid[at - px], rt = mid[at + px], u = up[at], d = dn[at];
            const int mh = median3(l, c, rt), mv = median3(u, c, d);
            const int eh = std::abs(mh - c) + std::abs(mh - l) + std::abs(mh - rt);
            const int ev = std::abs(mv - c) + std::abs(mv - u) + std::abs(mv - d);
            out[at] = static_cast<u8>(eh > ev ? mv : mh);
        }
    }
}

// The refusals every pass shares: a window larger than the image or a
// rectangle nearer an edge than r.
inline bool passFits(int w, int h, int r, int x0, int y0, int rw, int rh)
{
    return 2 * r + 1 <= w && 2 * r + 1 <= h && susan::keepsMargin(w, h, x0, y0, rw, rh, r);
}

// The factor that lowers the thresholds after each pass; passes below 1
// become 1.
inline double thresholdFactor(int& passes)
{
    if (passes > 1)
        return std::pow(0.75, 1.0 / (passes - 1));
    passes = 1;
    return 1.0;
}

inline void lowerThresholds(int* t, int count, double f)
{
    for (int k = 0; k < count; ++k)
        t[k] = static_cast<int>(std::trunc(t[k] * f));
}

// The sums of a window of radius r around p: each sample weighs its distance
// weight (D, row-major, (2r + 1)^2) times its similarity (sim[-s]).
inline void windowSums(const u8* p, ptrdiff_t stride, int r, const u8* D, const u8* sim, int64_t& area,
                       int64_t& total)
{
    const int n = 2 * r + 1;
    for (int i = -r; i <= r; ++i) {
        const u8* row = p + i * stride;
        const u8* dist = D + (i + r) * n + r;
        for (int j = -r; j <= r; ++j) {
            const int s = row[j];
            const int wgt = dist[j] * sim[-s];
            area += wgt;
            total += static_cast<int64_t>(wgt) * s;
        }
    }
}

// The table and distance weights of a one-plane pass, both allocated on
// construction.
struct PlaneTables {
    SusanLut T;
    SusanBuffer D;
    PlaneTables(int r, float d) : D((2 * r + 1) * (2 * r + 1)) { susan_distance_weights(D.data(), r, d); }
    void setThreshold(int t) { susan_brightness_lut(T, t, 2); }
};

// The rectangle of a pass.
struct Area {
    int x0, y0, rw, rh;
};

// The brightness tables and distance weights of a packed pass, all allocated
// on construction so that a driver holds every buffer before its first
// write: `count` tables, and weights of radius r stored interleaved, one byte
// per table for each window offset in row-major order.
class PackedTables {
public:
    PackedTables(int count, int r);
    void setThresholds(const int* t);
    void setDistances(const float* d);
    const u8* T(int k) const { return tables_.data() + 516 * k + 258; }
    const u8* D() const { return weights_.data(); }
    int count() const { return count_; }
    int radius() const { return r_; }

private:
    int count_, r_;
    SusanBuffer tables_, weights_;
};

// Samples of a pass: pixel (x, y) at src + (y w + x) px, with nf frames of
// three bytes side by side in a pixel (nf = 1 for a plain packed image).
struct Samples {
    const u8* src;
    int px;
    int nf;
};

// Each channel of the rectangle of dst (pixels of t.count() bytes) becomes
// the mean of its samples over the window, weighted by distance and by
// similarity to its current value, pooled over the frames; no weight keeps
// the value. The caller guarantees the margins.
void channelPass(Samples s, u8* dst, int w, Area a, const PackedTables& t);

// The luma of the rectangle of dst (three-byte pixels) as above; unless
// lumaOnly, both chroma channels too, weighted by the luma's similarity in
// the chroma table (index 1 of t).
void lumaChromaPass(Samples s, u8* dst, int w, Area a, const PackedTables& t, bool lumaOnly);

// What a pass smooths: each channel by itself, or luma and chroma with the
// luma deciding, or the luma alone.
enum class Policy { Channels, LumaChroma, LumaOnly };

// One pass with tables of its own for `channels` channels (three for the
// luma/chroma policies): 0, nothing written, for null pointers, a window
// larger than the image or a rectangle nearer an edge than the radius.
int standalonePass(Samples s, u8* dst, int channels, int w, int h, Area a, const int* thresholds,
                   const float* distances, Policy policy);

} // namespace qxframe::susan

// What the multi-frame smoothers share: the argument test, the list of
// offsets that carry weight, and the parallel walk over bands of rows with
// scratch planes per thread.
#pragma once

#include "core/rowBands.h"
#include "frame/core/frameCore.h"
#include "frame/core/frameInternal.h"
#include "prim/primPlane.h"
#include "spatialSupport.h"
#include "susanFilter.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qxframe::sn {

constexpr int kMaxFrames = 7;
constexpr int kMaxRadius = 6;
// Rows per band: the scratch rows and the band's sums stay in cache across
// the offsets.
constexpr int kBandRows = 16;
// Below this a pixel counts as having gathered no weight (float members).
constexpr float kNoWeight = 1e-10f;

template <class T>
bool hasPixels(const PlaneBuffer<T>& p)
{
    return p.data != nullptr;
}
template <class T>
bool hasPixels(const Yuv3Plane<T>& p)
{
    return p.plane[0] && p.plane[1] && p.plane[2];
}

// The frame count, the rectangle's margin of r inside the reference, and
// frames that hold the rectangle grown by r.
template <class Img>
bool accepted(const Img* const* frames, int frameCount, const Img& reference, const Rect& rect, int r)
{
    if (frameCount < 1 || frameCount > kMaxFrames || !frames)
        return false;
    if (rect.width < 0 || rect.height < 0 || rect.x < r || rect.y < r)
        return false;
    const int64_t right = int64_t(rect.x) + rect.width + r, bottom = int64_t(rect.y) + rect.height + r;
    const bool empty = rect.width == 0 || rect.height == 0;
    auto holds = [&](const Img& img) {
        return img.size.width >= right && img.size.height >= bottom && (empty || hasPixels(img));
    };
    if (!holds(reference))
        return false;
    for (int i = 0; i < frameCount; ++i)
        if (!frames[i] || !holds(*frames[i]))
            return false;
    return true;
}

// The mask radius of `count` sigmas (snMaskRadius, never negative) when
// accepted() takes the call with it, else -1.
template <class Img>
int acceptedRadius(const Img* const* frames, int frameCount, const Img& reference, const Rect& rect,
                   const float* sigmas, int count)
{
    const int r = snMaskRadius(sigmas, count);
    return accepted(frames, frameCount, reference, rect, r) ? r : -1;
}

// exp(-(dx^2 + dy^2) / sigma^2) in single precision, or with the exponential
// in double rounded to single. The centre offset weighs 1 for every sigma,
// also for 0, where the quotient would be 0 / 0.
inline float spatialWeight(int d2, float sigma, bool doubleExp)
{
    if (d2 == 0)
        return 1.0f;
    const float q = -static_cast<float>(d2) / (sigma * sigma);
    return doubleExp ? static_cast<float>(std::exp(static_cast<double>(q))) : std::exp(q);
}

struct Offset {
    int frame, dx, dy;
    float w[3]; // frame weight times the spatial weight, per sigma
};

// The offsets in the order every sum runs: frame, then row offset, then
// column offset.
class Offsets {
public:
    Offsets(int frameCount, const float* weights, int centre, const float* sigmas, int count, int r, bool doubleExp)
    {
        for (int i = 0; i < frameCount; ++i)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    if (dx == 0 && dy == 0 && centre == 0 && weights[i] >= 1.0f)
                        continue;
                    Offset o{i, dx, dy, {0.0f, 0.0f, 0.0f}};
                    bool used = false;
                    for (int k = 0; k < count; ++k) {
                        o.w[k] = weights[i] * spatialWeight(dx * dx + dy * dy, sigmas[k], doubleExp);
                        used = used || o.w[k] > 0.05f;
                    }
                    if (used)
                        items_[n_++] = o;
                }
    }
    const Offset* begin() const { return items_; }
    const Offset* end() const { return items_ + n_; }

private:
    Offset items_[kMaxFrames * (2 * kMaxRadius + 1) * (2 * kMaxRadius + 1)];
    int n_ = 0;
};

// trunc(128 w), the spatial weight as the factor of the 8-bit weights (128
// for 1), limited to the multiplier's range.
inline u16 weightFactor(float w)
{
    const float v = 128.0f * w;
    return v >= 65535.0f ? u16(65535) : (v > 0.0f ? static_cast<u16>(v) : u16(0));
}

// Scratch planes of one band for one thread.
struct BandScratch {
    PlaneBuffer<u8> b[6];
    PlaneBuffer<float> f[3];
};

// The threads that band work can use.
inline int bandTeam(int rows)
{
    const int bands = (rows + kBandRows - 1) / kBandRows;
    return qx::teamOf(bands);
}

// One scratch set per thread, of n8 byte and n32 float planes a band wide.
inline std::vector<BandScratch> bandScratch(Size rect, int n8, int n32)
{
    std::vector<BandScratch> sets(static_cast<size_t>(bandTeam(rect.height)));
    const int rows = std::min(kBandRows, rect.height);
    for (BandScratch& s : sets) {
        for (int k = 0; k < n8; ++k)
            allocPlane(s.b[k], rect.width, rows);
        for (int k = 0; k < n32; ++k)
            allocPlane(s.f[k], rect.width, rows);
    }
    return sets;
}

// body(first row, rows, thread) for every band of `height` rows, the bands
// shared out over `team` threads. The body must not throw: it only runs
// primitives on planes allocated beforehand.
template <class Body>
void forBands(int height, int team, Body body)
{
    const int rows = kBandRows, bands = (height + rows - 1) / rows;
#pragma omp parallel for schedule(static) num_threads(team) default(none) shared(body) firstprivate(height, rows, bands)
    for (int b = 0; b < bands; ++b) {
        const int y = b * rows;
        body(y, std::min(rows, height - y), omp_get_thread_num());
    }
}

// A float plane of size s with every pixel set to value.
inline void allocRect(PlaneBuffer<float>& p, Size s, float value)
{
    allocPlane(p, s.width, s.height);
    primSet32f(value, p.data, p.step, detail::primSize(s));
}

// a[k] = a[k] * (1 / w): the reciprocal is formed as a plane of its own (a
// plane of ones divided by w) and multiplies each sum.
inline void timesReciprocal(const PlaneBuffer<float>& w, PlaneBuffer<float>& reciprocal, PlaneBuffer<float>* a[],
                            int count)
{
    const PrimSize z = detail::primSize(w.size);
    primSet32f(1.0f, reciprocal.data, reciprocal.step, z);
    primDivImageInPlace32f(w.data, w.step, reciprocal.data, reciprocal.step, z);
    for (int k = 0; k < count; ++k)
        primMulImageInPlace32f(reciprocal.data, reciprocal.step, a[k]->data, a[k]->step, z);
}

// Pixel (x, y) of plane k of a three-plane image.
template <class T>
const T* at(const Yuv3Plane<T>& p, int k, int x, int y)
{
    return detail::pixelAt(p.plane[k], p.step, x, y);
}
template <class T>
T* at(Yuv3Plane<T>& p, int k, int x, int y)
{
    return detail::pixelAt(p.plane[k], p.step, x, y);
}

// body(offset, s, sStep, r, rStep) for every offset in order, with s the
// plane (or planes) of the offset's frame at the band's first row shifted by
// the offset, r the reference's at the band's first row.
template <class T, class Body>
void visitOffsets(const Offsets& offsets, const PlaneBuffer<T>* const* frames, const PlaneBuffer<T>& reference,
                  const Rect& rect, int y, Body body)
{
    const T* r = spatial::at(reference, rect.x, rect.y + y);
    for (const Offset& o : offsets) {
        const PlaneBuffer<T>& f = *frames[o.frame];
        body(o, spatial::at(f, rect.x + o.dx, rect.y + y + o.dy), f.step, r, reference.step);
    }
}
template <class T, class Body>
void visitOffsets(const Offsets& offsets, const Yuv3Plane<T>* const* frames, const Yuv3Plane<T>& reference,
                  const Rect& rect, int y, Body body)
{
    const T* r[3];
    for (int k = 0; k < 3; ++k)
        r[k] = at(reference, k, rect.x, rect.y + y);
    for (const Offset& o : offsets) {
        const Yuv3Plane<T>& f = *frames[o.frame];
        const T* s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = at(f, k, rect.x + o.dx, rect.y + y + o.dy);
        body(o, s, f.step, r, reference.step);
    }
}

// visit(offset, s, sStep, r, rStep, y, z, scratch) for every offset over every
// band of the rectangle: y is the band's first row, z its size, scratch the
// scratch set of the thread that runs it (forBands, visitOffsets).
template <class Img, class Visit>
void forOffsetBands(const Offsets& offsets, const Img* const* frames, const Img& reference, const Rect& rect,
                    std::vector<BandScratch>& scratch, Visit visit)
{
    forBands(rect.height, int(scratch.size()), [&](int y, int rows, int thread) {
        const PrimSize z{rect.width, rows};
        BandScratch& set = scratch[size_t(thread)];
        visitOffsets(offsets, frames, reference, rect, y,
                     [&](const Offset& o, auto s, int sStep, auto r, int rStep)
                         { visit(o, s, sStep, r, rStep, y, z, set); });
    });
}

} // namespace qxframe::sn

// Pieces shared by the dual-tree wavelet denoisers: loading a plane into a
// transform and storing it back, parallel work items that carry their errors
// out, and the per-pixel gain kernels that shrink complex coefficients.
#pragma once

#include "core/owned.h"
#include "filters/CDTDWT2d.h"
#include "filters/filterSupport.h"

#include <cmath>
#include <initializer_list>

namespace qxdt {

// Loads the plane's region into the transform and runs the forward
// transform. 0, or non-zero when the plane was refused or a level failed.
int load(CDTDWT2d& t, const GIMG<float>& plane);
// Runs the inverse transform and copies the result into the plane's region.
// 0, or the inverse's non-zero status (the plane is then unchanged).
int store(CDTDWT2d& t, GIMG<float>& plane);

// Whether a plane of w x h can be loaded into a transform of that size with
// the given levels (a plane under half its padded size cannot).
bool loadable(int w, int h, int levels);
// Levels of the gain profile of the denoisers that take a strength.
constexpr int kGainLevels = 6;

// A denoiser set-up it refuses: more levels than maxLevels (the gain
// profile's for the denoisers that take a strength), or planes too small for
// the levels. Negative counts are the transform's to refuse.
inline bool setupRefused(int w, int h, int levels, int maxLevels = kGainLevels)
{
    return levels > maxLevels || (levels >= 0 && !loadable(w, h, levels));
}

// A denoiser's init: keeps its transforms when `built` and w, h and lv are
// those it was built for. Else 5, with the slots and the record untouched,
// for a set-up refused as above; otherwise the slots are emptied, then
// filled in order with transforms for planes of w x h, and w, h and lv
// recorded in width, height and levels (all 0 unless it succeeds). 0; 9
// (slots empty) when memory runs out. A negative level count throws 5
// (slots empty).
int initTransforms(bool built, std::initializer_list<qx::Owned<CDTDWT2d>*> slots, int& width, int& height,
                   int& levels, int w, int h, int lv, int maxLevels = kGainLevels);

using qxfilt::forEach;

// Loads planes[i] into transforms[i] for i < n, in parallel; true when every
// plane was loaded and analysed.
bool loadAll(int n, CDTDWT2d* const transforms[], GIMG<float>* const planes[]);
// Stores transforms[i] into planes[i] in parallel, then runs after(i) on each
// plane stored; true when every plane was stored.
template <class After>
bool storeAll(int n, CDTDWT2d* const transforms[], GIMG<float>* const planes[], After&& after)
{
    int failed[4] = {0, 0, 0, 0};
    forEach(n, [&](int i) {
        failed[i] = store(*transforms[i], *planes[i]);
        if (!failed[i])
            after(i);
    });
    return !(failed[0] || failed[1] || failed[2] || failed[3]);
}
inline bool storeAll(int n, CDTDWT2d* const transforms[], GIMG<float>* const planes[])
{
    return storeAll(n, transforms, planes, [](int) {});
}

// |c| of one coefficient, the square root taken in double precision.
inline float magnitude(float re, float im)
{
    const double a = re, b = im;
    return float(std::sqrt(a * a + b * b));
}

// m clamped from below to lo, then from above to hi.
inline float clampGain(float m, float lo, float hi)
{
    m = m < lo ? lo : m;
    return m > hi ? hi : m;
}

// The real and imaginary images of one complex subband.
struct Subband {
    GIMG<float>* re;
    GIMG<float>* im;
};
inline Subband subband(const CDTDWT2d& t, int level, int orientation)
{
    return {t.getSubband(level, orientation, true), t.getSubband(level, orientation, false)};
}

// A mask ramp: (m - t) * k, 0 at the threshold t.
struct Ramp {
    float t, k;
    float operator()(float m) const { return (m - t) * k; }
};
// The ramp from 0 at t that reaches `top` at (1 + threshold) * t.
inline Ramp ramp(float t, float top, float threshold) { return {t, top / (threshold * t + 1e-15f)}; }

// The thresholds of one strength, level by level: a noise sigma over the
// level's scale, times the level's gain for the strength.
class LevelThresholds {
public:
    explicit LevelThresholds(float strength) { CDTDWT2d::strengthToGains(strength, gain_); }
    float operator()(float sigma, int level) const { return sigma / CDTDWT2d::levelScale[level] * gain_[level]; }

private:
    float gain_[kGainLevels];
};

} // namespace qxdt

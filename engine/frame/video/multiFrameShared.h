// What the multi-frame denoise and 2x kernels share: the gains that balance
// spatial against temporal candidates, the offset tables of their candidate
// pairs and the walks over them, and the gradient allowance of the 2x phases.
// The order of a walk is part of a kernel's result, since among equal costs
// the candidate tried first stays.
//
// Phases are numbered p = 0..3 in the order (0,0), (1,0), (0,1), (1,1), so
// phase p sits at (sx, sy) = (p & 1, p >> 1).
#pragma once

#include "blockOps.h"
#include "candidateList.h"
#include "frame/spatial/zoom2x.h"

#include <cmath>
#include <cstdint>

namespace qxframe {

// The low bits of trunc(v) that T holds, as a byte or a 16-bit value is taken
// from a float parameter (2^k wrapping as the integer conversion does); 0 for
// NaN and the infinities, as the processor's own conversion gives.
template <class T>
T truncLowBits(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<T>(static_cast<int64_t>(std::fmod(std::trunc(v), 65536.0)));
}

// ---- balance between spatial and temporal candidates --------------------------
// In 64ths: the kind that the share t does not favour has its errors scaled up
// (at most twice). Products in single precision, then the low bits of T.

// 64 for t <= 0.5, else trunc(t 128).
template <class T>
T spatialShareGain(float t)
{
    return t <= 0.5f ? T(64) : truncLowBits<T>(t * 128.0f);
}
// 64 for t > 0.5, else trunc((1 - t) 128).
template <class T>
T temporalShareGain(float t)
{
    return t > 0.5f ? T(64) : truncLowBits<T>((1.0f - t) * 128.0f);
}

// ---- spatial pairs ------------------------------------------------------------
// The single-image zoom's pair offsets: (dx, dy) of phase (sx, sy) pairs the
// sample at (x + dx, y + dy) with the one at (x + sx - dx, y + sy - dy), point-
// symmetric about the phase position. The same-size denoiser uses the pairs
// of phase (0,0).

// f(xa, ya, xb, yb) for every offset of phase p in table order, about (ox, oy).
template <class F>
void forEachSpatialPair(int p, int ox, int oy, F&& f)
{
    const int sx = p & 1, sy = p >> 1;
    const PhasePairs& t = phasePairOffsets[p];
    for (int i = 0; i < t.count; ++i) {
        const PairOffset o = t.offsets[i];
        f(ox + o.dx, oy + o.dy, ox + sx - o.dx, oy + sy - o.dy);
    }
}

// ---- temporal rows of the 2x kernels --------------------------------------------
// Per frame distance d = 1..4, the offsets tried along an axis on which the
// phase sits at a whole pixel (integer row, symmetric about 0) and along one
// on which it sits half-way (half-pixel row, symmetric about 1/2).

struct OffsetRows {
    int count[4];
    int row[4][7];
};
struct TemporalRowSet {
    OffsetRows integer;
    OffsetRows half;
};
enum TemporalRowKind : int { kRowsStill = 0, kRowsSlow = 1, kRowsMoving = 2 };
extern const TemporalRowSet temporalOffsetRows[3];

// Still for (0, 0); slow while both components are at most 2, compared signed
// (so -3 and -4 count as slow); moving otherwise.
TemporalRowKind superResRowKind(int gx, int gy);

// f(xa, ya, xb, yb) for the pairs of phase p at distance d (1..4) along the
// global displacement (gx, gy) per frame interval: frame r - d at
// (o + a - d gx, o + b - d gy), frame r + d at (o + sx - a + d gx,
// o + sy - b + d gy), a over the x row (outer loop) and b over the y row.
template <class F>
void forEachTemporalPair(const TemporalRowSet& set, int p, int d, int gx, int gy, int ox, int oy, F&& f)
{
    const int sx = p & 1, sy = p >> 1;
    const OffsetRows& xr = sx ? set.half : set.integer;
    const OffsetRows& yr = sy ? set.half : set.integer;
    for (int i = 0; i < xr.count[d - 1]; ++i) {
        const int a = xr.row[d - 1][i];
        for (int j = 0; j < yr.count[d - 1]; ++j) {
            const int b = yr.row[d - 1][j];
            f(ox + a - d * gx, oy + b - d * gy, ox + sx - a + d * gx, oy + sy - b + d * gy);
        }
    }
}

// ---- temporal windows of the same-size denoiser -------------------------------
// Per frame distance k = 1..4 a window size n: offsets -(n-1)/2 .. (n-1)/2 in
// both directions. Still for (0, 0); slow while both components are at most
// 1, compared signed; moving otherwise, which tries nothing at distance 4.

const int* denoiseWindowSizes(int gx, int gy);

// f(xa, ya, xb, yb) over the n x n window at distance k, dy the outer loop:
// frame r - k at (ox + dx - k gx, oy + dy - k gy), frame r + k mirrored.
template <class F>
void forEachWindowPair(int n, int k, int gx, int gy, int ox, int oy, F&& f)
{
    const int h = (n - 1) / 2;
    for (int dy = -h; dy <= h && n > 0; ++dy)
        for (int dx = -h; dx <= h; ++dx)
            f(ox + dx - k * gx, oy + dy - k * gy, ox - dx + k * gx, oy - dy + k * gy);
}

// ---- the 2x kernels' refinement ----------------------------------------------

// A fusion width below 0.51 leaves a phase as interpolated; compared in double
// precision, as the constant is.
inline bool refinesPhase(float width) { return !(static_cast<double>(width) < 0.51); }

// Every level's cost and second cost back to the largest cost before a phase
// collects its candidates; the value planes keep what they hold, which an
// empty level never lends to the fusion.
template <class T, class Value>
void resetLevelCosts(CandidateLevels<T, Value>& list);

// G = the 9-tap Gaussian (sigma 1.2) of mean(|R(x+1, y) - R(x, y)|,
// |R(x, y+1) - R(x, y)|) over G's size, R starting at the block r, which is
// read one pixel beyond G's size to the right and below. work (G's size)
// serves the vertical difference and the blur.
template <class T>
void gradientMap(Block<const T> r, PlaneBuffer<T>& G, PlaneBuffer<T>& work);

// allowance = min((G - trunc(width)) / 4, trunc(2 width)), rounded to even:
// the fusion forgives a half-pixel candidate part of its cost where the
// picture is busy. The 8-bit difference stops at 0; the 16-bit one is signed,
// so a quiet picture gets a negative allowance that raises the cost.
template <class T>
void phaseAllowance(const PlaneBuffer<T>& G, PlaneBuffer<T>& allowance, float width);

} // namespace qxframe

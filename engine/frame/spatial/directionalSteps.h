// The steps every directional filter of the frame library shares: the table
// an orientation count selects, the interior, the split of a signed 16-bit
// plane into a base and a float detail, the orientation responses and the
// write-back of a float result.
//
// All directional filtering happens in the interior, the plane less a band of
// kBand pixels on every side; the 7 x 7 and 9 x 9 kernels read at most 4
// pixels beyond it, so the outer 4 pixels of a plane are never read.
#pragma once

#include "filters/QuadKernelBank.h"
#include "frame/core/frameCore.h"
#include "frame/spatial/spatialSupport.h"

#include <algorithm>

namespace qxframe::directional {

constexpr int kBand = 8;

// Planes of kBand * 2 pixels or less across either way have no interior.
inline bool hasInterior(Size s) { return s.width > 2 * kBand && s.height > 2 * kBand; }

// quadratureTable7 for 4 orientations, quadratureTable9 for 8, else null.
// The table is built on first use: fetch it before any parallel region.
const QuadratureTable* tableFor(int orientations);

// A plane's interior: its top-left pixel and its size.
template <class T>
T* inner(PlaneBuffer<T>& p)
{
    return spatial::at(p, kBand, kBand);
}
template <class T>
const T* inner(const PlaneBuffer<T>& p)
{
    return spatial::at(p, kBand, kBand);
}
inline PrimSize innerSize(Size s) { return spatial::interiorOf(s, kBand, kBand).size(); }

// The detail split after any median pre-filter. With a base, base = a copy of
// the plane blurred by guass9Filter (sigmaX across, sigmaY down; a direction
// of sigma 0.4 or less is left), detail16 = plane - base (saturating, whole
// plane) and detail = detail16 as float; without one, detail = the plane as
// float. Work planes are the caller's, of the plane's size; the Gaussian's
// own work plane may throw MemoryException.
void splitDetail(const PlaneBuffer<s16>& plane, bool withBase, float sigmaX, float sigmaY, PlaneBuffer<s16>& base,
                 PlaneBuffer<s16>& detail16, PlaneBuffer<float>& detail);
// The same for the three planes of a frame, one sigma pair for all three.
void splitDetail(const Yuv3Plane<s16>& frame, bool withBase, float sigmaX, float sigmaY, Yuv3Plane<s16>& base,
                 Yuv3Plane<s16>& detail16, Yuv3Plane<float>& detail);

// even = detail correlated with even kernel k, odd = with odd kernel k, over
// the interior (the odd response's sign is the convolution's negated, which
// only its magnitude is used for).
void respond(const QuadratureTable& table, int k, const PlaneBuffer<float>& detail, PlaneBuffer<float>& even,
             PlaneBuffer<float>& odd);

// magnitude = |even| + |odd| over the interior; odd becomes |odd|.
void magnitude(const PlaneBuffer<float>& even, PlaneBuffer<float>& odd, PlaneBuffer<float>& magnitude);

// Element-wise steps of the weights and sums, over the interior.
void setInterior(PlaneBuffer<float>& v, float value);
void subConst(PlaneBuffer<float>& v, float c);
// dst = src - c
void subConst(const PlaneBuffer<float>& src, float c, PlaneBuffer<float>& dst);
void mulConst(PlaneBuffer<float>& v, float c);
void clampLow(PlaneBuffer<float>& v, float lo);
// Low first, so hi wins when lo > hi.
void clamp(PlaneBuffer<float>& v, float lo, float hi);
// dst += src
void add(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst);
// dst += a * b
void accumulate(const PlaneBuffer<float>& a, const PlaneBuffer<float>& b, PlaneBuffer<float>& dst);

// The weight factor of a plane in the three-plane filters: a third of the
// inverse rise, guarded against a zero or negative a * b.
inline float planeFactor(float a, float b) { return 0.33333334f / std::max(1e-15f, a * b); }

// The median pre-filter's modes: 1 to 4; anything else applies none.
inline bool isMedianMode(int mode) { return mode >= 1 && mode <= 4; }

using spatial::newFrame;
using spatial::newPlane;

// The interior of the plane becomes the result rounded to nearest (ties to
// even) and saturated; with a base, that value plus the base's interior,
// added with saturation (work16 carries the rounded result). The band keeps
// its values.
void writeBack(const PlaneBuffer<float>& result, const PlaneBuffer<s16>* base, PlaneBuffer<s16>& work16,
               PlaneBuffer<s16>& plane);

} // namespace qxframe::directional

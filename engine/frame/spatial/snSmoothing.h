// Multi-frame SUSAN-type smoothing: a rectangle of a reference image becomes,
// pixel by pixel, the mean of a square neighbourhood taken over one to seven
// aligned frames, each sample weighted by its brightness similarity to the
// reference pixel and by a Gaussian of its offset times its frame's weight.
//
// Common rules:
// - the radius is snMaskRadius of the sigmas; offsets whose spatial weight is
//   at most 0.05 (for every sigma of the member) are dropped, and with the
//   centre flag 0 so is the centre offset of every frame weighing 1 or more;
// - frames are read at the reference's coordinates and must cover its
//   rectangle grown by the radius; a frame may be the reference itself, which
//   is read whole before it is written;
// - centre flag 0 is the median mode: pixels that gather no weight take the
//   3x3 median of the reference (8-bit: inside the rectangle; float: the
//   whole reference is replaced by its 3x3 median of values rounded to 16
//   bits); with a non-zero centre flag such pixels keep their value;
// - a pixel gathers weight when its rounded weight sum is not 0 (8-bit) or
//   its weight sum exceeds 1e-10 (float);
// - the result is 1 when done, 0 when refused: a frame count outside 1..7, a
//   null or too small frame, or a rectangle that is negative or nearer an edge
//   of the reference than the radius; nothing is allocated or written then;
// - work planes are allocated before the reference is written; a failed
//   allocation throws MemoryException with the reference as it was;
// - the rows of the rectangle are worked in bands in parallel; each pixel's
//   sums run in one fixed order, so the result does not depend on the thread
//   count.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// The similarity curve of the float members: knots snThresholdScale[k] t
// (k < 12) and 1e20, values snSimilarityValues, exp(-(d/t)^2) at the knots.
extern const float snThresholdScale[12];
extern const float snSimilarityValues[13];
// The 13 knots for threshold t. A threshold of 0 (or below the float range
// the curve needs) takes the curve's limit: full similarity at difference 0,
// the curve's tail at every other.
void snSimilarityKnots(float t, float levels[13]);
// The 8-bit table: entry k = trunc(250 exp(-(k/t)^2)) in double precision;
// entry 0 is 250 for every t, the limit as t goes to 0.
void snBrightnessLut(float t, u8 table[256]);

int snSmoothing_8uFn(const PlaneBuffer<u8>* const* frames, int frameCount, PlaneBuffer<u8>& reference, Rect rect,
                     const float* weights, int centre, float t, float sigma);
// Y with its own weight; U and V share one: the smallest of the luma
// similarity (luma table when sigmas[0] > sigmas[1], else chroma table) and
// the two chroma similarities.
int snSmoothing_8uYUVFn(const Yuv3Plane<u8>* const* frames, int frameCount, Yuv3Plane<u8>& reference, Rect rect,
                        const float thresholds[2], const float sigmas[2], const float* weights, int centre);
// One weight for the three planes: the smallest of their similarities, scaled
// by the first plane's spatial weight.
int snSmoothing_8uRGBFn(const Yuv3Plane<u8>* const* frames, int frameCount, Yuv3Plane<u8>& reference, Rect rect,
                        const float thresholds[3], const float sigmas[3], const float* weights, int centre);

int snSmoothing_32fFn(const PlaneBuffer<float>* const* frames, int frameCount, PlaneBuffer<float>& reference,
                      Rect rect, const float* weights, int centre, float t, float sigma);
// The chroma weight is the product of the three similarities, each times the
// chroma spatial weight.
int snSmoothing_32fYUVFn(const Yuv3Plane<float>* const* frames, int frameCount, Yuv3Plane<float>& reference,
                         Rect rect, const float thresholds[2], const float sigmas[2], const float* weights,
                         int centre);
// One weight for the three planes: the product of each plane's similarity
// times its own spatial weight.
int snSmoothing_32fRGBFn(const Yuv3Plane<float>* const* frames, int frameCount, Yuv3Plane<float>& reference,
                         Rect rect, const float thresholds[3], const float sigmas[3], const float* weights,
                         int centre);

} // namespace qxframe

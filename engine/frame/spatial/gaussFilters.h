// Separable Gaussian blurs of the frame library's planes: 9-tap fixed-point
// filters for 8- and 16-bit planes, float filters whose length follows sigma,
// a 7-tap filter from a table of kernels and a 17-tap filter of five fixed
// sigmas, and the kernel builders.
//
// Every filter runs a vertical pass into a work plane and a horizontal pass
// back. A pass whose kernel reaches r pixels computes only what lies at least
// r from the edge, so the interior (at least r from every edge) is the defined
// result. Band rows a vertical pass leaves are taken from the source before the
// horizontal pass reads them, so no result ever depends on what a work plane
// held before the call; band columns keep what the destination held.
//
// A direction is filtered only when its sigma, as a double, exceeds 0.4 (so a
// float 0.4 filters); a skipped pass is a whole-plane copy. Filters return 1
// when they filtered, 0 when nothing was to be done or a caller's work plane
// or destination is smaller than the source (then nothing is written).
// Own work planes come from the image allocator; a failed allocation throws
// MemoryException with nothing written and nothing held.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// Row k is the 7-tap Gaussian of sigma 0.5 + 0.1 k, taps rounded to four
// decimals (so a row sums to 1 only within 0.0002).
extern const float gaussKernelTable7[20][7];
// 17-tap Gaussians by mode 1..5: sigma 1, 2.5, 4, 2, 5.
extern const float gaussKernelTable17[5][17];

// The table row for sigma: trunc((sigma - 0.54) * 10) clamped to 0..19, so
// sigma 1.0 selects the row of 0.9 and 1.05 the row of 1.0.
const float* gaussKernel7(float sigma);

// length taps of trunc(512 exp(-x^2 / (2 sigma^2))), x = i - length / 2 (sigma
// squared in single precision); returns their sum.
int computeGauss(int* kernel, int length, float sigma);
// The same taps without the factor, divided by their float sum.
void computeGauss(float* kernel, int length, float sigma);

// 9-tap fixed-point blur in place through the caller's work plane.
int guass9Filter(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, float sigmaX, float sigmaY);
int guass9Filter(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work, float sigmaX, float sigmaY);
// The same through a work plane of its own.
int guass9Filter(PlaneBuffer<u8>& plane, float sigmaX, float sigmaY);
int guass9Filter(PlaneBuffer<s16>& plane, float sigmaX, float sigmaY);
// The first plane of src into dst; with both sigmas skipped it still copies
// that plane into dst and returns 0.
int guass9Filter(const Yuv3Plane<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& work, float sigmaX,
                 float sigmaY);
// Each plane in place with its own sigmas. The 8-bit form returns 1 also when
// every sigma skips (each plane then goes to the work plane and back); the
// 16-bit forms return 0 then and touch nothing.
int guass9FilterYuv3_8u(Yuv3Plane<u8>& yuv, const float sigmaX[3], const float sigmaY[3], PlaneBuffer<u8>& work);
int guass9FilterYuv3_16s(Yuv3Plane<s16>& yuv, const float sigmaX[3], const float sigmaY[3],
                         PlaneBuffer<s16>& work);
int guass9FilterYuv3_16s(Yuv3Plane<s16>& yuv, const float sigmaX[3], const float sigmaY[3]);

// Float blur of the three planes of src into dst, kernel length
// 2 floor(trunc(3 sigma) / 2) + 3 within 5..17: with a work plane per source
// plane (planes in parallel), or through the caller's one work plane.
int guassFilter(const Yuv3Plane<float>& src, Yuv3Plane<float>& dst, float sigma);
int guassFilter(const Yuv3Plane<float>& src, Yuv3Plane<float>& dst, PlaneBuffer<float>& work, float sigma);
// One float plane in place through 16-bit integers (the plane is rounded and
// saturated to 16 bits and comes back in whole numbers). Returns the band
// width: the larger half-length of the passes that ran.
int guassFilter(PlaneBuffer<float>& plane, float sigmaX, float sigmaY);

// 7-tap blur in place with kernels from gaussKernel7; always 1.
int gaussBlur7_32f(PlaneBuffer<float>& plane, float sigmaX, float sigmaY);
// 17-tap blur of src into dst by mode 1..5 (any other mode does nothing);
// only dst's interior, 8 from every edge, is written.
void gaussBlur17_32f(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst, int mode, PlaneBuffer<float>& work);

} // namespace qxframe

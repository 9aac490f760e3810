// Multi-band directional denoising on the quadrature filter banks: a wide
// Gaussian splits the image into a low-pass part and a detail; each
// orientation's even and odd responses of the detail are split again by
// narrower Gaussians into frequency bands, and every band's even response is
// added back to the low-pass part with a weight that rises with how far the
// band's magnitude stands above its noise level.
//
// Common rules of the tdwlhm4scale family:
// - scales picks the band sigmas: 2 -> 4.0 | 1.5; 3 -> 5.0 | 2.2, 1.0; any
//   other value -> 4.0 bands, 6.0 | 3.0, 1.5, 0.75 (the image split first);
// - band j (0 the coarsest) has the weight clamp((M - a) / max(1e-15, a b),
//   lo, hi[j]) on one plane, and on three planes the mean over the planes of
//   (M_p - a[3j + p]) / max(1e-15, a[3j + p] b[3j + p]), clamped the same way;
//   hi wins over lo. a, b and hi hold one value (three for a and b on three
//   planes) per band, four bands when scales is outside 2..4;
// - only the interior, the image less 8 pixels on every side, is filtered;
//   images of 24 pixels or less across either way, and orientation counts
//   other than 4 and 8, are refused with 0 before anything is allocated or
//   written; otherwise the whole image becomes the result (its band that of
//   the low-pass part) and the call returns 1;
// - work planes are allocated per call, all before anything is written; a
//   failed allocation throws MemoryException. The Gaussians allocate planes of
//   their own while the filter runs: the 16-bit members are written only at
//   the end (after any median pre-filter), the float members hold the detail
//   in place while they run and are left holding it when one of those fails.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// The band count a scales argument selects: scales itself from 2 to 4, else 4.
int bandCountOf(int scales);

// Band split: lp = the Gaussian low-pass part of src (sigma both ways), src =
// the remainder, over the whole plane; lp is given src's size. This form
// blurs through signed 16 bits, so lp holds whole numbers and every fraction
// stays in src. lp starts as a copy of src, so a sigma of 0.4 or less, or the
// band the Gaussian leaves, puts everything into lp there. Always 1.
int guassLPFHPF(PlaneBuffer<float>& src, PlaneBuffer<float>& lp, float sigma);
// The same on three planes in float, through a work plane (given src's size
// when it is smaller); lp is given src's size.
int guassLPFHPF(Yuv3Plane<float>& src, Yuv3Plane<float>& lp, PlaneBuffer<float>& work, float sigma);
// The same with the three planes in parallel.
int guassLPFHPF(Yuv3Plane<float>& src, Yuv3Plane<float>& lp, float sigma);

// One signed 16-bit plane: medianMode 1..4 median-filters the plane first;
// the result is rounded to nearest and saturated. Runs on the calling thread
// (the Gaussians may use threads of their own).
int tdwlhm4scale_16s_C1IR(PlaneBuffer<s16>& plane, int medianMode, const float* a, const float* b, const float* hi,
                          int orientations, float lo, int scales);
// One float plane, the result unrounded; the Gaussians still blur through 16
// bits, so the low-pass part and the bands are whole numbers.
int tdwlhm4scale_32f_C1IR(PlaneBuffer<float>& plane, const float* a, const float* b, const float* hi,
                          int orientations, int scales, float lo);
// Three signed 16-bit planes with one weight per band and orientation shared
// by them; medianMode as above.
int tdwlhm4scale_16s_P3IR(Yuv3Plane<s16>& frame, int medianMode, const float* a, const float* b, const float* hi,
                          int orientations, float lo, int scales);
// Three float planes at full float precision, the per-plane work in parallel
// over the planes; the result does not depend on the thread count.
int tdwlhm4scale_32fRGB_P3IR(Yuv3Plane<float>& frame, const float* a, const float* b, const float* hi,
                             int orientations, int scales, float lo);

} // namespace qxframe

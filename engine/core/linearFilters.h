// Linear plane filters of the utility library: Gaussian kernel builders, the
// in-place separable Gaussian blur, general separable filters with border
// modes, and a five-tap filter across an ordered list of planes.
#pragma once

#include "core/IMG.h"

#include <cstdint>

// Normalised Gaussian of n taps centred on tap n/2 (integer division, so an
// even n peaks at tap n/2).
void computeGaussFilter(float* kernel, int n, float sigma);
// The same unnormalised, times scale, truncated to 16 bits (scale <= 32767);
// returns the sum of the stored taps.
int computeGaussFilter(short* kernel, int n, int scale, float sigma);

// New n x n kernels from the primitive vector allocator; the caller frees
// them with primFreeVec. Throws 108 when the buffer cannot be allocated.
// The byte kernel divides the squared distance by s itself, not s squared.
u8* creatGaussian2D_8u(int n, float s);
// Non-flat structuring function: 0 at the centre, trunc((exp(-d2/(2s)) - 1) * scale).
int32_t* creatGaussianMorph_32s(int n, int scale, float s);

// Separable Gaussian blur of the plane in place (its ROI is the whole plane).
// A pass whose sigma is 0.4 or less is skipped; rows within the vertical
// kernel radius of the top and bottom are filtered horizontally only, columns
// within the horizontal radius of the sides vertically only. Returns the larger
// half-width used, 0 when nothing was done.
int guassFilter(GIMG<float>& plane, float sigmaX, float sigmaY);

// Border modes of the separable filters.
enum SepBorder : int {
    sepBorderConst = 0,     // the border value
    sepBorderReplicate = 1, // the edge sample
    sepBorderMirror = 2,    // mirrored with the edge repeated
    sepBorderWrap = 3,      // periodic
};
constexpr int sepStsBorderErr = -121;

// Rows with the row kernel, then columns with the column kernel, both as
// correlations anchored at len/2 - (1 for an even len). Returns 0, -9 when a
// work buffer cannot be allocated, -121 for a border mode outside 0..3 (the
// destination is then untouched) or another primitive status. Source and
// destination may be the same region.
int sepFilter_32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, const float* colKernel,
                  int colLength, const float* rowKernel, int rowLength, int border, float borderValue);
// 16-bit data and kernels; each pass divides its sums by the divisor, rounds
// to nearest and saturates to 16 bits.
int sepFilter_16s(const short* src, int srcStep, short* dst, int dstStep, PrimSize size, const short* colKernel,
                  int colLength, const short* rowKernel, int rowLength, int border, short borderValue,
                  short divisor);

// planes[i] = w0 p[i-2] + w1 p[i-1] + w2 p[i] + w3 p[i+1] + w4 p[i+2] of the
// input values for i = 2 .. n-3; the two planes at each end keep their values,
// and nothing changes for n <= 4. All planes have the first plane's size.
int crossPlaneFilter5_32f(GIMG<float>* planes[], int n, const float* w);
int crossPlaneFilter5_32f_C3(IMG3<float>* planes[], int n, const float* w);

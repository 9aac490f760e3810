// Primitive operations of the noise-reduction pipeline, the banding and noise
// estimates: tone curves, running medians, sorting, 3x3 filters, histograms
// and Gaussian noise.
#pragma once

#include "prim.h"

#include <cstdint>

enum PrimRoundMode : int {
    primRndNear = 0, // nearest, ties to even
    primRndZero = 1, // toward zero
    primRndHalfTrunc = 2, // one half added, then toward zero
};

// ---- vectors ------------------------------------------------------------------

inline s16* primAllocVec16s(int count) { return primAllocVecOf<s16>(count); } // null on failure

// Element-wise srcDst = srcDst - src, saturated to the signed 16-bit range.
int primSubInPlace16s(const s16* src, s16* srcDst, int len);

// Running median over a centred window of maskSize values (an even size counts
// as one less). Near the ends the first and last elements stand in for the
// missing neighbours, so the first and last outputs equal the inputs.
int primMedianFilter1D16s(const s16* src, s16* dst, int len, int maskSize);

// ---- tone curve ---------------------------------------------------------------

// Piecewise-linear curve through (levels[k], values[k]): a sample v with
// levels[k] <= v < levels[k + 1] becomes values[k] + (v - levels[k]) *
// (values[k + 1] - values[k]) / (levels[k + 1] - levels[k]), saturated, exact
// until the one rounding: primRndZero truncates the quotient toward zero,
// primRndNear rounds the sum to nearest with ties to even, primRndHalfTrunc
// adds one half to the sum and truncates toward zero. Samples outside every
// interval are left as they are. Levels must be non-decreasing.
int primLutLinearInPlace16s(s16* srcDst, int step, PrimSize size, const int32_t* values,
                            const int32_t* levels, int count, PrimRoundMode mode = primRndZero);

// Float curves through (levels[k], values[k]), k < count. A sample belongs to
// the first interval levels[k] <= v < levels[k + 1] that holds it; an interval
// whose upper level does not rise holds nothing, and a sample in no interval
// (below, at or above the last level, or NaN) is left as it is.
//
// Linear: values[k] + (v - levels[k]) * ((values[k + 1] - values[k]) /
// (levels[k + 1] - levels[k])), in single precision. count >= 2.
int primLutLinearInPlace32f(float* srcDst, int step, PrimSize size, const float* values,
                            const float* levels, int count);
// Cubic: the cubic through the points s .. s + 3, s = min(max(k - 1, 0),
// count - 4) (the interval's ends and one point either side, shifted inward
// at the ends), as a polynomial in v - levels[k] in double precision rounded
// once to float; where two of the four levels coincide the interval is linear
// instead. count >= 4.
int primLutCubicInPlace32f(float* srcDst, int step, PrimSize size, const float* values,
                           const float* levels, int count);

// ---- float planes -------------------------------------------------------------

int primAbsInPlace32f(float* srcDst, int step, PrimSize size);

// Float to 8 bits with the given rounding, saturating to 0..255.
int primConvert32f8u(const float* src, int srcStep, u8* dst, int dstStep, PrimSize size,
                     PrimRoundMode mode);
// Float to signed 16 bits with the given rounding, saturating to -32768..32767.
int primConvert32f16s(const float* src, int srcStep, s16* dst, int dstStep, PrimSize size,
                      PrimRoundMode mode);

// Neighbourhood filters: output pixel (x, y) reads the source around (x, y), so
// the caller keeps a border of valid source around the size (one pixel for the
// 3x3 filters).
// Correlation with a kernel of kernelSize stored row by row; anchor is the
// kernel position that lies over the output pixel.
int primConvolve32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                    const float* kernel, PrimSize kernelSize, PrimSize anchor);
// The 1 2 1 by 1 2 1 Gaussian over 16 (mask 33, the only one supported):
// columns first, ((up + 2 mid) + down), then ((left + 2 mid) + right) * 0.0625,
// in single precision.
int primGaussFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, int mask);
// Median of the mask (only 3x3 with the anchor at its centre is supported).
int primMedianFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                        PrimSize mask);
// [1 2 1] along x, row below minus row above.
int primSobelHoriz32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
// Column right minus column left, [1 2 1] along y.
int primSobelVert32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);

// Histogram of an 8-bit region over nLevels evenly spaced levels from lower to
// upper: hist[i] counts the samples in [levels[i], levels[i + 1]). levels
// receives the nLevels boundaries.
int primHistogramEven8u(const u8* src, int step, PrimSize size, int32_t* hist, int32_t* levels,
                        int nLevels, int lower, int upper);
// The same for each of the four samples of pixels of four bytes, sample c
// with its own arrays and levels.
int primHistogramEven8uC4(const u8* src, int step, PrimSize size, int32_t* const hist[4],
                          int32_t* const levels[4], const int nLevels[4], const int lower[4], const int upper[4]);

// ---- 16-bit planes ------------------------------------------------------------

// dst = float(src * scale), rounded by mode (NaN to 0) and saturated.
int primConvertScaled32f16s(const float* src, int srcStep, float scale, s16* dst, int dstStep, PrimSize size,
                            PrimRoundMode mode);
int primMin16s(const s16* src, int step, PrimSize size, s16* min);
// Exact integer sum divided by the sample count.
int primMean16s(const s16* src, int step, PrimSize size, double* mean);
// hist[k] counts the samples v with levels[k] <= v < levels[k + 1], for the
// nLevels - 1 bins; levels must be ascending.
int primHistogramRange16s(const s16* src, int step, PrimSize size, int32_t* hist, const int32_t* levels,
                          int nLevels);

// ---- noise --------------------------------------------------------------------

// Adds integer Gaussian noise of the given mean and standard deviation to every
// sample, saturating to the signed 16-bit range. The sequence depends only on
// *seed (and the size), which is advanced.
int primAddGaussNoise16s(s16* srcDst, int step, PrimSize size, s16 mean, s16 stdDev,
                         unsigned int* seed);
// The same for pixels of four samples, of which the first three get noise and
// the fourth is neither read nor written: pointing at element 1 of a pixel
// leaves its element 0 alone.
int primAddGaussNoise16sAC4(s16* srcDst, int step, PrimSize size, s16 mean, s16 stdDev, unsigned int* seed);
// 8-bit samples, saturating to 0..255: a plane, and pixels of four samples as
// the AC4 form takes them.
int primAddGaussNoise8uC1(u8* srcDst, int step, PrimSize size, u8 mean, u8 stdDev, unsigned int* seed);
int primAddGaussNoise8u(u8* srcDst, int step, PrimSize size, u8 mean, u8 stdDev, unsigned int* seed);
// A float plane gets the draws of a 16-bit one: x = x + (mean + stdDev g),
// formed in double and rounded once to single precision.
int primAddGaussNoise32f(float* srcDst, int step, PrimSize size, float mean, float stdDev, unsigned int* seed);

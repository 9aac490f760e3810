// Plane primitives of the utility filters: float plane arithmetic,
// comparisons and masks, and the small vector helpers of the block processors.
// Same conventions as prim.h: byte strides, a size {width, height}, a status.
#pragma once

#include "prim.h"

// ---- float plane arithmetic -------------------------------------------------

// Single-precision operations, each result rounded to nearest once.
int primMulConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size);
// dst = src - value
int primSubConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size);
// srcDst = srcDst + src
int primAddImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size);
int primAddImageInPlace32fC3(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size);
// Sums of three-sample pixels in a wider type, srcDst = srcDst + src: the
// 16-bit sum saturates at 65535; the float sum is rounded once, so it stays
// exact while it is a whole number below 2^24.
int primAddImageInPlace8u16uC3(const u8* src, int srcStep, u16* srcDst, int srcDstStep, PrimSize size);
int primAddImageInPlace16u32fC3(const u16* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size);
// The 16-bit sum taken back, srcDst = srcDst - src, saturating at 0.
int primSubImageInPlace8u16uC3(const u8* src, int srcStep, u16* srcDst, int srcDstStep, PrimSize size);
// srcDst = srcDst - src
int primSubImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size);
// srcDst = srcDst / src
int primDivImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size);
int primSqrInPlace32f(float* srcDst, int step, PrimSize size);
// dst = a - b
int primSubImages32f(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep,
                     PrimSize size);
// Sum and mean of the samples, accumulated in double precision in row order.
int primSum32f(const float* src, int step, PrimSize size, double* sum);
int primMean32f(const float* src, int step, PrimSize size, double* mean);
// The smallest sample and its position; among equal values the first in row
// order. NaN samples are never chosen unless the first sample is one.
int primMinWithIndex32f(const float* src, int step, PrimSize size, float* min, int* x, int* y);
// Transposes a square region in place (primStsBadArgErr when not square).
int primTransposeInPlace32f(float* srcDst, int step, PrimSize size);
// x = sqrt(x); a negative x gives NaN.
int primSqrtInPlace32f(float* srcDst, int step, PrimSize size);
// srcDst = srcDst + a * b
int primAccumProduct32f(const float* a, int aStep, const float* b, int bStep, float* srcDst,
                        int srcDstStep, PrimSize size);
// dst = |src1 - src2|, the difference rounded once to single precision.
int primAbsDiff32f(const float* src1, int src1Step, const float* src2, int src2Step, float* dst, int dstStep,
                   PrimSize size);
// dst = |src|; dst = src + value.
int primAbs32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primAddConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size);
// srcDst = srcDst * src
int primMulImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size);
// x = log(x) and x = exp(x), the single-precision library functions.
int primLnInPlace32f(float* srcDst, int step, PrimSize size);
int primExpInPlace32f(float* srcDst, int step, PrimSize size);
// *max = the largest sample; NaN samples are passed over (all NaN gives -inf).
int primMax32f(const float* src, int step, PrimSize size, float* max);
// *min = the smallest sample; NaN samples are passed over (all NaN gives +inf).
int primMin32f(const float* src, int step, PrimSize size, float* min);

// ---- comparison and masks -----------------------------------------------------

// dst = 255 where src op value holds, else 0 (so 0 for NaN); other ops are
// refused with primStsBadArgErr.
int primCompareConst32f(const float* src, int srcStep, float value, u8* dst, int dstStep, PrimSize size,
                        int op);
// srcDst = srcDst + a * b of two 8-bit planes; the product is exact, the sum
// rounds to single precision.
int primAccumProduct8u32f(const u8* a, int aStep, const u8* b, int bStep, float* srcDst,
                          int srcDstStep, PrimSize size);
int primCompareConst16s(const s16* src, int srcStep, s16 value, u8* dst, int dstStep, PrimSize size, int op);
// dst = value where mask is not 0.
int primSetMasked16(s16 value, s16* dst, int dstStep, PrimSize size, const u8* mask, int maskStep);

// ---- vectors ----------------------------------------------------------------

// Element-wise float vectors, each operation in single precision.
int primZeroVec32f(float* v, int n);
int primCopyVec32f(const float* src, float* dst, int n);
int primAddConstVec32f(float value, float* v, int n);
int primSubConstVec32f(float value, float* v, int n);
// srcDst = srcDst * src and srcDst = srcDst / src.
int primMulVecInPlace32f(const float* src, float* srcDst, int n);
int primDivVecInPlace32f(const float* src, float* srcDst, int n);
int primSqrVecInPlace32f(float* v, int n);
// Values below (above) limit become limit; NaN stays.
int primClampBelowVec32f(float limit, float* v, int n);
int primClampAboveVec32f(float limit, float* v, int n);

// Vectors of n complex values, real part first.
// dst[i] = sqrt(re^2 + im^2), in single precision.
int primMagnitudeVec32fc(const float* src, float* dst, int n);
// The same over a plane of complex values into a float plane.
int primMagnitude32fc(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
// srcDst[i] = srcDst[i] * src[i], the complex product in single precision.
int primMulVecInPlace32fc(const float* src, float* srcDst, int n);
// dst[2i] = re[i], dst[2i + 1] = im[i]: two rows interleaved sample by sample.
int primRealToComplexVec32f(const float* re, const float* im, float* dst, int n);
// srcDst[i] = srcDst[i] * src[i] with src real (n floats).
int primMulRealVecInPlace32fc(const float* src, float* srcDst, int n);

// v[i] *= 0.54 - 0.46 cos(2 pi i/(n-1)), the window in double, the product
// rounded to float; n >= 3.
int primHammingWindowVec32f(float* v, int n);
// v[i] *= (alpha + 1)/2 - 0.5 cos(2 pi i/(n-1)) - (alpha/2) cos(4 pi i/(n-1)); n >= 3.
int primBlackmanWindowVec32f(float* v, int n, float alpha);
// Complex vectors as real and imaginary parts and as magnitude and phase
// (radians, -pi .. pi): mag = sqrt(re^2 + im^2), phase = atan2(im, re), and
// re = mag cos(phase), im = mag sin(phase), in single precision.
int primCartToPolarVec32f(const float* re, const float* im, float* mag, float* phase, int len);
int primPolarToCartVec32f(const float* mag, const float* phase, float* re, float* im, int len);

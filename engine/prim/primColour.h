// Colour primitives: 8-bit YCbCr and YUV conversions, float colour twists,
// HLS conversion, channel insertion and extraction, and grey.
//
// BT.601 studio-range YCbCr of 8-bit RGB:
//   Y  = 16  + 0.257 R + 0.504 G + 0.098 B
//   Cb = 128 - 0.148 R - 0.291 G + 0.439 B
//   Cr = 128 + 0.439 R - 0.368 G - 0.071 B
// and back
//   R = 1.164 (Y - 16) + 1.596 (Cr - 128)
//   G = 1.164 (Y - 16) - 0.392 (Cb - 128) - 0.813 (Cr - 128)
//   B = 1.164 (Y - 16) + 2.017 (Cb - 128)
// with exact decimal coefficients and saturation to 0..255.
#pragma once

#include "prim.h"

// Packed R, G, B pixels into three planes that share one step; each result
// rounded half up, as the preview's colour views use it.
int primRgbToYCbCr8uC3P3(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size);
int primYCbCrToRgb8uP3C3(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size);

// The same conversion rounded to nearest with ties to even: three planes to
// three planes (one step each side), and pixels of four bytes whose first
// three are converted while the fourth is neither read nor written.
int primRgbToYCbCr8uP3(const u8* const src[3], int srcStep, u8* const dst[3], int dstStep, PrimSize size);
int primYCbCrToRgb8uP3(const u8* const src[3], int srcStep, u8* const dst[3], int dstStep, PrimSize size);
int primRgbToYCbCr8uAC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primYCbCrToRgb8uAC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
// Pixels of three bytes back to R, G, B, rounded to nearest with ties to
// even; src may be dst.
int primYCbCrToRgb8uC3(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);

// Grey of pixels of four bytes whose first three are R, G, B:
// w0 R + w1 G + w2 B summed in single precision in that order, rounded to
// nearest with ties to even, saturated; the fourth byte is skipped.
int primRgbToGray8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float weights[3]);

// 8-bit YUV of packed R, G, B pixels (src may equal dst):
//   Y = 0.299 R + 0.587 G + 0.114 B, U = 0.492 (B - Y) + 128, V = 0.877 (R - Y) + 128
// from the unrounded Y, and back with the inverse of the analogue system
//   R = Y + 1.14 (V - 128), G = Y - 0.394 (U - 128) - 0.581 (V - 128), B = Y + 2.032 (U - 128)
// exact decimal arithmetic, each result rounded to nearest with ties to even
// and saturated to 0..255.
int primRgbToYuv8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primYuvToRgb8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
// The same between packed R, G, B pixels and three planes of one step: the
// forward conversion reads pixels into planes, the inverse planes into pixels.
int primRgbToYuv8uC3P3(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size);
int primYuvToRgb8uP3C3(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size);

// ---- colour -----------------------------------------------------------------

// Three planes of one stride transformed in place: out_i = m[i][0] p0 +
// m[i][1] p1 + m[i][2] p2 + m[i][3], summed in that order in single precision.
int primColorTwistInPlace32fP3(float* const planes[3], int step, PrimSize size, const float m[3][4]);
// Interleaved RGB (0..1) to HLS: hue as a fraction of the full turn, lightness
// and saturation 0..1; and back.
int primRgbToHls32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primHlsToRgb32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primClampLowInPlace32fC3(const float limit[3], float* srcDst, int step, PrimSize size);
int primClampHighInPlace32fC3(const float limit[3], float* srcDst, int step, PrimSize size);
int primInsertChannel32C3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primExtractChannel32C3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
// Pointers already offset to the channel of the 4-sample pixels.
int primInsertChannel32C4(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
// Grey of R, G, B pixels: 0.299 R + 0.587 G + 0.114 B, each product added in
// that order in single precision.
int primRgbToGray32fC3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);

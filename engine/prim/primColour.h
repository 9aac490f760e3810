// BT.601 studio-range YCbCr of 8-bit RGB, as the preview's colour views use it:
//   Y  = 16  + 0.257 R + 0.504 G + 0.098 B
//   Cb = 128 - 0.148 R - 0.291 G + 0.439 B
//   Cr = 128 + 0.439 R - 0.368 G - 0.071 B
// and back
//   R = 1.164 (Y - 16) + 1.596 (Cr - 128)
//   G = 1.164 (Y - 16) - 0.392 (Cb - 128) - 0.813 (Cr - 128)
//   B = 1.164 (Y - 16) + 2.017 (Cb - 128)
// with exact decimal coefficients, each result rounded half up and saturated.
#pragma once

#include "prim.h"

// Packed R, G, B pixels into three planes that share one step.
int primRgbToYCbCr8uC3P3(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size);
int primYCbCrToRgb8uP3C3(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size);

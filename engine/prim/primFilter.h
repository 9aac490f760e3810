// Separable filters of one row or one column at a time, in float and in
// integer arithmetic. Same conventions as prim.h: byte strides, a size
// {width, height}, a status.
#pragma once

#include "prim.h"

// ---- 1-D linear filters -----------------------------------------------------

// dst(x, y) = sum_i kernel[i] * src(x - anchor + i, y): reads anchor columns
// left of the size and len - 1 - anchor right of it.
int primRowFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                     const float* kernel, int len, int anchor);
// The same down the columns.
int primColumnFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                        const float* kernel, int len, int anchor);

// Integer forms of the same correlation: the sum of kernel[i] * src in 32-bit
// integers, divided by divisor (> 0), rounded to nearest with ties to even and
// saturated. Not in place.
int primRowFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                    int len, int anchor, int divisor);
int primRowFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                     int len, int anchor, int divisor);
int primColumnFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                       int len, int anchor, int divisor);
int primColumnFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                        int len, int anchor, int divisor);
// The float correlation of 8-bit samples: the sum of kernel[i] * src taken in
// single precision in tap order, rounded to nearest with ties to even and
// saturated to 0..255. Not in place.
int primRowFilterFloat8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float* kernel,
                         int len, int anchor);
int primColumnFilterFloat8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float* kernel,
                            int len, int anchor);

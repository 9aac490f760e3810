// Primitive operations of the 3-D DCT denoiser: saturating 16-bit plane
// arithmetic, the integer 5x5 convolution of the pyramid, a float clamp, the
// 2x2 box mean and small vector helpers. Same conventions as prim.h: byte
// strides, a size {width, height}, a status.
#pragma once

#include "prim.h"

// srcDst = saturate(srcDst + src) and saturate(srcDst - src), scaled by
// 2^-scaleFactor with rounding to nearest even (scale factor 0: plain sums).
int primAddImageInPlace16s(const s16* src, int srcStep, s16* srcDst, int srcDstStep, PrimSize size,
                           int scaleFactor);
int primSubImageInPlace16s(const s16* src, int srcStep, s16* srcDst, int srcDstStep, PrimSize size,
                           int scaleFactor);
// x = |x|, with -32768 saturating to 32767.
int primAbsInPlace16s(s16* srcDst, int step, PrimSize size);
// dst = saturate(src1 + src2) and saturate(src1 - src2), scaled the same way.
int primAddImages16s(const s16* src1, int src1Step, const s16* src2, int src2Step, s16* dst, int dstStep,
                     PrimSize size, int scaleFactor);
int primSubImages16s(const s16* src1, int src1Step, const s16* src2, int src2Step, s16* dst, int dstStep,
                     PrimSize size, int scaleFactor);

// How the integer convolutions round a quotient that lies halfway.
enum PrimConvRound : int {
    primConvHalfUp = 0,   // toward +infinity
    primConvHalfEven = 1, // to the even neighbour
};
// dst(x, y) = round(sum_{i,j} kernel[i kw + j] src(x + j - anchor.x, y + i - anchor.y) / divisor),
// rounded to nearest with halves as `round` says (halves up unless asked),
// saturated. Reads outside the size as far as the kernel reaches; sums in
// 32-bit integers.
int primConvolveInt16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                       PrimSize kernelSize, PrimSize anchor, int divisor, PrimConvRound round = primConvHalfUp);
int primConvolveInt8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                      PrimSize kernelSize, PrimSize anchor, int divisor, PrimConvRound round = primConvHalfUp);

int primClampHighInPlace32f(float limit, float* srcDst, int step, PrimSize size);

// Mean of mask.width x mask.height source pixels starting anchor pixels left of
// and above each destination pixel; reads outside the size as the mask reaches.
int primFilterBox32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, PrimSize mask,
                     PrimSize anchor);

// dst[i] = src[i] * value for i < len (dst may equal src).
int primMulConstVec32f(const float* src, float value, float* dst, int len);

// 64-byte aligned float vector; null on failure. Release with primFreeVec.
inline float* primAllocVec32f(int len) { return primAllocVecOf<float>(len); }

// 8-bit arithmetic, statistics and channel fills used by the preview: every
// result saturates to 0..255, and products with a scale factor round to
// nearest with ties to even. Pointers of the C4 channel operations are
// already offset to the channel.
#pragma once

#include "prim.h"

// Mean of the samples, as a double; *mean (or mean[0..2]) is 0 for an empty size.
int primMean8u(const u8* src, int srcStep, PrimSize size, double* mean);
int primMean8uC3(const u8* src, int srcStep, PrimSize size, double mean[3]);
// Sum of the samples, exact (as a double); *sum is 0 for an empty size.
int primSum8u(const u8* src, int srcStep, PrimSize size, double* sum);

// x = round_even(x * value * 2^-scaleFactor), saturated. The constant is wider
// than a sample so that gains of 8 and more (256 at scale factor 5) exist.
int primMulConstInPlace8u(u16 value, u8* srcDst, int step, PrimSize size, int scaleFactor);
int primMulConstInPlace8uC3(const u8 value[3], u8* srcDst, int step, PrimSize size, int scaleFactor);
// x = round_even((x + value) * 2^-scaleFactor), saturated.
int primAddConstInPlace8u(u8 value, u8* srcDst, int step, PrimSize size, int scaleFactor);
// x = min(255, x + value[c]).
int primAddConstInPlace8uC3(const u8 value[3], u8* srcDst, int step, PrimSize size);
// dst = max(0, src - value).
int primSubConst8u(const u8* src, int srcStep, u8 value, u8* dst, int dstStep, PrimSize size);
// x = round_even(max(0, x - value) * 2^-scaleFactor).
int primSubConstInPlace8u(u8 value, u8* srcDst, int step, PrimSize size, int scaleFactor = 0);
// x = min(x, limit).
int primClampHighInPlace8u(u8 limit, u8* srcDst, int step, PrimSize size);
// srcDst = max(0, srcDst - src).
int primSubImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size);
// dst = table[src] through a table of 256 entries, exact (the low byte of a
// wider palette entry is the same lookup).
int primLut8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const u8* table);
// srcDst = round_even((srcDst + src) * 2^-scaleFactor), saturated.
int primAddImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size, int scaleFactor);
// srcDst = srcDst | src, bit by bit.
int primOrImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size);

// dst = round_even((src1 + src2) * 2^-scaleFactor) and the same of
// max(0, src1 - src2), saturated.
int primAddImages8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                    PrimSize size, int scaleFactor);
int primSubImages8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                    PrimSize size, int scaleFactor);
// srcDst = max(srcDst, src), exact.
int primMaxEvery8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size);

int primNotInPlace8u(u8* srcDst, int step, PrimSize size);
// srcDst = srcDst & src, bit by bit.
int primAndInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size);
// dst = |src1 - src2|, exact.
int primAbsDiff8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep, PrimSize size);

// Pixels of four samples, all four taken alike: the same difference as
// primSubImages8u, and srcDst = round_even((srcDst + src) * 2^-scaleFactor),
// saturated.
int primSubImages8uC4(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                      PrimSize size, int scaleFactor);
int primAddImageInPlace8uC4(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size,
                            int scaleFactor);
// Pixels of four samples, sample c with value[c]: x = max(0, x - value[c]),
// and x = round_even(x * value[c] * 2^-scaleFactor), saturated.
int primSubConstInPlace8uC4(const u8 value[4], u8* srcDst, int step, PrimSize size);
int primMulConstInPlace8uC4(const u8 value[4], u8* srcDst, int step, PrimSize size, int scaleFactor);

// Square root of the sum of the squared samples, the sum exact, the root in
// double precision; *value is 0 for an empty size.
int primL2Norm8u(const u8* src, int srcStep, PrimSize size, double* value);

// One channel of 4-byte pixels set to value.
int primSetChannel8uC4(u8 value, u8* dst, int dstStep, PrimSize size);

// srcDst = round_even(srcDst * src * 2^-scaleFactor), saturated.
int primMulImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size, int scaleFactor);
// Smallest and largest sample of the region.
int primMin8u(const u8* src, int srcStep, PrimSize size, u8* value);
int primMax8u(const u8* src, int srcStep, PrimSize size, u8* value);

// Composition of two images with constant opacities. Only the additive rule:
// dst = min(255, round(src1 * alpha1 / 255) + round(src2 * alpha2 / 255)).
enum PrimAlphaRule : int {
    primAlphaPlus = 5,
};
int primAlphaCompConst8u(const u8* src1, int src1Step, u8 alpha1, const u8* src2, int src2Step, u8 alpha2, u8* dst,
                         int dstStep, PrimSize size, PrimAlphaRule rule);

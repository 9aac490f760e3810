/*
 * Pixel and vector kernels that run row by row over strided planes. The four 16-bit add and
 * subtract entry points share one template that widens to int, applies the operator, scales and
 * saturates. Both integer convolutions share another template, which checks its arguments and then
 * picks a rounding path. The box mean accumulates whole source rows into the destination row and
 * scales at the end. No state is kept between calls, and results are reported through status
 * codes.
 */
#include "primDenoise.h"

#include "primKernels.h"

#include <cmath>

using namespace primk;

namespace {
// Operands are widened to int before op runs, so even -32768 - 32767 = -65535 is exact and
// saturation happens once, after scaling. Factors 0 and 1 get their own lambdas with the factor
// fixed; factor 0 skips the rounding step entirely.
template <class Op>
int binary16s(const s16* src1, int src1Step, const s16* src2, int src2Step, s16* dst, int dstStep, PrimSize size,
              int scaleFactor, Op op)
{
    if (scaleFactor == 0)
        return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1,
                       [op](s16 a, s16 b) { return sat<s16>(op(int(a), int(b))); });
    // With halves going to even, 2 + 3 = 5 scales from 2.5 to 2, while 3 + 4 = 7 scales from 3.5
    // to 4.
    if (scaleFactor == 1)
        return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1,
                       [op](s16 a, s16 b) { return sat<s16>(scaleRound(op(int(a), int(b)), 1)); });
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1, [op, scaleFactor](s16 a, s16 b) {
        return sat<s16>(scaleRound(op(int(a), int(b)), scaleFactor));
    });
}

constexpr auto kAdd = [](int a, int b) { return a + b; };
constexpr auto kSub = [](int a, int b) { return a - b; };
} // namespace

int primAddImageInPlace16s(const s16* src, int srcStep, s16* srcDst, int srcDstStep, PrimSize size,
                           int scaleFactor)
{
    return binary16s(srcDst, srcDstStep, src, srcStep, srcDst, srcDstStep, size, scaleFactor, kAdd);
}

int primSubImageInPlace16s(const s16* src, int srcStep, s16* srcDst, int srcDstStep, PrimSize size,
                           int scaleFactor)
{
    // srcDst is passed as the first operand because subtraction is ordered: the result is srcDst -
    // src, not the reverse.
    return binary16s(srcDst, srcDstStep, src, srcStep, srcDst, srcDstStep, size, scaleFactor, kSub);
}

int primAddImages16s(const s16* src1, int src1Step, const s16* src2, int src2Step, s16* dst, int dstStep,
                     PrimSize size, int scaleFactor)
{
    return binary16s(src1, src1Step, src2, src2Step, dst, dstStep, size, scaleFactor, kAdd);
}

int primSubImages16s(const s16* src1, int src1Step, const s16* src2, int src2Step, s16* dst, int dstStep,
                     PrimSize size, int scaleFactor)
{
    return binary16s(src1, src1Step, src2, src2Step, dst, dstStep, size, scaleFactor, kSub);
}

int primAbsInPlace16s(s16* srcDst, int step, PrimSize size)
{
    // Negating as int matters for -32768: it becomes 32768, which saturation then brings down to
    // 32767.
    return mapInPlace(srcDst, step, size, 1, [](s16 v) { return sat<s16>(v < 0 ? -int(v) : int(v)); });
}

namespace {

// The integer correlation of both element types; sums in 32-bit integers.
template <class T>
int convolveInt(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel,
                PrimSize kernelSize, PrimSize anchor, int divisor, PrimConvRound round)
{
    if (badSize(size) || badSize(kernelSize))
        return primStsSizeErr;
    if (!src || !dst || !kernel)
        return primStsNullPtrErr;
    // A positive divisor is a precondition of the code below: the bit scan is undefined for 0, and
    // the floor correction assumes a positive divisor.
    if (divisor <= 0 || (round != primConvHalfUp && round != primConvHalfEven))
        return primStsBadArgErr;
    // Half-even rounding is left wholly to correlateInt; the bias and floor below serve halves up
    // only.
    if (round == primConvHalfEven) {
        correlateInt(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor);
        return primStsNoErr;
    }
    // Half the divisor added before the floor rounds halves up.
    const int half = divisor / 2;
    // A power of two has a single bit set, so clearing its lowest bit leaves 0. The shift is used
    // only in that case; for other divisors it is computed but ignored.
    const bool pow2 = (divisor & (divisor - 1)) == 0;
    const int shift = __builtin_ctz(unsigned(divisor));
    // The callback only floors and saturates. It does not add half itself, so it relies on acc
    // already including that bias.
    correlateIntChunks(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, half,
                       [pow2, shift, divisor](const int* acc, int n, T* d) {
                           if (pow2) {
                               // The right shift of a negative sum floors rather than truncates:
                               // -5 >> 1 is -3.
                               for (int x = 0; x < n; ++x)
                                   d[x] = sat<T>(acc[x] >> shift);
                           } else {
                               // C++ division truncates toward zero, so a negative inexact
                               // quotient needs one subtracted to become a floor. With divisor 3
                               // and half 1, a raw sum of -5 arrives as -4; -4 / 3 gives -1 with a
                               // remainder, corrected to -2, the nearest integer to -1.67.
                               for (int x = 0; x < n; ++x) {
                                   const int v = acc[x];
                                   const int q = v / divisor;
                                   d[x] = sat<T>((v % divisor != 0 && v < 0) ? q - 1 : q);
                               }
                           }
                       });
    return primStsNoErr;
}

} // namespace

int primConvolveInt16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                       PrimSize kernelSize, PrimSize anchor, int divisor, PrimConvRound round)
{
    return convolveInt(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor, round);
}

int primConvolveInt8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                      PrimSize kernelSize, PrimSize anchor, int divisor, PrimConvRound round)
{
    return convolveInt(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, divisor, round);
}

int primClampHighInPlace32f(float limit, float* p, int step, PrimSize size)
{
    // A NaN sample fails the comparison and passes through unchanged.
    return mapInPlace(p, step, size, 1, [limit](float v) { return v > limit ? limit : v; });
}

int primFilterBox32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, PrimSize mask,
                     PrimSize anchor)
{
    if (badSize(size) || badSize(mask))
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    const float norm = 1.0f / float(mask.width * mask.height);
    for (int y = 0; y < size.height; ++y) {
        // The restrict qualifiers promise that the planes do not overlap. Filtering in place would
        // also clear the row before it is read.
        float* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = 0.0f;
        for (int i = 0; i < mask.height; ++i) {
            // Shifting the row pointer by the anchor makes s[x + j] the source column x + j -
            // anchor.width. A 2x2 mask with anchor (0, 0) averages the pixel with its right, lower
            // and lower-right neighbours; the caller must make those readable past the region.
            const float* __restrict s = primRow(src, srcStep, y + i - anchor.height) - anchor.width;
            for (int j = 0; j < mask.width; ++j)
                for (int x = 0; x < size.width; ++x)
                    d[x] += s[x + j];
        }
        // Scaling once after all taps are summed costs one multiplication per pixel.
        for (int x = 0; x < size.width; ++x)
            d[x] *= norm;
    }
    return primStsNoErr;
}

int primMulConstVec32f(const float* src, float value, float* dst, int len)
{
    if (!src || !dst)
        return primStsNullPtrErr;
    // An empty vector is reported as a size error, not treated as a successful no-op.
    if (len <= 0)
        return primStsSizeErr;
    for (int i = 0; i < len; ++i)
        dst[i] = src[i] * value;
    return primStsNoErr;
}

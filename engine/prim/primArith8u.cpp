/*
 * Computes byte-image arithmetic, bit operations, table lookup, opacity sums and whole-region
 * statistics. Point operations hand a lambda to the shared mappers: one image in place, one image
 * to another, or two images combined. Statistics validate first, then walk the rows and accumulate
 * in integers, turning to double only at the end. Products, sums and differences are formed in int
 * so that scaling sees the full value before it is cut to a byte.
 */
#include "primArith8u.h"

#include "primKernels.h"

#include <cmath>
#include <cstdint>

using namespace primk;

namespace {
// Expects a size and pointer already accepted by argStatus, as both callers ensure. The narrow row
// sum is cheap to accumulate, while the 64-bit total keeps large images from overflowing.
uint64_t total8u(const u8* src, int srcStep, PrimSize size)
{
    uint64_t total = 0;
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y);
        uint32_t rowSum = 0; // 255 * width stays far below 2^32
        for (int x = 0; x < size.width; ++x)
            rowSum += s[x];
        total += rowSum;
    }
    return total;
}
} // namespace

int primMean8u(const u8* src, int srcStep, PrimSize size, double* mean)
{
    // Cleared before validation so that an error return leaves 0 and not stale data; a null result
    // pointer is left for argStatus to report.
    if (mean)
        *mean = 0.0;
    if (const int st = argStatus(size, src, mean))
        return st;
    *mean = static_cast<double>(total8u(src, srcStep, size)) / (static_cast<double>(size.width) * size.height);
    return primStsNoErr;
}

int primSum8u(const u8* src, int srcStep, PrimSize size, double* sum)
{
    // Same order as in the mean: clear the result, then validate, then sum.
    if (sum)
        *sum = 0.0;
    if (const int st = argStatus(size, src, sum))
        return st;
    *sum = static_cast<double>(total8u(src, srcStep, size));
    return primStsNoErr;
}

int primMean8uC3(const u8* src, int srcStep, PrimSize size, double mean[3])
{
    if (mean)
        mean[0] = mean[1] = mean[2] = 0.0;
    if (const int st = argStatus(size, src, mean))
        return st;
    // One 64-bit total per channel, fed by 32-bit row sums as in total8u.
    uint64_t total[3] = {0, 0, 0};
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y);
        uint32_t r = 0, g = 0, b = 0;
        for (int x = 0; x < size.width; ++x) {
            r += s[3 * x];
            g += s[3 * x + 1];
            b += s[3 * x + 2];
        }
        total[0] += r;
        total[1] += g;
        total[2] += b;
    }
    // Converted before multiplying, since width * height in int could overflow for large regions.
    const double n = static_cast<double>(size.width) * size.height;
    for (int c = 0; c < 3; ++c)
        mean[c] = static_cast<double>(total[c]) / n;
    return primStsNoErr;
}

int primMulConstInPlace8u(u16 value, u8* p, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(p, step, size, 1, [value, scaleFactor](u8 v) {
        // The widest product, 255 * 65535 = 16711425, fits int. With value 256 and scale factor 5
        // a sample of 10 gives 2560 / 32 = 80, and 40 gives 320, cut to 255.
        return sat<u8>(scaleRound(int(v) * int(value), scaleFactor));
    });
}

int primMulConstInPlace8uC3(const u8 value[3], u8* p, int step, PrimSize size, int scaleFactor)
{
    // Equal gains need no channel index, so each row runs as three times as many plain samples.
    // Both paths use the same formula, and the choice cannot change a result.
    if (value[0] == value[1] && value[1] == value[2])
        return mapInPlace(p, step, size, 3, [k = int(value[0]), scaleFactor](u8 v) {
            return sat<u8>(scaleRound(int(v) * k, scaleFactor));
        });
    return mapInPlaceC3(p, step, size, [value, scaleFactor](u8 v, int c) {
        return sat<u8>(scaleRound(int(v) * value[c], scaleFactor));
    });
}

int primAddConstInPlace8uC3(const u8 value[3], u8* p, int step, PrimSize size)
{
    // The same shortcut for equal offsets. There is no scaling here, only saturation: 250 + 10
    // ends at 255.
    if (value[0] == value[1] && value[1] == value[2])
        return mapInPlace(p, step, size, 3, [k = int(value[0])](u8 v) { return sat<u8>(int(v) + k); });
    return mapInPlaceC3(p, step, size, [value](u8 v, int c) { return sat<u8>(int(v) + value[c]); });
}

int primSubConst8u(const u8* src, int srcStep, u8 value, u8* dst, int dstStep, PrimSize size)
{
    // Relies on sat to bring a negative difference to 0: 20 - 50 is -30 and is stored as 0.
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](u8 v) { return sat<u8>(int(v) - int(value)); });
}

int primSubConstInPlace8u(u8 value, u8* p, int step, PrimSize size, int scaleFactor)
{
    // Without scaling the saturation alone handles negative differences, so the rounding step is
    // left out of the loop.
    if (scaleFactor == 0)
        return mapInPlace(p, step, size, 1, [value](u8 v) { return sat<u8>(int(v) - int(value)); });
    // Saturated before the scaling: a negative difference is 0 at any scale.
    return mapInPlace(p, step, size, 1, [value, scaleFactor](u8 v) {
        const int d = int(v) - int(value);
        return sat<u8>(scaleRound(d > 0 ? d : 0, scaleFactor));
    });
}

int primClampHighInPlace8u(u8 limit, u8* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [limit](u8 v) { return v > limit ? limit : v; });
}

int primLut8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const u8* table)
{
    // Checked here because the table reaches mapRows only inside the lambda. A byte index cannot
    // pass 255, so a table of 256 entries needs no bounds test.
    if (const int st = argStatus(size, src, dst, table))
        return st;
    return mapRows(src, srcStep, dst, dstStep, size, 1, [table](u8 v) { return table[v]; });
}
namespace {
// Sums and differences of two images over `channels` samples a pixel.
int addImages(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep, PrimSize size,
              int channels, int scaleFactor)
{
    // The mean is the common case; a constant scale lets the row loop
    // vectorise.
    if (scaleFactor == 1)
        return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, channels,
                       [](u8 a, u8 b) { return static_cast<u8>(scaleRound(int(a) + int(b), 1)); });
    // Other scales can leave the byte range, as 200 + 100 does at scale factor 0, so they
    // saturate. The halving above cannot: 255 + 255 gives exactly 255. Its ties go to even, so 1 +
    // 4 gives 2 and 3 + 4 gives 4.
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, channels, [scaleFactor](u8 a, u8 b) {
        return sat<u8>(scaleRound(int(a) + int(b), scaleFactor));
    });
}

// Computes src1 minus src2, so the argument order matters. A negative difference is scaled while
// still negative and then saturated: 10 - 50 at scale factor 1 is -20, stored as 0.
int subImages(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep, PrimSize size,
              int channels, int scaleFactor)
{
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, channels, [scaleFactor](u8 a, u8 b) {
        return sat<u8>(scaleRound(int(a) - int(b), scaleFactor));
    });
}
} // namespace

int primSubImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size)
{
    // srcDst goes first because it is the value subtracted from, although it comes second in this
    // function's own arguments.
    return subImages(srcDst, srcDstStep, src, srcStep, srcDst, srcDstStep, size, 1, 0);
}

int primOrImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](u8 s, u8 d) { return u8(s | d); });
}

int primAddImages8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                    PrimSize size, int scaleFactor)
{
    return addImages(src1, src1Step, src2, src2Step, dst, dstStep, size, 1, scaleFactor);
}

int primSubImages8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                    PrimSize size, int scaleFactor)
{
    return subImages(src1, src1Step, src2, src2Step, dst, dstStep, size, 1, scaleFactor);
}

int primSubImages8uC4(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                      PrimSize size, int scaleFactor)
{
    return subImages(src1, src1Step, src2, src2Step, dst, dstStep, size, 4, scaleFactor);
}

int primAddImageInPlace8uC4(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size,
                            int scaleFactor)
{
    // Addition gives the same result in either order, so here src may come first, unlike in the
    // subtraction.
    return addImages(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size, 4, scaleFactor);
}

int primAddImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size, int scaleFactor)
{
    return addImages(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size, 1, scaleFactor);
}

int primAbsDiff8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep, PrimSize size)
{
    // Subtracting the smaller from the larger keeps the result within 0..255: samples 10 and 200
    // give 190 in either order.
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1,
                   [](u8 a, u8 b) { return static_cast<u8>(a > b ? a - b : b - a); });
}

int primSubConstInPlace8uC4(const u8 value[4], u8* srcDst, int step, PrimSize size)
{
    // The lambda reads value for each sample, so it is validated together with the image.
    if (const int st = argStatus(size, srcDst, value))
        return st;
    return mapInPlaceCn<4>(srcDst, step, size, [value](u8 v, int c) { return sat<u8>(int(v) - value[c]); });
}

int primMulConstInPlace8uC4(const u8 value[4], u8* srcDst, int step, PrimSize size, int scaleFactor)
{
    if (const int st = argStatus(size, srcDst, value))
        return st;
    // Channel c uses its own factor. At scale factor 7 a factor of 64 halves its channel and 128
    // leaves it as it is.
    return mapInPlaceCn<4>(srcDst, step, size, [value, scaleFactor](u8 v, int c) {
        return sat<u8>(scaleRound(int(v) * value[c], scaleFactor));
    });
}

int primL2Norm8u(const u8* src, int srcStep, PrimSize size, double* value)
{
    if (value)
        *value = 0.0;
    if (const int st = argStatus(size, src, value))
        return st;
    // Squares reach 65025, so about 66,000 full-scale samples would overflow 32 bits; hence the
    // 64-bit sums. Samples 3 and 4 give 25 and a result of 5.
    uint64_t total = 0;
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y);
        uint64_t rowSum = 0;
        for (int x = 0; x < size.width; ++x)
            rowSum += uint32_t(s[x]) * s[x];
        total += rowSum;
    }
    *value = std::sqrt(static_cast<double>(total));
    return primStsNoErr;
}

int primMaxEvery8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](u8 s, u8 d) { return s > d ? s : d; });
}

int primNotInPlace8u(u8* p, int step, PrimSize size)
{
    // The complement is taken in int and is negative, so the cast keeps only the low byte: 10
    // becomes -11 and then 245, which is 255 - 10.
    return mapInPlace(p, step, size, 1, [](u8 v) { return static_cast<u8>(~v); });
}

int primAndInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](u8 a, u8 b) { return static_cast<u8>(a & b); });
}

// Writes one byte in four and leaves the other three. Passing a pointer moved on by 3 sets bytes
// 3, 7, 11 and so on in each row.
int primSetChannel8uC4(u8 value, u8* dst, int dstStep, PrimSize size)
{
    if (const int st = argStatus(size, dst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[4 * x] = value;
    }
    return primStsNoErr;
}

int primMulImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size, int scaleFactor)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [scaleFactor](u8 s, u8 d) {
        // The full product is kept until after scaling: 200 * 200 = 40000 at scale factor 8 is
        // 156.25, stored as 156.
        return sat<u8>(scaleRound(int(d) * int(s), scaleFactor));
    });
}

namespace {
// Folds the region with pick. The start value must lose against any sample, so the minimum starts
// at 255 and the maximum at 0. Unlike the sums, a failed check leaves *value unwritten.
template <class Pick>
int extreme8u(const u8* src, int srcStep, PrimSize size, u8* value, u8 start, Pick pick)
{
    if (const int st = argStatus(size, src, value))
        return st;
    u8 v = start;
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y);
        for (int x = 0; x < size.width; ++x)
            v = pick(v, s[x]);
    }
    *value = v;
    return primStsNoErr;
}
} // namespace

int primMin8u(const u8* src, int srcStep, PrimSize size, u8* value)
{
    return extreme8u(src, srcStep, size, value, 255, [](u8 a, u8 b) { return b < a ? b : a; });
}

int primMax8u(const u8* src, int srcStep, PrimSize size, u8* value)
{
    return extreme8u(src, srcStep, size, value, 0, [](u8 a, u8 b) { return b > a ? b : a; });
}

int primAlphaCompConst8u(const u8* src1, int src1Step, u8 alpha1, const u8* src2, int src2Step, u8 alpha2, u8* dst,
                         int dstStep, PrimSize size, PrimAlphaRule rule)
{
    if (const int st = argStatus(size, src1, src2, dst))
        return st;
    // Arguments are validated before the rule, so a bad size or pointer is reported first even
    // when the rule is also unsupported.
    if (rule != primAlphaPlus)
        return primStsBadArgErr;
    // A product of two bytes over 255 is never halfway between integers, so
    // adding 127 before the division rounds to nearest.
    auto part = [](int v, int a) { return (v * a + 127) / 255; };
    // Each image is weighted and rounded separately and only the sum is saturated. A sample of 200
    // at opacity 128 gives 25727 / 255 = 100; at full opacity 200 and 100 add to 300, stored as
    // 255.
    for (int y = 0; y < size.height; ++y) {
        const u8* a = primRow(src1, src1Step, y);
        const u8* b = primRow(src2, src2Step, y);
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = sat<u8>(part(a[x], alpha1) + part(b[x], alpha2));
    }
    return primStsNoErr;
}

int primAddConstInPlace8u(u8 value, u8* srcDst, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(srcDst, step, size, 1, [value, scaleFactor](u8 v) {
        // The sum is rounded once, after the addition: 9 + 4 at scale factor 1 is 6.5 and goes to
        // the even 6.
        return sat<u8>(scaleRound(int(v) + int(value), scaleFactor));
    });
}

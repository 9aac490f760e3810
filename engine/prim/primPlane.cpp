/*
 * Sample-by-sample arithmetic on image planes and flat vectors: constants, sums, products,
 * comparison masks, reductions to one number, window weights and conversions between complex and
 * polar form. Work that maps one or two samples to one result is mostly a small lambda handed to a
 * row helper (mapRows, mapInPlace, zipInPlace, zipRows) or to mapVec and zipVec below. Work that
 * accumulates, tracks a position or handles interleaved pairs has its own loop. The arguments are
 * checked before the first sample is touched, and the outcome comes back as a status, with
 * primStsNoErr at the end of a full run. No state is kept between calls.
 */
#include "primPlane.h"

#include "primKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace primk;

// ---- float plane arithmetic -------------------------------------------------

int primMulConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size)
{
    // The 1 before the lambda is the number of samples per pixel; the C3 functions pass 3 there,
    // so their size still counts pixels.
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](float v) { return v * value; });
}

int primSubConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](float v) { return v - value; });
}

int primAddImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    // zipInPlace hands the lambda the source sample first and the old destination sample second.
    // The order matters for the subtractions and divisions below, where the destination is the
    // left operand.
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d + s; });
}

int primAddImageInPlace32fC3(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3, [](float s, float d) { return d + s; });
}

int primAddImageInPlace8u16uC3(const u8* src, int srcStep, u16* srcDst, int srcDstStep, PrimSize size)
{
    // The sum is formed in int and capped before narrowing: 65535 + 255 = 65790 becomes 65535,
    // where a bare cast would wrap it to 254.
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3,
                      [](u8 s, u16 d) { return static_cast<u16>(std::min(int(d) + int(s), 65535)); });
}

int primAddImageInPlace16u32fC3(const u16* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    // A 16-bit value converts to float exactly, so only the addition itself can round.
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3,
                      [](u16 s, float d) { return d + static_cast<float>(s); });
}

int primSubImageInPlace8u16uC3(const u8* src, int srcStep, u16* srcDst, int srcDstStep, PrimSize size)
{
    // The difference is taken in int so that it can go negative and be raised to 0: 10 - 20 gives
    // 0, where a bare cast would store 65526.
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3,
                      [](u8 s, u16 d) { return static_cast<u16>(std::max(int(d) - int(s), 0)); });
}

int primSubImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d - s; });
}

int primDivImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    // The plane being updated is the dividend and src the divisor. Zeros in src are not filtered:
    // they yield an infinity, or NaN for 0 / 0.
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d / s; });
}

int primSqrInPlace32f(float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](float v) { return v * v; });
}

int primSubImages32f(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep, PrimSize size)
{
    return zipRows(a, aStep, b, bStep, dst, dstStep, size, 1, [](float x, float y) { return x - y; });
}

int primSum32f(const float* src, int step, PrimSize size, double* sum)
{
    if (const int st = argStatus(size, src, sum))
        return st;
    // Accumulated in double, since a float total stops growing by ones at 16777216 and large
    // planes would lose their small samples.
    double acc = 0.0;
    for (int y = 0; y < size.height; ++y) {
        const float* r = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            acc += r[x];
    }
    *sum = acc;
    return primStsNoErr;
}

int primMean32f(const float* src, int step, PrimSize size, double* mean)
{
    // The sum is written straight into *mean and then divided there. One factor of the pixel count
    // is cast to double first, so width times height cannot overflow int.
    if (const int st = primSum32f(src, step, size, mean))
        return st;
    *mean /= static_cast<double>(size.width) * size.height;
    return primStsNoErr;
}

int primMinWithIndex32f(const float* src, int step, PrimSize size, float* min, int* x, int* y)
{
    if (const int st = argStatus(size, src, min, x, y))
        return st;
    // The search starts from the first sample at (0, 0), and the strict comparison keeps the
    // earliest minimum in row order when values tie. A NaN in the first sample stays the result,
    // as nothing compares less than it; a NaN elsewhere is passed over.
    float best = src[0];
    int bx = 0, by = 0;
    for (int j = 0; j < size.height; ++j) {
        const float* r = primRow(src, step, j);
        for (int i = 0; i < size.width; ++i)
            if (r[i] < best) {
                best = r[i];
                bx = i;
                by = j;
            }
    }
    *min = best;
    *x = bx;
    *y = by;
    return primStsNoErr;
}

int primTransposeInPlace32f(float* p, int step, PrimSize size)
{
    if (const int st = argStatus(size, p))
        return st;
    // Swapping across the diagonal within the same storage needs as many rows as columns.
    if (size.width != size.height)
        return primStsBadArgErr;
    // Only positions left of the diagonal are visited, so each pair is swapped once; a full sweep
    // would swap every pair back. For 3x3 the swaps are (0,1), (0,2) and (1,2), with the diagonal
    // untouched.
    for (int j = 1; j < size.height; ++j) {
        float* r = primRow(p, step, j);
        for (int i = 0; i < j; ++i)
            std::swap(r[i], primRow(p, step, i)[j]);
    }
    return primStsNoErr;
}

int primSqrtInPlace32f(float* p, int step, PrimSize size)
{
    // A negative sample becomes NaN.
    return mapInPlace(p, step, size, 1, [](float v) { return std::sqrt(v); });
}

// Adds a * b to what srcDst already holds, so a series of calls builds a running sum and the plane
// has to be zeroed before the first of them.
int primAccumProduct32f(const float* a, int aStep, const float* b, int bStep, float* srcDst, int srcDstStep,
                        PrimSize size)
{
    if (const int st = argStatus(size, a, b, srcDst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const float* ra = primRow(a, aStep, y);
        const float* rb = primRow(b, bStep, y);
        float* d = primRow(srcDst, srcDstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = d[x] + ra[x] * rb[x];
    }
    return primStsNoErr;
}

int primAbsDiff32f(const float* src1, int src1Step, const float* src2, int src2Step, float* dst, int dstStep,
                   PrimSize size)
{
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1,
                   [](float a, float b) { return std::fabs(a - b); });
}

int primAbs32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [](float v) { return std::fabs(v); });
}

int primAddConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](float v) { return v + value; });
}

int primMulImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d * s; });
}

int primLnInPlace32f(float* p, int step, PrimSize size)
{
    // Zero gives minus infinity and a negative sample NaN, so clamp the plane first if finite
    // results are needed.
    return mapInPlace(p, step, size, 1, [](float v) { return std::log(v); });
}

int primExpInPlace32f(float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](float v) { return std::exp(v); });
}

int primMax32f(const float* src, int step, PrimSize size, float* max)
{
    if (const int st = argStatus(size, src, max))
        return st;
    // Starting at minus infinity lets any larger sample take over. A NaN fails the comparison and
    // leaves m alone, so a plane holding nothing but NaN returns minus infinity.
    float m = -std::numeric_limits<float>::infinity();
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            m = s[x] > m ? s[x] : m;
    }
    *max = m;
    return primStsNoErr;
}

int primMin32f(const float* src, int step, PrimSize size, float* min)
{
    if (const int st = argStatus(size, src, min))
        return st;
    // Mirror of primMax32f: NaN samples are skipped, and the start value remains if no sample is
    // below it.
    float m = std::numeric_limits<float>::infinity();
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            m = s[x] < m ? s[x] : m;
    }
    *min = m;
    return primStsNoErr;
}

// ---- comparison and masks -----------------------------------------------------

namespace {

// Builds a 255 / 0 mask. The operator is chosen once, outside the sample loop. Both tests are
// strict, so a sample equal to value gives 0, as does a NaN.
template <class T>
int compareConst(const T* src, int srcStep, T value, u8* dst, int dstStep, PrimSize size, int op)
{
    if (op == primCmpLess)
        return mapRows(src, srcStep, dst, dstStep, size, 1, [value](T v) { return u8(v < value ? 255 : 0); });
    if (op == primCmpGreater)
        return mapRows(src, srcStep, dst, dstStep, size, 1, [value](T v) { return u8(v > value ? 255 : 0); });
    // For an unsupported op, bad pointers or sizes are still reported ahead of the bad operator.
    if (const int st = argStatus(size, src, dst))
        return st;
    return primStsBadArgErr;
}

} // namespace

int primCompareConst32f(const float* src, int srcStep, float value, u8* dst, int dstStep, PrimSize size, int op)
{
    return compareConst(src, srcStep, value, dst, dstStep, size, op);
}

int primCompareConst16s(const s16* src, int srcStep, s16 value, u8* dst, int dstStep, PrimSize size, int op)
{
    return compareConst(src, srcStep, value, dst, dstStep, size, op);
}

// Any nonzero mask byte selects the pixel, so the 255 / 0 masks of primCompareConst16s fit
// directly; unselected pixels keep their value.
int primSetMasked16(s16 value, s16* dst, int dstStep, PrimSize size, const u8* mask, int maskStep)
{
    if (const int st = argStatus(size, dst, mask))
        return st;
    for (int y = 0; y < size.height; ++y) {
        s16* d = primRow(dst, dstStep, y);
        const u8* m = primRow(mask, maskStep, y);
        for (int x = 0; x < size.width; ++x)
            if (m[x])
                d[x] = value;
    }
    return primStsNoErr;
}

// The product is formed in int, at most 255 * 255 = 65025, and converts to float exactly. A sum
// started from zero stays exact up to 16777216, which is room for 258 products of full size.
int primAccumProduct8u32f(const u8* a, int aStep, const u8* b, int bStep, float* srcDst, int srcDstStep,
                          PrimSize size)
{
    if (const int st = argStatus(size, a, b, srcDst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const u8* ra = primRow(a, aStep, y);
        const u8* rb = primRow(b, bStep, y);
        float* d = primRow(srcDst, srcDstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = d[x] + static_cast<float>(ra[x] * rb[x]);
    }
    return primStsNoErr;
}

// ---- vectors ----------------------------------------------------------------

namespace {

// v[i] = f(v[i]) for i < n.
template <class F>
int mapVec(float* v, int n, F f)
{
    if (const int st = argStatus(n, v))
        return st;
    for (int i = 0; i < n; ++i)
        v[i] = f(v[i]);
    return primStsNoErr;
}

// d[i] = f(s[i], d[i]) for i < n.
template <class F>
int zipVec(const float* s, float* d, int n, F f)
{
    if (const int st = argStatus(n, s, d))
        return st;
    for (int i = 0; i < n; ++i)
        d[i] = f(s[i], d[i]);
    return primStsNoErr;
}

} // namespace

int primZeroVec32f(float* v, int n)
{
    return mapVec(v, n, [](float) { return 0.0f; });
}

int primCopyVec32f(const float* src, float* dst, int n)
{
    return zipVec(src, dst, n, [](float s, float) { return s; });
}

int primAddConstVec32f(float value, float* v, int n)
{
    return mapVec(v, n, [value](float x) { return x + value; });
}

int primSubConstVec32f(float value, float* v, int n)
{
    // The pointer is tested before the length, so a null vector of length 0 reports the null
    // pointer.
    if (!v)
        return primStsNullPtrErr;
    if (n <= 0)
        return primStsSizeErr;
    for (int i = 0; i < n; ++i)
        v[i] -= value;
    return primStsNoErr;
}

int primMulVecInPlace32f(const float* src, float* srcDst, int n)
{
    return zipVec(src, srcDst, n, [](float s, float d) { return d * s; });
}

int primDivVecInPlace32f(const float* src, float* srcDst, int n)
{
    return zipVec(src, srcDst, n, [](float s, float d) { return d / s; });
}

int primSqrVecInPlace32f(float* v, int n)
{
    return mapVec(v, n, [](float x) { return x * x; });
}

int primClampBelowVec32f(float limit, float* v, int n)
{
    // limit is the floor: with limit 0, -3 becomes 0 and 5 stays. A NaN fails the test and passes
    // through, here and in primClampAboveVec32f.
    return mapVec(v, n, [limit](float x) { return x < limit ? limit : x; });
}

int primClampAboveVec32f(float limit, float* v, int n)
{
    return mapVec(v, n, [limit](float x) { return x > limit ? limit : x; });
}

// src holds n interleaved pairs, real part first, so it is 2 * n floats long while dst has n. The
// pair (3, 4) gives 5.
int primMagnitudeVec32fc(const float* src, float* dst, int n)
{
    if (const int st = argStatus(n, src, dst))
        return st;
    for (int i = 0; i < n; ++i) {
        const float re = src[2 * i], im = src[2 * i + 1];
        dst[i] = std::sqrt(re * re + im * im);
    }
    return primStsNoErr;
}

int primMagnitude32fc(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    // size.width counts complex samples, so a source row spans twice that many floats.
    for (int y = 0; y < size.height; ++y)
        primMagnitudeVec32fc(primRow(src, srcStep, y), primRow(dst, dstStep, y), size.width);
    return primStsNoErr;
}

int primMulVecInPlace32fc(const float* src, float* srcDst, int n)
{
    if (const int st = argStatus(n, src, srcDst))
        return st;
    for (int i = 0; i < n; ++i) {
        // Both parts are copied out first because the real result overwrites srcDst[2 * i] while
        // the imaginary one still needs the old value. (1 + 2i) * (3 + 4i) gives 3 - 8 = -5 and 4
        // + 6 = 10.
        const float ar = srcDst[2 * i], ai = srcDst[2 * i + 1];
        const float br = src[2 * i], bi = src[2 * i + 1];
        srcDst[2 * i] = ar * br - ai * bi;
        srcDst[2 * i + 1] = ar * bi + ai * br;
    }
    return primStsNoErr;
}

int primRealToComplexVec32f(const float* re, const float* im, float* dst, int n)
{
    if (const int st = argStatus(n, re, im, dst))
        return st;
    // dst takes 2 * n floats and must not share storage with re or im: writing pair i reaches
    // index 2 * i + 1, ahead of inputs not yet read.
    for (int i = 0; i < n; ++i) {
        dst[2 * i] = re[i];
        dst[2 * i + 1] = im[i];
    }
    return primStsNoErr;
}

int primMulRealVecInPlace32fc(const float* src, float* srcDst, int n)
{
    if (const int st = argStatus(n, src, srcDst))
        return st;
    // src has one real factor per complex sample, applied to both parts, so a positive factor
    // changes the magnitude and keeps the phase.
    for (int i = 0; i < n; ++i) {
        srcDst[2 * i] *= src[i];
        srcDst[2 * i + 1] *= src[i];
    }
    return primStsNoErr;
}

int primHammingWindowVec32f(float* v, int n)
{
    if (!v)
        return primStsNullPtrErr;
    // The minimum length also keeps the divisor n - 1 in the weight away from zero.
    if (n < 3)
        return primStsSizeErr;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the window symmetric with both end samples at the 0.08 floor.
        // For n = 5 the weights are 0.08, 0.54, 1, 0.54, 0.08.
        const double wgt = 0.54 - 0.46 * std::cos(2.0 * pi * i / (n - 1));
        v[i] = static_cast<float>(v[i] * wgt);
    }
    return primStsNoErr;
}

int primBlackmanWindowVec32f(float* v, int n, float alpha)
{
    if (!v)
        return primStsNullPtrErr;
    if (n < 3)
        return primStsSizeErr;
    const double pi = 3.14159265358979323846;
    const double a = alpha;
    for (int i = 0; i < n; ++i) {
        // The cast comes before the division; in integers, t would be 0 for all but the last
        // sample.
        const double t = static_cast<double>(i) / (n - 1);
        // For any alpha the weight is 0 at both ends and 1 in the middle, so alpha only shapes the
        // slopes: at t = 0.25 the weight is alpha + 0.5, which is 0.34 for alpha = -0.16.
        const double wgt = (a + 1.0) * 0.5 - 0.5 * std::cos(2.0 * pi * t) - (a * 0.5) * std::cos(4.0 * pi * t);
        v[i] = static_cast<float>(v[i] * wgt);
    }
    return primStsNoErr;
}

int primCartToPolarVec32f(const float* re, const float* im, float* mag, float* phase, int len)
{
    if (const int st = argStatus(len, re, im, mag, phase))
        return st;
    for (int i = 0; i < len; ++i) {
        // Both inputs are read before either output is written, so mag and phase may be the very
        // arrays re and im. The phase is in radians from -pi to pi, taken from the signs of both
        // parts.
        const float a = re[i], b = im[i];
        mag[i] = std::sqrt(a * a + b * b);
        phase[i] = std::atan2(b, a);
    }
    return primStsNoErr;
}

int primPolarToCartVec32f(const float* mag, const float* phase, float* re, float* im, int len)
{
    if (const int st = argStatus(len, mag, phase, re, im))
        return st;
    for (int i = 0; i < len; ++i) {
        // Local copies again allow exact in-place use. This undoes primCartToParVec32f up to
        // rounding, with the phase in radians.
        const float m = mag[i], p = phase[i];
        re[i] = m * std::cos(p);
        im[i] = m * std::sin(p);
    }
    return primStsNoErr;
}

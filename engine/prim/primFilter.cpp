/*
 * Smooths images with small windows: cross medians, fixed Gaussians, box means and one-row or
 * one-column kernels supplied by the caller. A call first has its size, pointers and parameters
 * checked, returning an error status before dst is touched, and then loops over the rows. Weighted
 * integer sums are exact and are rounded once at the end, while float sums are taken in tap order.
 * Nothing here builds a border, so the source must be readable around the size as far as the
 * window reaches.
 */
#include "primFilter.h"

#include "primKernels.h"

#include <algorithm>

using namespace primk;

namespace {

// Median of the nine pixels of the 5x5 cross, reading two pixels beyond the
// size on every side.
template <class T>
int medianCross5x5(const T* src, int srcStep, T* dst, int dstStep, PrimSize size)
{
    for (int y = 0; y < size.height; ++y) {
        const T* u2 = primRow(src, srcStep, y - 2);
        const T* u1 = primRow(src, srcStep, y - 1);
        const T* m = primRow(src, srcStep, y);
        const T* d1 = primRow(src, srcStep, y + 1);
        const T* d2 = primRow(src, srcStep, y + 2);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            // The centre lies on both arms, so 5 + 5 - 1 = 9 pixels enter. Their order in the call
            // does not change the median. dst must not overlap src, because later rows still read
            // source rows already passed.
            d[x] = median9(u2[x], u1[x], m[x - 2], m[x - 1], m[x], m[x + 1], m[x + 2], d1[x], d2[x]);
        }
    }
    return primStsNoErr;
}

// The mask is a decimal code: 33 selects the 3x3 cross of five pixels, 55 the 5x5 cross, and other
// codes are refused.
template <class T>
int medianCross(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int mask)
{
    // Size and pointers are tested before the mask, so a call that is wrong in both reports the
    // size or pointer status.
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    if (mask == 55)
        return medianCross5x5(src, srcStep, dst, dstStep, size);
    if (mask != 33)
        return primStsBadArgErr;
    // An outlier drops out instead of being averaged in: 9 above, 1, 2, 200 across and 3 below
    // sort to 1, 2, 3, 9, 200, which gives 3.
    primk::rows3x3(src, srcStep, dst, dstStep, size, [](const T* up, const T* mid, const T* dn, int x) {
        return median5(up[x], mid[x - 1], mid[x], mid[x + 1], dn[x]);
    });
    return primStsNoErr;
}
} // namespace

int primMedianCross16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mask)
{
    return medianCross(src, srcStep, dst, dstStep, size, mask);
}

int primMedianCross16u(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size, int mask)
{
    return medianCross(src, srcStep, dst, dstStep, size, mask);
}

int primMedianCross8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int mask)
{
    return medianCross(src, srcStep, dst, dstStep, size, mask);
}

// ---- fixed Gaussians --------------------------------------------------------

// Every weight is round(103 exp(-(i^2 + j^2) / (2 * 0.95^2))) for offsets i, j
// of -2..2: a sampled Gaussian whose scale makes the 25 rounded weights add up
// to exactly 571, so the mask keeps the square's symmetries, falls away from
// the centre and leaves a flat plane flat.
const int primGaussKernel5x5[25] = {
    1,  6,  11,  6,  1,
    6,  34, 59,  34, 6,
    11, 59, 103, 59, 11,
    6,  34, 59,  34, 6,
    1,  6,  11,  6,  1,
};

namespace {

// The 3x3 mask is the outer product of 1 2 1 with itself, over 16.
template <class T>
void gauss3x3(const T* src, int srcStep, T* dst, int dstStep, PrimSize size)
{
    primk::rows3x3(src, srcStep, dst, dstStep, size, [](const T* up, const T* mid, const T* dn, int x) {
        // Each column is weighted 1 2 1 downwards first and the three sums are then weighted 1 2 1
        // across, which equals the full 3x3 mask. Even 16 * 65535 fits an int easily.
        const int c0 = int(up[x - 1]) + 2 * int(mid[x - 1]) + int(dn[x - 1]);
        const int c1 = int(up[x]) + 2 * int(mid[x]) + int(dn[x]);
        const int c2 = int(up[x + 1]) + 2 * int(mid[x + 1]) + int(dn[x + 1]);
        // A lone centre pixel of 6 sums to 24, or 1.5 after the division by 16, and the tie goes
        // to the even 2; a lone 2 gives 0.5 and goes to 0. A weighted mean cannot leave the range
        // of T, so sat only narrows the type.
        return primk::sat<T>(primk::scaleRound(c0 + 2 * c1 + c2, 4));
    });
}

template <class T>
int gaussFilter(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int mask)
{
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    // In the 5x5 case the divisor must stay equal to the sum of the weights, or flat areas would
    // change level. With the sum of 571, a lone pixel of 200 on black becomes 103 * 200 / 571 =
    // 36.08, stored as 36.
    if (mask == 33)
        gauss3x3(src, srcStep, dst, dstStep, size);
    else if (mask == 55)
        primk::correlateInt(src, srcStep, dst, dstStep, size, primGaussKernel5x5, PrimSize{5, 5}, PrimSize{2, 2},
                            primGaussKernel5x5Sum);
    else
        return primStsBadArgErr;
    return primStsNoErr;
}

} // namespace

int primGaussFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int mask)
{
    return gaussFilter(src, srcStep, dst, dstStep, size, mask);
}

int primGaussFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mask)
{
    return gaussFilter(src, srcStep, dst, dstStep, size, mask);
}

int primGaussFilter16u(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size, int mask)
{
    return gaussFilter(src, srcStep, dst, dstStep, size, mask);
}

// ---- box means --------------------------------------------------------------

namespace {

// Column sums of N rows over the width and the N - 1 columns around it, then
// row sums of N of them: exact integers, so the order of the sums does not
// matter, and both passes vectorise.
template <int N, class T>
void boxSums(const T* src, int srcStep, T* dst, int dstStep, PrimSize size)
{
    constexpr int r = N / 2, kChunk = 512;
    // Holds the column sums of one chunk plus the N - 1 margin columns its windows reach. The
    // fixed chunk lets the buffer live on the stack for any image width.
    int col[kChunk + N - 1];
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kChunk) {
            // The last chunk may be short: a width of 1300 is done as 512, 512 and 276.
            // Neighbouring chunks both sum the margin columns between them, so no window is cut at
            // a seam.
            const int m = std::min(kChunk, size.width - x0), span = m + N - 1;
            // Starts r rows up and r columns left, so col[x] stands for source column x0 - r + x.
            const T* s0 = primRow(src, srcStep, y - r) + x0 - r;
            // The first row is assigned rather than added, which also clears what the previous
            // chunk left behind.
            for (int x = 0; x < span; ++x)
                col[x] = s0[x];
            for (int j = 1; j < N; ++j) {
                const T* sj = primRow(src, srcStep, y - r + j) + x0 - r;
                for (int x = 0; x < span; ++x)
                    col[x] += sj[x];
            }
            for (int x = 0; x < m; ++x) {
                // col[x] to col[x + N - 1] are source columns x0 + x - r to x0 + x + r, a window
                // centred on the output pixel.
                int sum = 0;
                for (int i = 0; i < N; ++i)
                    sum += col[x + i];
                // The divisors 9 and 25 are odd, so no tie can occur: a 3x3 sum of 22 gives 2 and
                // 23 gives 3.
                d[x0 + x] = primk::sat<T>(primk::divRound(sum, N * N));
            }
        }
    }
}

template <class T>
int boxFilter(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int mask)
{
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    // The code is turned into a template argument so that the window size is a compile-time
    // constant in the inner loops.
    if (mask == 33)
        boxSums<3>(src, srcStep, dst, dstStep, size);
    else if (mask == 55)
        boxSums<5>(src, srcStep, dst, dstStep, size);
    else
        return primStsBadArgErr;
    return primStsNoErr;
}

} // namespace

int primBoxFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int mask)
{
    return boxFilter(src, srcStep, dst, dstStep, size, mask);
}

int primBoxFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mask)
{
    return boxFilter(src, srcStep, dst, dstStep, size, mask);
}

// ---- 1-D linear filters -----------------------------------------------------

namespace {
// Shared check of the float filters. The anchor must be one of the taps, so with len 3 it may be
// 0, 1 or 2.
int filterArgs(const void* src, const void* dst, PrimSize size, const float* kernel, int len, int anchor)
{
    if (badSize(size) || len < 1)
        return primStsSizeErr;
    if (!src || !dst || !kernel)
        return primStsNullPtrErr;
    if (anchor < 0 || anchor >= len)
        return primStsBadArgErr;
    return primStsNoErr;
}
} // namespace

int primRowFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                     const float* kernel, int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    for (int y = 0; y < size.height; ++y) {
        // Shifting the row pointer by the anchor lines kernel[0] up with column x - anchor. The
        // kernel is not mirrored. With weights 0.25, 0.5, 0.25, anchor 1 and samples 10, 20, 40
        // the result is 2.5 + 10 + 10 = 22.5.
        const float* s = primRow(src, srcStep, y) - anchor;
        // __restrict promises that dst does not overlap the source, so this filter must not be run
        // in place.
        float* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < len; ++i)
                acc += kernel[i] * s[x + i];
            d[x] = acc;
        }
    }
    return primStsNoErr;
}

int primColumnFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                        const float* kernel, int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    for (int y = 0; y < size.height; ++y) {
        float* __restrict d = primRow(dst, dstStep, y);
        const float* s0 = primRow(src, srcStep, y - anchor);
        // The output row itself is the accumulator: the first tap sets it and the later taps add
        // to it. Taking whole rows per tap walks memory in sequence, yet each pixel still adds its
        // terms in tap order.
        for (int x = 0; x < size.width; ++x)
            d[x] = kernel[0] * s0[x];
        for (int i = 1; i < len; ++i) {
            const float* s = primRow(src, srcStep, y - anchor + i);
            const float k = kernel[i];
            for (int x = 0; x < size.width; ++x)
                d[x] += k * s[x];
        }
    }
    return primStsNoErr;
}

namespace {

// Adds the divisor to the checks of filterArgs: divRound needs it positive, so zero and negative
// values are refused.
int intFilterArgs(const void* src, const void* dst, PrimSize size, const int* kernel, int len, int anchor,
                  int divisor)
{
    if (badSize(size) || len < 1)
        return primStsSizeErr;
    if (!src || !dst || !kernel)
        return primStsNullPtrErr;
    if (anchor < 0 || anchor >= len || divisor <= 0)
        return primStsBadArgErr;
    return primStsNoErr;
}

// A row filter is a 2-D correlation with a kernel one tap high, so it shares the rounding and
// saturation of correlateInt. The sums are 32-bit: 16-bit samples cannot overflow them while the
// absolute weights total at most 65535.
template <class T>
int rowFilterInt(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel, int len,
                 int anchor, int divisor)
{
    if (const int st = intFilterArgs(src, dst, size, kernel, len, anchor, divisor))
        return st;
    // Weights 1 2 1 over 4 on samples 1, 2, 5 give 10 / 4 = 2.5, which rounds to the even 2.
    correlateInt(src, srcStep, dst, dstStep, size, kernel, PrimSize{len, 1}, PrimSize{anchor, 0}, divisor);
    return primStsNoErr;
}

template <class T>
int columnFilterInt(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel, int len,
                    int anchor, int divisor)
{
    if (const int st = intFilterArgs(src, dst, size, kernel, len, anchor, divisor))
        return st;
    // The same taps stacked as a kernel one column wide, with the anchor counted in rows.
    correlateInt(src, srcStep, dst, dstStep, size, kernel, PrimSize{1, len}, PrimSize{0, anchor}, divisor);
    return primStsNoErr;
}

} // namespace

int primRowFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                    int len, int anchor, int divisor)
{
    return rowFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primRowFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                     int len, int anchor, int divisor)
{
    return rowFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primColumnFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                       int len, int anchor, int divisor)
{
    return columnFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primColumnFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                        int len, int anchor, int divisor)
{
    return columnFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primRowFilterFloat8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float* kernel,
                         int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y) - anchor;
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < len; ++i)
                acc += kernel[i] * float(s[x + i]);
            // Rounding happens once, after the last tap, so negative weights may take the running
            // sum outside 0..255. A final 2.5 becomes 2, -3.2 becomes 0 and 300 becomes 255.
            d[x] = roundSat<u8>(acc);
        }
    }
    return primStsNoErr;
}

int primColumnFilterFloat8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float* kernel,
                            int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    constexpr int kChunk = 512;
    // Bytes cannot hold partial sums, so unlike primColumnFilter32f this gathers them in a float
    // chunk and converts at the end.
    float acc[kChunk];
    for (int y = 0; y < size.height; ++y) {
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kChunk) {
            const int n = std::min(kChunk, size.width - x0);
            // The sums must restart from zero for each chunk, since all taps add to them.
            std::fill(acc, acc + n, 0.0f);
            for (int i = 0; i < len; ++i) {
                const u8* s = primRow(src, srcStep, y - anchor + i) + x0;
                const float k = kernel[i];
                for (int x = 0; x < n; ++x)
                    acc[x] += k * float(s[x]);
            }
            for (int x = 0; x < n; ++x)
                d[x0 + x] = roundSat<u8>(acc[x]);
        }
    }
    return primStsNoErr;
}

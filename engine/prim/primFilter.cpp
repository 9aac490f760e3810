#include "primKernels.h"

#include <algorithm>

namespace {
using primk::median5;
using primk::median9;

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
            d[x] = median9(u2[x], u1[x], m[x - 2], m[x - 1], m[x], m[x + 1], m[x + 2], d1[x], d2[x]);
        }
    }
    return primStsNoErr;
}

template <class T>
int medianCross(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int mask)
{
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    if (mask == 55)
        return medianCross5x5(src, srcStep, dst, dstStep, size);
    if (mask != 33)
        return primStsBadArgErr;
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
        const int c0 = int(up[x - 1]) + 2 * int(mid[x - 1]) + int(dn[x - 1]);
        const int c1 = int(up[x]) + 2 * int(mid[x]) + int(dn[x]);
        const int c2 = int(up[x + 1]) + 2 * int(mid[x + 1]) + int(dn[x + 1]);
        return primk::sat<T>(primk::scaleRound(c0 + 2 * c1 + c2, 4));
    });
}

template <class T>
int gaussFilter(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int mask)
{
    if (const int st = primk::argStatus(size, src, dst))
        return st;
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
    int col[kChunk + N - 1];
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kChunk) {
            const int m = std::min(kChunk, size.width - x0), span = m + N - 1;
            const T* s0 = primRow(src, srcStep, y - r) + x0 - r;
            for (int x = 0; x < span; ++x)
                col[x] = s0[x];
            for (int j = 1; j < N; ++j) {
                const T* sj = primRow(src, srcStep, y - r + j) + x0 - r;
                for (int x = 0; x < span; ++x)
                    col[x] += sj[x];
            }
            for (int x = 0; x < m; ++x) {
                int sum = 0;
                for (int i = 0; i < N; ++i)
                    sum += col[x + i];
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

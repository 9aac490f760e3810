#include "primKernels.h"

namespace {
using primk::median9;
using primk::sort2;

// Third smallest of five, by a branch-free network so the row loop vectorises.
template <class T>
inline T median5(T a, T b, T c, T d, T e)
{
    sort2(a, b);
    sort2(d, e);
    sort2(a, d); // a is the smallest of a, b, d, e
    sort2(b, e); // e is the largest of a, b, d, e
    // median of b, c, d after dropping the extremes a and e
    sort2(b, c);
    sort2(c, d);
    sort2(b, c);
    return c;
}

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
    for (int y = 0; y < size.height; ++y) {
        const T* up = primRow(src, srcStep, y - 1);
        const T* mid = primRow(src, srcStep, y);
        const T* dn = primRow(src, srcStep, y + 1);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = median5(up[x], mid[x - 1], mid[x], mid[x + 1], dn[x]);
    }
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

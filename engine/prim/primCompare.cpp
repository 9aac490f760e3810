/*
 * Builds 8-bit masks by comparing two images, or one image with a constant, and hands masked
 * copies on to copyMasked. The two-image entry points share one template that walks both sources
 * row by row, while the constant form picks a lambda by operator and gives it to mapRows. A mask
 * sample is 255 where the comparison holds and 0 where it does not.
 */
#include "primKernels.h"

#include <cstring>

using namespace primk;

namespace {

template <class T>
int compare(const T* a, int aStep, const T* b, int bStep, u8* mask, int maskStep, PrimSize size,
            PrimCmpOp op)
{
    if (const int st = argStatus(size, a, b, mask))
        return st;
    // Only the two strict operators are taken here. Size and pointers are judged first, so a call
    // wrong in both ways reports the argStatus code.
    if (op != primCmpLess && op != primCmpGreater)
        return primStsBadArgErr;
    const bool less = op == primCmpLess;
    for (int y = 0; y < size.height; ++y) {
        const T* pa = primRow(a, aStep, y);
        const T* pb = primRow(b, bStep, y);
        u8* m = primRow(mask, maskStep, y);
        for (int x = 0; x < size.width; ++x)
            m[x] = (less ? pa[x] < pb[x] : pa[x] > pb[x]) ? 255 : 0;
    }
    return primStsNoErr;
}

} // namespace

int primCompare8u(const u8* a, int aStep, const u8* b, int bStep, u8* mask, int maskStep,
                  PrimSize size, PrimCmpOp op)
{
    return compare(a, aStep, b, bStep, mask, maskStep, size, op);
}
int primCompare16s(const s16* a, int aStep, const s16* b, int bStep, u8* mask, int maskStep,
                   PrimSize size, PrimCmpOp op)
{
    return compare(a, aStep, b, bStep, mask, maskStep, size, op);
}
// A NaN on either side makes both comparisons false, so its mask sample is 0 for less and for
// greater alike.
int primCompare32f(const float* a, int aStep, const float* b, int bStep, u8* mask, int maskStep,
                   PrimSize size, PrimCmpOp op)
{
    return compare(a, aStep, b, bStep, mask, maskStep, size, op);
}

int primCompareConst8u(const u8* src, int srcStep, u8 value, u8* dst, int dstStep, PrimSize size, PrimCmpOp op)
{
    const int v = value;
    switch (op) {
    case primCmpLess:
        return mapRows(src, srcStep, dst, dstStep, size, 1, [v](u8 s) { return u8(s < v ? 255 : 0); });
    case primCmpLessEq:
        return mapRows(src, srcStep, dst, dstStep, size, 1, [v](u8 s) { return u8(s <= v ? 255 : 0); });
    case primCmpGreaterEq:
        return mapRows(src, srcStep, dst, dstStep, size, 1, [v](u8 s) { return u8(s >= v ? 255 : 0); });
    case primCmpGreater:
        return mapRows(src, srcStep, dst, dstStep, size, 1, [v](u8 s) { return u8(s > v ? 255 : 0); });
    }
    // Reached only when op matches none of the four cases. The arguments are still checked first,
    // so their status wins over the bad operator, as in compare.
    if (const int st = argStatus(size, src, dst))
        return st;
    return primStsBadArgErr;
}

int primCopyMasked8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const u8* mask,
                     int maskStep)
{
    return copyMasked(src, srcStep, dst, dstStep, size, mask, maskStep);
}
int primCopyMasked16(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size,
                     const u8* mask, int maskStep)
{
    return copyMasked(src, srcStep, dst, dstStep, size, mask, maskStep);
}
int primCopyMasked32(const void* src, int srcStep, void* dst, int dstStep, PrimSize size,
                     const u8* mask, int maskStep)
{
    // Samples travel as 32-bit words, so floats and integers share this entry without numeric
    // conversion.
    return copyMasked(static_cast<const uint32_t*>(src), srcStep, static_cast<uint32_t*>(dst), dstStep,
                      size, mask, maskStep);
}

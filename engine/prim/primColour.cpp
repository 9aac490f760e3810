#include "primColour.h"

#include "primKernels.h"

using namespace primk;

namespace {
// Coefficients in thousandths keep the arithmetic exact, so a result is the
// formula's value rounded, with no drift from binary fractions.
inline u8 fromMilli(int v)
{
    return sat<u8>(v < -500 ? 0 : (v + 500) / 1000);
}
} // namespace

int primRgbToYCbCr8uC3P3(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size)
{
    if (badSize(size))
        return primStsSizeErr;
    if (!src || !dst || !dst[0] || !dst[1] || !dst[2])
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        const u8* __restrict s = primRow(src, srcStep, y);
        u8* __restrict py = primRow(dst[0], dstStep, y);
        u8* __restrict pb = primRow(dst[1], dstStep, y);
        u8* __restrict pr = primRow(dst[2], dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            const int r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
            py[x] = fromMilli(16000 + 257 * r + 504 * g + 98 * b);
            pb[x] = fromMilli(128000 - 148 * r - 291 * g + 439 * b);
            pr[x] = fromMilli(128000 + 439 * r - 368 * g - 71 * b);
        }
    }
    return primStsNoErr;
}

int primYCbCrToRgb8uP3C3(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size)
{
    if (badSize(size))
        return primStsSizeErr;
    if (!src || !src[0] || !src[1] || !src[2] || !dst)
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        const u8* __restrict py = primRow(src[0], srcStep, y);
        const u8* __restrict pb = primRow(src[1], srcStep, y);
        const u8* __restrict pr = primRow(src[2], srcStep, y);
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            const int l = 1164 * (py[x] - 16), cb = pb[x] - 128, cr = pr[x] - 128;
            d[3 * x] = fromMilli(l + 1596 * cr);
            d[3 * x + 1] = fromMilli(l - 392 * cb - 813 * cr);
            d[3 * x + 2] = fromMilli(l + 2017 * cb);
        }
    }
    return primStsNoErr;
}

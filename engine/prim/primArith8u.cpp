#include "primArith8u.h"

#include "primKernels.h"

#include <cstdint>

using namespace primk;

int primMean8u(const u8* src, int srcStep, PrimSize size, double* mean)
{
    if (mean)
        *mean = 0.0;
    if (const int st = argStatus(size, src, mean))
        return st;
    uint64_t total = 0;
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y);
        uint32_t rowSum = 0; // 255 * width stays far below 2^32
        for (int x = 0; x < size.width; ++x)
            rowSum += s[x];
        total += rowSum;
    }
    *mean = static_cast<double>(total) / (static_cast<double>(size.width) * size.height);
    return primStsNoErr;
}

int primMean8uC3(const u8* src, int srcStep, PrimSize size, double mean[3])
{
    if (mean)
        mean[0] = mean[1] = mean[2] = 0.0;
    if (const int st = argStatus(size, src, mean))
        return st;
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
    const double n = static_cast<double>(size.width) * size.height;
    for (int c = 0; c < 3; ++c)
        mean[c] = static_cast<double>(total[c]) / n;
    return primStsNoErr;
}

int primMulConstInPlace8u(u16 value, u8* p, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(p, step, size, 1, [value, scaleFactor](u8 v) {
        return sat<u8>(scaleRound(int(v) * int(value), scaleFactor));
    });
}

int primMulConstInPlace8uC3(const u8 value[3], u8* p, int step, PrimSize size, int scaleFactor)
{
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
    if (value[0] == value[1] && value[1] == value[2])
        return mapInPlace(p, step, size, 3, [k = int(value[0])](u8 v) { return sat<u8>(int(v) + k); });
    return mapInPlaceC3(p, step, size, [value](u8 v, int c) { return sat<u8>(int(v) + value[c]); });
}

int primSubConst8u(const u8* src, int srcStep, u8 value, u8* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](u8 v) { return sat<u8>(int(v) - int(value)); });
}

int primSubConstInPlace8u(u8 value, u8* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [value](u8 v) { return sat<u8>(int(v) - int(value)); });
}

int primSubImageInPlace8u(const u8* src, int srcStep, u8* srcDst, int srcDstStep, PrimSize size)
{
    if (const int st = argStatus(size, src, srcDst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const u8* __restrict s = primRow(src, srcStep, y);
        u8* __restrict d = primRow(srcDst, srcDstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = sat<u8>(int(d[x]) - int(s[x]));
    }
    return primStsNoErr;
}

int primAddImages8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                    PrimSize size, int scaleFactor)
{
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1, [scaleFactor](u8 a, u8 b) {
        return sat<u8>(scaleRound(int(a) + int(b), scaleFactor));
    });
}

int primSubImages8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* dst, int dstStep,
                    PrimSize size, int scaleFactor)
{
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1, [scaleFactor](u8 a, u8 b) {
        return sat<u8>(scaleRound(int(a) - int(b), scaleFactor));
    });
}

int primNotInPlace8u(u8* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](u8 v) { return static_cast<u8>(~v); });
}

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

int primAddConstInPlace8u(u8 value, u8* srcDst, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(srcDst, step, size, 1, [value, scaleFactor](u8 v) {
        return sat<u8>(scaleRound(int(v) + int(value), scaleFactor));
    });
}

/*
 * Applies a constant to each sample of a float or 16-bit region: add, subtract, multiply or clamp.
 * Most functions only supply a small lambda and leave the row walk and the status code to the
 * shared mappers, with the channel count as an argument. Integer results are computed in int, then
 * scaled by scaleRound, then saturated by sat, and that order must stay. The clamps that skip
 * alpha, and one three-channel clamp, walk the rows themselves.
 */
#include "primKernels.h"

using namespace primk;

int primMulConstInPlace32f(float value, float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [value](float v) { return v * value; });
}
int primAddConstInPlace32f(float value, float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [value](float v) { return v + value; });
}
int primSubConstInPlace32f(float value, float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [value](float v) { return v - value; });
}


int primMulConstInPlace32fC3(const float value[3], float* p, int step, PrimSize size)
{
    // With three equal constants the channel no longer matters, so the pixels are handled as a
    // plain run of samples, three to a pixel. A NaN constant compares unequal to itself and takes
    // the per-channel path.
    if (value[0] == value[1] && value[1] == value[2]) {
        const float k = value[0];
        return mapInPlace(p, step, size, 3, [k](float v) { return v * k; });
    }
    return mapInPlaceC3(p, step, size, [value](float v, int c) { return v * value[c]; });
}
int primAddConstInPlace32fC3(const float value[3], float* p, int step, PrimSize size)
{
    if (value[0] == value[1] && value[1] == value[2]) {
        const float k = value[0];
        return mapInPlace(p, step, size, 3, [k](float v) { return v + k; });
    }
    return mapInPlaceC3(p, step, size, [value](float v, int c) { return v + value[c]; });
}

int primAddConstInPlace16u(u16 value, u16* p, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(p, step, size, 1, [value, scaleFactor](u16 v) {
        // The sum needs int: 65535 + 65535 is 131070, which at scale factor 1 comes back to 65535.
        return sat<u16>(scaleRound(int(v) + int(value), scaleFactor));
    });
}

int primSubConst16u(const u16* src, int srcStep, u16 value, u16* dst, int dstStep, PrimSize size,
                    int scaleFactor)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value, scaleFactor](u16 v) {
        // Both operands are widened first, so 5 - 9 is -4 and becomes 0 before scaling instead of
        // wrapping to a large unsigned value.
        const int d = int(v) - int(value);
        return sat<u16>(scaleRound(d > 0 ? d : 0, scaleFactor));
    });
}

namespace {
// Shared by the copying and the in-place multiply so both give the same results. The largest
// product, -32768 squared, is 2^30 and fits int. For example 300 * 200 is 60000: it saturates to
// 32767 at scale factor 0 but gives 30000 at 1.
auto mulBy(s16 value, int scaleFactor)
{
    return [value, scaleFactor](s16 v) { return sat<s16>(scaleRound(int(v) * int(value), scaleFactor)); };
}
// Shared by both 16-bit adds. Saturation comes after scaling, so 30000 + 10000 at scale factor 1
// gives 20000 and not half of 32767.
auto plus(s16 value, int scaleFactor)
{
    return [value, scaleFactor](s16 v) { return sat<s16>(scaleRound(int(v) + int(value), scaleFactor)); };
}
} // namespace

int primMulConst16s(const s16* src, int srcStep, s16 value, s16* dst, int dstStep, PrimSize size,
                    int scaleFactor)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, mulBy(value, scaleFactor));
}

int primMulConstInPlace16s(s16 value, s16* p, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(p, step, size, 1, mulBy(value, scaleFactor));
}

int primAddConst16s(const s16* src, int srcStep, s16 value, s16* dst, int dstStep, PrimSize size,
                    int scaleFactor)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, plus(value, scaleFactor));
}

int primAddConstInPlace16s(s16 value, s16* p, int step, PrimSize size, int scaleFactor)
{
    return mapInPlace(p, step, size, 1, plus(value, scaleFactor));
}

int primSubConstInPlace16s(s16 value, s16* p, int step, PrimSize size, int scaleFactor)
{
    // Signed samples keep a negative difference: 100 - 300 at scale factor 1 is -100, where the
    // unsigned subtraction gives 0.
    return mapInPlace(p, step, size, 1, [value, scaleFactor](s16 v) {
        return sat<s16>(scaleRound(int(v) - int(value), scaleFactor));
    });
}

int primClampLowInPlace16s(s16 limit, s16* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [limit](s16 v) { return v < limit ? limit : v; });
}

int primClampHighInPlace16s(s16 limit, s16* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [limit](s16 v) { return v > limit ? limit : v; });
}

int primMulConstInPlace16sC3(const s16 value[3], s16* p, int step, PrimSize size, int scaleFactor)
{
    // The mapper receives only the lambda, which holds this pointer, so a null must be caught
    // before the first sample is read.
    if (!value)
        return primStsNullPtrErr;
    return mapInPlaceC3(p, step, size, [value, scaleFactor](s16 v, int c) {
        return sat<s16>(scaleRound(int(v) * int(value[c]), scaleFactor));
    });
}

int primAddConstInPlace16sC3(const s16 value[3], s16* p, int step, PrimSize size, int scaleFactor)
{
    if (!value)
        return primStsNullPtrErr;
    return mapInPlaceC3(p, step, size, [value, scaleFactor](s16 v, int c) {
        return sat<s16>(scaleRound(int(v) + int(value[c]), scaleFactor));
    });
}

int primClampHighInPlace16u(u16 limit, u16* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [limit](u16 v) { return v > limit ? limit : v; });
}

int primClampHighInPlace16uC3(const u16 limit[3], u16* p, int step, PrimSize size)
{
    if (const int st = argStatus(size, p))
        return st;
    // Held in locals because a store through d could, as far as the compiler knows, change limit
    // itself.
    const u16 l0 = limit[0], l1 = limit[1], l2 = limit[2];
    for (int y = 0; y < size.height; ++y) {
        u16* d = primRow(p, step, y);
        for (int x = 0; x < size.width; ++x) {
            d[3 * x] = d[3 * x] > l0 ? l0 : d[3 * x];
            d[3 * x + 1] = d[3 * x + 1] > l1 ? l1 : d[3 * x + 1];
            d[3 * x + 2] = d[3 * x + 2] > l2 ? l2 : d[3 * x + 2];
        }
    }
    return primStsNoErr;
}

// Only samples 0 to 2 of each four are raised to their limits; the fourth is never written. With
// limits of -100, the pixel (-200, 50, -101, -500) becomes (-100, 50, -100, -500).
int primClampLowInPlace16sAC4(const s16 limit[3], s16* p, int step, PrimSize size)
{
    if (const int st = argStatus(size, p, limit))
        return st;
    for (int y = 0; y < size.height; ++y) {
        s16* d = primRow(p, step, y);
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < 3; ++c)
                d[4 * x + c] = d[4 * x + c] < limit[c] ? limit[c] : d[4 * x + c];
    }
    return primStsNoErr;
}

// The same four-sample layout with upper bounds: the inner loop stops at 3, so the fourth sample
// may stay above any limit.
int primClampHighInPlace16uAC4(const u16 limit[3], u16* p, int step, PrimSize size)
{
    if (const int st = argStatus(size, p))
        return st;
    for (int y = 0; y < size.height; ++y) {
        u16* d = primRow(p, step, y);
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < 3; ++c)
                d[4 * x + c] = d[4 * x + c] > limit[c] ? limit[c] : d[4 * x + c];
    }
    return primStsNoErr;
}

int primClampLowInPlace32f(float limit, float* p, int step, PrimSize size)
{
    // A NaN sample fails the comparison and passes through unchanged.
    return mapInPlace(p, step, size, 1, [limit](float v) { return v < limit ? limit : v; });
}

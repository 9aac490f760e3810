/*
 * Converts images between 8-bit, 16-bit and float samples, and moves single channels in and out of
 * interleaved pixels. Each conversion is one mapRows call with a function for a single sample:
 * toFloat on the way to float, roundSat on the way back, and small lambdas or sat between integer
 * types. The channel functions forward to extract and insert with the number of samples per pixel.
 * The status returned is the one the shared kernel gives.
 */
#include "primKernels.h"

using namespace primk;

namespace {
// Exact for the three source types used here: a float holds every integer up to 2^24, and the
// widest sample is 65535.
template <class S>
float toFloat(S v) { return static_cast<float>(v); }
} // namespace

int primConvert8u32f(const u8* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, toFloat<u8>);
}
int primConvert16u32f(const u16* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, toFloat<u16>);
}
int primConvert16s32f(const s16* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, toFloat<s16>);
}
int primConvert8u32fC3(const u8* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 3, toFloat<u8>);
}
int primConvert16u32fC3(const u16* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 3, toFloat<u16>);
}
int primConvert32f8u(const float* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    // A float outside the target's range must not reach a bare static_cast, because that
    // conversion is undefined in C++; hence roundSat in all the conversions from float.
    return mapRows(src, srcStep, dst, dstStep, size, 1, roundSat<u8>);
}
int primConvert32f16u(const float* src, int srcStep, u16* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, roundSat<u16>);
}
int primConvert32f16s(const float* src, int srcStep, s16* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, roundSat<s16>);
}
int primConvert32f8uC3(const float* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 3, roundSat<u8>);
}
int primConvert32f16uC3(const float* src, int srcStep, u16* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 3, roundSat<u16>);
}
int primConvert8u16u(const u8* src, int srcStep, u16* dst, int dstStep, PrimSize size)
{
    // Widening needs no clamp, since 0..255 fits the target.
    return mapRows(src, srcStep, dst, dstStep, size, 1, [](u8 v) { return static_cast<u16>(v); });
}
int primConvert16u8u(const u16* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    // The clamp has to come before the cast, which would otherwise keep the low eight bits: 300
    // would become 44 instead of 255. Only the upper end is tested because the source is unsigned.
    return mapRows(src, srcStep, dst, dstStep, size, 1,
                   [](u16 v) { return static_cast<u8>(v > 255 ? 255 : v); });
}
int primConvert8u16s(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [](u8 v) { return static_cast<s16>(v); });
}
int primConvert16s8u(const s16* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    // A signed source can miss the 8-bit range at both ends, so the single upper test of the
    // unsigned case would not do: -1 would turn into 255.
    return mapRows(src, srcStep, dst, dstStep, size, 1, [](s16 v) { return sat<u8>(v); });
}
int primConvert16s32fC3(const s16* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 3, toFloat<s16>);
}
int primConvert32f16sC3(const float* src, int srcStep, s16* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 3, roundSat<s16>);
}

// ---- channels -----------------------------------------------------------------

int primExtractChannel8uC3(const u8* s, int ss, u8* d, int ds, PrimSize z) { return extract(s, ss, d, ds, z, 3); }
// No channel index is passed, so the pointer the caller gives for the interleaved side decides
// which channel is taken; the last argument is the distance in samples from one pixel to the next.
int primExtractChannel8uC4(const u8* s, int ss, u8* d, int ds, PrimSize z) { return extract(s, ss, d, ds, z, 4); }
int primInsertChannel8uC3(const u8* s, int ss, u8* d, int ds, PrimSize z) { return insert(s, ss, d, ds, z, 3); }
int primInsertChannel8uC4(const u8* s, int ss, u8* d, int ds, PrimSize z) { return insert(s, ss, d, ds, z, 4); }
int primExtractChannel16C3(const s16* s, int ss, s16* d, int ds, PrimSize z) { return extract(s, ss, d, ds, z, 3); }
int primExtractChannel16C4(const s16* s, int ss, s16* d, int ds, PrimSize z) { return extract(s, ss, d, ds, z, 4); }
int primInsertChannel16C3(const s16* s, int ss, s16* d, int ds, PrimSize z) { return insert(s, ss, d, ds, z, 3); }
int primInsertChannel16C4(const s16* s, int ss, s16* d, int ds, PrimSize z) { return insert(s, ss, d, ds, z, 4); }
int primExtractChannel16uC3(const u16* s, int ss, u16* d, int ds, PrimSize z) { return extract(s, ss, d, ds, z, 3); }
int primExtractChannel16uC4(const u16* s, int ss, u16* d, int ds, PrimSize z) { return extract(s, ss, d, ds, z, 4); }
int primInsertChannel16uC3(const u16* s, int ss, u16* d, int ds, PrimSize z) { return insert(s, ss, d, ds, z, 3); }
int primInsertChannel16uC4(const u16* s, int ss, u16* d, int ds, PrimSize z) { return insert(s, ss, d, ds, z, 4); }

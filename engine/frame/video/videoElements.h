// What the 8-bit and 16-bit members of the video kernels share by element
// type: the copy of a three-plane record, the conversions to and from float
// (rounded to nearest, saturated) and the weight of a perfect match, and the
// size check of a frame run.
#pragma once

#include "frame/core/frameBuffers.h"
#include "frame/core/planeOps.h"

namespace qxframe {

template <class T>
struct VideoElement;

template <>
struct VideoElement<u8> {
    static constexpr float kFullWeight = 255.0f;
    static void copy(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst) { copyYuv3_8u(src, dst); }
    static void toFloat(const u8* src, int srcStep, float* dst, int dstStep, PrimSize s)
    {
        primConvert8u32f(src, srcStep, dst, dstStep, s);
    }
    static void fromFloat(const float* src, int srcStep, u8* dst, int dstStep, PrimSize s)
    {
        primConvert32f8u(src, srcStep, dst, dstStep, s);
    }
};

template <>
struct VideoElement<s16> {
    static constexpr float kFullWeight = 32767.0f;
    static void copy(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst) { copyYuv3_16s(src, dst); }
    static void toFloat(const s16* src, int srcStep, float* dst, int dstStep, PrimSize s)
    {
        primConvert16s32f(src, srcStep, dst, dstStep, s);
    }
    static void fromFloat(const float* src, int srcStep, s16* dst, int dstStep, PrimSize s)
    {
        primConvert32f16s(src, srcStep, dst, dstStep, s);
    }
};

// frames[0 .. 2c] all have the size of frames[c].
template <class T>
bool sameSizes(const Yuv3Plane<T>* frames, int c)
{
    for (int j = 0; j <= 2 * c; ++j)
        if (!(frames[j].size == frames[c].size))
            return false;
    return true;
}

} // namespace qxframe

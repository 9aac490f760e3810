// What the denoise pipelines share: the smoothers of each working element
// type, and a rectangle clipped to a frame.
#pragma once

#include "frame/core/frameCore.h"
#include "snSmoothing.h"

#include <algorithm>
#include <cstdint>

namespace qxframe::denoise {

template <class T>
struct Smoothers;

template <>
struct Smoothers<u8> {
    static constexpr auto one = snSmoothing_8uFn;
    static constexpr auto yuv = snSmoothing_8uYUVFn;
    static constexpr auto rgb = snSmoothing_8uRGBFn;
};

template <>
struct Smoothers<float> {
    static constexpr auto one = snSmoothing_32fFn;
    static constexpr auto yuv = snSmoothing_32fYUVFn;
    static constexpr auto rgb = snSmoothing_32fRGBFn;
};

// The part of r that lies in a frame of size s (possibly empty).
inline Rect clipped(const Rect& r, Size s)
{
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, s.width);
    const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, s.height);
    return Rect(int(x0), int(y0), int(std::max<int64_t>(x1 - x0, 0)), int(std::max<int64_t>(y1 - y0, 0)));
}

} // namespace qxframe::denoise

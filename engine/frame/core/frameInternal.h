// Helpers the frame library's sources share: the primitive size of a record,
// bounds tests formed in 64 bits, and the sizing rule of the conversions.
#pragma once

#include "frameBuffers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qxframe::detail {

inline PrimSize primSize(Size s) { return PrimSize{s.width, s.height}; }
inline PrimSize primSize(int w, int h) { return PrimSize{w, h}; }

// The w x h window at (x, y) lies inside a plane of size s.
inline bool inside(Size s, int64_t x, int64_t y, int64_t w, int64_t h)
{
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= s.width && y + h <= s.height;
}

// A plane of size s holds a w x h region from its origin.
inline bool covers(Size s, int w, int h) { return s.width >= w && s.height >= h; }
inline bool covers(Size s, Size r) { return covers(s, r.width, r.height); }

// Pixel (x, y) of a plane of pixels of `channels` elements.
template <class T>
inline T* pixelAt(T* base, int step, int x, int y, int channels = 1)
{
    return rowAt(base, step, y) + static_cast<ptrdiff_t>(x) * channels;
}

// The sizing rule of the conversions and copies: a destination of the right
// size keeps its buffer; any other is emptied first and then given a block of
// its own, so that a failed allocation leaves it empty instead of holding the
// pointer it has just freed.
template <class T>
void sizeTo(PlaneBuffer<T>& dst, Size s, int channels = 1)
{
    if (dst.size == s)
        return;
    freePlane(&dst);
    PlaneBuffer<T> fresh;
    allocPlanePixels(fresh, s.width, s.height, channels);
    dst = std::move(fresh);
}

template <class T>
void sizeTo(Yuv3Plane<T>& dst, Size s)
{
    if (dst.size == s)
        return;
    freeYuv3(&dst);
    Yuv3Plane<T> fresh;
    allocYuv3(fresh, s.width, s.height);
    dst = std::move(fresh);
}

// Border bands of pixels of `channels` elements filled from the nearest inner
// row, then column. Columns over the full height (cornersByColumns) carry the
// inner corner pixels into the corner blocks; over the inner rows alone they
// leave the corners as the row copies brought them. Bands that leave no inner
// row or column change nothing.
template <class T>
void replicateBands(T* data, int step, Size s, int top, int bottom, int left, int right, bool cornersByColumns,
                    int channels = 1)
{
    const int w = s.width, h = s.height;
    top = std::max(top, 0);
    bottom = std::max(bottom, 0);
    left = std::max(left, 0);
    right = std::max(right, 0);
    if (!data || w <= 0 || h <= 0)
        return;
    if (static_cast<int64_t>(top) + bottom >= h || static_cast<int64_t>(left) + right >= w)
        return;
    const size_t rowBytes = static_cast<size_t>(w) * channels * sizeof(T);
    for (int y = 0; y < top; ++y)
        std::memcpy(rowAt(data, step, y), rowAt(data, step, top), rowBytes);
    for (int y = h - bottom; y < h; ++y)
        std::memcpy(rowAt(data, step, y), rowAt(data, step, h - bottom - 1), rowBytes);
    const int y0 = cornersByColumns ? 0 : top;
    const int y1 = cornersByColumns ? h : h - bottom;
    for (int y = y0; y < y1; ++y) {
        T* row = rowAt(data, step, y);
        for (int x = 0; x < left; ++x)
            std::copy_n(row + ptrdiff_t(left) * channels, channels, row + ptrdiff_t(x) * channels);
        for (int x = w - right; x < w; ++x)
            std::copy_n(row + ptrdiff_t(w - right - 1) * channels, channels, row + ptrdiff_t(x) * channels);
    }
}

} // namespace qxframe::detail

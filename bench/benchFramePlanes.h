// Frame-library planes of the benchmarks: channels of a photograph mirrored
// out to the frame size.
#pragma once

#include "frame/core/frameBuffers.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace qxbench {

// Channel c of the photograph into a w x h region, as T, times scale.
template <class T>
void fillFromPhoto(const qxtest::Image& img, T* data, int step, int w, int h, int c, float scale)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            qxframe::rowAt(data, step, y)[x] = static_cast<T>(std::lround(img.at(x, y, c) * scale));
}

// The green channel of the photograph (w x h or larger) in a plane of its
// size; the three channels in three planes.
template <class T>
void photoPlane(const qxtest::Image& img, qxframe::PlaneBuffer<T>& p, float scale = 1.0f)
{
    qxframe::allocPlane(p, img.width, img.height);
    fillFromPhoto(img, p.data, p.step, img.width, img.height, 1, scale);
}

template <class T>
void photoYuv(const qxtest::Image& img, qxframe::Yuv3Plane<T>& p, float scale = 1.0f)
{
    qxframe::allocYuv3(p, img.width, img.height);
    for (int c = 0; c < 3; ++c)
        fillFromPhoto(img, p.plane[c], p.step, img.width, img.height, c, scale);
}

} // namespace qxbench

// Frame-library planes of the benchmarks: channels of a photograph mirrored
// out to the frame size.
#pragma once

#include "frame/core/frameBuffers.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace qxbench {

constexpr int kFrameW = 1024, kFrameH = 768;

inline const qxtest::Image& framePhoto()
{
    static const qxtest::Image img = mirroredPhoto("coffee.png", kFrameW, kFrameH);
    return img;
}

// Channel c of the photograph into the frame-sized region at data, as T,
// times scale.
template <class T>
void fillFromPhoto(T* data, int step, int c, float scale)
{
    const qxtest::Image& img = framePhoto();
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            qxframe::rowAt(data, step, y)[x] = static_cast<T>(std::lround(img.at(x, y, c) * scale));
}

// The green channel in a plane of the frame's size; the three channels in
// three planes.
template <class T>
void photoPlane(qxframe::PlaneBuffer<T>& p, float scale = 1.0f)
{
    qxframe::allocPlane(p, kFrameW, kFrameH);
    fillFromPhoto(p.data, p.step, 1, scale);
}

template <class T>
void photoYuv(qxframe::Yuv3Plane<T>& p, float scale = 1.0f)
{
    qxframe::allocYuv3(p, kFrameW, kFrameH);
    for (int c = 0; c < 3; ++c)
        fillFromPhoto(p.plane[c], p.step, c, scale);
}

} // namespace qxbench

// What the tile benchmarks share: 720 x 576 frames of a pan over a
// photograph, their luma planes, and the dynamic parallel loop over tiles in
// which the video drivers run the tiles.
#pragma once

#include "frame/core/frameBuffers.h"

#include "benchPlanes.h"
#include "videoFrames.h"

#include <cmath>
#include <vector>

namespace qxbench {

constexpr int kVideoW = 720, kVideoH = 576;
constexpr int kVideoTileW = 146, kVideoTileH = 148;

// Frames interlaced even rows first (three pixels a field), or progressive
// (two pixels a frame).
inline std::vector<qxtest::VideoFrame>& panFrames(qxtest::Scan scan)
{
    static std::vector<qxtest::VideoFrame> interlaced = qxtest::panRun(
        mirroredPhoto("coffee.png", kVideoW + 64, kVideoH), 7, kVideoW, kVideoH, 3, qxtest::Scan::EvenFirst);
    static std::vector<qxtest::VideoFrame> progressive = qxtest::panRun(
        mirroredPhoto("coffee.png", kVideoW + 64, kVideoH), 9, kVideoW, kVideoH, 2, qxtest::Scan::Progressive);
    return scan == qxtest::Scan::EvenFirst ? interlaced : progressive;
}

// Studio-range luma planes of the first `count` frames, times `scale`.
template <class T>
std::vector<qxframe::PlaneBuffer<T>> panLuma(qxtest::Scan scan, int count, int scale = 1)
{
    std::vector<qxframe::PlaneBuffer<T>> planes(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        const qxtest::VideoFrame& f = panFrames(scan)[k];
        qxframe::allocPlane(planes[k], kVideoW, kVideoH);
        for (int y = 0; y < kVideoH; ++y)
            for (int x = 0; x < kVideoW; ++x) {
                const uint8_t* p = f.at(x, y);
                planes[k].row(y)[x] = T(scale * std::lround(0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2] + 16));
            }
    }
    return planes;
}

// The frames as the four-byte tiles take them: one byte lower, so that R, G,
// B are bytes 1..3.
struct ArgbPointers {
    std::vector<const uint8_t*> frames;
    std::vector<int> steps;
    ArgbPointers(std::vector<qxtest::VideoFrame>& run, int count)
    {
        for (int k = 0; k < count; ++k) {
            frames.push_back(run[k].data() - 1);
            steps.push_back(run[k].step);
        }
    }
};

// tile(x, y) for every tile of the frame, from a dynamic parallel loop.
template <class Tile>
void overVideoTiles(Tile tile)
{
    constexpr int cols = (kVideoW + kVideoTileW - 1) / kVideoTileW, rows = (kVideoH + kVideoTileH - 1) / kVideoTileH;
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < cols * rows; ++i)
        tile((i % cols) * kVideoTileW, (i / cols) * kVideoTileH);
}

} // namespace qxbench

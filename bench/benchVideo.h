// The run of the video benchmarks: eight 720 x 576 frames interlaced even
// rows first from a pan over a photograph mirrored out far enough for it.
#pragma once

#include "benchPlanes.h"
#include "videoFrames.h"

#include <vector>

namespace qxbench {

constexpr int kVideoW = 720, kVideoH = 576;

inline std::vector<qxtest::VideoFrame>& interlacedPan()
{
    static std::vector<qxtest::VideoFrame> frames = qxtest::panRun(
        mirroredPhoto("coffee.png", kVideoW + 64, kVideoH), 8, kVideoW, kVideoH, 3, qxtest::Scan::EvenFirst);
    return frames;
}

} // namespace qxbench

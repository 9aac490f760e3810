#include "deinterlaceDrivers.h"

#include "core/engine.h"
#include "frame/core/frameTileLoop.h"
#include "frame/core/tiles.h"
#include "frame/video/deinterlaceTiles.h"
#include "frame/video/fieldDrivers.h"
#include "videoInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qxframe {

namespace {

constexpr int kInputs = 5, kRunFrames = 8, kPasses = 7;
// What every driver hands the tile deinterlacer besides the strength.
constexpr float kFusionGain = 0.05f, kBalance = 0.62f;
constexpr int kCandidates = 2;

// Tiles of about 128 pixels, at least two each way; heights a multiple of 4,
// so every tile starts on an even row.
detail::TileGrid argbGrid(int width, int height)
{
    return detail::TileGrid(std::abs(width), std::abs(height), 128, 128, 2, 1, 2, 4);
}

// The colour of a pixel lies in bytes 1..3 as the tile deinterlacer sees it.
unsigned char* colourView(unsigned char* frame) { return frame - 1; }

// One parallel pass of the tile deinterlacer over the grid into dst.
void deinterlacePass(unsigned char* const window[kInputs], int step, int width, int height, unsigned char* dst,
                     int dstStep, const detail::TileGrid& g, float strength, int keptParity, int evenFirst)
{
    int steps[kInputs];
    std::fill(steps, steps + kInputs, step);
    qx::ErrorCarrier carrier;
    const int tiles = g.tiles();
#pragma omp parallel for schedule(dynamic, 1) default(none)                                                        \
    shared(window, steps, width, height, dst, dstStep, g, strength, keptParity, evenFirst, carrier, tiles)
    for (int t = 0; t < tiles; ++t) {
        const int x = g.x(t), y = g.y(t);
        if (x >= width || y >= height)
            continue;
        carrier.run([&] {
            deinterlaceArgbTile_8u(window, steps, kInputs, dst, dstStep, width, strength, kFusionGain, kBalance,
                                   height, x, y, g.tw, g.th, keptParity == 0, evenFirst, kCandidates, 0);
        });
    }
    carrier.rethrow();
}

} // namespace

int DeinterlaceFrames(unsigned char** frames, int count, int step, int width, int height, const VideoNoise& noise,
                      int mode, VideoProgressFn progress, void* context, int progressStart, int progressEnd)
{
    if (mode == 0 || mode == 1 || mode == 4)
        return 1;
    if (mode != 2 && mode != 3)
        return mode;
    if (!frames || count < kRunFrames)
        return 0;

    // Each pass's result starts as its centre frame: rows the tiles leave
    // and byte 3 then carry that frame rather than stale memory.
    const int64_t bytes = static_cast<int64_t>(step) * height;
    HeapBuffer work[kPasses];
    for (int k = 0; k < kPasses; ++k) {
        work[k] = HeapBuffer(bytes);
        if (!work[k])
            return -1;
        std::memcpy(work[k].data(), frames[2 + k / 2], static_cast<size_t>(bytes));
    }

    const float strength = std::clamp(noise.y, 5.0f, 8.0f);
    const int p = mode == 3 ? 1 : 0; // the even rows are the earlier field
    const int stepOfProgress = (progressEnd - progressStart) / kPasses;
    const detail::TileGrid g = argbGrid(width, height);
    for (int k = 1; k <= kPasses; ++k) {
        const int centre = 2 + (k - 1) / 2;
        unsigned char* window[kInputs];
        for (int i = 0; i < kInputs; ++i)
            window[i] = colourView(frames[centre - 2 + i]);
        // The earlier field's instant first, then the later one's, so that
        // the seven frames follow each other in capture order.
        const int keptParity = k % 2 == 1 ? 1 - p : p;
        deinterlacePass(window, step, width, height, colourView(work[k - 1].data()), step, g, strength, keptParity,
                        p);
        if (progress && progress(context, progressStart + k * stepOfProgress) == 0)
            return 0;
    }
    for (int k = 0; k < kPasses; ++k)
        std::memcpy(frames[k], work[k].data(), static_cast<size_t>(bytes));
    return 1;
}

int deinterlace5Frames_Y(unsigned char** frames, int count, int step, int width, int height, unsigned char* dst,
                         int dstStep, float strength, int parity, int swap)
{
    if (count != kInputs)
        return 0;
    unsigned char* window[kInputs];
    for (int i = 0; i < kInputs; ++i)
        window[i] = colourView(frames[i]);
    const int kept = swap ? 1 - parity : parity;
    deinterlacePass(window, step, width, height, colourView(dst), dstStep, argbGrid(width, height), strength, kept,
                    parity == 0 ? 1 : 0);
    return 1;
}

int deinterlace5Frames_Yuv3(unsigned char** frames, int count, int step, int width, int height, unsigned char* dst,
                            int dstStep, float strength, int parity, int swap)
{
    constexpr int marginX = 38, marginY = 76;
    const int aw = std::abs(width), ah = std::abs(height);
    // A tile's inner part is (tw - 76) x (th - 152): the frame must leave one.
    if (count != kInputs || aw < 2 * marginX + 1 || ah < 2 * marginY + 1)
        return 0;
    const int nx = std::max(aw / 180, 1), ny = std::max(ah / 104, 1);
    int tw = std::min(aw, aw / nx + 77), th = std::min(ah, ah / ny + 153);
    tw += tw & 1;
    th += th & 1;
    TileIterator it;
    initTiles(&it, tw, th, marginX, marginY, 0, 0, aw, ah);

    const int64_t tileBytes = static_cast<int64_t>(3) * tw * th;
    HeapBuffer buffers[kInputs];
    for (auto& b : buffers) {
        b = HeapBuffer(tileBytes);
        if (!b)
            return 0;
    }
    unsigned char* tiles[kInputs];
    for (int i = 0; i < kInputs; ++i)
        tiles[i] = buffers[i].data();
    const int kept = swap ? 1 - parity : parity;
    const int evenFirst = parity == 0 ? 1 : 0;
    const float costSigmas[2] = {4.0f, 4.0f};
    do {
        for (int i = 0; i < kInputs; ++i)
            getTileC4ToC3_8u(tiles[i], 3 * tw, tw, th, frames[i], step, width, height, it.x, it.y);
        deinterlaceFieldsC3_8u(tiles, tw, th, kept == 0, evenFirst, kCandidates, strength, kFusionGain, 1.0f,
                               kBalance, costSigmas, 0);
        putTileC3ToC4_8u(dst, dstStep, it.x + it.marginX, it.y + it.marginY, it.curW, it.curH, tiles[2], 3 * tw,
                         it.marginX, it.marginY);
    } while (nextTile(&it));
    return 1;
}

} // namespace qxframe

/*
 * Four entry points share one pattern: reject a wrong frame count, turn noise and strength into
 * DenoiseSettings, lay out tiles, then pass a lambda that calls a tile kernel to one of two
 * runners. runParallel lets the kernels read the frames and write the output directly from several
 * threads, while runWalk copies windows into packed buffers, runs the kernel there and pastes back
 * the part inside the margins. Both runners report through TileProgress after a tile, and a
 * refusal from the callback makes the result 0 even when it follows the last tile.
 */
#include "denoiseDrivers.h"

#include "core/engine.h"
#include "frame/core/frameTileLoop.h"
#include "frame/core/tiles.h"
#include "frame/video/videoWrappers.h"
#include "videoInternal.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace qxframe {

namespace {

constexpr float kChromaWeight = 1.0f, kTemporalShare = 0.62f, kCostSigma = 4.5f;
constexpr int k2xFrames = 7;

// Odd counts make count / 2 the index of the centre frame. The limit of 9 also keeps the radius at
// 4 or less, which sameSizeWalk relies on for a positive cell size.
bool sameSizeCount(int count) { return count == 3 || count == 5 || count == 7 || count == 9; }

// The per-tile progress position: rises by max(1, range / tiles) and never
// passes the range's end.
class TileProgress {
public:
    // The integer step can leave the last position short of the end: 0 to 100 over 30 tiles steps
    // by 3 and finishes at 90. Over 200 tiles the step is 1, and the position stays at 100 once it
    // gets there.
    TileProgress(VideoProgressFn fn, void* context, int start, int end, int tiles)
        : fn_(fn), context_(context), end_(end), position_(start),
          step_(std::max(1, (end - start) / std::max(tiles, 1)))
    {
    }
    // After a tile; false once the callback asked to stop.
    bool advance()
    {
        // The inner max covers a start beyond the end: the position then stays where it is instead
        // of jumping back.
        position_ = std::min(position_ + step_, std::max(end_, position_));
        // After a stop the callback is not asked again, although tiles already running still
        // arrive here.
        if (!fn_ || stopped_)
            return !stopped_;
        stopped_ = fn_(context_, position_) == 0;
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    VideoProgressFn fn_;
    void* context_;
    int end_;
    int position_;
    int step_;
    bool stopped_ = false;
};

// Same size: about 96 pixels a tile; 2x: 192 x 128 input pixels.
detail::TileGrid parallelGrid(int w, int h, bool enlarge)
{
    return enlarge ? detail::TileGrid(w, h, 192, 128, 2, 2, 2, 2) : detail::TileGrid(w, h, 96, 96, 2, 1, 2, 2);
}

// The tiles of the grid in parallel: tile(views, steps, x, y) with the frame
// pointers as the tiles take them (the colour in bytes 1..3) and one row
// step each.
template <class Tile>
int runParallel(unsigned char** frames, int count, int step, int width, int height, const detail::TileGrid& g,
                VideoProgressFn progress, void* context, int progressStart, int progressEnd, Tile tile)
{
    std::vector<unsigned char*> views(static_cast<size_t>(count));
    // Moving the pointer back one byte makes bytes 0..2 of a frame pixel appear as bytes 1..3. The
    // drivers pass out - 1 for the same reason, so both shifts must change together.
    for (int i = 0; i < count; ++i)
        views[static_cast<size_t>(i)] = frames[i] - 1;
    const std::vector<int> steps(static_cast<size_t>(count), step);
    const int tiles = g.tiles();
    TileProgress position(progress, context, progressStart, progressEnd, tiles);
    std::atomic<bool> going{true};
    // An exception must not leave an OpenMP loop body, so the carrier holds it until rethrow after
    // the loop.
    qx::ErrorCarrier carrier;
#pragma omp parallel for schedule(dynamic, 1) default(none)                                                        \
    shared(width, height, g, tiles, position, going, carrier, tile, views, steps)
    for (int t = 0; t < tiles; ++t) {
        carrier.run([&] {
            const int x = g.x(t), y = g.y(t);
            // A tile that starts outside a small frame, or comes after a stop, does no work but
            // still counts as progress below.
            if (going.load(std::memory_order_acquire) && x < width && y < height)
                tile(views.data(), steps.data(), x, y);
            // TileProgress has no synchronisation of its own; this lock guards its position and
            // keeps callbacks from overlapping. The tile work above stays outside it, so tiles can
            // run at once.
            QX_ENGINE_LOCKED;
            if (!position.advance())
                going.store(false, std::memory_order_release);
        });
    }
    carrier.rethrow();
    return position.stopped() ? 0 : 1;
}

// The sequential walks over packed tiles: margin m, tiles of tw x th.
struct Walk {
    // nx and ny only set the tile size and the progress total; the walk itself follows the
    // TileIterator.
    int margin, nx, ny, tw, th;
};

// The added 8r + 25 is both margins plus one pixel for the remainder lost in the division. For w =
// 720 and r = 2 the margin is 20, the cell 56 and nx 12, so tw = 60 + 41 = 101, rounded up to 102;
// the inner 62 columns cover the 60 each tile must supply.
Walk sameSizeWalk(int w, int h, int r)
{
    Walk k;
    k.margin = 4 * r + 12;
    const int cell = 72 - 8 * r;
    k.nx = std::max(w / cell, 1);
    k.ny = std::max(h / cell, 1);
    k.tw = std::min(w, w / k.nx + 8 * r + 25);
    k.th = std::min(h, h / k.ny + 8 * r + 25);
    // Rounding to even comes after the cap, so a tile can be one pixel larger than an odd frame.
    k.tw += k.tw & 1;
    k.th += k.th & 1;
    return k;
}

// Sizes are in input pixels, and 53 is twice the margin plus one. A 720 x 480 frame gives 5 x 6
// tiles of 198 x 134.
Walk enlargeWalk(int w, int h)
{
    Walk k;
    k.margin = 26;
    k.nx = std::max(w / 140, 1);
    k.ny = std::max(h / 76, 1);
    k.tw = std::min(w, w / k.nx + 53);
    k.th = std::min(h, h / k.ny + 53);
    k.tw += k.tw & 1;
    k.th += k.th & 1;
    return k;
}

// Every tile of the walk: the frames' windows into packed tiles, run(tiles)
// and the inner part written by put(it).
template <class Run, class Put>
int runWalk(unsigned char** frames, int count, int step, int width, int height, const Walk& k, int64_t outBytes,
            VideoProgressFn progress, void* context, int progressStart, int progressEnd, Run run, Put put)
{
    const int64_t tileBytes = static_cast<int64_t>(3) * k.tw * k.th;
    // The buffers own the memory and tiles holds plain pointers into them, in the form the kernels
    // take.
    std::vector<HeapBuffer> buffers(static_cast<size_t>(count));
    std::vector<unsigned char*> tiles(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        buffers[static_cast<size_t>(i)] = HeapBuffer(tileBytes);
        if (!buffers[static_cast<size_t>(i)])
            return 0;
        tiles[static_cast<size_t>(i)] = buffers[static_cast<size_t>(i)].data();
    }
    HeapBuffer output;
    // With outBytes 0 the kernel leaves its result in the tiles, and the callbacks ignore the
    // output pointer.
    if (outBytes > 0 && !(output = HeapBuffer(outBytes)))
        return 0;

    TileProgress position(progress, context, progressStart, progressEnd, k.nx * k.ny);
    TileIterator it;
    // A frame that leaves no tile an inner part beside its margins is not
    // denoised: say so rather than hand back the output untouched as done.
    if (!initTiles(&it, k.tw, k.th, k.margin, k.margin, 0, 0, width, height))
        return 0;
    do {
        // Every frame is cut afresh for each tile, because the kernel may have overwritten the
        // buffers.
        for (int i = 0; i < count; ++i)
            getTileC4ToC3_8u(tiles[static_cast<size_t>(i)], 3 * k.tw, k.tw, k.th, frames[i], step, width, height,
                             it.x, it.y);
        run(tiles.data(), output.data());
        put(it, tiles.data(), output.data());
        if (!position.advance())
            return 0;
    } while (nextTile(&it));
    return 1;
}

} // namespace

// With Y = 6 and Cb = Cr = 4, n is 10. Strength 0.3 then gives k = 2, weightWidth max(4, 3) = 4,
// weightWidths[0] = 3 and 10 for the other three.
DenoiseSettings::DenoiseSettings(const VideoNoise& noise, float s, float factor)
{
    const int k = s < 0.5f ? 2 : (s < 1.5f ? 3 : 4);
    keep[0] = keep[1] = k;
    const float n = noise.y + 0.5f * (noise.cb + noise.cr);
    weightWidth = std::max(4.0f, s * n);
    selfWeight = 0.5f / static_cast<float>(k + 1);
    weightWidths[0] = s * n;
    for (int i = 1; i < 4; ++i)
        weightWidths[i] = std::max({n, 4.0f, s * n});
    std::fill(selfWeights, selfWeights + 4, static_cast<float>(1.0 / 255.0));
    std::fill(chromaWeights, chromaWeights + 4, kChromaWeight);
    std::fill(temporalShares, temporalShares + 4, kTemporalShare);
    std::fill(costSigmas, costSigmas + 4, kCostSigma);
    sharpen = factor;
}

int denoiseAndEnhance_v5(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                         int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                         void* context, int progressStart, int progressEnd)
{
    if (!sameSizeCount(count))
        return 0;
    const DenoiseSettings d(noise, s, factor);
    const detail::TileGrid g = parallelGrid(width, height, false);
    return runParallel(frames, count, step, width, height, g, progress, context, progressStart, progressEnd,
                       [&](unsigned char* const* views, const int* steps, int x, int y) {
                           tempFilterTileArgb_8u(0, views, steps, width, height, count, d.weightWidth, d.sharpen,
                                                 d.selfWeight, kChromaWeight, kTemporalShare, x, y, g.tw, g.th,
                                                 out - 1, outStep, d.keep, 0);
                       });
}

int denoiseAnd2X_v5(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                    int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                    void* context, int progressStart, int progressEnd)
{
    if (count != k2xFrames)
        return 0;
    const DenoiseSettings d(noise, s, factor);
    const detail::TileGrid g = parallelGrid(width, height, true);
    return runParallel(frames, count, step, width, height, g, progress, context, progressStart, progressEnd,
                       [&](unsigned char* const* views, const int* steps, int x, int y) {
                           // x and y stand on either side of the sharpening factor; swapping x
                           // with it would still compile, through silent int and float
                           // conversions.
                           sr2xTileArgb_8u(views, steps, width, height, count, x, d.sharpen, y, g.tw, g.th, out - 1,
                                           outStep, d.weightWidths, d.selfWeights, d.chromaWeights, d.keep,
                                           d.temporalShares, 0);
                       });
}

int denoiseAndEnhanceC3(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                        int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                        void* context, int progressStart, int progressEnd)
{
    if (!sameSizeCount(count))
        return 0;
    const DenoiseSettings d(noise, s, factor);
    const int r = count / 2;
    const Walk k = sameSizeWalk(width, height, r);
    return runWalk(
        frames, count, step, width, height, k, 0, progress, context, progressStart, progressEnd,
        [&](unsigned char** tiles, unsigned char*) {
            tempFilterFramesC3_8u(tiles, r, k.tw, k.th, d.keep, d.costSigmas, d.weightWidth, d.sharpen, d.selfWeight,
                                  kChromaWeight, kTemporalShare, 0);
        },
        [&](const TileIterator& it, unsigned char** tiles, unsigned char*) {
            // The denoised picture replaces the centre tile, so tiles[r] is the source. Only the
            // part inside the margins is pasted.
            putTileC3ToC4_8u(out, outStep, it.x + it.marginX, it.y + it.marginY, it.curW, it.curH, tiles[r],
                             3 * k.tw, it.marginX, it.marginY);
        });
}

int denoiseAnd2XC3(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                   int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                   void* context, int progressStart, int progressEnd)
{
    if (count != k2xFrames)
        return 0;
    const DenoiseSettings d(noise, s, factor);
    const Walk k = enlargeWalk(width, height);
    // Twelve is 3 bytes for each of the 4 output pixels made from one input pixel.
    const int64_t outBytes = static_cast<int64_t>(12) * k.tw * k.th;
    return runWalk(
        frames, count, step, width, height, k, outBytes, progress, context, progressStart, progressEnd,
        [&](unsigned char** tiles, unsigned char* output) {
            sr2xFramesC3_8u(tiles, count / 2, k.tw, k.th, d.sharpen, output, d.weightWidths, d.selfWeights,
                            d.chromaWeights, d.keep, d.temporalShares, d.costSigmas, d.costSigmas, 0);
        },
        [&](const TileIterator& it, unsigned char**, unsigned char* output) {
            // Positions, sizes and margins double with the picture: a tile at x = 100 with margin
            // 26 writes from output column 252, reading from column 52 of its buffer.
            putTileC3ToC4_8u(out, outStep, 2 * (it.x + it.marginX), 2 * (it.y + it.marginY), 2 * it.curW,
                             2 * it.curH, output, 6 * k.tw, 2 * it.marginX, 2 * it.marginY);
        });
}

} // namespace qxframe

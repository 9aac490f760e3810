#include "pipeline/lumaDeblur.h"

#include "core/engine.h"
#include "core/owned.h"
#include "dct3d/BlockProcPmPnT.h"
#include "filters/DeblurLR.h"
#include "pipeline/denoisePipeline.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kTile = 240;
constexpr int kMargin = 32;
constexpr int kTrim = 12;
// Deconvolution needs positive values: the tiles are lifted by this much and
// floored at it.
constexpr float kLift = 0.01f;
// How many tiles per thread may wait for an earlier one before a thread
// holds back from starting another.
constexpr int kTilesAheadPerThread = 4;

// The thread that saves a tile releases it inside the error carrier, so a
// damaged guard ends the call with its code instead of ending the process.
using Tile = qx::Owned<GIMG<float>>;

// The deconvolved tile at `at` of the luma, ready to be saved.
Tile deblurTile(BlockProcPmPnT& tiles, TileOrigin at, const DeblurShape& shape)
{
    DeblurLR lr;
    lr.Setup(shape.iterations, shape.sigma, -1.0f);
    GIMG<float> in(tiles.blockW, tiles.blockH);
    Tile out;
    out.emplace(tiles.blockW, tiles.blockH);
    tiles.getInBlock(at.x, at.y, 0, &in);
    primAddConstInPlace32f(kLift, in.roi, in.step, in.roiSize());
    primClampLowInPlace32f(kLift, in.roi, in.step, in.roiSize());
    lr.proc(in, *out);
    primAddConstInPlace32f(-kLift, out->roi, out->step, out->roiSize());
    return out;
}

// Saves finished tiles in walk order, whatever order they finish in: a tile
// that finishes before an earlier one waits here, and the thread that hands
// in the next tile of the walk saves it and every waiting one after it. No
// thread waits for another to save, so a thread the system holds back stalls
// only the saves, not the work.
class WalkOrderSaver {
public:
    WalkOrderSaver(BlockProcPmPnT& tiles, const std::vector<TileOrigin>& origins)
        : tiles_(tiles), origins_(origins), waiting_(origins.size())
    {
    }

    // Tiles of the walk saved so far.
    int saved() const { return next_.load(std::memory_order_acquire); }

    // Hands in tile i of the walk. Safe from any thread.
    void finish(int i, Tile tile)
    {
        {
            QX_ENGINE_LOCKED;
            waiting_[size_t(i)] = std::move(tile);
            if (saving_ || i != next_.load(std::memory_order_relaxed))
                return;
            saving_ = true;
        }
        for (;;) {
            Tile t;
            int k = 0;
            {
                QX_ENGINE_LOCKED;
                k = next_.load(std::memory_order_relaxed);
                if (k >= static_cast<int>(waiting_.size()) || !waiting_[size_t(k)]) {
                    saving_ = false;
                    return;
                }
                t = std::move(waiting_[size_t(k)]);
            }
            tiles_.saveOutBlock(origins_[size_t(k)].x, origins_[size_t(k)].y, 0, t.get());
            next_.store(k + 1, std::memory_order_release);
        }
    }

private:
    BlockProcPmPnT& tiles_;
    const std::vector<TileOrigin>& origins_;
    qx::OwnedVector<GIMG<float>> waiting_; // by walk index; guarded by the engine lock
    bool saving_ = false;                  // a thread is saving; guarded by the engine lock
    std::atomic<int> next_{0};             // the first tile not saved yet; written by the saving thread
};

} // namespace

bool deblurLumaTiles(GIMG<short>& luma, float deblur)
{
    const DeblurShape shape = deblurShape(deblur);
    GIMG<short> out(luma.width, luma.height);
    BlockProcPmPnT tiles;
    GIMG<short>* inputs[1] = {&luma};
    GIMG<short>* outputs[1] = {&out};
    if (!tiles.init(1, inputs, 1, outputs, kTile, kTile, kMargin, kTrim))
        return false;

    // A tile's ramps blend with what its neighbours left in the output, so the
    // tiles are deconvolved in parallel but saved in walk order: the plane is
    // the one a single thread makes.
    std::vector<TileOrigin> origins;
    for (TileOrigin o; tiles.getABlockLoc(&o.x, &o.y);)
        origins.push_back(o);
    const int n = static_cast<int>(origins.size());
    const int ahead = kTilesAheadPerThread * std::max(1, omp_get_max_threads());
    WalkOrderSaver saver(tiles, origins);

    // After an error no new tile is started, and the first error is raised
    // here once all have joined.
    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(n, ahead, origins, tiles, saver, errors, shape)
    for (int i = 0; i < n; ++i) {
        // The tiles waiting for an earlier one stay few.
        while (i - saver.saved() >= ahead && !errors.failed())
            std::this_thread::yield();
        errors.run([&] { saver.finish(i, deblurTile(tiles, origins[size_t(i)], shape)); });
    }
    errors.rethrow();
    luma.status = primCopy16(out.roi, out.step, luma.roi, luma.step, luma.roiSize());
    return true;
}

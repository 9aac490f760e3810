#include "pipeline/lumaDeblur.h"

#include "core/engine.h"
#include "dct3d/BlockProcPmPnT.h"
#include "filters/DeblurLR.h"
#include "pipeline/denoisePipeline.h"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kTile = 240;
constexpr int kMargin = 32;
constexpr int kTrim = 12;
// Deconvolution needs positive values: the tiles are lifted by this much and
// floored at it.
constexpr float kLift = 0.01f;

// One thread's float tiles, allocated before the walk.
struct WorkTiles {
    GIMG<float> in, out;
    WorkTiles(int w, int h) : in(w, h), out(w, h) {}
};

// Deconvolves the tile at `at` of the luma into work.out, ready to be saved.
void deblurTile(BlockProcPmPnT& tiles, TileOrigin at, const DeblurShape& shape, WorkTiles& work)
{
    DeblurLR lr;
    lr.Setup(shape.iterations, shape.sigma, -1.0f);
    GIMG<float>& in = work.in;
    GIMG<float>& out = work.out;
    tiles.getInBlock(at.x, at.y, 0, &in);
    primAddConstInPlace32f(kLift, in.roi, in.step, in.roiSize());
    primClampLowInPlace32f(kLift, in.roi, in.step, in.roiSize());
    lr.proc(in, out);
    primAddConstInPlace32f(-kLift, out.roi, out.step, out.roiSize());
}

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
    // the one a single thread makes. A thread whose tile is done waits only
    // for the tiles before it to be saved.
    std::vector<TileOrigin> origins;
    for (TileOrigin o; tiles.getABlockLoc(&o.x, &o.y);)
        origins.push_back(o);
    const int n = static_cast<int>(origins.size());
    const int team = std::max(1, std::min(omp_get_max_threads(), n));
    std::vector<std::unique_ptr<WorkTiles>> work;
    for (int t = 0; t < team; ++t)
        work.push_back(std::make_unique<WorkTiles>(tiles.blockW, tiles.blockH));

    // After an error no new tile is started, and the first error is raised
    // here once all have joined.
    qx::ErrorCarrier errors;
#pragma omp parallel for ordered schedule(dynamic, 1) num_threads(team) default(none) \
    shared(n, origins, work, tiles, errors, shape)
    for (int i = 0; i < n; ++i) {
        WorkTiles& mine = *work[size_t(omp_get_thread_num())];
        const TileOrigin at = origins[size_t(i)];
        bool done = false;
        errors.run([&] {
            deblurTile(tiles, at, shape, mine);
            done = true;
        });
#pragma omp ordered
        {
            if (done)
                errors.run([&] { tiles.saveOutBlock(at.x, at.y, 0, &mine.out); });
        }
    }
    errors.rethrow();
    luma.status = primCopy16(out.roi, out.step, luma.roi, luma.step, luma.roiSize());
    return true;
}

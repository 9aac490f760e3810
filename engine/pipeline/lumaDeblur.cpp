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

// The deconvolved tile at `at` of the luma, ready to be saved.
std::unique_ptr<GIMG<float>> deblurTile(BlockProcPmPnT& tiles, TileOrigin at, const DeblurShape& shape)
{
    DeblurLR lr;
    lr.Setup(shape.iterations, shape.sigma, -1.0f);
    GIMG<float> in(tiles.blockW, tiles.blockH);
    auto out = std::make_unique<GIMG<float>>(tiles.blockW, tiles.blockH);
    tiles.getInBlock(at.x, at.y, 0, &in);
    primAddConstInPlace32f(kLift, in.roi, in.step, in.roiSize());
    primClampLowInPlace32f(kLift, in.roi, in.step, in.roiSize());
    lr.proc(in, *out);
    primAddConstInPlace32f(-kLift, out->roi, out->step, out->roiSize());
    return out;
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
    // tiles of a batch are deconvolved in parallel, one per thread, and saved
    // here in walk order: the plane is the one a single thread would make.
    const int slots = std::max(1, omp_get_max_threads());
    std::vector<TileOrigin> batch(static_cast<size_t>(slots));
    std::vector<std::unique_ptr<GIMG<float>>> results(static_cast<size_t>(slots));
    qx::ErrorCarrier errors;
    for (;;) {
        const int got = tiles.takeOrigins(batch.data(), slots);
        if (got == 0)
            break;
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(got, batch, results, tiles, errors, shape)
        for (int s = 0; s < got; ++s)
            errors.run([&] { results[size_t(s)] = deblurTile(tiles, batch[size_t(s)], shape); });
        errors.rethrow();
        for (int s = 0; s < got; ++s) {
            tiles.saveOutBlock(batch[size_t(s)].x, batch[size_t(s)].y, 0, results[size_t(s)].get());
            results[size_t(s)].reset();
        }
    }
    luma.status = primCopy16(out.roi, out.step, luma.roi, luma.step, luma.roiSize());
    return true;
}

#include "pipeline/lumaDeblur.h"

#include "core/engine.h"
#include "dct3d/BlockProcPmPnT.h"
#include "filters/DeblurLR.h"
#include "pipeline/denoisePipeline.h"

namespace {

constexpr int kTile = 240;
constexpr int kMargin = 32;
constexpr int kTrim = 12;
// Deconvolution needs positive values: the tiles are lifted by this much and
// floored at it.
constexpr float kLift = 0.01f;

void deblurTile(BlockProcPmPnT& tiles, int x, int y, const DeblurShape& shape)
{
    DeblurLR lr;
    lr.Setup(shape.iterations, shape.sigma, -1.0f);
    GIMG<float> in(tiles.blockW, tiles.blockH), out(tiles.blockW, tiles.blockH);
    tiles.getInBlock(x, y, 0, &in);
    primAddConstInPlace32f(kLift, in.roi, in.step, in.roiSize());
    primClampLowInPlace32f(kLift, in.roi, in.step, in.roiSize());
    lr.proc(in, out);
    primAddConstInPlace32f(-kLift, out.roi, out.step, out.roiSize());
    tiles.saveOutBlock(x, y, 0, &out);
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

    // Workers take origins until the walk is done; after an error no new tile
    // is started, and the first error is raised here once all have joined.
    qx::ErrorCarrier errors;
#pragma omp parallel default(none) shared(tiles, errors, shape)
    {
        int x = 0, y = 0;
        while (!errors.failed() && tiles.getABlockLoc(&x, &y))
            errors.run([&] { deblurTile(tiles, x, y, shape); });
    }
    errors.rethrow();
    luma.status = primCopy16(out.roi, out.step, luma.roi, luma.step, luma.roiSize());
    return true;
}

// The chroma stage of the denoiser and its tiled plane smoothers.
#include "dct3d/Denoise3DCT.h"

#include "core/progress.h"
#include "dct3d/BlockProcPmPnT.h"
#include "filters/BilateralFilter.h"
#include "filters/CDTDWT2dDenoise.h"
#include "filters/CDTDWT2dDnCbCr.h"
#include "prim/primDenoise.h"

#include <algorithm>
#include <memory>

namespace {

void copyInto(const GIMG<short>& src, GIMG<short>* dst)
{
    dst->status = primCopy16(src.roi, src.step, dst->roi, dst->step, dst->roiSize());
}

// Bilateral range mapping: samples limited to +-0.64 full scale, moved into
// [0, 1] for the grid and back.
void toRange(GIMG<float>& t)
{
    // The clamps come first so that the result stays within [0, 1]: 0 maps to 0.5 and 0.64 to 1.
    // What they cut off is not restored by fromRange.
    const PrimSize size = t.roiSize();
    primClampLowInPlace32f(-0.64f, t.roi, t.step, size);
    primClampHighInPlace32f(0.64f, t.roi, t.step, size);
    primAddConstInPlace32f(0.64f, t.roi, t.step, size);
    primMulConstInPlace32f(0.78125f, t.roi, t.step, size);
}

void fromRange(GIMG<float>& t)
{
    const PrimSize size = t.roiSize();
    primMulConstInPlace32f(1.28f, t.roi, t.step, size);
    primAddConstInPlace32f(-0.64f, t.roi, t.step, size);
}

// One plane walked in 400 x 400 tiles into an output plane of its size,
// copied back over the plane once every tile is done.
struct PlaneTiles {
    GIMG<short>* plane;
    GIMG<short> output;
    BlockProcPmPnT bp;

    // The tiles go to a separate output because they overlap: a later tile must still read
    // unfiltered samples from the plane. Until finish() runs the plane is unchanged.
    explicit PlaneTiles(GIMG<short>* p) : plane(p), output(p->roiWidth, p->roiHeight)
    {
        GIMG<short>* ins[1] = {plane};
        GIMG<short>* outs[1] = {&output};
        if (!bp.init(1, ins, 1, outs, 400, 400, 40, 16))
            qxerr::fail(qxerr::TileSetupRefused);
    }
    void finish() { copyInto(output, plane); }
};

} // namespace

// Filters channels 1 and 2 together, with the luma already denoised by the earlier stages as third
// input, then completes each chroma pyramid and smooths the resulting image. A fourth channel
// skips the wavelet but is still rebuilt and smoothed.
int Denoise3DCT::dnChroma()
{
    if (channelCount < 3) {
        // Nothing for the wavelet stage to pair; a second channel is still
        // rebuilt so that its plane holds an image, not a residual.
        for (int c = 1; c < channelCount; ++c)
            while (pyramid[c]->collapse() > 0) {
            }
        return 0;
    }
    GIMG<short>* luma = pyramid[0]->level[0];
    const int w = luma->roiWidth, h = luma->roiHeight;
    for (int c = 1; c < channelCount; ++c) {
        // One collapse is held back until after the wavelet, which therefore works on level 0
        // before the image is complete.
        pyramid[c]->foldLevel(1);
        pyramid[c]->collapse();
    }
    {
        GIMG<short> outCb(w, h), outCr(w, h);
        GIMG<short>* ins[3] = {luma, pyramid[1]->level[0], pyramid[2]->level[0]};
        GIMG<short>* outs[2] = {&outCb, &outCr};
        BlockProcPmPnT bp;
        if (!bp.init(3, ins, 2, outs, 800, 800, 32, 12))
            qxerr::fail(qxerr::TileSetupRefused);
        CDTDWT2dDnCbCr wavelet;
        if (wavelet.init(bp.blockW, bp.blockH, 4, false) != 0)
            qxerr::fail(qxerr::ChromaWaveletInit);
        // The wavelet strengths follow the finest band's sigma: s0 = 0.01 and a channel gain of
        // 1.5 give f1 = 0.03. With chromaSmooth = 0.05 and a luma gain of 1, f4 is 0.25 + 0.002 =
        // 0.252.
        const float s0 = bandSigma[0];
        const float f1 = channelGain[1] * 2.0f * s0;
        const float f2 = channelGain[2] * 2.0f * s0;
        const float f3 = 0.65f * chromaShrink;
        const float f4 = (4.0f * chromaSmooth + 0.05f) + (0.2f * channelGain[0]) * s0;
        const float f5 = 0.65f * chromaShrink;
        // Spreads 94% of the stage's share over the tiles, rounded down: a share of 400 over 10
        // tiles gives 37 each.
        const int unit =
            static_cast<int>(0.94f * static_cast<float>(stageShare()) / static_cast<float>(bp.countX * bp.countY));
        GIMG<float> tY(bp.blockW, bp.blockH), tCb(bp.blockW, bp.blockH), tCr(bp.blockW, bp.blockH);
        int x, y;
        while (bp.getABlockLoc(&x, &y)) {
            bp.getInBlock(x, y, 0, &tY);
            bp.getInBlock(x, y, 1, &tCb);
            bp.getInBlock(x, y, 2, &tCr);
            // Cb and Cr are filtered in place and saved below; the luma tile is input only and has
            // no output plane.
            if (wavelet.denoiseC(tY, tCb, tCr, f1, f2, f3, f4, f5) != 0)
                qxerr::fail(qxerr::ChromaWaveletProc);
            bp.saveOutBlock(x, y, 0, &tCb);
            bp.saveOutBlock(x, y, 1, &tCr);
            // Cancelling here leaves before the copy back and the last collapse, so the chroma
            // planes do not hold finished images.
            if (progressStep(progress, unit) == 0)
                return -1;
        }
        // The filtered level has to be back in the pyramid before the final collapse below, or the
        // rebuilt image would lack the wavelet's result.
        copyInto(outCb, pyramid[1]->level[0]);
        copyInto(outCr, pyramid[2]->level[0]);
    }
    for (int c = 1; c < channelCount; ++c) {
        pyramid[c]->collapse();
        if (chromaSmooth > 0.0001f)
            smoothPlaneBilateral(pyramid[c]->level[0], chromaSmooth, chromaSmoothCell);
    }
    return 1;
}

// Smooths the plane tile by tile through the [0, 1] range mapping. The strength is multiplied by
// the same 0.78125 as the samples, so 0.05 becomes a range step of about 0.039; strengths below
// about 0.0052 end up at the lower bound.
int Denoise3DCT::smoothPlaneBilateral(GIMG<short>* plane, float strength, float cell)
{
    // The lower bound is 1/245 in single precision: at most 250 range cells.
    const float rangeStep = std::max(0.0040816325f, strength * 0.78125f);
    PlaneTiles tiles(plane);
    BilateralFilter bilateral;
    // The cell size is cut to a whole number here, so 8.6 works as 8.
    bilateral.setup(tiles.bp.blockW, tiles.bp.blockH, static_cast<int>(cell), false, 0.0f, 1.0f, rangeStep);
    GIMG<float> tile(tiles.bp.blockW, tiles.bp.blockH);
    int x, y;
    while (tiles.bp.getABlockLoc(&x, &y)) {
        tiles.bp.getInBlock(x, y, 0, &tile);
        toRange(tile);
        bilateral.proc(tile, tile, 0.0f);
        fromRange(tile);
        tiles.bp.saveOutBlock(x, y, 0, &tile);
    }
    tiles.finish();
    return 1;
}

// Returns 0 on cancel, not -1 as the stages do, and then leaves the plane as it was, because the
// output is copied back only after the last tile.
int Denoise3DCT::smoothPlaneWavelet(GIMG<short>* plane, float lo, float hi)
{
    PlaneTiles tiles(plane);
    const BlockProcPmPnT& bp = tiles.bp;
    const int unit =
        static_cast<int>(0.47f * static_cast<float>(stageShare()) / static_cast<float>(bp.countX * bp.countY));
    CDTDWT2dDenoise wavelet;
    wavelet.init(bp.blockW, bp.blockH, 2);
    GIMG<float> tile(bp.blockW, bp.blockH);
    int x, y;
    while (tiles.bp.getABlockLoc(&x, &y)) {
        tiles.bp.getInBlock(x, y, 0, &tile);
        wavelet.denoise(tile, lo, hi);
        tiles.bp.saveOutBlock(x, y, 0, &tile);
        if (progressStep(progress, unit) == 0)
            return 0;
    }
    tiles.finish();
    return 1;
}

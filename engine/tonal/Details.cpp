/*
 * Splits a picture's luminance into detail layers and a base, then renders regions from those
 * planes. decompose converts the image tile by tile, pads the planes and runs runPass for three
 * passes in parallel; each pass reads planes[0], hands its tiles to smoothTiles and leaves one
 * smoothing in planes[1], planes[2] or planes[3]. Neighbouring planes are subtracted in place only
 * after the passes end, since all of them need the plain luminance. procResult needs a finished
 * decompose and recombines the layers per tile. While the passes run they share a cancel count, a
 * progress count and a stop flag.
 */
#include "tonal/Details.h"

#include "core/BlockProcC3Pn.h"
#include "core/BlockProcPmPn.h"
#include "core/BlockProcPnC3.h"
#include "core/colourConversions.h"
#include "core/engine.h"
#include "core/margins.h"
#include "core/owned.h"
#include "filters/DeblurLR.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"
#include "tonal/DetailPyr.h"
#include "tonal/ToneCurve.h"
#include "tonal/WLSFilterI.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

bool (*Details::refusePassTiling)(int pass) = nullptr;

namespace {

using U16 = GIMG<unsigned short>;
using S16 = GIMG<short>;

short* asShort(u16* p) { return reinterpret_cast<short*>(p); }

// p's region with values above 32767 lowered to it: the level planes are read
// as signed 16-bit by the tiling.
void clampTo32767(U16& p) { p.status = primClampHighInPlace16u(32767, p.roi, p.step, p.roiSize()); }

// dst = the 3x3 cross median of src's interior, src's one-pixel frame around it.
void crossMedian(const U16& src, U16& dst)
{
    const int w = src.roiWidth, h = src.roiHeight;
    // The median needs a full 3x3 neighbourhood, so a plane two pixels wide or high has no
    // interior and gets only the frame copy below.
    if (w > 2 && h > 2)
        dst.status = primMedianCross16s(asShort(primRow(src.roi, src.step, 1) + 1), src.step,
                                        asShort(primRow(dst.roi, dst.step, 1) + 1), dst.step, {w - 2, h - 2}, 33);
    copyMargins_16u(src, dst, 1, 1);
}

// T clamped below at 0 and copied into the pyramid level it was made for.
void storeLevel(S16& t, U16& level)
{
    // Smoothing can leave values under 0. Stored in an unsigned level they would read as very
    // bright, -1 as 65535, so they are raised to 0 first.
    t.status = primClampLowInPlace16s(0, t.roi, t.step, t.roiSize());
    level.status = primCopy16(t.roi, t.step, asShort(level.roi), level.step, level.roiSize());
}

// The counters are plain int members, yet several passes change them at once; during the passes
// they are reached through this wrapper.
std::atomic_ref<int> counter(int& v) { return std::atomic_ref<int>(v); }

} // namespace

// One tile loop of weighted-least-squares smoothing: the data and start
// planes are inputs of the tiling (the same one for a run from scratch), the
// guide is a copy of the data.
struct Details::Smoothing {
    int pass;
    // Both inputs are tiled with the row step of the first, so a second plane must have the same
    // step.
    U16* inputs[2];
    int inputCount;
    // Indices into inputs, and so into a tile's work planes too; the output tile follows the last
    // input, at index inputCount.
    int dataInput, startInput;
    S16* output;
    int blockSize;
    float overlap;
    int iterations;
    float lambda;
    float edgeExponent;
    int budget; // progress units of the pass, shared out over its tiles:
    int multiplier, divisor; // (multiplier budget / tiles) / divisor + 1 each
};

bool Details::stopping()
{
    // Checked between tiles only, so a pass stops after the tile it is working on. Relaxed order
    // is enough, because the flag asks for a stop and guards no data.
    return counter(cancelled).load() != 0 || stopPasses_.load(std::memory_order_relaxed);
}

int Details::smoothTiles(const Smoothing& r)
{
    BlockProcPmPn tiling;
    short* in[2] = {asShort(r.inputs[0]->roi), r.inputCount > 1 ? asShort(r.inputs[1]->roi) : nullptr};
    short* out[1] = {r.output->roi};
    const PrimSize z = r.output->roiSize();
    int ready = refusePassTiling && refusePassTiling(r.pass)
                    ? 0
                    : tiling.init(r.inputCount, in, r.inputs[0]->step, 1, out, r.output->step, z.width, z.height,
                                  r.blockSize, r.blockSize, alloc, release, allocCtx, r.overlap);
    if (!ready)
        return -2;
    const int tiles = std::max(1, tiling.countX * tiling.countY);
    // With a budget of 3000 and 10 tiles, the coarse loop of the last pass (1, 4) adds 300 / 4 + 1
    // = 76 a tile and its refinement (3, 4) adds 900 / 4 + 1 = 226. The + 1 keeps the count moving
    // when there are more tiles than units, at the price of a small overshoot.
    const int share = (r.multiplier * r.budget / tiles) / r.divisor + 1;
    GIMG<float>** work = tiling.getNextBlock();
    if (!work)
        return 0;
    GIMG<float> guide(tiling.blockW, tiling.blockH);
    WLSFilterI wls;
    while (work && !stopping()) {
        GIMG<float>& data = *work[r.dataInput];
        GIMG<float>& start = *work[r.startInput];
        GIMG<float>& estimate = *work[r.inputCount];
        // The solver works on the estimate in place, so the output tile is first loaded with the
        // start values; data and start are the same tile in a run from scratch.
        estimate.status = primCopy32(start.roi, start.step, estimate.roi, estimate.step, estimate.roiSize());
        guide.status = primCopy32(data.roi, data.step, guide.roi, guide.step, data.roiSize());
        wls.run(data, estimate, guide, r.lambda, r.edgeExponent, true, r.iterations);
        tiling.setBlock();
        work = tiling.getNextBlock();
        counter(progressCurrent).fetch_add(share);
        // The host's callback is called from thread 0 alone, so it never runs twice at once; the
        // other threads only add to the count. A refusal raises the cancel count, which each pass
        // sees before its next tile.
        if (omp_get_thread_num() == 0 && progress &&
            !progress(counter(progressCurrent).load(), progressTotal, progressUser))
            counter(cancelled).fetch_add(1);
    }
    return 0;
}

int Details::runPass(int pass, int blockSize, int progressBudget, float smoothing, float edgeExponent,
                     float overlap)
{
    // The count is positive here, so decompose cannot take it for the failure code -2.
    if (const int c = counter(cancelled).load())
        return c;
    const int pw = width + 2 * kMargin, ph = height + 2 * kMargin;
    U16 luma(pw, ph, reinterpret_cast<u16*>(planes[0]), planeStep);
    U16 target(pw, ph, reinterpret_cast<u16*>(planes[1 + pass]), planeStep);
    DetailPyr pyr;
    // Depth 1 works at half size and depth 2 at quarter size. The last pass makes the widest
    // smoothing, which costs less on the smaller level.
    const int depth = pass == 2 ? 2 : 1;
    pyr.build(&luma, &target, depth);
    U16& coarse = *pyr.result[depth];
    if (pass == 0) {
        coarse.status = primCopy16u(pyr.guide[1]->roi, pyr.guide[1]->step, coarse.roi, coarse.step, coarse.roiSize());
        clampTo32767(coarse);
    } else {
        clampTo32767(*pyr.guide[depth]);
        crossMedian(*pyr.guide[depth], coarse);
    }

    // The smoothing goes to a plane of its own, because overlapping tiles still read the pixels of
    // coarse that a neighbour has already finished.
    S16 t(coarse.roiWidth, coarse.roiHeight);
    Smoothing run{pass, {&coarse, nullptr}, 1, 0, 0, &t, blockSize, overlap, 30, smoothing / 3.5f, edgeExponent,
                  progressBudget, 1, 1};
    if (pass == 2) {
        run.iterations = 35;
        run.lambda = smoothing / 12.0f;
        run.divisor = 4;
    }
    if (smoothTiles(run) < 0)
        return -2;
    storeLevel(t, coarse);

    if (pass == 2) {
        // The coarse result, brought up, starts a short refinement at half size.
        pyr.upsampleLevel(2);
        U16& half = *pyr.result[1];
        clampTo32767(half);
        S16 t1(half.roiWidth, half.roiHeight);
        // Input 1, the half-size luminance, is the data, and input 0, the upsampled coarse result,
        // is the start. Starting near the answer, this loop makes do with 15 iterations instead of
        // 35.
        Smoothing refine{pass, {&half, pyr.guide[1]}, 2, 1, 0, &t1, blockSize, overlap, 15, smoothing / 3.5f,
                         edgeExponent, progressBudget, 3, 4};
        if (smoothTiles(refine) < 0)
            return -2;
        storeLevel(t1, half);
    }
    pyr.upsampleLevel(1);
    return 0;
}

int Details::comL1(int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap)
{
    return runPass(0, blockSize, progressBudget, smoothing, edgeExponent, overlap);
}

int Details::comL2(int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap)
{
    return runPass(1, blockSize, progressBudget, smoothing, edgeExponent, overlap);
}

int Details::comL3(int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap)
{
    return runPass(2, blockSize, progressBudget, smoothing, edgeExponent, overlap);
}

int Details::decompose(const DetailsCallbacks* callbacks, const QXPSImage* image, const float* smoothing,
                       const float* edgeExponent, int blockSize, const float* overlap)
{
    progressTotal = 100000;
    progressCurrent = 0;
    cancelled = 0;
    stopPasses_ = false;
    alloc = callbacks ? callbacks->alloc : nullptr;
    release = callbacks ? callbacks->release : nullptr;
    allocCtx = callbacks ? callbacks->ctx : nullptr;
    progress = callbacks ? callbacks->progress : nullptr;
    progressUser = callbacks ? callbacks->user : nullptr;
    auto report = [&](int current) { return !progress || progress(current, progressTotal, progressUser); };

    // All six planes must be present before anything is written, since the conversion and the
    // passes write to them without another check.
    if (!image || blockSize < 1 || std::find(planes, planes + 6, nullptr) != planes + 6)
        return -2;

    // Conversion into luminance and centred chroma.
    const ptrdiff_t origin = ptrdiff_t(planeStep) * kMargin + ptrdiff_t(kMargin) * 2;
    auto at = [&](int k) { return reinterpret_cast<short*>(reinterpret_cast<u8*>(planes[k]) + origin); };
    {
        BlockProcC3Pn tiling;
        short* out[3] = {at(0), at(4), at(5)};
        // The overlap shrinks as blocks grow, so that overlap times block size stays 8: a block of
        // 256 gets 0.03125.
        if (!tiling.init(image->type, image->data, image->rowBytes, 3, out, planeStep, width, height, blockSize,
                         blockSize, alloc, release, allocCtx, 8.0f / float(blockSize)))
            return -2;
        // The conversion takes about a twentieth of the progress range. With 4 tiles that is 99980
        // / 4 / 20 = 1249 a tile.
        const int s1 = ((progressTotal - 20) / std::max(1, tiling.countX * tiling.countY)) / 20;
        GIMG<float>** work = tiling.getNextBlock();
        if (!work)
            return -1;
        while (work) {
            GIMG<float>* yuv[3] = {work[0], work[1], work[2]};
            qxP3RGB2YUV_32f(yuv, true);
            tiling.setBlock();
            work = tiling.getNextBlock();
            progressCurrent += s1;
            if (!report(progressCurrent))
                return 0;
        }
        // The pyramid reads this plane as unsigned, where a negative sample would turn into a huge
        // one. It comes before the margins are filled, so that they copy clamped values.
        primClampLowInPlace16s(0, at(0), planeStep, {width, height});
    }
    const int pw = width + 2 * kMargin, ph = height + 2 * kMargin;
    // Only the planes written so far need margins here; the passes work on the padded size and
    // fill those of planes[1] to planes[3] themselves.
    for (int k : {0, 4, 5}) {
        S16 p(pw, ph, planes[k], planeStep);
        replicateMargins_16s(p, kMargin, kMargin, kMargin, kMargin);
    }

    // The three passes, one thread each where there are three.
    const int budget = progressTotal - progressCurrent - 20;
    int results[3] = {0, 0, 0};
    qx::ErrorCarrier carrier;
#pragma omp parallel for schedule(static) default(none) shared(results, carrier, smoothing, edgeExponent, overlap) \
    firstprivate(blockSize, budget)
    for (int i = 0; i < 3; ++i)
        carrier.run([&] {
            // An exception must not leave an OpenMP region. The flag tells the other passes to
            // stop, and the rethrow hands the exception to the carrier, which raises it again
            // after the loop.
            try {
                results[i] = runPass(i, blockSize, budget / 3, smoothing[i], edgeExponent[i], overlap[i]);
            } catch (...) {
                stopPasses_ = true;
                throw;
            }
            if (results[i] == -2)
                stopPasses_ = true;
        });
    carrier.rethrow();
    if (results[0] == -2 || results[1] == -2 || results[2] == -2)
        return -2;
    if (cancelled > 0)
        return 0;

    // Smoothings into differences, margins included.
    const PrimSize whole{pw, ph};
    // Ascending order matters: planes[k + 1] must still hold its smoothing when it is taken from
    // planes[k]. Luminance 20000 with smoothings 19000, 18500 and 17000 becomes 1000, 500, 1500
    // and base 17000, which add up to 20000 again.
    for (int k = 0; k < 3; ++k) {
        primSubImageInPlace16s(planes[k + 1], planeStep, planes[k], planeStep, whole, 0);
        if (!report(k == 0 ? progressTotal - 15 : k == 1 ? progressTotal - 7 : progressTotal))
            return 0;
    }
    return 1;
}

int Details::procResult(QXPSImage* output, const DetailsRegion* region, const float* detailGain,
                        const float* detailShape, const float* colourMix, int deblurIterations, float baseBrightness,
                        float baseContrast, float shadows, float highlights, float chromaAmount, float chromaShape,
                        float hueShift, float deblurSigma)
{
    auto report = [&](int current) {
        if (progress)
            progress(current, 10000, progressUser);
    };
    report(10);

    // The region in plane pixels, held within the right and bottom margins.
    // It may start in the left and top margins too, which hold the layers'
    // edge like the others; a start outside the planes has no pixel its
    // first output pixel could come from.
    const long long s = std::max(1, region->scale);
    const long long X = s * region->x, Y = s * region->y;
    if (X < -kMargin || Y < -kMargin || planeCount != 6)
        return -2;
    // For a width of 1000, scale 4, X = 900 and 100 output pixels, 400 are wanted but only 1000 +
    // 48 - 900 = 148 remain, which gives 37 output pixels.
    const long long WW = std::min(s * region->width, width + kMargin - X);
    const long long HH = std::min(s * region->height, height + kMargin - Y);
    const int outW = WW > 0 ? int(WW / s) : 0, outH = HH > 0 ? int(HH / s) : 0;
    if (outW <= 0 || outH <= 0)
        return -2;

    // A preview samples every layer first, so that all later work runs at
    // the output size; the six reduced planes share one buffer and step.
    short* in[6];
    qx::Owned<S16> reduced;
    int inStep = planeStep;
    if (s > 1)
        reduced.emplace(outW, 6 * outH);
    const PrimSize padded{width + 2 * kMargin, height + 2 * kMargin};
    for (int k = 0; k < 6; ++k) {
        if (s == 1) {
            in[k] = primRow(planes[k], planeStep, int(Y) + kMargin) + X + kMargin;
            continue;
        }
        in[k] = reduced->roiRow(k * outH);
        inStep = reduced->step;
        const PrimRect rect{int(X) + kMargin, int(Y) + kMargin, int(WW), int(HH)};
        // Nearest sampling only copies samples, so signed layers pass through the unsigned routine
        // unchanged. A mode that averages would mix bit patterns: -1 and 1 would be averaged as
        // 65535 and 1.
        reduced->status = primResize16u(reinterpret_cast<const u16*>(planes[k]), padded, planeStep, rect,
                                        reinterpret_cast<u16*>(in[k]), inStep, {outW, outH}, 1.0 / double(s),
                                        1.0 / double(s), primInterNearest);
    }
    report(110);

    BlockProcPnC3 tiling;
    if (!tiling.init(6, in, inStep, output->type, output->data, output->rowBytes, outW, outH, 348, 348, alloc,
                     release, allocCtx, 0.1f))
        return -2;
    // Halved because each tile reports twice, after its curves and after its output. With 4 tiles
    // the share is 1223, and the count ends at 110 + 8 * 1223 = 9894.
    const int share = (9790 / std::max(1, tiling.countX * tiling.countY)) / 2;
    int count = 110;
    GIMG<float>** work = tiling.getNextBlock();
    if (!work)
        return -1;
    ToneCurve tone;
    // Eight extra pixels on each side give the deblur replicated neighbours beyond the tile's
    // edge.
    GIMG<float> a(tiling.blockW + 16, tiling.blockH + 16), b(tiling.blockW + 16, tiling.blockH + 16);
    const bool deblur = s == 1 && deblurIterations > 0 && deblurSigma > 0.5f;
    while (work) {
        GIMG<float>* t[6];
        std::copy(work, work + 6, t);
        const PrimSize z = t[0]->roiSize();
        if (deblur) {
            // Offset by 0.5 so the signed layer stays positive for the
            // deconvolution's divisions.
            primCopy32(t[0]->roi, t[0]->step, primRow(a.roi, a.step, 8) + 8, a.step, z);
            replicateMargins_32f(a, 8, 8, 8, 8);
            primAddConstInPlace32f(0.5f, a.roi, a.step, a.roiSize());
            DeblurLR lr;
            lr.Setup(deblurIterations, deblurSigma, -1.0f);
            lr.proc(a, b);
            primCopy32(primRow(b.roi, b.step, 8) + 8, b.step, t[0]->roi, t[0]->step, z);
            primAddConstInPlace32f(-0.5f, t[0]->roi, t[0]->step, z);
        }
        qx::ErrorCarrier carrier;
#pragma omp parallel for schedule(static) default(none) shared(t, carrier, detailShape, detailGain)
        for (int i = 0; i < 3; ++i)
            carrier.run([&] {
                // One curve object per layer, so that the threads share no state; each thread
                // changes a different tile plane.
                ToneCurve curve;
                curve.applySignedPower(*t[i], detailShape[i], detailGain[i], detailKnee[i], -0.75f, 0.75f,
                                       detailBoost[i]);
            });
        carrier.rethrow();
        count += share;
        report(count);

        tone.applyGammaContrast(*t[3], baseBrightness, baseContrast, 1.5f, 0.35f);
        // The reverse of the subtraction in decompose: the three shaped details and the toned base
        // add up to luminance in t[0]. From here on t[1] to t[3] are free as scratch.
        for (int k = 1; k <= 3; ++k)
            primAddImageInPlace32f(t[k]->roi, t[k]->step, t[0]->roi, t[0]->step, z);
        // Chroma into luminance, through t1 (its detail is already summed).
        auto mixIn = [&](const GIMG<float>* c, float weight) {
            primMulConst32f(c->roi, c->step, weight, t[1]->roi, t[1]->step, z);
            primAddImageInPlace32f(t[1]->roi, t[1]->step, t[0]->roi, t[0]->step, z);
        };
        auto counts = [](float v) { return v > 0.001f || v < -0.001f; };
        if (counts(colourMix[0]))
            mixIn(t[5], 3.0f * colourMix[0]);
        // The second weight takes both chroma planes away, while the first adds t[5] and the third
        // adds t[4]. A first weight of 0.1 on a chroma of 0.2 adds 0.06.
        if (counts(colourMix[1])) {
            mixIn(t[5], -3.0f * colourMix[1]);
            mixIn(t[4], -3.0f * colourMix[1]);
        }
        if (counts(colourMix[2]))
            mixIn(t[4], 3.0f * colourMix[2]);
        tone.applyShadowHighlight(*t[0], shadows, highlights);
        // The conversion expects luminance and chroma in t[0] to t[2]. The move must wait until
        // the last mixIn, which overwrites t[1] and reads t[4] and t[5].
        primCopy32(t[4]->roi, t[4]->step, t[1]->roi, t[1]->step, z);
        primCopy32(t[5]->roi, t[5]->step, t[2]->roi, t[2]->step, z);
        tone.adjustChroma(*t[1], *t[2], chromaAmount, chromaShape, hueShift, 0.0f, 0.0f);
        GIMG<float>* rgb[3] = {t[0], t[1], t[2]};
        qxP3YUV2RGB_32f(rgb, true);
        tiling.setBlock();
        work = tiling.getNextBlock();
        count += share;
        report(count);
    }
    report(10000);
    return 1;
}

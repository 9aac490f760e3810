/*
 * Matches blocks on the guide alone, then filters the blocks at those same positions in the source
 * planes. denoise checks its arguments, clears the sums and enters the base class's block loop,
 * which drives the overrides here: createWork makes a slot's buffers, TFdoABlock filters the group
 * of one reference block into the slot's row sums, and commitBlockRow hands these to the planes.
 * At the end denoise divides every destination by its own weight plane. Buffer sizes and transform
 * plans are fixed by init at construction, so TFdoABlock relies on them without checking.
 */
#include "nlm/CNLImDenoise.h"

#include "core/engine.h"
#include "nlm/nlmGroups.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>

namespace {

// A destination that is also read during the run would be cleared first.
bool aliases(const GIMG<float>* dst, const GIMG<float>* other) { return other && dst->roi == other->roi; }

} // namespace

CNLImDenoise::CNLImDenoise() { init(); }

CNLImDenoise::CNLImDenoise(int log2Max, int exclusion, int block, int search)
    : CNLBase(block, search), exclusionX(exclusion), exclusionY(exclusion), log2GroupMax(std::clamp(log2Max, 2, 4))
{
    init();
}

CNLImDenoise::~CNLImDenoise() noexcept(false) { release(); }

void CNLImDenoise::release()
{
    qx::ReleaseAll all;
    all.step([&] { weightPlanes.clear(); });
    all.step([&] { window.reset(); });
    qxnlm::destroyPlans(groupPlanForward, groupPlanInverse, 4);
    all.finish();
}

void CNLImDenoise::init()
{
    const int bw = blockWidth, bh = blockHeight;
    // The 0.01 keeps the truncation from turning a result just under a whole number into the one
    // below: 4 gives 16.01 and so 16.
    groupMax = static_cast<int>(std::pow(2.0, log2GroupMax) + 0.01);
    groupRowFloats = primFftRealRowFloats(bw);
    groupRowBytes = groupRowFloats * static_cast<int>(sizeof(float));
    blockFloats = bh * groupRowFloats;
    try {
        window = qxnlm::newHammingWindow(bw, bh);
        // Groups come in multiples of 4, so four depths serve every group.
        const int depths[4] = {4, 8, 12, 16};
        qxnlm::planGroups(bw, bh, depths, 4, groupPlanForward, groupPlanInverse);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the plans made so far are
        // destroyed here. A second failure during that is swallowed so that the first one reaches
        // the caller.
        try {
            release();
        } catch (...) {
        }
        throw;
    }
    groupFloats = bh * groupMax * groupRowFloats;
}

void CNLImDenoise::setup(int width, int height, int channels)
{
    // createWork sizes the row sums by this count and commitBlockRow lists planes by it, so it
    // must be set before the block loop runs.
    filterChannels = channels;
    CNLBase::setup(width, height, 1);
    for (int i = 0; i < 4; ++i) {
        const GIMG<float>* p = weightPlanes[i];
        // A plane of the right size is reused, and planes past the count are dropped: going from
        // three channels to one frees planes 1 and 2.
        if (i < channels && p && p->width == width && p->height == height)
            continue;
        if (i < channels)
            weightPlanes.emplace(i, width, height);
        else
            weightPlanes.reset(i);
    }
}

int CNLImDenoise::denoise(GIMG<float>* guide, int channels, GIMG<float>** src, GIMG<float>** dst)
{
    // Written as a negated comparison so that a NaN rampEnd is refused too.
    if (channels > 4 || !guide || !(rampEnd > 1.0f) || (channels > 0 && (!src || !dst)))
        return 4;
    for (int c = 0; c < channels; ++c) {
        if (!src[c] || !dst[c])
            return 4;
        // Positions found on the guide index straight into these planes, so their regions must
        // have its size.
        for (const GIMG<float>* p : {src[c], dst[c]})
            if (p->roiWidth != guide->roiWidth || p->roiHeight != guide->roiHeight)
                return 2;
    }
    for (int c = 0; c < channels; ++c) {
        if (aliases(dst[c], guide))
            return 4;
        // Checked against every source, not just its own, because all destinations are cleared
        // before the first block is read.
        for (int k = 0; k < channels; ++k)
            if (aliases(dst[c], src[k]))
                return 4;
    }
    GIMG<float>* match[1] = {guide};
    // Has to come before setup and the clearing below, which already change state.
    if (const int r = checkRun(match, 1))
        return r;

    setup(guide->roiWidth, guide->roiHeight, channels);
    for (int c = 0; c < channels; ++c) {
        srcPlanes[c] = src[c];
        dstPlanes[c] = dst[c];
        primSet32f(0.0f, dst[c]->roi, dst[c]->step, dst[c]->roiSize());
        // Keeps uncovered pixels at 0 rather than dividing by zero.
        primSet32f(1e-20f, weightPlanes[c]->roi, weightPlanes[c]->step, weightPlanes[c]->roiSize());
    }
    if (const int r = CNLBase::proc(match, 1))
        return r;
    // Turns the weighted sums into means: values 10 and 20 with weights 0.2 and 0.6 give 14 / 0.8
    // = 17.5.
    for (int c = 0; c < channels; ++c)
        primDivImageInPlace32f(weightPlanes[c]->roi, weightPlanes[c]->step, dst[c]->roi, dst[c]->step,
                               dst[c]->roiSize());
    return 0;
}

NLWork::~NLWork() noexcept(false)
{
    primFftFree(spectrum);
    primFreeVec(gain);
}

void* CNLImDenoise::createWork()
{
    // Every filtered plane and its weights.
    qx::Owned<NLWork> w;
    // Sums 0 to filterChannels - 1 hold the filtered planes and the rest their weights: three
    // channels make six sums, with weights in 3 to 5.
    w.emplace(2 * filterChannels);
    w->spectrum = primFftMalloc(static_cast<size_t>(groupFloats));
    if (!w->spectrum)
        qxerr::fail(qxerr::FftBuffers);
    // One gain for each complex coefficient, which is half the floats. TFdoABlock also puts a
    // block difference and the weighted window here; both fit because a group has room for at
    // least four blocks.
    w->gain = primAllocVec32f(groupFloats / 2 + 2);
    if (!w->gain)
        qxerr::fail(qxerr::GroupGains);
    return w.release();
}

void CNLImDenoise::releaseWork(void* work)
{
    // The record's buffers go with it.
    delete static_cast<NLWork*>(work);
}

void CNLImDenoise::beginBlockRow(void* work, int top, int rows)
{
    static_cast<NLWork*>(work)->rows.begin(imageWidth, top, rows);
}

// The plane order must match the sum indices used in TFdoABlock: c for the filtered plane,
// filterChannels + c for its weights.
void CNLImDenoise::commitBlockRow(void* work)
{
    GIMG<float>* planes[8];
    for (int c = 0; c < filterChannels; ++c) {
        planes[c] = dstPlanes[c];
        planes[filterChannels + c] = weightPlanes[c];
    }
    static_cast<NLWork*>(work)->rows.commit(planes);
}

int CNLImDenoise::TFdoABlock(void* work, int refX, int refY, int tileX, int tileY, float, GIMG<float>* dist)
{
    auto* wk = static_cast<NLWork*>(work);
    const int p = blockWidth;
    // Number of block positions inside a tile: a tile of 32 with blocks of 8 has 25 each way.
    const int candW = searchWidth - p + 1, candH = searchHeight - p + 1;

    // The map is indexed relative to the tile. Without this the reference would be found again as
    // its own nearest block.
    qxnlm::blockAround(*dist, refX - tileX, refY - tileY, exclusionX, exclusionY);
    wk->x[0] = refX;
    wk->y[0] = refY;
    wk->dist[0] = 0.0f;

    // The reference and its three nearest blocks always; then four more at a
    // time while every further block stays within `limit` of the reference:
    // groupFactor times the mean distance of those three nearest.
    float sum = 0.0f, limit = 0.0f;
    int members = 4;
    for (int k = 1; k < groupMax; ++k) {
        int ix = 0, iy = 0;
        const float d = qxnlm::takeNearest(*dist, candW, candH, exclusionX, exclusionY, ix, iy);
        wk->x[k] = ix + tileX;
        wk->y[k] = iy + tileY;
        wk->dist[k] = d;
        if (k <= 2) {
            sum += d;
        } else if (k == 3) {
            // Distances 1, 2 and 3 with a groupFactor of 2 give a limit of about 4.
            limit = (sum + d) * (groupFactor * 0.333333f);
            members = 4;
        } else {
            if (d > limit)
                break;
            // The size moves up only when a set of four is complete. If the search stops at k = 6,
            // blocks 4 and 5 are already stored but the group stays at 4.
            if (k == 7 || k == 11 || k == 15)
                members = k + 1;
        }
    }

    // Depths 4, 8, 12 and 16 map to plans 0 to 3.
    const int plan = members / 4 - 1;
    const int coeffs = members * p * (groupRowFloats / 2);
    const PrimSize block{p, p};
    float* const slice0 = wk->spectrum;
    float* const slice1 = wk->spectrum + blockFloats;
    for (int c = 0; c < filterChannels; ++c) {
        qxnlm::stackBlocks(*srcPlanes[c], wk->x, wk->y, members, p, p, wk->spectrum, blockFloats, groupRowFloats);

        // The group's noise level: the best match's difference from the
        // reference, capped by the plane's noise level.
        primSubImages32f(slice1, groupRowBytes, slice0, groupRowBytes, wk->gain, groupRowBytes, block);
        primSqrInPlace32f(wk->gain, groupRowBytes, block);
        double sq = 0.0;
        primSum32f(wk->gain, groupRowBytes, block, &sq);
        const float rms = std::sqrt(static_cast<float>(sq) / static_cast<float>(p * p));
        const float sigma = std::min(noiseSigma[c], rms);
        float tau = thresholdScale[c] * sigma;
        // The forward transform is not normalised, so noise grows with the root of the sample
        // count. For 8 x 8 blocks, 16 members and the default 1.5 * 0.005, tau is 0.0075 * 8 * 4 =
        // 0.24.
        tau = static_cast<float>(tau * std::sqrt(static_cast<double>(p * p)));
        tau = static_cast<float>(tau * std::sqrt(static_cast<double>(members)));

        primFftExecR2C(groupPlanForward[plan], wk->spectrum);
        primMagnitudeVec32fc(wk->spectrum, wk->gain, coeffs);
        qxnlm::rampGains(wk->gain, coeffs, tau, rampEnd, 0.0f);
        primMulRealVecInPlace32fc(wk->gain, wk->spectrum, coeffs);
        primFftExecC2R(groupPlanInverse[plan], wk->spectrum);
        // Undoes the gain of the forward and inverse pair, 256 for four blocks of 8 x 8. The count
        // covers the row padding as well.
        primMulConstVec32f(wk->spectrum, 1.0f / static_cast<float>(p * p * members), wk->spectrum, 2 * coeffs);

        // Groups that keep few coefficients weigh more. The gains are spent,
        // so their buffer takes the weighted window.
        double total = 0.0;
        primSum32f(wk->gain, coeffs * static_cast<int>(sizeof(float)), {coeffs, 1}, &total);
        // A gain sum of 50 gives a weight of 0.02. The small term avoids dividing by zero when
        // every gain is 0, and the cap then holds the weight at 1.
        const float weight = static_cast<float>(std::min(1.0, 1.0 / (total + 1e-10)));
        float* const weights = wk->gain;
        const int weightStep = p * static_cast<int>(sizeof(float));
        primMulConst32f(window->roi, window->step, weight, weights, weightStep, block);

        for (int m = 0; m < members; ++m) {
            float* s = wk->spectrum + static_cast<size_t>(m) * blockFloats;
            // The samples and the weight sum must get the same factors, or the final division
            // would not give a mean. The weights are packed p to a row while the slices keep their
            // padded rows, hence the two steps.
            primMulImageInPlace32f(weights, weightStep, s, groupRowBytes, block);
            wk->rows.add(c, wk->x[m], wk->y[m], s, groupRowFloats, p, p);
            wk->rows.add(filterChannels + c, wk->x[m], wk->y[m], weights, p, p, p);
        }
    }
    return 0;
}

/*
 * Finds one group per reference block, derives one set of gains from the pilot or the reference
 * plane, and applies it to the same group in every source plane. setParam stores the tuning and
 * builds or drops the whitening table; denoise then validates, computes the distance threshold,
 * seeds the destinations and runs the base class's block loop. In that loop TFdoABlock adds to a
 * slot's row sums and commitBlockRow passes them to the planes. Because the gains are shared, a
 * single weight plane normalises all destinations.
 */
#include "nlm/CNLImDnCn.h"

#include "core/engine.h"
#include "core/linearFilters.h"
#include "nlm/nlmGroups.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The order is that of groupPlanForward and groupPlanInverse; init turns a depth into a plan index
// by its place here.
constexpr int kDepths[5] = {2, 4, 8, 12, 16};

bool sameSize(const GIMG<float>* a, const GIMG<float>* b)
{
    return a->roiWidth == b->roiWidth && a->roiHeight == b->roiHeight;
}

// Copies the raw bits, so the word is stored and later compared exactly, with no float conversion.
void writeGuard(float* at)
{
    const uint32_t bits = CNLImDnCn::kGuardWord;
    std::memcpy(at, &bits, sizeof bits);
}

bool guardIntact(const float* at)
{
    uint32_t bits;
    std::memcpy(&bits, at, sizeof bits);
    return bits == CNLImDnCn::kGuardWord;
}

} // namespace

CNLImDnCn::CNLImDnCn() { init(); }

// The upper bound of 17 is the last index of the tables looked up by group count, which have 18
// entries.
CNLImDnCn::CNLImDnCn(int max, int exclusion, int block, int search)
    : CNLBase(block, search), exclusionX(exclusion), exclusionY(exclusion), groupMax(std::clamp(max, 2, 17))
{
    init();
}

CNLImDnCn::~CNLImDnCn() noexcept(false) { release(); }

void CNLImDnCn::release()
{
    qx::ReleaseAll all;
    all.step([&] { weightPlane.reset(); });
    all.step([&] { window.reset(); });
    primFreeVec(whiteningTable);
    whiteningTable = nullptr;
    qxnlm::destroyPlans(&blockPlanForward, &blockPlanInverse, 1);
    qxnlm::destroyPlans(groupPlanForward, groupPlanInverse, 5);
    // These entries only repeat handles owned by the block and group plans, so they are cleared
    // and not destroyed again.
    for (int n = 0; n < 18; ++n)
        countPlanForward[n] = countPlanInverse[n] = nullptr;
    all.finish();
}

void CNLImDnCn::init()
{
    const int bw = blockWidth, bh = blockHeight;
    groupRowFloats = primFftRealRowFloats(bw);
    groupRowBytes = groupRowFloats * static_cast<int>(sizeof(float));
    blockFloats = bh * groupRowFloats;
    try {
        window = qxnlm::newHammingWindow(bw, bh);
        const int lone = 1;
        // The single-block plan serves groups that found no partner and also transforms the blur
        // kernel for the whitening table.
        qxnlm::planGroups(bw, bh, &lone, 1, &blockPlanForward, &blockPlanInverse);
        qxnlm::planGroups(bw, bh, kDepths, 5, groupPlanForward, groupPlanInverse);
    } catch (...) {
        try {
            release();
        } catch (...) {
        }
        throw;
    }
    // Groups are cut down to the nearest planned depth.
    for (int n = 0; n < 18; ++n) {
        // A count of 7 gives depth 4 and index 1, a count of 13 gives depth 12 and index 3. Depth
        // 1 is not in kDepths, so its index would be 5, past the end; the test for depth 1 must
        // come before the group plans are indexed.
        const int depth = groupDepthOfCount[n];
        const int i = static_cast<int>(std::find(kDepths, kDepths + 5, depth) - kDepths);
        countPlanForward[n] = depth == 1 ? blockPlanForward : groupPlanForward[i];
        countPlanInverse[n] = depth == 1 ? blockPlanInverse : groupPlanInverse[i];
    }
    // Enough for any group, since the transform depth never exceeds the member count and that
    // stops at groupMax.
    groupFloats = bh * groupMax * groupRowFloats;
}

// The values are stored unchecked; denoise is what refuses a rampEnd of 1 or less. They are
// already in place if building the table throws.
int CNLImDnCn::setParam(float floor, float tScale, float ramp, float sigma, float dScale, float dFloor,
                        float localScale, float blurSigma, int exclusion)
{
    gainFloor = floor;
    thresholdScale = tScale;
    rampEnd = ramp;
    noiseSigma = sigma;
    distanceScale = dScale;
    distanceFloor = dFloor;
    localNoiseScale = localScale;
    exclusionX = exclusionY = exclusion;
    if (blurSigma > 0.09f) {
        makeWhiteningTable(blurSigma);
    } else {
        primFreeVec(whiteningTable);
        // A null table is how TFdoABlock knows to skip whitening.
        whiteningTable = nullptr;
    }
    return 0;
}

// Each factor is the kernel's zero-frequency magnitude divided by its magnitude at that frequency.
// The first factor is therefore 1, and a frequency the blur halves gets 2.
void CNLImDnCn::makeWhiteningTable(float blurSigma)
{
    const int bw = blockWidth, bh = blockHeight;
    const int bins = blockFloats / 2;
    // The block size never changes after construction, so an existing table has the right length
    // and is refilled.
    if (!whiteningTable) {
        whiteningTable = primAllocVec32f(bins);
        if (!whiteningTable)
            qxerr::fail(qxerr::GroupGains);
    }
    // The Gaussian is separable; the table is a ratio, so the kernels'
    // normalisation cancels.
    std::vector<float> gx(static_cast<size_t>(bw)), gy(static_cast<size_t>(bh));
    computeGaussFilter(gx.data(), bw, blurSigma);
    computeGaussFilter(gy.data(), bh, blurSigma);
    qxbm::FftBuffer kernel(static_cast<size_t>(blockFloats));
    if (!kernel.p)
        qxerr::fail(qxerr::FftBuffers);
    // The loop below writes only bw values per row, so the padding must be cleared beforehand.
    primZeroVec32f(kernel.p, blockFloats);
    for (int r = 0; r < bh; ++r)
        for (int i = 0; i < bw; ++i)
            kernel.p[r * groupRowFloats + i] = gy[static_cast<size_t>(r)] * gx[static_cast<size_t>(i)];
    // Only magnitudes are used afterwards, so where the kernel sits in the block does not matter:
    // a shift changes phase alone.
    primFftExecR2C(blockPlanForward, kernel.p);
    std::vector<float> magnitude(static_cast<size_t>(bins));
    primMagnitudeVec32fc(kernel.p, magnitude.data(), bins);
    for (int k = 0; k < bins; ++k)
        whiteningTable[k] = magnitude[0];
    primDivVecInPlace32f(magnitude.data(), whiteningTable, bins);
}

void CNLImDnCn::setup(int width, int height, int channels, int matches)
{
    filterChannels = channels;
    CNLBase::setup(width, height, matches);
    // One plane is enough for any number of channels, so only a change of size replaces it.
    if (weightPlane && weightPlane->width == width && weightPlane->height == height)
        return;
    weightPlane.emplace(width, height);
}

int CNLImDnCn::denoise(int matches, GIMG<float>** match, GIMG<float>* ref, GIMG<float>* pilot, int channels,
                       GIMG<float>** src, GIMG<float>** dst)
{
    if (channels < 0 || channels > 12 || matches < 1 || matches > 3 || !match || !ref || !(rampEnd > 1.0f) ||
        (channels > 0 && (!src || !dst)))
        return 4;
    for (int c = 0; c < matches; ++c)
        if (!match[c])
            return 4;
    for (int c = 0; c < channels; ++c)
        if (!src[c] || !dst[c])
            return 4;

    // Every plane against match[0], and no destination read during the run.
    std::vector<const GIMG<float>*> read(match, match + matches);
    // The pilot counts as a plane that is read, so the second pass cannot write over the first
    // pass's estimate while using it.
    read.push_back(ref);
    if (pilot)
        read.push_back(pilot);
    read.insert(read.end(), src, src + channels);
    for (const GIMG<float>* p : read)
        if (!sameSize(p, match[0]))
            return 2;
    for (int c = 0; c < channels; ++c) {
        if (!sameSize(dst[c], match[0]))
            return 2;
        for (const GIMG<float>* p : read)
            if (dst[c]->roi == p->roi)
                return 4;
    }
    // The last check before anything is changed; the destinations are overwritten further down.
    if (const int r = checkRun(match, matches))
        return r;

    setup(match[0]->roiWidth, match[0]->roiHeight, channels, matches);
    for (int c = 0; c < channels; ++c) {
        srcPlanes[c] = src[c];
        dstPlanes[c] = dst[c];
    }
    refPlane = ref;
    pilotPlane = pilot;
    const float area = static_cast<float>(blockWidth) * static_cast<float>(blockHeight);
    // The threshold is a squared difference per pixel times the block area. With a pilot the noise
    // term is halved and the floor term quartered: for distanceScale 1, noiseSigma 0.1, no floor
    // and 8 x 8 blocks it is 0.4608 instead of 0.9216.
    if (pilot)
        distanceThreshold = (0.72f * distanceScale * distanceScale * noiseSigma * noiseSigma +
                             0.25f * distanceFloor * distanceFloor) *
                            area;
    else
        distanceThreshold =
            (1.44f * distanceScale * distanceScale * noiseSigma * noiseSigma + distanceFloor * distanceFloor) * area;

    // The seeds make every pixel that no group reaches come out as its source.
    for (int c = 0; c < channels; ++c) {
        primCopy32(src[c]->roi, src[c]->step, dst[c]->roi, dst[c]->step, dst[c]->roiSize());
        // Must use the same factor as the weight plane's start value. A source of 0.4 becomes
        // 4e-11, and dividing by 1e-10 restores it; where a group lands with ordinary weights the
        // seed is negligible.
        primMulConstInPlace32f(1e-10f, dst[c]->roi, dst[c]->step, dst[c]->roiSize());
    }
    primSet32f(1e-10f, weightPlane->roi, weightPlane->step, weightPlane->roiSize());

    if (const int r = CNLBase::proc(match, matches))
        return r;
    for (int c = 0; c < channels; ++c)
        primDivImageInPlace32f(weightPlane->roi, weightPlane->step, dst[c]->roi, dst[c]->step, dst[c]->roiSize());
    return 0;
}

NLCnWork::~NLCnWork() noexcept(false)
{
    primFftFree(spectrum);
    primFreeVec(gain);
    primFreeVec(acc);
}

void* CNLImDnCn::createWork()
{
    // The weights and every filtered plane.
    qx::Owned<NLCnWork> w;
    // Sum 0 is the shared weight and sum 1 + c is plane c, so three channels need four sums.
    w.emplace(1 + filterChannels, groupFloats);
    w->spectrum = primFftMalloc(static_cast<size_t>(groupFloats));
    if (!w->spectrum)
        qxerr::fail(qxerr::FftBuffers);
    // Holds the coefficients' gains, two spare floats and the guard word in the last place: a
    // groupFloats of 960 gives 483 floats with the guard at index 482.
    w->gain = primAllocVec32f(groupFloats / 2 + 3);
    w->acc = primAllocVec32f(blockWidth * blockHeight);
    if (!w->gain || !w->acc)
        qxerr::fail(qxerr::GroupGains);
    writeGuard(w->gain + groupFloats / 2 + 2);
    return w.release();
}

void CNLImDnCn::releaseWork(void* work)
{
    auto* w = static_cast<NLCnWork*>(work);
    if (!w)
        return;
    // The position comes from the size stored in the record, the one the buffer was made with. It
    // must be read before the delete, and the error is raised after it so that the buffers are
    // freed either way.
    const bool intact = guardIntact(w->gain + w->workFloats / 2 + 2);
    delete w;
    if (!intact)
        qx::raiseGuardError(qxerr::GuardRow);
}

void CNLImDnCn::beginBlockRow(void* work, int top, int rows)
{
    static_cast<NLCnWork*>(work)->rows.begin(imageWidth, top, rows);
}

void CNLImDnCn::commitBlockRow(void* work)
{
    // The weight plane comes first, in line with the sum indices used in TFdoABlock. Twelve
    // channels fill all 13 places.
    GIMG<float>* planes[13] = {weightPlane.get()};
    std::copy(dstPlanes, dstPlanes + filterChannels, planes + 1);
    static_cast<NLCnWork*>(work)->rows.commit(planes);
}

int CNLImDnCn::TFdoABlock(void* work, int refX, int refY, int tileX, int tileY, float, GIMG<float>* dist)
{
    auto* wk = static_cast<NLCnWork*>(work);
    const int bw = blockWidth, bh = blockHeight;
    const int candW = searchWidth - bw + 1, candH = searchHeight - bh + 1;
    const PrimSize block{bw, bh};

    // Members in order of distance, each outside the neighbourhoods of the
    // earlier ones; the first beyond the threshold is kept as member n but
    // not counted.
    qxnlm::blockAround(*dist, refX - tileX, refY - tileY, exclusionX, exclusionY);
    wk->x[0] = refX;
    wk->y[0] = refY;
    wk->dist[0] = 0.0f;
    int n = 1;
    // n counts the reference. With a threshold of 0.5 and distances 0.1, 0.2 and 0.9 the loop ends
    // at n = 3, and the block at 0.9 is stored at index 3. As groupMax is at least 2, index 1 is
    // filled even when nothing is close enough, which the noise estimate relies on.
    while (n < groupMax) {
        int p = 0, q = 0;
        const float d = qxnlm::takeNearest(*dist, candW, candH, exclusionX, exclusionY, p, q);
        wk->x[n] = tileX + p;
        wk->y[n] = tileY + q;
        wk->dist[n] = d;
        if (d > distanceThreshold)
            break;
        ++n;
    }

    // Rounding down drops the farthest members, because they were taken in order of distance: of 7
    // members the first 4 stay.
    const int depth = groupDepthOfCount[n];
    const PrimFftPlan forward = countPlanForward[n], inverse = countPlanInverse[n];
    const int bins = blockFloats / 2;
    const int coeffs = bins * depth;
    float* const gain = wk->gain;
    const GIMG<float>& gainSource = pilotPlane ? *pilotPlane : *refPlane;
    qxnlm::stackBlocks(gainSource, wk->x, wk->y, depth, bw, bh, wk->spectrum, blockFloats, groupRowFloats);

    // The group's own noise level, from the pilot's departure from the
    // reference or from the reference's best match.
    const GIMG<float>& a = gainSource;
    const int ax = wk->x[0], ay = wk->y[0];
    // With a pilot both blocks lie at the reference position, in different planes. Without one,
    // both come from the reference plane, at the positions of members 0 and 1.
    const int bx = pilotPlane ? wk->x[0] : wk->x[1], by = pilotPlane ? wk->y[0] : wk->y[1];
    const int diffStep = bw * static_cast<int>(sizeof(float));
    // The gain buffer serves as scratch for the difference until the magnitudes overwrite it.
    primSubImages32f(a.roiRow(ay) + ax, a.step, refPlane->roiRow(by) + bx, refPlane->step, gain, diffStep, block);
    primAbsInPlace32f(gain, diffStep, block);
    double meanDiff = 0.0;
    primMean32f(gain, diffStep, block, &meanDiff);
    // The added 0.0001 keeps the estimate above zero for identical blocks. With the default
    // localNoiseScale of 0 it is all that remains, and it wins over a noiseSigma of 0.005.
    const float local = pilotPlane ? static_cast<float>(localNoiseScale * meanDiff + 0.0001)
                                   : static_cast<float>(meanDiff * 0.71 * localNoiseScale + 0.0001);
    // Indexed by transform depth, not by member count. Shallow groups get a lower threshold: 0.5
    // for one block, 0.6875 for four, 1 from eight on.
    const float factor = thresholdScale * depthWeight[depth] * std::min(noiseSigma, local);
    const float count = static_cast<float>(bw * bh * depth);
    // Scales the per-pixel level to the unnormalised transform: four blocks of 8 x 8 hold 256
    // samples, so the factor is multiplied by 16.
    const float threshold = static_cast<float>(std::sqrt(static_cast<double>(count)) * factor);

    primFftExecR2C(forward, wk->spectrum);
    primMagnitudeVec32fc(wk->spectrum, gain, coeffs);
    // The table changes only the magnitudes the gains are chosen from, not the image data. It
    // covers one slice, so it is applied to every slice in turn.
    if (whiteningTable)
        for (int i = 0; i < depth; ++i)
            primMulVecInPlace32f(whiteningTable, gain + static_cast<size_t>(i) * bins, bins);
    if (!pilotPlane) {
        qxnlm::rampGains(gain, coeffs, threshold, rampEnd, gainFloor);
    } else {
        // Empirical Wiener gains P / (P + T^2), never below the floor; the
        // spectrum is spent and takes the denominators.
        primSqrVecInPlace32f(gain, coeffs);
        const float t2 = threshold * threshold;
        // With no threshold the quotient would be 0 / 0 for empty coefficients, so everything is
        // passed unchanged.
        if (t2 == 0.0f) {
            for (int i = 0; i < coeffs; ++i)
                gain[i] = 1.0f;
        } else {
            primCopyVec32f(gain, wk->spectrum, coeffs);
            primAddConstVec32f(t2, wk->spectrum, coeffs);
            // A magnitude equal to the threshold gives a gain of 0.5, and twice the threshold
            // gives 0.8.
            primDivVecInPlace32f(wk->spectrum, gain, coeffs);
            // The default floor of 0.125 takes over once the power falls below a seventh of the
            // squared threshold.
            primClampBelowVec32f(gainFloor, gain, coeffs);
        }
    }

    // Groups that keep few coefficients weigh more.
    double gainSum = 0.0;
    primSum32f(gain, bins * static_cast<int>(sizeof(float)), {bins, depth}, &gainSum);
    // Four blocks with a gain sum of 19 weigh 4 / 20 = 0.2. The added 1 keeps the weight finite
    // when the sum is 0.
    const float weight = static_cast<float>(static_cast<double>(depth) / (gainSum + 1.0));
    // Goes to a buffer of its own because the gains are still needed for every source plane below.
    primMulConst32f(window->roi, window->step, weight, wk->acc, diffStep, block);
    // Added once per member, outside the channel loop; adding it per channel would count the
    // shared weight several times.
    for (int i = 0; i < depth; ++i)
        wk->rows.add(0, wk->x[i], wk->y[i], wk->acc, bw, bw, bh);

    const float scale = 1.0f / static_cast<float>(bw * bh * depth);
    for (int c = 0; c < filterChannels; ++c) {
        // The spectrum buffer is refilled for every plane, since the gain computation and the
        // previous plane leave their own data in it.
        qxnlm::stackBlocks(*srcPlanes[c], wk->x, wk->y, depth, bw, bh, wk->spectrum, blockFloats, groupRowFloats);
        primFftExecR2C(forward, wk->spectrum);
        primMulRealVecInPlace32fc(gain, wk->spectrum, coeffs);
        primFftExecC2R(inverse, wk->spectrum);
        primMulConstVec32f(wk->spectrum, scale, wk->spectrum, 2 * coeffs);
        for (int i = 0; i < depth; ++i) {
            float* s = wk->spectrum + static_cast<size_t>(i) * blockFloats;
            // The same windowed weight already went into sum 0, which is what makes the division
            // in denoise a weighted mean.
            primMulImageInPlace32f(wk->acc, diffStep, s, groupRowBytes, block);
            wk->rows.add(1 + c, wk->x[i], wk->y[i], s, groupRowFloats, bw, bh);
        }
    }
    return 0;
}

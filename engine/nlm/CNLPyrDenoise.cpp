/*
 * Two routes start from the same pyramids: process filters the image, while prepare stops once
 * levelNoise has been measured. In process, check turns down unsuitable sizes and tables first,
 * buildPyramids fills the four pyramids, and then each filtered level is denoised and written back
 * into its own band plane. The luma levels are only read as match planes, so the result of one
 * level does not depend on another. The image itself is written in the final loop alone, after the
 * last step that can refuse.
 */
#include "nlm/CNLPyrDenoise.h"

#include "nlm/CNLImDenoise.h"
#include "nlm/nlmDrivers.h"
#include "prim/primArith8u.h"
#include "prim/primColour.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kEstimateShift[6] = {4, 2, 1, 1, 1, 1}; // by level
constexpr int kMinCounted = 16;                        // pixels past the margin

int padded(int v, int levels)
{
    // Rounds v up to a multiple of 2^levels, so that check can halve it levels times without a
    // remainder. With 3 levels, 101 becomes (101 / 8 + 1) * 8 = 104, and 104 stays 104.
    const int m = 1 << levels;
    return v % m == 0 ? v : (v / m + 1) * m;
}

} // namespace

CNLPyrDenoise::CNLPyrDenoise()
{
    for (int c = 0; c < 3; ++c)
        bandPyramid.emplace(c);
    lumaPyramid.emplace();
}

CNLPyrDenoise::~CNLPyrDenoise() noexcept(false) { release(); }

void CNLPyrDenoise::release()
{
    qx::ReleaseAll all;
    all.step([&] { bandPyramid.clear(); });
    all.step([&] { lumaPyramid.reset(); });
    all.finish();
}

void CNLPyrDenoise::buildPyramids(IMG3<float>& img)
{
    // One full-size scratch plane carries each channel in turn and then the luma, so every build
    // has to finish before the next extraction overwrites it.
    GIMG<float> t(img.width, img.height);
    for (int c = 0; c < 3; ++c) {
        primExtractChannel32C3(img.roi + c, img.step, t.roi, t.step, t.size());
        bandPyramid[c]->build(&t, levels, true);
    }
    t.status = primRgbToGray32fC3(img.roi, img.step, t.roi, t.step, t.size());
    lumaPyramid->build(&t, levels, false);
}

int CNLPyrDenoise::prepare(IMG3<float>* img)
{
    if (!img || levels < 1 || levels > PyramidLap32f::kMaxLevels)
        return 4;
    if (!lumaPyramid || !bandPyramid[0] || !bandPyramid[1] || !bandPyramid[2])
        return 5;
    buildPyramids(*img);
    // The result is dropped on purpose of the contract in the header: with 6 or 7 levels the
    // estimate refuses, levelNoise keeps its old entries and the pyramids are still ready.
    estimateLevelNoise();
    return 0;
}

int CNLPyrDenoise::estimateLevelNoise()
{
    // The loop below runs from 0 to levels inclusive, and kEstimateShift has six entries, hence at
    // most 5.
    if (levels < 1 || levels > 5)
        return 4;
    // Guards against a level count changed since the pyramids were built, which would index planes
    // that do not match.
    for (const PyramidLap32f* p : {bandPyramid[0], bandPyramid[1], bandPyramid[2], lumaPyramid.get()})
        if (!p || p->levels != levels || !p->levelPlanes[levels])
            return 0;
    for (int c = 0; c < 3; ++c) {
        // The margin halves along with the planes: 12, 6, 3, 1 for 3 levels. For every allowed
        // level count it stays at least as large as the shift, so the shifted read below remains
        // inside the plane.
        int margin = (1 << levels) + 4;
        for (int level = 0; level <= levels; ++level, margin /= 2) {
            const GIMG<float>& p = *bandPyramid[c]->levelPlanes[level];
            const GIMG<float>& luma = *lumaPyramid->levelPlanes[level];
            const PrimSize counted{p.width - margin, p.height - margin};
            if (counted.width < kMinCounted || counted.height < kMinCounted)
                return 0;
            const int s = kEstimateShift[level];

            GIMG<float> d(p.width, p.height);
            // Compares each pixel with the one s to the right and s down.
            primAbsDiff32f(p.roi, p.step, p.roiRow(s) + s, p.step, d.roi, d.step, counted);
            primMulConstInPlace32f(2550.0f, d.roi, d.step, counted);
            GIMG<unsigned char> mask(p.width, p.height), q(p.width, p.height), upper(p.width, p.height);
            primCompareConst32f(luma.roi, luma.step, lowerLimit, mask.roi, mask.step, counted, primCmpGreater);
            primCompareConst32f(luma.roi, luma.step, upperLimit, upper.roi, upper.step, counted, primCmpLess);
            primAndInPlace8u(upper.roi, upper.step, mask.roi, mask.step, counted);
            primConvert32f8u(d.roi, d.step, q.roi, q.step, counted);
            // Lifts every difference by 2 so that a counted pixel with no difference lands in bin
            // 2. Bin 0 is then left to the pixels the mask clears, and the sums below start at bin
            // 1 to skip them.
            primAddConstInPlace8u(2, q.roi, q.step, counted, 0);
            primAndInPlace8u(mask.roi, mask.step, q.roi, q.step, counted);

            int32_t hist[256], bounds[257];
            primHistogramEven8u(q.roi, q.step, counted, hist, bounds, 257, 0, 256);
            // A level without a counted pixel stops at the first bin: -1.048 /
            // 2550, a level no denoiser reads (they run with their own
            // tuning), so the image is still denoised.
            long long total = 0;
            for (int b = 1; b < 256; ++b)
                total += hist[b];
            const double target = 0.5 * static_cast<double>(total);
            int median = 256;
            long long running = 0;
            for (int b = 1; b < 256; ++b) {
                running += hist[b];
                if (static_cast<double>(running) >= target) {
                    median = b;
                    break;
                }
            }
            // Undoes the offset of 2 and the scale of 2550. A median in bin 14 gives 12 * 1.048 /
            // 2550, about 0.0049.
            levelNoise[c][level] = static_cast<float>((median - 2) * 1.048 / 10.0 / 255.0);
        }
    }
    return 1;
}

int CNLPyrDenoise::check(const IMG3<float>* img, bool estimate) const
{
    if (!img || levels < 1 || levels > (estimate ? 5 : PyramidLap32f::kMaxLevels))
        return 4;
    if (!lumaPyramid || !bandPyramid[0] || !bandPyramid[1] || !bandPyramid[2])
        return 5;
    // The tables list four levels; a level past them runs only once the
    // caller has given it a block and a search that holds it (a search of 0
    // would have no transform to plan).
    for (int level = 0; level < levels; ++level)
        if (levelBlock[level] < 1 || levelSearch[level] < levelBlock[level] || levelStep[level] < 1)
            return 4;
    // Every filtered level must hold its search tile.
    const int w = padded(img->width, levels), h = padded(img->height, levels);
    // With the default tables level 2 decides: a side of 88 leaves 22 pixels for a search of 24
    // and is refused, while 89 is padded to 96 and leaves exactly 24.
    for (int level = 0; level < levels; ++level)
        if ((w >> level) < levelSearch[level] || (h >> level) < levelSearch[level])
            return 7;
    return 0;
}

int CNLPyrDenoise::process(IMG3<float>* img, bool estimate)
{
    // Tested before anything else, so the image pointer and the tables are not looked at when
    // there is nothing to do.
    if (channelStrength[0] < 0.1f && channelStrength[1] < 0.1f && channelStrength[2] < 0.1f)
        return 0;
    if (const int r = check(img, estimate))
        return r;
    buildPyramids(*img);
    if (estimate && estimateLevelNoise() == 0)
        return 7;

    for (int level = 0; level < levels; ++level) {
        GIMG<float>* guide = lumaPyramid->levelPlanes[level];
        CNLImDenoise dn(levelLog2GroupMax[level], levelExclusion[level], levelBlock[level], levelSearch[level]);
        dn.stepX = dn.stepY = qxnlm::stepFor(levelBlock[level], levelStep[level]);
        qxnlm::WorkPlanes out(3, guide->width, guide->height);
        GIMG<float>* bands[3];
        for (int c = 0; c < 3; ++c)
            bands[c] = bandPyramid[c]->levelPlanes[level];
        // A refusal here leaves the bands of earlier levels already filtered, but the next process
        // call rebuilds all pyramids.
        if (const int r = dn.denoise(guide, 3, bands, out.data()))
            return r;
        const bool scaled = std::fabs(levelGain[level] - 1.0f) >= 0.001f;
        for (int c = 0; c < 3; ++c) {
            GIMG<float>& d = *out[c];
            if (scaled)
                primMulConstInPlace32f(levelGain[level], d.roi, d.step, d.size());
            primCopy32(d.roi, d.step, bands[c]->roi, bands[c]->step, bands[c]->size());
        }
    }

    GIMG<float> t(img->width, img->height);
    for (int c = 0; c < 3; ++c) {
        bandPyramid[c]->collapse(&t);
        primInsertChannel32C3(t.roi, t.step, img->roi + c, img->step, t.size());
    }
    img->status = primStsNoErr;
    return 0;
}

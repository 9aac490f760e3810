#include "denoiseNFrame.h"

#include "candidateList.h"
#include "motionSearch.h"
#include "multiFrameShared.h"
#include "pairCandidates.h"

#include "frame/core/frameInternal.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/sharpen.h"

#include <cstdint>

namespace qxframe {

namespace {

// The largest radius, the frames before and after the reference.
constexpr int kNFrameMaxRadius = 4;
// Below this curve width the denoiser hands back the reference.
constexpr double kNFrameMinWeightWidth = 0.50001;
// The part of every margin beyond the search's reach: room for the reads
// around each displaced pixel.
constexpr int kNFrameMarginPad = 8;

// The copy every refusal leaves: the unsharpened reference. A negative radius
// names no frame in the run, so the first record, the only one the pointer is
// sure to hold, stands in.
int refuse(const Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out)
{
    copyYuv3_8u(frames[r < 0 ? 0 : r], out);
    return 0;
}

template <class Builders>
int denoiseBody(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth, float sharpenStrength,
                float selfWeight, float chromaWeight, const int* keep, float temporalShare, const int* maxStep,
                int showWeights, const Builders& builders)
{
    if (r < 0 || r > kNFrameMaxRadius)
        return refuse(frames, r, out);
    const Yuv3Plane<u8>& ref = frames[r];
    for (int i = 0; i <= 2 * r; ++i)
        if (frames[i].size != ref.size)
            return refuse(frames, r, out);
    // A negative step would shrink the margin below the search's own reach
    // of one pixel per frame interval.
    if (maxStep[0] < 0 || maxStep[1] < 0)
        return refuse(frames, r, out);
    const int64_t x0 = searchMargin(maxStep[0], r), y0 = searchMargin(maxStep[1], r);
    const int64_t w = ref.size.width - 2 * x0, h = ref.size.height - 2 * y0;
    const int keepSpatial = keep[0], keepTemporal = keep[1];
    if (w < 2 || h < 2 || keepSpatial < 1 || keepTemporal < 1 || keepSpatial + keepTemporal > kCandidateLevelSlots)
        return refuse(frames, r, out);
    if (static_cast<double>(weightWidth) < kNFrameMinWeightWidth) {
        copyYuv3_8u(ref, out);
        return 1;
    }
    const int X0 = int(x0), Y0 = int(y0), K = keepSpatial + keepTemporal;
    const Size inner{int(w), int(h)};

    // A single frame has no pair to displace: its search would only walk the
    // caller's step range, which nothing bounds, over costs of zero.
    int gx = 0, gy = 0;
    if (r > 0 && triesTemporal(temporalShare))
        linearMotionSearchYuv3_8u(frames, r, X0, Y0, &inner, maxStep[0], maxStep[1], &gx, &gy);

    {
        SharpenWork<u8> sharpenWork;
        const float strengths[3] = {sharpenStrength, 1.0f, 1.0f};
        for (int i = 0; i <= 2 * r; ++i)
            sharpenYuv3_8u(sharpenWork, frames[i], strengths, 0);
    }

    CandidateListYuv3<u8> list;
    initCandidateListYuv3_8u(list, inner.width, inner.height, X0, Y0, K, 1, showWeights != 0 ? 1 : 0);
    PairWorkYuv3 work;
    allocYuv3(work.value, inner.width, inner.height);
    allocPlane(work.cost, inner.width, inner.height);
    allocPlane(work.secondCost, inner.width, inner.height);
    allocPlane(work.scratch, inner.width, inner.height);
    // From here the output's interior is the comparison picture of every pair.
    copyYuv3_8u(ref, out);

    const u8 chroma = truncLowBits<u8>(chromaWeight * 64.0f);
    const u8 spatialGain = spatialShareGain<u8>(temporalShare);
    const u8 temporalGain = temporalShareGain<u8>(temporalShare);

    if (triesSpatial(temporalShare))
        forEachSpatialPair(0, X0, Y0, [&](int xa, int ya, int xb, int yb) {
            builders.spatial(0, out, ref, chroma, spatialGain, X0, Y0, xa, ya, xb, yb, work);
            insertCandidateYuv3_8u(list, work.cost, work.value, &work.secondCost, 0, keepSpatial - 1);
        });
    if (triesTemporal(temporalShare)) {
        const int* windows = denoiseWindowSizes(gx, gy);
        for (int k = 1; k <= r; ++k)
            forEachWindowPair(windows[k - 1], k, gx, gy, X0, Y0, [&](int xa, int ya, int xb, int yb) {
                builders.temporal(0, out, frames[r - k], frames[r + k], chroma, temporalGain, X0, Y0, xa, ya, xb,
                                  yb, work);
                insertCandidateYuv3_8u(list, work.cost, work.value, &work.secondCost, keepSpatial, K - 1);
            });
    }

    fuseCandidatesYuv3_8u(list, weightWidth, selfWeight, out, nullptr, 0, 9999);
    if (showWeights != 0)
        primCopy8u(list.meanWeight.data, list.meanWeight.step, detail::pixelAt(out.plane[2], out.step, X0, Y0),
                   out.step, detail::primSize(inner));
    return 1;
}

} // namespace

int denoiseNFrameYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth,
                         float sharpenStrength, float selfWeight, float chromaWeight, const int* keep,
                         float temporalShare, const int* maxStep, int showWeights)
{
    return denoiseBody(frames, r, out, weightWidth, sharpenStrength, selfWeight, chromaWeight, keep, temporalShare,
                       maxStep, showWeights, BoxPairBuilders{});
}

int denoiseNFrameGaussYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth,
                              float sharpenStrength, float selfWeight, float chromaWeight, const int* keep,
                              float temporalShare, const float* costSigmas, const int* maxStep, int showWeights)
{
    return denoiseBody(frames, r, out, weightWidth, sharpenStrength, selfWeight, chromaWeight, keep, temporalShare,
                       maxStep, showWeights, GaussPairBuilders{&costSigmas[0], &costSigmas[1]});
}

int64_t searchMargin(int step, int radius) { return int64_t(step) * radius + kNFrameMarginPad; }

} // namespace qxframe

/*
 * Builds the four sub-pixel phase planes of a reference frame by interpolation followed by
 * candidate fusion. Both entry points put the planes into one array and run a shared template
 * body, differing in the pair builders they hand over. The body checks its arguments, searches
 * motion on the frames as given, sharpens them in place, then takes the phases in turn:
 * interpolate, collect spatial and temporal pairs in a candidate list, fuse. The list, the work
 * planes and the gradient map are shared by the phases.
 */
#include "superRes2xNFrame.h"

#include "blockOps.h"
#include "candidateList.h"
#include "motionSearch.h"
#include "multiFrameShared.h"
#include "pairCandidates.h"

#include "frame/core/frameInternal.h"
#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/sharpen.h"

namespace qxframe {

namespace {

constexpr int kMaxRadius = 4;
constexpr int kMargin = 22;
constexpr int kSearchRange = 4;

// Runs before anything is sharpened. A radius above 4 still reads frames[r], so that entry has to
// exist even for a refused call.
int refuse(const Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>* const P[4])
{
    for (int p = 0; p < 4; ++p)
        copyYuv3_8u(frames[r < 0 ? 0 : r], *P[p]);
    return 0;
}

template <class Builders>
int superResBody(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>* const P[4], const float* weightWidth,
                 float sharpenStrength, const float* selfWeight, const float* chromaWeight, const int* keep,
                 const float* temporalShare, int showWeights, const Builders& builders)
{
    if (r < 0 || r > kMaxRadius)
        return refuse(frames, r, P);
    const Yuv3Plane<u8>& R = frames[r];
    // The interpolation writes the phase planes without sizing them.
    for (int i = 0; i <= 2 * r; ++i)
        if (frames[i].size != R.size)
            return refuse(frames, r, P);
    for (int p = 0; p < 4; ++p)
        if (P[p]->size != R.size)
            return refuse(frames, r, P);
    const int w = R.size.width - 2 * kMargin, h = R.size.height - 2 * kMargin;
    const int keepSpatial = keep[0], keepTemporal = keep[1];
    // With both counts at least 1, neither slot range of the list is empty. A tile must measure 46
    // pixels each way, since 46 - 44 leaves the smallest interior of 2.
    if (w < 2 || h < 2 || keepSpatial < 1 || keepTemporal < 1 || keepSpatial + keepTemporal > kCandidateLevelSlots)
        return refuse(frames, r, P);

    bool anyRefined = false;
    for (int p = 0; p < 4; ++p)
        anyRefined = anyRefined || refinesPhase(weightWidth[p]);
    // Returns before any search, sharpening or allocation, so the frames stay as given. Bit 0 of p
    // is the half step in x and bit 1 the one in y: p = 2 gives (0, 1).
    if (!anyRefined) {
        copyYuv3_8u(R, *P[0]);
        for (int p = 1; p < 4; ++p)
            interp2xPhaseYuv3_8u(R, *P[p], p & 1, p >> 1);
        return 1;
    }

    u8 spatialGain[4], temporalGain[4], chroma[4];
    bool anyTemporal = false;
    for (int p = 0; p < 4; ++p) {
        spatialGain[p] = spatialShareGain<u8>(temporalShare[p]);
        temporalGain[p] = temporalShareGain<u8>(temporalShare[p]);
        chroma[p] = truncLowBits<u8>(chromaWeight[p] * 64.0f);
        anyTemporal = anyTemporal || triesTemporal(temporalShare[p]);
    }

    const Size inner(w, h);
    int gx = 0, gy = 0;
    // Has to precede the sharpening, which overwrites the frames compared here. Without a temporal
    // phase the displacement stays (0, 0).
    if (anyTemporal)
        linearMotionSearchYuv3_8u(frames, r, kMargin, kMargin, &inner, kSearchRange, kSearchRange, &gx, &gy);

    {
        // The block ends the sharpening work's life before the candidate list is allocated.
        // Afterwards R, a reference to frames[r], names the sharpened picture.
        SharpenWork<u8> sharpenWork;
        const float strengths[3] = {sharpenStrength, 1.0f, 1.0f};
        for (int i = 0; i <= 2 * r; ++i)
            sharpenYuv3_8u(sharpenWork, frames[i], strengths, 0);
    }
    const TemporalRowSet& rows = temporalOffsetRows[superResRowKind(gx, gy)];

    // Spatial candidates own slots 0 to keepSpatial - 1 and temporal ones the rest, so neither
    // kind can push out the other: keep = {4, 2} gives slots 0..3 and 4..5.
    const int K = keepSpatial + keepTemporal;
    CandidateListYuv3<u8> list;
    initCandidateListYuv3_8u(list, w, h, kMargin, kMargin, K, 1, showWeights != 0 ? 1 : 0);
    PairWorkYuv3 work;
    allocYuv3(work.value, w, h);
    allocPlane(work.cost, w, h);
    allocPlane(work.secondCost, w, h);
    allocPlane(work.scratch, w, h);
    PlaneBuffer<u8> gradient;
    allocPlane(gradient, w, h);

    // The second-cost plane serves the gradient map's work until the first
    // candidate needs it.
    gradientMap<u8>(blockAt(R, 0, kMargin, kMargin, Size(w + 1, h + 1)), gradient, work.secondCost);

    for (int p = 0; p < 4; ++p) {
        Yuv3Plane<u8>& out = *P[p];
        const int sx = p & 1, sy = p >> 1;
        if (p == 0 && !refinesPhase(weightWidth[0])) {
            copyYuv3_8u(R, out);
            continue;
        }
        interp2xPhaseYuv3_8u(R, out, sx, sy);
        if (!refinesPhase(weightWidth[p]))
            continue;
        // The list still holds the previous phase's costs, against which this phase's candidates
        // would otherwise have to compete.
        resetLevelCosts(list);
        if (triesSpatial(temporalShare[p]))
            forEachSpatialPair(p, kMargin, kMargin, [&](int xa, int ya, int xb, int yb) {
                builders.spatial(p, out, R, chroma[p], spatialGain[p], kMargin, kMargin, xa, ya, xb, yb, work);
                insertCandidateYuv3_8u(list, work.cost, work.value, &work.secondCost, 0, keepSpatial - 1);
            });
        if (triesTemporal(temporalShare[p]))
            for (int d = 1; d <= r; ++d)
                forEachTemporalPair(rows, p, d, gx, gy, kMargin, kMargin, [&](int xa, int ya, int xb, int yb) {
                    builders.temporal(p, out, frames[r - d], frames[r + d], chroma[p], temporalGain[p], kMargin,
                                      kMargin, xa, ya, xb, yb, work);
                    insertCandidateYuv3_8u(list, work.cost, work.value, &work.secondCost, keepSpatial, K - 1);
                });
        const PlaneBuffer<u8>* allowance = nullptr;
        // The phase's candidates are all inserted by now, so the second-cost plane is free to
        // carry the allowance. Phase 0 lies on real samples and gets none.
        if (p != 0) {
            phaseAllowance(gradient, work.secondCost, weightWidth[p]);
            allowance = &work.secondCost;
        }
        fuseCandidatesYuv3_8u(list, weightWidth[p], selfWeight[p], out, allowance, 0, 9999);
        // The next fusion reuses meanWeight, so the map is copied out at once.
        if (showWeights != 0 && p != 3)
            primCopy8u(list.meanWeight.data, list.meanWeight.step,
                       detail::pixelAt(out.plane[2], out.step, kMargin, kMargin), out.step, detail::primSize(inner));
    }

    // If phase 3 was not refined, this is the map of the last phase that was; one exists, because
    // the body returned early otherwise.
    if (showWeights != 0) {
        Yuv3Plane<u8>& p11 = *P[3];
        primCopy8u(list.meanWeight.data, list.meanWeight.step,
                   detail::pixelAt(p11.plane[2], p11.step, kMargin, kMargin), p11.step, detail::primSize(inner));
        for (int p : {3, 1, 2, 0})
            primCopy8u(gradient.data, gradient.step, detail::pixelAt(P[p]->plane[1], P[p]->step, kMargin, kMargin),
                       P[p]->step, detail::primSize(inner));
    }
    return 1;
}

} // namespace

int superRes2xNFrameYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& p00, Yuv3Plane<u8>& p10,
                            Yuv3Plane<u8>& p01, Yuv3Plane<u8>& p11, const float* weightWidth, float sharpenStrength,
                            const float* selfWeight, const float* chromaWeight, const int* keep,
                            const float* temporalShare, int showWeights)
{
    // This order makes p = i + 2j, on which the body's p & 1 and p >> 1 rely.
    Yuv3Plane<u8>* const P[4] = {&p00, &p10, &p01, &p11};
    return superResBody(frames, r, P, weightWidth, sharpenStrength, selfWeight, chromaWeight, keep, temporalShare,
                        showWeights, BoxPairBuilders{});
}

int superRes2xNFrameGaussYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& p00, Yuv3Plane<u8>& p10,
                                 Yuv3Plane<u8>& p01, Yuv3Plane<u8>& p11, const float* weightWidth,
                                 float sharpenStrength, const float* selfWeight, const float* chromaWeight,
                                 const int* keep, const float* temporalShare, const float* spatialSigma,
                                 const float* temporalSigma, int showWeights)
{
    Yuv3Plane<u8>* const P[4] = {&p00, &p10, &p01, &p11};
    return superResBody(frames, r, P, weightWidth, sharpenStrength, selfWeight, chromaWeight, keep, temporalShare,
                        showWeights, GaussPairBuilders{spatialSigma, temporalSigma});
}

} // namespace qxframe

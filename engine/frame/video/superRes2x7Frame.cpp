/*
 * Builds the four sub-pixel phases of the reference window by fusing, per pixel, the best matching
 * pairs of samples from the reference itself and from windows at equal distances before and after
 * it. One template serves both sample types through the SevenFrame table. It validates, measures a
 * global displacement, sharpens the windows in place, and then for each refined phase interpolates
 * a start, ranks the pairs in a candidate list and fuses them. The list and the work planes are
 * reused from phase to phase.
 */
#include "superRes2x7Frame.h"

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

constexpr int kRef = 3;
constexpr int kMargin = 26;
constexpr int kSearchRange = 4;

// The element-type twins the kernel calls.
template <class T>
struct SevenFrame;

// The primary template has no definition, so another sample type fails to compile until it gets a
// table of its own. The names must stay the same in both specialisations, as the kernel calls
// through them.
template <>
struct SevenFrame<u8> {
    static constexpr auto copy = copyPlane_8u;
    static constexpr auto interp = interp2xPhase_8u;
    static constexpr auto search = linearMotionSearch_8u;
    static constexpr auto sharpen = sharpen_8u;
    static constexpr auto initList = initCandidateList_8u;
    static constexpr auto insert = insertCandidate_8u;
    static constexpr auto fuse = fuseCandidates_8u;
    static constexpr auto spatial = evalPairCandidateBox_8u;
    static constexpr auto temporal = evalPairCandidateBox2Ref_8u;
    static constexpr auto copyRegion = primCopy8u;
};

template <>
struct SevenFrame<s16> {
    static constexpr auto copy = copyPlane_16s;
    static constexpr auto interp = interp2xPhase_16s;
    static constexpr auto search = linearMotionSearch_16s;
    static constexpr auto sharpen = sharpen_16s;
    static constexpr auto initList = initCandidateList_16s;
    static constexpr auto insert = insertCandidate_16s;
    static constexpr auto fuse = fuseCandidates_16s;
    static constexpr auto spatial = evalPairCandidateBox_16s;
    static constexpr auto temporal = evalPairCandidateBox2Ref_16s;
    static constexpr auto copyRegion = primCopy16;
};

// Must run before the sharpening, as it copies the reference window as it stands.
template <class T>
int refuse(const PlaneBuffer<T>* windows, PlaneBuffer<T>* const P[4])
{
    for (int p = 0; p < 4; ++p)
        SevenFrame<T>::copy(windows[kRef], *P[p]);
    return 0;
}

template <class T>
int superRes7(PlaneBuffer<T>* windows, int refIndex, PlaneBuffer<T>* const P[4], const float* weightWidth,
              float sharpenStrength, const float* selfWeight, const int* keep, const float* temporalShare,
              int showWeights)
{
    using F = SevenFrame<T>;
    const PlaneBuffer<T>& R = windows[kRef];
    if (refIndex != kRef)
        return refuse(windows, P);
    // The interpolation writes the phase planes without sizing them.
    for (int i = 0; i < 2 * kRef + 1; ++i)
        if (windows[i].size != R.size)
            return refuse(windows, P);
    for (int p = 0; p < 4; ++p)
        if (P[p]->size != R.size)
            return refuse(windows, P);
    const int w = R.size.width - 2 * kMargin, h = R.size.height - 2 * kMargin;
    // The slots of a pixel are split in two ranges: keep = {4, 8} gives 0 to 3 to spatial pairs
    // and 4 to 11 to temporal ones. Each range needs at least one slot, and the smallest accepted
    // window is 54 x 54.
    const int keepSpatial = keep[0], keepTemporal = keep[1];
    if (w < 2 || h < 2 || keepSpatial < 1 || keepTemporal < 1 || keepSpatial + keepTemporal > kCandidateLevelSlots)
        return refuse(windows, P);

    bool anyRefined = false;
    for (int p = 0; p < 4; ++p)
        anyRefined = anyRefined || refinesPhase(weightWidth[p]);
    if (!anyRefined) {
        for (int p = 1; p < 4; ++p)
            F::interp(R, *P[p], p & 1, p >> 1);
        F::copy(R, *P[0]);
        return 1;
    }

    T spatialGain[4], temporalGain[4];
    bool anyTemporal = false;
    for (int p = 0; p < 4; ++p) {
        spatialGain[p] = spatialShareGain<T>(temporalShare[p]);
        temporalGain[p] = temporalShareGain<T>(temporalShare[p]);
        anyTemporal = anyTemporal || triesTemporal(temporalShare[p]);
    }

    const Size inner(w, h);
    int gx = 0, gy = 0;
    // The search runs on the windows before they are sharpened. Without temporal phases the
    // displacement stays (0, 0), and the row set chosen from it is not used.
    if (anyTemporal)
        F::search(windows, kRef, kMargin, kMargin, &inner, kSearchRange, kSearchRange, &gx, &gy);

    {
        // The scope frees the sharpening buffers before the list and work planes are allocated.
        // The reference is sharpened too, and R refers to it, so the interpolations, gradients and
        // spatial samples below come from sharpened pixels.
        SharpenWork<T> sharpenWork;
        for (int i = 0; i < 2 * kRef + 1; ++i)
            F::sharpen(sharpenWork, windows[i], 0, sharpenStrength);
    }
    // Within three frames the still and slow rows are the only two sets.
    const TemporalRowSet& rows = temporalOffsetRows[gx == 0 && gy == 0 ? kRowsStill : kRowsSlow];

    const int K = keepSpatial + keepTemporal;
    CandidateList<T> list;
    F::initList(list, w, h, kMargin, kMargin, K, 1, showWeights != 0 ? 1 : 0);
    PlaneBuffer<T> value, cost, secondCost, scratch, gradient;
    for (auto* plane : {&value, &cost, &secondCost, &scratch, &gradient})
        allocPlane(*plane, w, h);

    // Done once, since the gradients do not depend on the phase. The source block has one more
    // column and row than the map, and secondCost is free to serve as scratch until the first
    // candidate.
    gradientMap<T>(blockAt(R, kMargin, kMargin, Size(w + 1, h + 1)), gradient, secondCost);

    for (int p = 0; p < 4; ++p) {
        PlaneBuffer<T>& out = *P[p];
        const int sx = p & 1, sy = p >> 1;
        // R is sharpened by now, so this copy is too, unlike the one made when no phase is
        // refined.
        if (p == 0 && !refinesPhase(weightWidth[0])) {
            F::copy(R, out);
            continue;
        }
        F::interp(R, out, sx, sy);
        if (!refinesPhase(weightWidth[p]))
            continue;
        // Keeps the previous phase's candidates from holding their slots against the new ones.
        resetLevelCosts(list);
        if (triesSpatial(temporalShare[p]))
            forEachSpatialPair(p, kMargin, kMargin, [&](int xa, int ya, int xb, int yb) {
                F::spatial(out, R, spatialGain[p], kMargin, kMargin, xa, ya, xb, yb, cost, value, secondCost,
                           scratch);
                F::insert(list, cost, value, &secondCost, 0, keepSpatial - 1);
            });
        // The distances pair windows 2 and 4, 1 and 5, then 0 and 6. These pairs compete among
        // themselves for the upper slots and cannot push out spatial ones.
        if (triesTemporal(temporalShare[p]))
            for (int d = 1; d <= kRef; ++d)
                forEachTemporalPair(rows, p, d, gx, gy, kMargin, kMargin, [&](int xa, int ya, int xb, int yb) {
                    F::temporal(out, windows[kRef - d], windows[kRef + d], temporalGain[p], kMargin, kMargin, xa,
                                ya, xb, yb, cost, value, secondCost, scratch);
                    F::insert(list, cost, value, &secondCost, keepSpatial, K - 1);
                });
        const PlaneBuffer<T>* allowance = nullptr;
        // secondCost can be overwritten now that the last pair has been inserted, and it must stay
        // untouched until the fusion has read the allowance. Phase 0 passes none.
        if (p != 0) {
            phaseAllowance(gradient, secondCost, weightWidth[p]);
            allowance = &secondCost;
        }
        F::fuse(list, weightWidth[p], selfWeight[p], out, allowance, 0, 9999);
        if (showWeights != 0 && p != 3)
            F::copyRegion(list.meanWeight.data, list.meanWeight.step,
                          detail::pixelAt(out.data, out.step, kMargin, kMargin), out.step, detail::primSize(inner));
    }
    return 1;
}

} // namespace

int superRes2x7Frame_8u(PlaneBuffer<u8>* windows, int refIndex, PlaneBuffer<u8>& p00, PlaneBuffer<u8>& p10,
                        PlaneBuffer<u8>& p01, PlaneBuffer<u8>& p11, const float* weightWidth, float sharpenStrength,
                        const float* selfWeight, const int* keep, const float* temporalShare, int showWeights)
{
    // The order matters: bit 0 of the index is the horizontal half step and bit 1 the vertical
    // one.
    PlaneBuffer<u8>* const P[4] = {&p00, &p10, &p01, &p11};
    return superRes7(windows, refIndex, P, weightWidth, sharpenStrength, selfWeight, keep, temporalShare,
                     showWeights);
}

int superRes2x7Frame_16s(PlaneBuffer<s16>* windows, int refIndex, PlaneBuffer<s16>& p00, PlaneBuffer<s16>& p10,
                         PlaneBuffer<s16>& p01, PlaneBuffer<s16>& p11, const float* weightWidth,
                         float sharpenStrength, const float* selfWeight, const int* keep, const float* temporalShare,
                         int showWeights)
{
    PlaneBuffer<s16>* const P[4] = {&p00, &p10, &p01, &p11};
    return superRes7(windows, refIndex, P, weightWidth, sharpenStrength, selfWeight, keep, temporalShare,
                     showWeights);
}

} // namespace qxframe

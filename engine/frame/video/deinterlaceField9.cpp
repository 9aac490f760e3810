/*
 * Rebuilds the missing field by gathering candidate values for each interior pixel, spatial ones
 * first and temporal ones second, and fusing them with an interpolated prior. The prior is written
 * into missingOut at the start, smoothed for matching, and replaced by the fused result at the
 * end, so the interpolation has to come before the smoothing and the fusion last. One set of work
 * planes is refilled for each candidate and its contents go into a shared list before the next
 * candidate is computed.
 */
#include "deinterlaceField9.h"

#include "blockOps.h"
#include "candidateList.h"
#include "fieldCandidates.h"
#include "fieldTrajectories.h"
#include "motionSearch.h"

#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/medianRankFilters.h"

#include <array>
#include <utility>

namespace qxframe {

namespace {

using fieldkernel::kMargin;

// Gives the plane its size and a zero start; a plane left without data after the allocation is not
// filled.
void allocZeroed(PlaneBuffer<u8>& p, Size s)
{
    allocPlane(p, s.width, s.height);
    if (p.data)
        setPlane_8u(0, p);
}

void allocZeroed(Yuv3Plane<u8>& p, Size s)
{
    allocYuv3(p, s.width, s.height);
    if (p.plane[0])
        setYuv3_8u(0, 0, 0, p);
}

// The smoothed luma of the fields (index 9 unused, so that S10 keeps its
// name) and the candidate data of the interior; the second-cost plane is
// also the mask of the range windows, the value planes the lower bound.
struct Work {
    PlaneBuffer<u8> smoothed[11];
    PlaneBuffer<u8> cost, secondCost, scratch;
    Yuv3Plane<u8> value, upper;
    CandidateListYuv3<u8> list;
};

// fields holds the current field at 0, the earlier ones at 1 to 4 and the later ones at 5 to 8;
// the step lookup of the temporal part depends on this order.
int deinterlace(const std::array<const Yuv3Plane<u8>*, 9>& fields, Yuv3Plane<u8>& currentOut,
                Yuv3Plane<u8>& missingOut, float strength, float priorGain, float chromaWeight, int K, float balance,
                const float* costSigmas, int weightMap)
{
    const Yuv3Plane<u8>& current = *fields[0];
    const Size size = current.size;

    copyYuv3_8u(current, currentOut);
    // The size of missingOut is checked before anything writes to it, since the interpolation
    // below works in the caller's planes.
    bool sound = missingOut.size == size && costSigmas != nullptr;
    for (const auto* f : fields)
        sound = sound && f->size == size;
    if (!fieldkernel::accepted(size, K) || !sound) {
        copyYuv3_8u(current, missingOut);
        return 0;
    }

    // The half-line phase of the current field: the prior of the fusion and
    // the estimate S10 is smoothed from.
    interp2xPhaseYuv3_8u(current, missingOut, 0, 1);
    // The negated comparison also catches NaN, for which >= is false; missingOut then keeps the
    // plain interpolation.
    if (!(strength >= fieldkernel::kMinStrength))
        return 1;

    const Size inner(size.width - 2 * kMargin, size.height - 2 * kMargin);
    Work w;
    // Slots match the indices of fields, so one index picks both a field and its smoothed luma;
    // the null slot 9 is skipped.
    const Yuv3Plane<u8>* sources[11] = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                        fields[6], fields[7], fields[8], nullptr,   &missingOut};
    for (int k = 0; k < 11; ++k)
        if (sources[k]) {
            allocZeroed(w.smoothed[k], size);
            gauss3x3_8u(*sources[k], w.smoothed[k]);
        }
    initCandidateListYuv3_8u(w.list, inner.width, inner.height, kMargin, kMargin, K, 1, weightMap != 0 ? 1 : 0);
    for (auto* p : {&w.cost, &w.secondCost, &w.scratch})
        allocZeroed(*p, inner);
    allocZeroed(w.value, inner);
    allocZeroed(w.upper, inner);

    const PlaneBuffer<u8>& S0 = w.smoothed[0];
    const PlaneBuffer<u8>& S10 = w.smoothed[10];
    const int last = K - 1;
    // A weight of 1.0 gives 64 and 0.5 gives 32; 4.0 gives 256, whose low 8 bits are 0, so only
    // weights below 4 keep their proportion.
    const u8 cw = truncLowBits<u8>(chromaWeight * 64.0f);

    if (triesSpatial(balance)) {
        const u8 bias = truncLowBits<u8>(strength);
        fieldkernel::forEachDirection(balance, [&](int d, int gain) {
            // The two source positions move by opposite amounts: d = 2 reads two columns right on
            // the upper line and two left on the lower one, so their midpoint stays on the missing
            // pixel.
            fieldAvgCandidateGaussYuv3_8u(current, S0, S10, &inner, costSigmas[0], cw, static_cast<u8>(gain), bias,
                                          kMargin, kMargin, kMargin + d, kMargin, kMargin - d, kMargin + 1, w.cost,
                                          w.secondCost, w.value, w.scratch);
            insertCandidateYuv3_8u(w.list, w.cost, w.value, &w.secondCost, 0, last);
        });
    }

    // The spatial candidates are kept between the two current lines around
    // the missing one, the lines compared on plane 0.
    for (int k = 0; k < 3; ++k) {
        // The value planes can be reused for the lower bound because every spatial candidate is
        // already in the list. Both bounds start as the line below and are then widened by the
        // line above: lines of 90 and 120 with an empty window limit a luma candidate of 130 to
        // 120.
        const Block<const u8> below = blockAt(current, k, kMargin, kMargin + 1, inner);
        blockCopy<u8>(below, blockAt(w.value, k, 0, 0, inner), inner);
        blockCopy<u8>(below, blockAt(w.upper, k, 0, 0, inner), inner);
    }
    minWindowByY_8u(current, kMargin, kMargin, w.value, w.secondCost);
    maxWindowByY_8u(current, kMargin, kMargin, w.upper, w.secondCost);
    clampCandidatesYuv3_8u(w.list, w.value, w.upper, 0, last);

    // Temporal candidates join after the clamping, so the line range limits only the spatial ones,
    // while both kinds share the same K places.
    if (triesTemporal(balance)) {
        int gx = 0, gy = 0;
        const Size window(size.width - 2 * fieldkernel::kSearchOrigin, size.height - 2 * fieldkernel::kSearchOrigin);
        fieldMotionSearch9_8u(S0, S10, w.smoothed[1], w.smoothed[2], w.smoothed[3], w.smoothed[4], w.smoothed[5],
                              w.smoothed[6], w.smoothed[7], w.smoothed[8], fieldkernel::kSearchOrigin,
                              fieldkernel::kSearchOrigin, &window, fieldkernel::kSearchRange,
                              fieldkernel::kSearchRange, &gx, &gy);
        // Step -1 maps to field 1, -4 to 4, +1 to 5 and +4 to 8. Step 0 would give 4, an earlier
        // field, so steps must be non-zero.
        auto index = [](int step) { return step < 0 ? -step : 4 + step; };
        fieldkernel::forEachTrajectory(4, gx, gy, balance, [&](const fieldkernel::Trajectory& t) {
            const int a = index(t.a.step), b = index(t.b.step), c = index(t.c.step);
            fieldCopyCandidateGaussYuv3_8u(current, S0, S10, kMargin, kMargin, &inner, costSigmas[1], cw,
                                           static_cast<u8>(t.gain), *fields[a], w.smoothed[a], t.a.x, t.a.y,
                                           *fields[b], w.smoothed[b], t.b.x, t.b.y, *fields[c], w.smoothed[c], t.c.x,
                                           t.c.y, w.cost, w.secondCost, w.value, w.scratch);
            insertCandidateYuv3_8u(w.list, w.cost, w.value, &w.secondCost, 0, last);
        });
    }

    fuseCandidatesYuv3_8u(w.list, strength, priorGain, missingOut, nullptr, 0, last);
    // The map overwrites plane 2 after the fusion, and only inside the margin; the border of that
    // plane still holds picture data.
    if (weightMap != 0) {
        const Block<const u8> map = blockAt(std::as_const(w.list.meanWeight), 0, 0, inner);
        blockCopy<u8>(map, blockAt(missingOut, 2, kMargin, kMargin, inner), inner);
        blockCopy<u8>(map, blockAt(currentOut, 2, kMargin, kMargin, inner), inner);
    }
    freeCandidateListYuv3_8u(&w.list);
    return 1;
}

} // namespace

int deinterlaceField9Yuv3_8u(const Yuv3Plane<u8>& current, const Yuv3Plane<u8>& prev1, const Yuv3Plane<u8>& prev2,
                             const Yuv3Plane<u8>& prev3, const Yuv3Plane<u8>& prev4, const Yuv3Plane<u8>& next1,
                             const Yuv3Plane<u8>& next2, const Yuv3Plane<u8>& next3, const Yuv3Plane<u8>& next4,
                             Yuv3Plane<u8>& currentOut, Yuv3Plane<u8>& missingOut, float strength, float priorGain,
                             float chromaWeight, int K, float balance, const float* costSigmas, int weightMap)
{
    return deinterlace({&current, &prev1, &prev2, &prev3, &prev4, &next1, &next2, &next3, &next4}, currentOut,
                       missingOut, strength, priorGain, chromaWeight, K, balance, costSigmas, weightMap);
}

} // namespace qxframe

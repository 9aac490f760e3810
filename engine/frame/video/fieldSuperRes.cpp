/*
 * Rebuilds the missing lines of an interlaced field from the current field and the four fields on
 * either side of it, for a single plane of 8-bit or 16-bit samples. The line average of the
 * current field comes first, as fallback and prior. Directional means within the current field,
 * then samples copied along motion trajectories, are scored against smoothed planes and gathered
 * in one candidate list, which is finally fused over the prior. Both public functions run the same
 * template; Twin selects the calls for the element type, and Work holds the planes that successive
 * candidates overwrite. The order is fixed: smoothing needs the finished line average, and the
 * range clamp must fall between the spatial and the temporal candidates.
 */
#include "fieldSuperRes.h"

#include "blockOps.h"
#include "candidateList.h"
#include "fieldCandidates.h"
#include "fieldTrajectories.h"
#include "motionSearch.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/medianRankFilters.h"

#include <array>
#include <cassert>
#include <type_traits>
#include <utility>

namespace qxframe {

namespace {

using fieldkernel::kMargin;

// The element-type twins of what the kernel calls.
template <class T>
struct Twin;

// The primary template has no definition, so a kernel instantiated for an element type without a
// specialisation fails to compile. A new type needs every name listed here, with the same argument
// order.
template <>
struct Twin<u8> {
    static void copy(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { copyPlane_8u(s, d); }
    static void zero(PlaneBuffer<u8>& p) { setPlane_8u(0, p); }
    static void smooth(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { gauss3x3_8u(s, d); }
    static void minWindow(const PlaneBuffer<u8>& s, int x, int y, PlaneBuffer<u8>& d, PlaneBuffer<u8>& m)
    {
        minWindow_8u(s, x, y, d, m);
    }
    static void maxWindow(const PlaneBuffer<u8>& s, int x, int y, PlaneBuffer<u8>& d, PlaneBuffer<u8>& m)
    {
        maxWindow_8u(s, x, y, d, m);
    }
    // These are plain function pointers, and default arguments do not pass through a pointer: the
    // kernel has to spell out each argument, such as the nullptr given to fuse.
    static constexpr auto initList = initCandidateList_8u;
    static constexpr auto insert = insertCandidate_8u;
    static constexpr auto clamp = clampCandidates_8u;
    static constexpr auto fuse = fuseCandidates_8u;
    static constexpr auto freeList = freeCandidateList_8u;
    static constexpr auto search = fieldMotionSearch9_8u;
    static constexpr auto avgCandidate = fieldAvgCandidateBox_8u;
    static constexpr auto copyCandidate = fieldCopyCandidateBox_8u;
};

template <>
struct Twin<s16> {
    static void copy(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { copyPlane_16s(s, d); }
    static void zero(PlaneBuffer<s16>& p) { setPlane_16s(0, p); }
    static void smooth(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { gauss3x3_16s(s, d); }
    static void minWindow(const PlaneBuffer<s16>& s, int x, int y, PlaneBuffer<s16>& d, PlaneBuffer<u8>& m)
    {
        minWindow_16s(s, x, y, d, m);
    }
    static void maxWindow(const PlaneBuffer<s16>& s, int x, int y, PlaneBuffer<s16>& d, PlaneBuffer<u8>& m)
    {
        maxWindow_16s(s, x, y, d, m);
    }
    static constexpr auto initList = initCandidateList_16s;
    static constexpr auto insert = insertCandidate_16s;
    static constexpr auto clamp = clampCandidates_16s;
    static constexpr auto fuse = fuseCandidates_16s;
    static constexpr auto freeList = freeCandidateList_16s;
    static constexpr auto search = fieldMotionSearch9_16s;
    static constexpr auto avgCandidate = fieldAvgCandidateBox_16s;
    static constexpr auto copyCandidate = fieldCopyCandidateBox_16s;
};

// Zeroing gives a defined value to samples that a later smoothing or candidate call does not
// write. A plane left without data is not touched.
template <class T>
void allocZeroed(PlaneBuffer<T>& p, Size s)
{
    allocPlane(p, s.width, s.height);
    if (p.data)
        Twin<T>::zero(p);
}

// The kernel's work data: the smoothed fields (index 9 unused, so that S10
// keeps its name) and the candidate planes of the interior. The 8-bit kernel
// takes its range mask from the second-cost plane; the 16-bit one needs a
// mask of bytes.
template <class T>
struct Work {
    PlaneBuffer<T> smoothed[11];
    // One candidate at a time lives in cost, secondCost and value. Between the two candidate loops
    // value becomes the lower limit of the clamp and upper the upper one.
    PlaneBuffer<T> cost, secondCost, value, scratch, upper;
    PlaneBuffer<u8> byteMask;
    CandidateList<T> list;

    // Sharing secondCost works only because the limits are built after the last spatial insertion
    // and before the first temporal candidate, which writes the plane anew. A mask needed inside
    // either loop would destroy the costs about to be inserted.
    PlaneBuffer<u8>& mask()
    {
        if constexpr (std::is_same_v<T, u8>)
            return secondCost;
        else
            return byteMask;
    }
};

template <class T>
int fieldSuperRes(const std::array<const PlaneBuffer<T>*, 9>& fields, PlaneBuffer<T>& currentOut,
                  PlaneBuffer<T>& missingOut, float strength, float priorGain, int K, float balance, int weightMap)
{
    using Ops = Twin<T>;
    const PlaneBuffer<T>& current = *fields[0];
    const Size size = current.size;

    // Copied ahead of the checks, so that currentOut is filled on every return path.
    Ops::copy(current, currentOut);
    bool sameSize = missingOut.size == size;
    for (const auto* f : fields)
        sameSize = sameSize && f->size == size;
    // Refused input returns 0 without building the average. The return value 1 covers both the
    // plain line average and the full fusion.
    if (!fieldkernel::accepted(size, K) || !sameSize) {
        Ops::copy(current, missingOut);
        return 0;
    }

    // The line average, as the prior of the fusion and the estimate S10 is
    // smoothed from.
    blockMean<T>(blockAt(current, 0, 0, Size(size.width, size.height - 1)),
                 blockAt(current, 0, 1, Size(size.width, size.height - 1)), blockAt(missingOut, 0, 0, size),
                 Size(size.width, size.height - 1));
    // Written as a negated comparison so that a NaN strength also stops here, with the line
    // average as the result.
    if (!(strength >= fieldkernel::kMinStrength))
        return 1;

    // The candidate kernels do not test bounds. The margin is what keeps blocks shifted by d, and
    // the row below them, inside the field, so a wider set of directions needs a wider margin.
    const Size inner(size.width - 2 * kMargin, size.height - 2 * kMargin);
    Work<T> w;
    // S0 the current field, S1..S4 the fields before it, S5..S8 those after
    // it, S10 the line average.
    const PlaneBuffer<T>* sources[11] = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                         fields[6], fields[7], fields[8], nullptr,   &missingOut};
    for (int k = 0; k < 11; ++k)
        if (sources[k]) {
            allocZeroed(w.smoothed[k], size);
            Ops::smooth(*sources[k], w.smoothed[k]);
        }
    // The list's planes start at (0, 0) while the interior starts at (kMargin, kMargin) in the
    // field, hence the offset passed along. The weight plane is requested under the same condition
    // that reads it at the end.
    Ops::initList(w.list, inner.width, inner.height, kMargin, kMargin, K, 1, weightMap != 0 ? 1 : 0);
    for (auto* p : {&w.cost, &w.secondCost, &w.value, &w.scratch, &w.upper})
        allocZeroed(*p, inner);
    if constexpr (!std::is_same_v<T, u8>)
        allocZeroed(w.byteMask, inner);

    const PlaneBuffer<T>& S0 = w.smoothed[0];
    const PlaneBuffer<T>& S10 = w.smoothed[10];
    const int last = K - 1;

    if (triesSpatial(balance)) {
        // The bias wraps rather than saturates: a strength of 20.7 gives 20, and 300 gives 44 in 8
        // bits but 300 in 16.
        const T bias = truncLowBits<T>(strength);
        fieldkernel::forEachDirection(balance, [&](int d, int gain) {
            // The two shifts are opposite, so the line through both samples passes through the
            // missing pixel. With d = 2, the pixel at x becomes the mean of x + 2 on the row above
            // and x − 2 on the row below.
            Ops::avgCandidate(current, S0, S10, &inner, static_cast<T>(gain), bias, kMargin, kMargin, kMargin + d,
                              kMargin, kMargin - d, kMargin + 1, w.cost, w.secondCost, w.value);
            Ops::insert(w.list, w.cost, w.value, &w.secondCost, 0, last);
        });
    }

    // The spatial candidates are kept between the two current lines around
    // the missing one.
    blockCopy<T>(blockAt(current, kMargin, kMargin + 1, inner), blockAt(w.value, 0, 0, inner), inner);
    blockCopy<T>(blockAt(current, kMargin, kMargin + 1, inner), blockAt(w.upper, 0, 0, inner), inner);
    // Both planes already hold the lower line, and these calls bring in the upper one. Lines of 40
    // and 60 give the limits 40 and 60, so a spatial candidate of 75 becomes 60. Temporal
    // candidates enter the list later and are not limited, since they may show detail that neither
    // line holds.
    Ops::minWindow(current, kMargin, kMargin, w.value, w.mask());
    Ops::maxWindow(current, kMargin, kMargin, w.upper, w.mask());
    Ops::clamp(w.list, w.value, w.upper, 0, last);

    if (triesTemporal(balance)) {
        int gx = 0, gy = 0;
        const Size window(size.width - 2 * fieldkernel::kSearchOrigin, size.height - 2 * fieldkernel::kSearchOrigin);
        // The search compares smoothed planes only. The displacement it leaves in gx and gy steers
        // the trajectories below.
        Ops::search(S0, S10, w.smoothed[1], w.smoothed[2], w.smoothed[3], w.smoothed[4], w.smoothed[5],
                    w.smoothed[6], w.smoothed[7], w.smoothed[8], fieldkernel::kSearchOrigin,
                    fieldkernel::kSearchOrigin, &window, fieldkernel::kSearchRange, fieldkernel::kSearchRange, &gx,
                    &gy);
        // Field k steps away: fields[k] before, fields[4 + k] after; their
        // smoothed planes carry the same index.
        auto index = [](int step) { return step < 0 ? -step : 4 + step; };
        fieldkernel::forEachTrajectory(3, gx, gy, balance, [&](const fieldkernel::Trajectory& t) {
            // Steps −1 to −4 give indices 1 to 4, and steps 1 to 4 give 5 to 8. A step of 0 would
            // select index 4, the farthest earlier field, so trajectory points need non-zero
            // steps.
            const int a = index(t.a.step), b = index(t.b.step), c = index(t.c.step);
            // The prediction is copied from the unsmoothed field at a, while the errors use
            // smoothed planes: a is matched with the line average S10, b with the current field
            // S0, and c with a.
            Ops::copyCandidate(current, S0, S10, kMargin, kMargin, &inner, static_cast<T>(t.gain), *fields[a],
                               w.smoothed[a], t.a.x, t.a.y, *fields[b], w.smoothed[b], t.b.x, t.b.y, *fields[c],
                               w.smoothed[c], t.c.x, t.c.y, w.cost, w.secondCost, w.value, w.scratch);
            Ops::insert(w.list, w.cost, w.value, &w.secondCost, 0, last);
        });
    }

    Ops::fuse(w.list, strength, priorGain, missingOut, nullptr, 0, last);
    // The weights replace the fused interior of missingOut and the same area of currentOut; the
    // surrounding band keeps its picture samples.
    if (weightMap != 0) {
        blockCopy<T>(blockAt(std::as_const(w.list.meanWeight), 0, 0, inner),
                     blockAt(missingOut, kMargin, kMargin, inner), inner);
        blockCopy<T>(blockAt(std::as_const(w.list.meanWeight), 0, 0, inner),
                     blockAt(currentOut, kMargin, kMargin, inner), inner);
    }
    // Both early returns come before the list is set up, so this single release matches initList.
    Ops::freeList(&w.list);
    return 1;
}

} // namespace

int fieldSuperRes_8u(const PlaneBuffer<u8>& current, const PlaneBuffer<u8>& prev1, const PlaneBuffer<u8>& prev2,
                     const PlaneBuffer<u8>& prev3, const PlaneBuffer<u8>& prev4, const PlaneBuffer<u8>& next1,
                     const PlaneBuffer<u8>& next2, const PlaneBuffer<u8>& next3, const PlaneBuffer<u8>& next4,
                     PlaneBuffer<u8>& currentOut, PlaneBuffer<u8>& missingOut, float strength, float priorGain, int K,
                     float balance, int weightMap)
{
    // The kernel relies on this order: index 0 is the current field, 1 to 4 go back in time and 5
    // to 8 go forward.
    return fieldSuperRes<u8>({&current, &prev1, &prev2, &prev3, &prev4, &next1, &next2, &next3, &next4}, currentOut,
                             missingOut, strength, priorGain, K, balance, weightMap);
}

int fieldSuperRes_16s(const PlaneBuffer<s16>& current, const PlaneBuffer<s16>& prev1, const PlaneBuffer<s16>& prev2,
                      const PlaneBuffer<s16>& prev3, const PlaneBuffer<s16>& prev4, const PlaneBuffer<s16>& next1,
                      const PlaneBuffer<s16>& next2, const PlaneBuffer<s16>& next3, const PlaneBuffer<s16>& next4,
                      PlaneBuffer<s16>& currentOut, PlaneBuffer<s16>& missingOut, float strength, float priorGain,
                      int K, float balance, int weightMap)
{
    return fieldSuperRes<s16>({&current, &prev1, &prev2, &prev3, &prev4, &next1, &next2, &next3, &next4},
                              currentOut, missingOut, strength, priorGain, K, balance, weightMap);
}

} // namespace qxframe

#include "candidateList.h"
#include "videoElements.h"

#include "frame/core/frameInternal.h"
#include "frame/core/pixelOps.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qxframe {

namespace {

// The element-type twins of the whole-plane primitives the operations use.
template <class T>
struct Elem;

template <>
struct Elem<u8> : VideoElement<u8> {
    static constexpr u8 kMaxCost = 255;
    static void compare(const u8* a, int aStep, const u8* b, int bStep, u8* m, int mStep, PrimSize s, PrimCmpOp op)
    {
        primCompare8u(a, aStep, b, bStep, m, mStep, s, op);
    }
    static void copyMasked(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize s, const u8* m, int mStep)
    {
        primCopyMasked8u(src, srcStep, dst, dstStep, s, m, mStep);
    }
    static void copy(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize s)
    {
        primCopy8u(src, srcStep, dst, dstStep, s);
    }
    // dst = max(0, a - b)
    static void subtract(const u8* a, int aStep, const u8* b, int bStep, u8* dst, int dstStep, PrimSize s)
    {
        primSubImages8u(a, aStep, b, bStep, dst, dstStep, s, 0);
    }
    // mask = 255 where the cost is the largest. There is no comparison of
    // 8-bit planes with a constant, so work holds the constant below it.
    static void markMaxCost(const u8* cost, int costStep, u8* work, int workStep, u8* mask, int maskStep, PrimSize s)
    {
        primSet8u(kMaxCost - 1, work, workStep, s);
        primCompare8u(work, workStep, cost, costStep, mask, maskStep, s, primCmpLess);
    }
};

template <>
struct Elem<s16> : VideoElement<s16> {
    static constexpr s16 kMaxCost = 32767;
    static void compare(const s16* a, int aStep, const s16* b, int bStep, u8* m, int mStep, PrimSize s,
                        PrimCmpOp op)
    {
        primCompare16s(a, aStep, b, bStep, m, mStep, s, op);
    }
    static void copyMasked(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize s, const u8* m,
                           int mStep)
    {
        primCopyMasked16(src, srcStep, dst, dstStep, s, m, mStep);
    }
    static void copy(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize s)
    {
        primCopy16(src, srcStep, dst, dstStep, s);
    }
    // dst = saturate(a - b)
    static void subtract(const s16* a, int aStep, const s16* b, int bStep, s16* dst, int dstStep, PrimSize s)
    {
        primSubImages16s(a, aStep, b, bStep, dst, dstStep, s, 0);
    }
    static void markMaxCost(const s16* cost, int costStep, s16*, int, u8* mask, int maskStep, PrimSize s)
    {
        primCompareConst16s(cost, costStep, kMaxCost - 1, mask, maskStep, s, primCmpGreater);
    }
};

// Value records seen as one or three planes of one step.
template <class T>
constexpr int planeCount(const PlaneBuffer<T>&) { return 1; }
template <class T>
constexpr int planeCount(const Yuv3Plane<T>&) { return 3; }
template <class T>
T* planeOf(const PlaneBuffer<T>& p, int) { return p.data; }
template <class T>
T* planeOf(const Yuv3Plane<T>& p, int k) { return p.plane[k]; }

struct FloatView {
    float* data;
    int step;
};

// The fusion's float planes: the weighted sum of value plane k, the weight
// sum, the current level's weight, and a scratch.
template <class T>
FloatView sumPlane(CandidateList<T>& l, int) { return {l.accum[0].data, l.accum[0].step}; }
template <class T>
FloatView sumPlane(CandidateListYuv3<T>& l, int k) { return {l.accum.plane[k], l.accum.step}; }
template <class T>
FloatView weightSumPlane(CandidateList<T>& l) { return {l.accum[1].data, l.accum[1].step}; }
template <class T>
FloatView weightSumPlane(CandidateListYuv3<T>& l) { return {l.weightSum.data, l.weightSum.step}; }
template <class T>
FloatView levelWeightPlane(CandidateList<T>& l) { return {l.accum[2].data, l.accum[2].step}; }
template <class T>
FloatView levelWeightPlane(CandidateListYuv3<T>& l) { return {l.levelWeight.data, l.levelWeight.step}; }
template <class T>
FloatView scratchPlane(CandidateList<T>& l) { return {l.accum[3].data, l.accum[3].step}; }
template <class T>
FloatView scratchPlane(CandidateListYuv3<T>& l) { return {l.floatScratch.data, l.floatScratch.step}; }

template <class T>
constexpr bool kSingle(const CandidateList<T>*) { return true; }
template <class T>
constexpr bool kSingle(const CandidateListYuv3<T>*) { return false; }

int levelCount(int levels) { return std::clamp(levels, 0, kCandidateLevelSlots); }

// A value <= 0 becomes 0, a value >= K becomes K - 1.
int clampLevel(int v, int k) { return v <= 0 ? 0 : (v >= k ? k - 1 : v); }

// The range of levels an operation visits, or false when it is empty.
template <class List>
bool levelRange(const List& l, int& first, int& last)
{
    const int k = levelCount(l.levels);
    if (k == 0 || l.width <= 0 || l.height <= 0)
        return false;
    first = clampLevel(first, k);
    last = clampLevel(last, k);
    return first <= last;
}

template <class List>
PrimSize listSize(const List& l) { return PrimSize{l.width, l.height}; }

template <class Value, class List>
bool coversList(const Value& v, const List& l) { return detail::covers(v.size, l.width, l.height); }

// value[to] = value[from] where the mask is set, every plane of the record.
template <class T, class Value>
void copyValueMasked(const Value& from, Value& to, PrimSize s, const PlaneBuffer<u8>& mask)
{
    for (int p = 0; p < planeCount(from); ++p)
        Elem<T>::copyMasked(planeOf(from, p), from.step, planeOf(to, p), to.step, s, mask.data, mask.step);
}
template <class T, class Value>
void copyValueMasked(const Value& from, Value& to, PrimSize s, const u8* mask, int maskStep)
{
    for (int p = 0; p < planeCount(from); ++p)
        Elem<T>::copyMasked(planeOf(from, p), from.step, planeOf(to, p), to.step, s, mask, maskStep);
}

// The sorted insertion over levels first..last of caller-owned arrays; second
// costs move along when the arrays are given.
template <class T, class Value>
void insertSorted(const PlaneBuffer<T>& newCost, const Value& newValue, const PlaneBuffer<T>* newSecondCost,
                  PlaneBuffer<T>* cost, Value* value, PlaneBuffer<T>* secondCost, int first, int last, PrimSize s,
                  u8* m, int mStep)
{
    using E = Elem<T>;
    for (int k = last; k >= first; --k) {
        E::compare(newCost.data, newCost.step, cost[k].data, cost[k].step, m, mStep, s, primCmpLess);
        if (k != last) {
            E::copyMasked(cost[k].data, cost[k].step, cost[k + 1].data, cost[k + 1].step, s, m, mStep);
            if (secondCost)
                E::copyMasked(secondCost[k].data, secondCost[k].step, secondCost[k + 1].data,
                              secondCost[k + 1].step, s, m, mStep);
            copyValueMasked<T>(value[k], value[k + 1], s, m, mStep);
        }
        E::copyMasked(newCost.data, newCost.step, cost[k].data, cost[k].step, s, m, mStep);
        if (secondCost)
            E::copyMasked(newSecondCost->data, newSecondCost->step, secondCost[k].data, secondCost[k].step, s, m,
                          mStep);
        copyValueMasked<T>(newValue, value[k], s, m, mStep);
    }
}

template <class T, class List, class Value>
void insert(List& l, const PlaneBuffer<T>& newCost, const Value& newValue, const PlaneBuffer<T>* newSecondCost,
            int first, int last)
{
    if (!levelRange(l, first, last))
        return;
    const bool second = l.withSecondCost != 0;
    assert(coversList(newCost, l) && coversList(newValue, l));
    assert(!second || (newSecondCost && coversList(*newSecondCost, l)));
    // The 8-bit lists keep their insertion mask in the work plane.
    PlaneBuffer<u8>* mask;
    if constexpr (std::is_same_v<T, u8>)
        mask = &l.work;
    else
        mask = &l.mask;
    insertSorted(newCost, newValue, newSecondCost, l.cost, l.value, second ? l.secondCost : nullptr, first, last,
                 listSize(l), mask->data, mask->step);
}

template <class T>
void keepBest(const PlaneBuffer<T>& cost, PlaneBuffer<T>* slotCosts, const Yuv3Plane<T>& prediction,
              Yuv3Plane<T>* slotPredictions, int n, PlaneBuffer<u8>& mask)
{
    if (n < 1)
        return;
    const Size z = cost.size;
    assert(slotCosts && slotPredictions && detail::covers(prediction.size, z) && detail::covers(mask.size, z));
    assert(std::all_of(slotCosts, slotCosts + n, [&](const PlaneBuffer<T>& c) { return detail::covers(c.size, z); }));
    assert(std::all_of(slotPredictions, slotPredictions + n,
                       [&](const Yuv3Plane<T>& p) { return detail::covers(p.size, z); }));
    insertSorted(cost, prediction, static_cast<const PlaneBuffer<T>*>(nullptr), slotCosts, slotPredictions,
                 static_cast<PlaneBuffer<T>*>(nullptr), 0, n - 1, detail::primSize(z), mask.data, mask.step);
}

template <class T, class List, class Value>
void clampLevels(List& l, const Value& lower, const Value& upper, int first, int last)
{
    if (!levelRange(l, first, last))
        return;
    assert(coversList(lower, l) && coversList(upper, l));
    const PrimSize s = listSize(l);
    using E = Elem<T>;
    for (int k = first; k <= last; ++k) {
        Value& v = l.value[k];
        E::compare(planeOf(v, 0), v.step, planeOf(upper, 0), upper.step, l.mask.data, l.mask.step, s,
                   primCmpGreater);
        copyValueMasked<T>(upper, v, s, l.mask);
        E::compare(planeOf(v, 0), v.step, planeOf(lower, 0), lower.step, l.mask.data, l.mask.step, s,
                   primCmpLess);
        copyValueMasked<T>(lower, v, s, l.mask);
    }
}

// exp(-L^2) at L = 0, 0.15, ... 5 (the levels in units of the width), and a
// last point far beyond any 16-bit cost.
constexpr int kCurvePoints = 13;
constexpr float kCurveL[kCurvePoints - 1] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
constexpr float kCurveWeight[kCurvePoints] = {1.0f,     0.97775f,   0.93941f,   0.7788f,     0.36788f,
                                              0.20961f, 0.1054f,    0.046771f,  0.018316f,   0.0063297f,
                                              0.00012341f, 1.3888e-11f, 1e-11f};
constexpr float kCurveLastLevel = 131072.0f;

// The 8-bit weight table, and 0 at 255 so that a level still at the largest
// second cost adds nothing.
void buildWeightTable(uint32_t* weights, int count, float w, u8* lut)
{
    gaussWeightTable_8u(w, lut);
    lut[255] = 0;
    for (int i = 0; i < count; ++i)
        weights[i] = i < 256 ? lut[i] : 0u;
}

// The level's d in the work plane: its second cost (or cost) less the
// allowance, saturated.
template <class T, class List>
void levelDistance(List& l, int k, const PlaneBuffer<T>* allowance, PrimSize s)
{
    const PlaneBuffer<T>& src = l.withSecondCost ? l.secondCost[k] : l.cost[k];
    if (allowance)
        Elem<T>::subtract(src.data, src.step, allowance->data, allowance->step, l.work.data, l.work.step, s);
    else
        Elem<T>::copy(src.data, src.step, l.work.data, l.work.step, s);
}

// mask = 255 where level k is empty. An allowance pulls an empty level's d
// below the largest cost, where the table or the curve alone would give it a
// small weight (for wide curves) on value planes that were never written, so
// stale memory would reach the output. Emptiness is therefore read from the
// sorting cost, which only an empty level holds at the maximum (insertion
// needs a strictly lower cost), and an empty level weighs 0 in every fusion.
template <class T, class List>
void emptyLevelMask(List& l, int k, PrimSize s)
{
    Elem<T>::markMaxCost(l.cost[k].data, l.cost[k].step, l.work.data, l.work.step, l.mask.data, l.mask.step, s);
}

template <class T, class List, class Out>
void fuse(List& l, float width, float selfWeight, Out& out, const PlaneBuffer<T>* allowance, int first, int last)
{
    if (!levelRange(l, first, last))
        return;
    assert(detail::inside(out.size, l.originX, l.originY, l.width, l.height));
    assert(!allowance || coversList(*allowance, l));
    constexpr bool is8u = std::is_same_v<T, u8>;
    constexpr bool single = kSingle(static_cast<const List*>(nullptr));
    using E = Elem<T>;
    const PrimSize s = listSize(l);
    const int planes = planeCount(out);
    const FloatView wsum = weightSumPlane(l), wk = levelWeightPlane(l), scratch = scratchPlane(l);
    const float priorWeight = is8u ? selfWeight * 255.0f : selfWeight;
    // A width that is not positive or is NaN gives no defined curve: every
    // level then weighs 0 and the output is the prior.
    const bool curve = width > 0.0f;

    [[maybe_unused]] u8 lut[256];
    if constexpr (is8u)
        buildWeightTable(l.weights, kCandidateWeightCount, width, lut);
    [[maybe_unused]] float curveLevels[kCurvePoints];
    if constexpr (!is8u) {
        // Level 0 stays 0 also for an infinite width, whose curve is flat.
        curveLevels[0] = 0.0f;
        for (int i = 1; i < kCurvePoints - 1; ++i)
            curveLevels[i] = kCurveL[i] * width;
        curveLevels[kCurvePoints - 1] = kCurveLastLevel;
    }

    auto outAt = [&](int p) { return detail::pixelAt(planeOf(out, p), out.step, l.originX, l.originY); };
    for (int p = 0; p < planes; ++p) {
        const FloatView sum = sumPlane(l, p);
        E::toFloat(outAt(p), out.step, sum.data, sum.step, s);
        primMulConstInPlace32f(priorWeight, sum.data, sum.step, s);
    }
    primSet32f(priorWeight, wsum.data, wsum.step, s);

    for (int k = first; curve && k <= last; ++k) {
        emptyLevelMask<T>(l, k, s);
        levelDistance(l, k, allowance, s);
        const auto& value = l.value[k];
        if constexpr (is8u) {
            // Empty levels go to d = 255, whose weight is 0.
            primCopyMasked8u(l.mask.data, l.mask.step, l.work.data, l.work.step, s, l.mask.data, l.mask.step);
            const Size sz(l.width, l.height);
            applyLut_8u(l.work.data, l.work.step, l.work.data, l.work.step, &sz, lut);
            primConvert8u32f(l.work.data, l.work.step, wk.data, wk.step, s);
            primAddImageInPlace32f(wk.data, wk.step, wsum.data, wsum.step, s);
            for (int p = 0; p < planes; ++p) {
                const FloatView sum = sumPlane(l, p);
                primAccumProduct8u32f(l.work.data, l.work.step, planeOf(value, p), value.step, sum.data, sum.step,
                                      s);
            }
        } else {
            E::toFloat(l.work.data, l.work.step, wk.data, wk.step, s);
            if (single || allowance)
                primClampLowInPlace32f(1.0f, wk.data, wk.step, s);
            primLutLinearInPlace32f(wk.data, wk.step, s, kCurveWeight, curveLevels, kCurvePoints);
            primSet32f(0.0f, scratch.data, scratch.step, s);
            primCopyMasked32(scratch.data, scratch.step, wk.data, wk.step, s, l.mask.data, l.mask.step);
            primAddImageInPlace32f(wk.data, wk.step, wsum.data, wsum.step, s);
            for (int p = 0; p < planes; ++p) {
                const FloatView sum = sumPlane(l, p);
                E::toFloat(planeOf(value, p), value.step, scratch.data, scratch.step, s);
                primAccumProduct32f(wk.data, wk.step, scratch.data, scratch.step, sum.data, sum.step, s);
            }
        }
    }

    if (l.withMeanWeight) {
        // The summed candidate weight per level of the list.
        const int levels = levelCount(l.levels);
        primAddConst32f(wsum.data, wsum.step, -priorWeight, wk.data, wk.step, s);
        if constexpr (is8u) {
            primMulConstInPlace32f(1.0f / float(levels), wk.data, wk.step, s);
        } else {
            primMulConstInPlace32f(32767.0f / float(levels), wk.data, wk.step, s);
            primClampLowInPlace32f(0.0f, wk.data, wk.step, s);
        }
        E::fromFloat(wk.data, wk.step, l.meanWeight.data, l.meanWeight.step, s);
    }

    // The sums are scaled by the reciprocal of the weight sum rather than
    // divided by it, as every kernel that fuses here expects; a half level
    // can therefore round up where the quotient would round down.
    // Where no weight at all was given (a self weight of 0 over levels that
    // weigh 0) the quotient is undefined; those pixels keep the prior.
    primSet32f(1.0f, wk.data, wk.step, s);
    primDivImageInPlace32f(wsum.data, wsum.step, wk.data, wk.step, s);
    primCompareConst32f(wsum.data, wsum.step, 0.0f, l.mask.data, l.mask.step, s, primCmpGreater);
    for (int p = 0; p < planes; ++p) {
        const FloatView sum = sumPlane(l, p);
        primMulImageInPlace32f(wk.data, wk.step, sum.data, sum.step, s);
        E::fromFloat(sum.data, sum.step, l.work.data, l.work.step, s);
        E::copyMasked(l.work.data, l.work.step, outAt(p), out.step, s, l.mask.data, l.mask.step);
    }
}

} // namespace

void gaussWeightTable_8u(float width, u8 table[256])
{
    const bool valid = width > 0.0f;
    const double w = width;
    // The team only shares out the entries: each is written once, so any
    // thread count gives the same table.
#pragma omp parallel for schedule(static) default(none) shared(table, valid, w)
    for (int i = 0; i < 256; ++i) {
        const double q = double(i) / w;
        table[i] = valid ? static_cast<u8>(static_cast<uint32_t>(std::trunc(255.0 * std::exp(-(q * q)))) & 0xFFu)
                         : u8(0);
    }
}

void keepBestCandidatesYuv3_8u(const PlaneBuffer<u8>& cost, PlaneBuffer<u8>* slotCosts,
                               const Yuv3Plane<u8>& prediction, Yuv3Plane<u8>* slotPredictions, int n,
                               PlaneBuffer<u8>& mask)
{
    keepBest(cost, slotCosts, prediction, slotPredictions, n, mask);
}

void keepBestCandidatesYuv3_16s(const PlaneBuffer<s16>& cost, PlaneBuffer<s16>* slotCosts,
                                const Yuv3Plane<s16>& prediction, Yuv3Plane<s16>* slotPredictions, int n,
                                PlaneBuffer<u8>& mask)
{
    keepBest(cost, slotCosts, prediction, slotPredictions, n, mask);
}

void insertCandidate_8u(CandidateList<u8>& list, const PlaneBuffer<u8>& newCost, const PlaneBuffer<u8>& newValue,
                        const PlaneBuffer<u8>* newSecondCost, int first, int last)
{
    insert(list, newCost, newValue, newSecondCost, first, last);
}

void insertCandidate_16s(CandidateList<s16>& list, const PlaneBuffer<s16>& newCost,
                         const PlaneBuffer<s16>& newValue, const PlaneBuffer<s16>* newSecondCost, int first,
                         int last)
{
    insert(list, newCost, newValue, newSecondCost, first, last);
}

void insertCandidateYuv3_8u(CandidateListYuv3<u8>& list, const PlaneBuffer<u8>& newCost,
                            const Yuv3Plane<u8>& newValue, const PlaneBuffer<u8>* newSecondCost, int first,
                            int last)
{
    insert(list, newCost, newValue, newSecondCost, first, last);
}

void insertCandidateYuv3_16s(CandidateListYuv3<s16>& list, const PlaneBuffer<s16>& newCost,
                             const Yuv3Plane<s16>& newValue, const PlaneBuffer<s16>* newSecondCost, int first,
                             int last)
{
    insert(list, newCost, newValue, newSecondCost, first, last);
}

void clampCandidates_8u(CandidateList<u8>& list, const PlaneBuffer<u8>& lower, const PlaneBuffer<u8>& upper,
                        int first, int last)
{
    clampLevels<u8>(list, lower, upper, first, last);
}

void clampCandidates_16s(CandidateList<s16>& list, const PlaneBuffer<s16>& lower, const PlaneBuffer<s16>& upper,
                         int first, int last)
{
    clampLevels<s16>(list, lower, upper, first, last);
}

void clampCandidatesYuv3_8u(CandidateListYuv3<u8>& list, const Yuv3Plane<u8>& lower, const Yuv3Plane<u8>& upper,
                            int first, int last)
{
    clampLevels<u8>(list, lower, upper, first, last);
}

void clampCandidatesYuv3_16s(CandidateListYuv3<s16>& list, const Yuv3Plane<s16>& lower,
                             const Yuv3Plane<s16>& upper, int first, int last)
{
    clampLevels<s16>(list, lower, upper, first, last);
}

void fuseCandidates_8u(CandidateList<u8>& list, float width, float selfWeight, PlaneBuffer<u8>& output,
                       const PlaneBuffer<u8>* allowance, int first, int last)
{
    fuse(list, width, selfWeight, output, allowance, first, last);
}

void fuseCandidates_16s(CandidateList<s16>& list, float width, float selfWeight, PlaneBuffer<s16>& output,
                        const PlaneBuffer<s16>* allowance, int first, int last)
{
    fuse(list, width, selfWeight, output, allowance, first, last);
}

void fuseCandidatesYuv3_8u(CandidateListYuv3<u8>& list, float width, float selfWeight, Yuv3Plane<u8>& output,
                           const PlaneBuffer<u8>* allowance, int first, int last)
{
    fuse(list, width, selfWeight, output, allowance, first, last);
}

void fuseCandidatesYuv3_16s(CandidateListYuv3<s16>& list, float width, float selfWeight, Yuv3Plane<s16>& output,
                            const PlaneBuffer<s16>* allowance, int first, int last)
{
    fuse(list, width, selfWeight, output, allowance, first, last);
}

} // namespace qxframe

// Per-pixel lists of the cheapest candidates of a tile interior, as the
// multi-frame kernels build them: for every pixel, up to twelve levels of
// (sorting cost, value, second cost) kept in ascending cost order, one plane
// per level, and the operations that insert a candidate, clamp the values of a
// range of levels and fuse a range into an output with Gaussian weights.
//
// A list lives for one kernel call. Its records own their planes, so a list
// that goes out of scope releases them too, also while an exception passes;
// the free functions release early and may be called any number of times.
// Construction throws MemoryException when a plane cannot be allocated (or the
// size is negative or too large), with every plane of the record released.
//
// Only levels 0..levels-1 hold planes. An empty level holds the largest cost
// of the element type (255, or 32767 for s16) in its cost and second-cost
// planes, and its value planes hold whatever the allocator gave: a value is
// meaningful only where its level's cost is below that maximum.
//
// The operations work on the list's width x height with whole-plane
// primitives. Cost, value, bound and allowance planes address the list's pixel
// (0, 0) at their own (0, 0); the fusion output at (originX, originY). They
// must cover that region. One list must not be used by two calls at once:
// work, mask and the float planes are scratch shared within it.
#pragma once

#include "frame/core/frameBuffers.h"

#include <cstdint>

namespace qxframe {

inline constexpr int kCandidateLevelSlots = 12;
inline constexpr int kCandidateWeightCount = 256;

// Whether a kernel makes spatial or temporal candidates for a balance (0..1,
// the share that favours the temporal kind). The float is widened to double
// before the comparison, so a float 0.95 (0.9499999881) still makes spatial
// candidates and a float 0.05 (0.0500000007) still makes temporal ones.
inline constexpr double kSpatialBalanceLimit = 0.95;
inline constexpr double kTemporalBalanceLimit = 0.05;
inline bool triesSpatial(float balance) { return static_cast<double>(balance) < kSpatialBalanceLimit; }
inline bool triesTemporal(float balance) { return static_cast<double>(balance) > kTemporalBalanceLimit; }

// What the two list records share: the flags and geometry, the weight table
// the fusion rebuilds, the level planes and the scratch planes.
template <class T, class Value>
struct CandidateLevels {
    u8 withMeanWeight = 0;
    u8 withSecondCost = 0;
    int levels = 0;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    int weightCount = 0;
    uint32_t weights[kCandidateWeightCount] = {};
    PlaneBuffer<T> cost[kCandidateLevelSlots];
    Value value[kCandidateLevelSlots];
    PlaneBuffer<T> secondCost[kCandidateLevelSlots];
    PlaneBuffer<T> work;
    PlaneBuffer<u8> mask;
    PlaneBuffer<T> meanWeight;
};

template <class T>
struct CandidateList : CandidateLevels<T, PlaneBuffer<T>> {
    // Weighted sum of values, weight sum, weight of the current level, and a
    // conversion scratch.
    PlaneBuffer<float> accum[4];
};

// Value levels of three planes in one block each.
template <class T>
struct CandidateListYuv3 : CandidateLevels<T, Yuv3Plane<T>> {
    Yuv3Plane<float> accum;
    PlaneBuffer<float> weightSum;
    PlaneBuffer<float> levelWeight;
    PlaneBuffer<float> floatScratch;
};

// levels is 1..12 (asserted); no slot past the twelfth is ever touched. Any
// planes the record holds are released first.
void initCandidateList_8u(CandidateList<u8>& list, int width, int height, int originX, int originY, int levels,
                          u8 withSecondCost, u8 withMeanWeight);
void initCandidateList_16s(CandidateList<s16>& list, int width, int height, int originX, int originY, int levels,
                           u8 withSecondCost, u8 withMeanWeight);
void initCandidateListYuv3_8u(CandidateListYuv3<u8>& list, int width, int height, int originX, int originY,
                              int levels, u8 withSecondCost, u8 withMeanWeight);
void initCandidateListYuv3_16s(CandidateListYuv3<s16>& list, int width, int height, int originX, int originY,
                               int levels, u8 withSecondCost, u8 withMeanWeight);

// Null-safe; every plane of all twelve slots is released and reset to empty.
void freeCandidateList_8u(CandidateList<u8>* list);
void freeCandidateList_16s(CandidateList<s16>* list);
void freeCandidateListYuv3_8u(CandidateListYuv3<u8>* list);
void freeCandidateListYuv3_16s(CandidateListYuv3<s16>* list);

// Level ranges: first and last are clamped into 0..levels-1 (so 9999 means the
// last level); a range with first > last after that does nothing.
//
// Insertion: the new candidate takes the first level of the range whose cost
// it undercuts strictly, the levels above move up by one and the last level of
// the range drops out. newSecondCost is read only with withSecondCost, and
// must then be given.
void insertCandidate_8u(CandidateList<u8>& list, const PlaneBuffer<u8>& newCost, const PlaneBuffer<u8>& newValue,
                        const PlaneBuffer<u8>* newSecondCost, int first, int last);
void insertCandidate_16s(CandidateList<s16>& list, const PlaneBuffer<s16>& newCost,
                         const PlaneBuffer<s16>& newValue, const PlaneBuffer<s16>* newSecondCost, int first,
                         int last);
void insertCandidateYuv3_8u(CandidateListYuv3<u8>& list, const PlaneBuffer<u8>& newCost,
                            const Yuv3Plane<u8>& newValue, const PlaneBuffer<u8>* newSecondCost, int first,
                            int last);
void insertCandidateYuv3_16s(CandidateListYuv3<s16>& list, const PlaneBuffer<s16>& newCost,
                             const Yuv3Plane<s16>& newValue, const PlaneBuffer<s16>* newSecondCost, int first,
                             int last);

// The same sorted insertion into n caller-owned slots (costs and three-plane
// predictions) over the size of cost: per pixel the candidate takes the first
// slot whose cost it undercuts strictly, the later slots move down by one and
// slot n - 1 drops out. mask receives the comparisons. n < 1 does nothing.
void keepBestCandidatesYuv3_8u(const PlaneBuffer<u8>& cost, PlaneBuffer<u8>* slotCosts,
                               const Yuv3Plane<u8>& prediction, Yuv3Plane<u8>* slotPredictions, int n,
                               PlaneBuffer<u8>& mask);
void keepBestCandidatesYuv3_16s(const PlaneBuffer<s16>& cost, PlaneBuffer<s16>* slotCosts,
                                const Yuv3Plane<s16>& prediction, Yuv3Plane<s16>* slotPredictions, int n,
                                PlaneBuffer<u8>& mask);

// Values above upper become upper, then values below lower become lower (so
// lower wins where lower > upper). Yuv3 lists decide by plane Y and move all
// three planes.
void clampCandidates_8u(CandidateList<u8>& list, const PlaneBuffer<u8>& lower, const PlaneBuffer<u8>& upper,
                        int first, int last);
void clampCandidates_16s(CandidateList<s16>& list, const PlaneBuffer<s16>& lower, const PlaneBuffer<s16>& upper,
                         int first, int last);
void clampCandidatesYuv3_8u(CandidateListYuv3<u8>& list, const Yuv3Plane<u8>& lower, const Yuv3Plane<u8>& upper,
                            int first, int last);
void clampCandidatesYuv3_16s(CandidateListYuv3<s16>& list, const Yuv3Plane<s16>& lower,
                             const Yuv3Plane<s16>& upper, int first, int last);

// output = (P prior + sum of w_k value_k) * (1 / (P + sum of w_k)) per pixel
// over the levels of the range, where the prior is the output's own pixel and
// P = 255 s in u8 lists, s in s16 lists: the weighted sum times the float
// reciprocal of the weight sum, that product rounded to nearest (ties to even)
// and saturated. It is not the rounded quotient: a quotient on a half level
// can round the other way (1275 * (1 / 510) gives 3 where 1275 / 510 gives 2).
// The level weight comes from d, the level's second cost (or its cost without
// second costs) less the allowance when one is given:
//  - u8 lists: weights[d] = trunc(255 exp(-(d / width)^2)), weights[255] = 0,
//    d saturated at 0;
//  - s16 lists: exp(-(d / width)^2) interpolated linearly through 13 points,
//    d raised to at least 1 (in Yuv3 lists only when an allowance is given).
// A level whose cost is the maximum weighs 0, and a width that is not
// positive (or NaN) weighs every level 0. Where the weight sum is not
// positive, the output keeps its prior. With withMeanWeight, meanWeight =
// (sum of w_k) / levels, in s16 lists scaled by 32767 and floored at 0. On
// return weightSum (accum[1] in single-plane lists) holds P + sum of w_k.
void fuseCandidates_8u(CandidateList<u8>& list, float width, float selfWeight, PlaneBuffer<u8>& output,
                       const PlaneBuffer<u8>* allowance, int first, int last);
void fuseCandidates_16s(CandidateList<s16>& list, float width, float selfWeight, PlaneBuffer<s16>& output,
                        const PlaneBuffer<s16>* allowance, int first, int last);
void fuseCandidatesYuv3_8u(CandidateListYuv3<u8>& list, float width, float selfWeight, Yuv3Plane<u8>& output,
                           const PlaneBuffer<u8>* allowance, int first, int last);
void fuseCandidatesYuv3_16s(CandidateListYuv3<s16>& list, float width, float selfWeight, Yuv3Plane<s16>& output,
                            const PlaneBuffer<s16>* allowance, int first, int last);

// table[i] = trunc(255 exp(-(i / width)^2)) for i = 0..255, in double
// precision; all 0 for a width that is not positive (or NaN). The entries are
// shared out over an OpenMP team, so the table is the same at any thread count.
void gaussWeightTable_8u(float width, u8 table[256]);

} // namespace qxframe

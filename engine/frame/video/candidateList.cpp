/*
 * Sets up and tears down the planes of candidate lists for u8 and s16 elements, with single-plane
 * or three-plane values. The typed entry points forward to two templates, initList and freeList,
 * and small overloads hide how the record types differ. Initialisation releases what the record
 * held, stores the geometry, allocates under a guard and fills the cost planes with the maximum
 * that candidateOps.cpp reads as an empty level. Release runs in reverse order and also serves as
 * the cleanup when an allocation throws.
 */
#include "candidateList.h"

#include "frame/core/planeOps.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace qxframe {

namespace {

// A level count from outside 1..12 would index past the slots.
int usedSlots(int levels) { return std::clamp(levels, 0, kCandidateLevelSlots); }

// The fill must equal Elem<T>::kMaxCost in candidateOps.cpp. With a lower one, the fusion would
// take an empty level for a filled one and read value planes that were never written.
void setMaxCost(PlaneBuffer<u8>& p) { setPlane_8u(std::numeric_limits<u8>::max(), p); }
void setMaxCost(PlaneBuffer<s16>& p) { setPlane_16s(std::numeric_limits<s16>::max(), p); }

template <class T>
void release(PlaneBuffer<T>& p) { freePlane(&p); }
template <class T>
void release(Yuv3Plane<T>& p) { freeYuv3(&p); }

template <class T>
void allocate(PlaneBuffer<T>& p, int width, int height) { allocPlane(p, width, height); }
template <class T>
void allocate(Yuv3Plane<T>& p, int width, int height) { allocYuv3(p, width, height); }

// The float planes of the fusion, first of all planes.
template <class T>
void allocFloatPlanes(CandidateList<T>& list, int width, int height)
{
    for (auto& a : list.accum)
        allocPlane(a, width, height);
}
template <class T>
void allocFloatPlanes(CandidateListYuv3<T>& list, int width, int height)
{
    allocYuv3(list.accum, width, height);
    allocPlane(list.weightSum, width, height);
    allocPlane(list.levelWeight, width, height);
    allocPlane(list.floatScratch, width, height);
}
template <class T>
void releaseFloatPlanes(CandidateList<T>& list)
{
    for (int i = 3; i >= 0; --i)
        freePlane(&list.accum[i]);
}
template <class T>
void releaseFloatPlanes(CandidateListYuv3<T>& list)
{
    freePlane(&list.floatScratch);
    freePlane(&list.levelWeight);
    freePlane(&list.weightSum);
    freeYuv3(&list.accum);
}

// Every plane in the reverse of the allocation order, all twelve slots
// whatever the level count.
template <class List>
void freeList(List* list)
{
    // Null is also what the guard passes once it has been dismissed, so its destructor then does
    // nothing.
    if (!list)
        return;
    freePlane(&list->meanWeight);
    freePlane(&list->mask);
    freePlane(&list->work);
    for (int i = kCandidateLevelSlots - 1; i >= 0; --i)
        freePlane(&list->secondCost[i]);
    for (int i = kCandidateLevelSlots - 1; i >= 0; --i)
        release(list->value[i]);
    for (int i = kCandidateLevelSlots - 1; i >= 0; --i)
        freePlane(&list->cost[i]);
    releaseFloatPlanes(*list);
}

// Releases the list unless dismissed, so a constructor that throws half way
// leaves nothing allocated behind.
template <class List>
class ReleaseUnlessBuilt {
public:
    // Keeps only the address, so the list must outlive the guard.
    explicit ReleaseUnlessBuilt(List& list) : list_(&list) {}
    ~ReleaseUnlessBuilt() { freeList(list_); }
    void built() { list_ = nullptr; }
    ReleaseUnlessBuilt(const ReleaseUnlessBuilt&) = delete;
    ReleaseUnlessBuilt& operator=(const ReleaseUnlessBuilt&) = delete;

private:
    List* list_;
};

template <class List>
void initList(List& list, int width, int height, int originX, int originY, int levels, u8 withSecondCost,
              u8 withMeanWeight)
{
    // With assertions compiled out, a count of 15 still allocates just 12 levels through
    // usedSlots, although list.levels keeps 15; the operations clamp it again.
    assert(levels >= 1 && levels <= kCandidateLevelSlots);
    // Must precede the new allocations: going from 12 levels to 3, the loop below never visits
    // slots 3 to 11, so their old planes would stay allocated.
    freeList(&list);
    list.weightCount = kCandidateWeightCount;
    list.width = width;
    list.height = height;
    list.originX = originX;
    list.originY = originY;
    list.levels = levels;
    list.withSecondCost = withSecondCost;
    list.withMeanWeight = withMeanWeight;
    ReleaseUnlessBuilt guard(list);
    allocFloatPlanes(list, width, height);
    allocPlane(list.work, width, height);
    allocPlane(list.mask, width, height);
    for (int i = 0; i < usedSlots(levels); ++i) {
        allocPlane(list.cost[i], width, height);
        allocate(list.value[i], width, height);
        // Insertion needs a strictly lower cost, so in a fresh u8 level a candidate of cost 254
        // enters and one of 255 does not.
        setMaxCost(list.cost[i]);
        // Without the flag these planes stay empty, and the fusion takes its distance from cost
        // instead.
        if (withSecondCost) {
            allocPlane(list.secondCost[i], width, height);
            setMaxCost(list.secondCost[i]);
        }
    }
    if (withMeanWeight)
        allocPlane(list.meanWeight, width, height);
    // Has to follow the last allocation, since a throw after it would no longer trigger the
    // release.
    guard.built();
}

} // namespace

void initCandidateList_8u(CandidateList<u8>& list, int width, int height, int originX, int originY, int levels,
                          u8 withSecondCost, u8 withMeanWeight)
{
    initList(list, width, height, originX, originY, levels, withSecondCost, withMeanWeight);
}

void initCandidateList_16s(CandidateList<s16>& list, int width, int height, int originX, int originY, int levels,
                           u8 withSecondCost, u8 withMeanWeight)
{
    initList(list, width, height, originX, originY, levels, withSecondCost, withMeanWeight);
}

void initCandidateListYuv3_8u(CandidateListYuv3<u8>& list, int width, int height, int originX, int originY,
                              int levels, u8 withSecondCost, u8 withMeanWeight)
{
    initList(list, width, height, originX, originY, levels, withSecondCost, withMeanWeight);
}

void initCandidateListYuv3_16s(CandidateListYuv3<s16>& list, int width, int height, int originX, int originY,
                               int levels, u8 withSecondCost, u8 withMeanWeight)
{
    initList(list, width, height, originX, originY, levels, withSecondCost, withMeanWeight);
}

// Only planes are released: levels, width and height keep their values and would still pass the
// range check, so initialise the list again before any operation.
void freeCandidateList_8u(CandidateList<u8>* list) { freeList(list); }
void freeCandidateList_16s(CandidateList<s16>* list) { freeList(list); }
void freeCandidateListYuv3_8u(CandidateListYuv3<u8>* list) { freeList(list); }
void freeCandidateListYuv3_16s(CandidateListYuv3<s16>* list) { freeList(list); }

} // namespace qxframe

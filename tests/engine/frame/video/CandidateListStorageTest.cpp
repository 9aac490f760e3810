/*
 * Checks the storage side of the candidate lists: which planes an init allocates, what a release
 * resets, and what a failed or repeated init leaves behind. The typed tests run once for each list
 * type in AllListKinds and reach the matching init, insert, fuse and release through Kind<L>, so
 * one body serves the plain and the three-plane lists. fullyReleased is the shared check that a
 * list holds no plane, and allocationCount tells the failure test how many allocations to break
 * one by one. The last part depends on the build: with assertions a bad level count must abort,
 * without them it must stay within the slots.
 */
#include "candidateKinds.h"

#include "framePlanes.h"
#include "frame/core/planeOps.h"

#include <gtest/gtest.h>

using namespace qxframe;
using namespace qxtest;

namespace {

// Compares within size only, so padding past the width is not looked at; a plane of zero area
// passes with any v.
template <class T>
bool allEqual(PlaneBuffer<T>& p, int v)
{
    for (int y = 0; y < p.size.height; ++y)
        for (int x = 0; x < p.size.width; ++x)
            if (p.row(y)[x] != v)
                return false;
    return true;
}

// Every plane record of the list is empty, in all twelve slots.
template <class L>
::testing::AssertionResult fullyReleased(const L& l)
{
    // Goes through all slots and not just l.levels, so a plane left behind in a slot past the
    // current level count is found too.
    for (int i = 0; i < kCandidateLevelSlots; ++i)
        if (!isEmptyRecord(l.cost[i]) || !isEmptyRecord(l.value[i]) || !isEmptyRecord(l.secondCost[i]))
            return ::testing::AssertionFailure() << "slot " << i << " still holds a plane";
    if (!isEmptyRecord(l.work) || !isEmptyRecord(l.mask) || !isEmptyRecord(l.meanWeight))
        return ::testing::AssertionFailure() << "work, mask or meanWeight still held";
    // The two list families store their float planes differently: the three-plane kind has single
    // records, the plain kind a collection of accumulators. The branch must be resolved at compile
    // time, since the other kind's members do not exist in L.
    if constexpr (Kind<L>::kYuv3) {
        if (!isEmptyRecord(l.accum) || !isEmptyRecord(l.weightSum) || !isEmptyRecord(l.levelWeight) ||
            !isEmptyRecord(l.floatScratch))
            return ::testing::AssertionFailure() << "a float plane still held";
    } else {
        for (const auto& a : l.accum)
            if (!isEmptyRecord(a))
                return ::testing::AssertionFailure() << "an accumulator still held";
    }
    return ::testing::AssertionSuccess();
}

// The number of image allocations a construction makes: six fixed planes
// (the float planes, work and mask), two or three per level, and the mean.
int allocationCount(int levels, bool second, bool mean)
{
    // With 4 levels and the mean this gives 6 + 4 * 2 + 1 = 15 allocations, and 19 with second
    // costs.
    return 6 + levels * (second ? 3 : 2) + (mean ? 1 : 0);
}

template <class L>
class CandidateListStorage : public ::testing::Test {};
TYPED_TEST_SUITE(CandidateListStorage, AllListKinds, ListKindNames);

// Levels and flags decide exactly which planes exist; the cost planes start at
// the largest cost, and a release resets every slot whatever the level count.
TYPED_TEST(CandidateListStorage, AllocatesOnlyTheLevelsAndPlanesAsked)
{
    using L = TypeParam;
    struct Case {
        int levels;
        u8 second, mean;
    };
    // Covers one level with everything and with nothing optional, a partly filled list, and all
    // twelve slots, where no unused slot remains.
    for (const Case c : {Case{1, 1, 1}, Case{1, 0, 0}, Case{5, 1, 0}, Case{12, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "levels " << c.levels << " second " << int(c.second) << " mean "
                                        << int(c.mean));
        L l;
        // The arguments after the list are width, height, the two origins, the level count, then
        // the flags for second costs and for the mean.
        Kind<L>::init(l, 7, 3, 2, 1, c.levels, c.second, c.mean);
        EXPECT_EQ(l.levels, c.levels);
        EXPECT_EQ(l.weightCount, 256);
        EXPECT_EQ(l.originX, 2);
        EXPECT_EQ(l.originY, 1);
        for (int i = 0; i < kCandidateLevelSlots; ++i) {
            const bool used = i < c.levels;
            EXPECT_EQ(l.cost[i].data != nullptr, used) << i;
            // Value planes are tested through isEmptyRecord because the three-plane kind has an
            // array of plane pointers and no data member.
            EXPECT_EQ(!isEmptyRecord(l.value[i]), used) << i;
            EXPECT_EQ(l.secondCost[i].data != nullptr, used && c.second) << i;
            if (used) {
                EXPECT_EQ(l.cost[i].size, Size(7, 3));
                EXPECT_TRUE(allEqual(l.cost[i], maxCost<L>())) << i;
                if (c.second) {
                    EXPECT_TRUE(allEqual(l.secondCost[i], maxCost<L>())) << i;
                }
            }
        }
        EXPECT_EQ(l.meanWeight.data != nullptr, bool(c.mean));
        EXPECT_EQ(l.work.size, Size(7, 3));
        EXPECT_EQ(l.mask.size, Size(7, 3));
        Kind<L>::release(&l);
        EXPECT_TRUE(fullyReleased(l));
        // A second release of the same list must be harmless, as must a null pointer below.
        Kind<L>::release(&l);
        EXPECT_TRUE(fullyReleased(l));
    }
    Kind<L>::release(nullptr);
}

TYPED_TEST(CandidateListStorage, ZeroAreaGivesAValidListOfEmptyPlanes)
{
    using L = TypeParam;
    for (const Size s : {Size(0, 4), Size(6, 0)}) {
        L l;
        Kind<L>::init(l, s.width, s.height, 0, 0, 3, 1, 1);
        // The size is kept although nothing is allocated, so a zero-area list still tells its
        // dimensions.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l.cost[i].data, nullptr);
            EXPECT_EQ(l.cost[i].size, s);
            EXPECT_EQ(l.value[i].size, s);
        }
        EXPECT_EQ(l.meanWeight.size, s);
        // The operations find nothing to do.
        PlaneBuffer<typename Kind<L>::T> cost;
        typename Kind<L>::Value value, out;
        Kind<L>::insert(l, cost, value, &cost, 0, 2);
        Kind<L>::fuse(l, 10.0f, 0.5f, out, nullptr, 0, 2);
        Kind<L>::release(&l);
        EXPECT_TRUE(fullyReleased(l));
    }
}

TYPED_TEST(CandidateListStorage, YuvValuePlanesShareOneBlock)
{
    using L = TypeParam;
    if constexpr (Kind<L>::kYuv3) {
        L l;
        Kind<L>::init(l, 10, 4, 0, 0, 2, 0, 0);
        for (int i = 0; i < 2; ++i) {
            const auto* base = reinterpret_cast<const unsigned char*>(l.value[i].plane[0]);
            // The planes have 4 rows, so in bytes plane 1 starts 4 steps after plane 0 and plane 2
            // starts 8 steps after it.
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(l.value[i].plane[1]), base + 4 * l.value[i].step);
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(l.value[i].plane[2]), base + 8 * l.value[i].step);
        }
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(l.accum.plane[2]),
                  reinterpret_cast<const unsigned char*>(l.accum.plane[0]) + 8 * l.accum.step);
    }
}

// A failure at each allocation in turn reaches the caller as MemoryException
// with nothing held (the leak sanitizer checks the rest), and the record can
// be released again and rebuilt.
TYPED_TEST(CandidateListStorage, AllocationFailureLeavesNothingHeld)
{
    using L = TypeParam;
    for (const bool second : {false, true}) {
        const int total = allocationCount(4, second, true);
        // okBefore allocations succeed and the next one fails, so the loop reaches each allocation
        // of the init, from the first to the last.
        for (int okBefore = 0; okBefore < total; ++okBefore) {
            L l;
            {
                AllocFailureScope fail(okBefore);
                EXPECT_THROW(Kind<L>::init(l, 9, 5, 0, 0, 4, second, 1), MemoryException) << okBefore;
            }
            // Checked before the release below, so it is init itself that has to give back the
            // planes it had already obtained.
            EXPECT_TRUE(fullyReleased(l)) << okBefore;
            Kind<L>::release(&l);
        }
        L l;
        {
            // Allowing exactly total allocations must succeed. Together with the throw at total -
            // 1 this pins the count, so a plane added to init needs allocationCount changed as
            // well.
            AllocFailureScope fail(total);
            EXPECT_NO_THROW(Kind<L>::init(l, 9, 5, 0, 0, 4, second, 1));
        }
        Kind<L>::release(&l);
    }
}

TYPED_TEST(CandidateListStorage, NegativeSizeThrowsAndARebuildReleasesTheOldPlanes)
{
    using L = TypeParam;
    L l;
    Kind<L>::init(l, 8, 8, 0, 0, 2, 1, 1);
    Kind<L>::init(l, 4, 2, 0, 0, 3, 0, 0); // the first build's planes go back
    EXPECT_EQ(l.cost[2].size, Size(4, 2));
    EXPECT_TRUE(isEmptyRecord(l.secondCost[0]));
    // The list still holds the 4 x 2 build here, so the failed init must also let go of the planes
    // from before the call.
    EXPECT_THROW(Kind<L>::init(l, -1, 4, 0, 0, 2, 1, 1), MemoryException);
    EXPECT_TRUE(fullyReleased(l));
}

#ifndef NDEBUG
TEST(CandidateListStorageDeath, LevelCountOutsideTheSlotsIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CandidateList<u8> l;
    // 13 is one past the twelve slots and the 0 below is one under the smallest count, so both
    // ends of the range are tried.
    EXPECT_DEATH(initCandidateList_8u(l, 4, 4, 0, 0, 13, 0, 0), "levels");
    CandidateListYuv3<s16> y;
    EXPECT_DEATH(initCandidateListYuv3_16s(y, 4, 4, 0, 0, 0, 0, 0), "levels");
}
#else
// Without assertions a level count past the slots is held to them: the list
// and its operations stay within the twelve slots (the address sanitizer
// would see a step past them).
TEST(CandidateListStorage, LevelCountOutsideTheSlotsStaysInThem)
{
    CandidateListYuv3<u8> l;
    initCandidateListYuv3_8u(l, 4, 2, 0, 0, 13, 1, 1);
    EXPECT_NE(l.cost[11].data, nullptr);
    PlaneBuffer<u8> cost, second;
    allocPlane(cost, 4, 2);
    allocPlane(second, 4, 2);
    setPlane_8u(3, cost);
    setPlane_8u(4, second);
    Yuv3Plane<u8> value, out;
    allocYuv3(value, 4, 2);
    allocYuv3(out, 4, 2);
    setYuv3_8u(9, 8, 7, value);
    setYuv3_8u(1, 2, 3, out);
    // The end bound 9999 is far beyond the 2 rows of the planes, so the operations have to limit
    // it themselves.
    insertCandidateYuv3_8u(l, cost, value, &second, 0, 9999);
    clampCandidatesYuv3_8u(l, value, value, 0, 9999);
    fuseCandidatesYuv3_8u(l, 10.0f, 1.0f, out, nullptr, 0, 9999);
    // One insert puts its cost 3 in slot 0, while the last slot still has the starting value, the
    // largest u8 cost.
    EXPECT_EQ(l.cost[11].row(1)[3], 255);
    EXPECT_EQ(l.cost[0].row(1)[3], 3);
    freeCandidateListYuv3_8u(&l);

    CandidateList<s16> none;
    // A count of 0 leaves a list without level planes, on which insert and fuse must still run
    // without touching a slot.
    initCandidateList_16s(none, 4, 2, 0, 0, 0, 1, 1);
    EXPECT_EQ(none.cost[0].data, nullptr);
    PlaneBuffer<s16> c16, out16;
    allocPlane(c16, 4, 2);
    allocPlane(out16, 4, 2);
    insertCandidate_16s(none, c16, c16, &c16, 0, 9999);
    fuseCandidates_16s(none, 10.0f, 1.0f, out16, nullptr, 0, 9999);
}
#endif

} // namespace

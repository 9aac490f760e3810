/*
 * Checks three groups of per-pixel routines against small integer formulas: block prediction from
 * two displaced reference pictures, local activity, and sorted insertion into a candidate list.
 * The prediction tests build random or flat pictures, run a variant into freshly allocated block
 * planes, and compare each pixel with a value computed from the source pictures. The activity and
 * candidate tests run the same cases for `u8` and `s16`, choosing the matching library routine at
 * compile time. Expected values rest on the helpers for rounding and saturation, so the rounding
 * helper has a test of its own.
 */
#include "frame/video/bidirPrediction.h"
#include "frame/video/candidateList.h"
#include "frame/core/planeOps.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

int diffOf(int a, int b) { return std::abs(a - b); }
// For a non-negative sum, the truncated half is already right unless the sum leaves 3 modulo 4;
// then it is odd and needs one more. Thus 1 and 2 give 1 + 1 = 2, while 2 and 3 stay at 2.
int meanOf(int a, int b) { return (a + b) / 2 + ((a + b) % 4 == 3 ? 1 : 0); } // halves to even
// Works in `int`, so the sum is clamped before it could wrap in a byte: 200 and 100 give 255, not
// 44.
int satAdd(int a, int b) { return std::min(255, a + b); }
int satSub(int a, int b) { return std::max(0, a - b); }

Yuv3Plane<u8> randomYuv(int w, int h, unsigned seed, int lo = 0, int hi = 255)
{
    Yuv3Plane<u8> p;
    allocYuv3(p, w, h);
    fillRandom(p, seed, lo, hi);
    return p;
}

PlaneBuffer<u8> randomPlane(int w, int h, unsigned seed, int lo = 0, int hi = 255)
{
    PlaneBuffer<u8> p;
    allocPlane(p, w, h);
    fillRandom(p, seed, lo, hi);
    return p;
}

TEST(BidirPrediction, MeanRoundsHalvesToEven)
{
    EXPECT_EQ(meanOf(1, 2), 2);
    EXPECT_EQ(meanOf(2, 3), 2);
    // The sum 255 leaves 3 modulo 4, so 127 is raised to the even 128.
    EXPECT_EQ(meanOf(0, 255), 128);
    EXPECT_EQ(meanOf(4, 4), 4);
}

// Every variant against its per-pixel formula on random pictures, each
// reference at its own displacement; the errors run into saturation.
TEST(BidirPrediction, EveryVariantMatchesItsPixelFormula)
{
    // The sizes keep each displaced 6 x 4 block inside the 21 x 15 pictures. With the vectors
    // below, B is read at columns 4 to 9 and rows 8 to 11, A at columns 11 to 16 and rows 5 to 8.
    // A larger vector or block must be checked against these bounds, because the lambdas index the
    // rows directly.
    constexpr int W = 21, H = 15, x = 7, y = 6;
    const Size blk(6, 4);
    const Yuv3Plane<u8> C = randomYuv(W, H, 1), B = randomYuv(W, H, 2), A = randomYuv(W, H, 3);
    const PlaneBuffer<u8> Cm = randomPlane(W, H, 4), Bm = randomPlane(W, H, 5), Am = randomPlane(W, H, 6);
    const PlaneBuffer<u8> allow = randomPlane(blk.width, blk.height, 7, 0, 60);
    const int dxB = -3, dyB = 2, dxA = 4, dyA = -1, dxBm = 1, dyBm = -2, dxAm = -2, dyAm = 3;
    // `k` is the plane and `i`, `j` the offset within the block. The current picture is read
    // without a displacement and from plane 0 alone, so the expected errors use the first plane,
    // while predictions are compared in all three.
    auto a = [&](int k, int i, int j) { return int(A.row(k, y + dyA + j)[x + dxA + i]); };
    auto b = [&](int k, int i, int j) { return int(B.row(k, y + dyB + j)[x + dxB + i]); };
    auto c = [&](int i, int j) { return int(C.row(0, y + j)[x + i]); };
    auto cm = [&](int i, int j) { return int(Cm.row(y + j)[x + i]); };

    struct Want {
        std::function<int(int, int)> e, e2; // e2 empty: not produced
    };
    struct Case {
        std::string name;
        std::function<void(PlaneBuffer<u8>&, PlaneBuffer<u8>&, Yuv3Plane<u8>&)> run;
        Want want;
        // False for a variant that writes no prediction, which leaves `D` unset and not to be
        // compared.
        bool prediction = true;
    };
    PlaneBuffer<u8> E0 = randomPlane(blk.width, blk.height, 8); // the running error of the accumulating form
    const std::vector<Case> cases = {
        {"predict",
         [&](PlaneBuffer<u8>& E, PlaneBuffer<u8>&, Yuv3Plane<u8>& D) {
             bidirPredictYuv3_8u(C, B, A, x, y, dxB, dyB, dxA, dyA, E, D);
         },
         {[&](int i, int j) { return satAdd(diffOf(a(0, i, j), c(i, j)), diffOf(b(0, i, j), c(i, j))); }, {}}},
        {"row average",
         [&](PlaneBuffer<u8>& E, PlaneBuffer<u8>& T, Yuv3Plane<u8>&) {
             bidirErrorRowAvg_8u(C, B, A, x, y, dxB, dyB, dxA, dyA, E, T);
         },
         {[&](int i, int j) {
              auto sum = [&](int jj) { return satAdd(diffOf(a(0, i, jj), c(i, jj)), diffOf(b(0, i, jj), c(i, jj))); };
              // The last row has no successor inside the block, so it keeps its own sum; rows 0 to
              // 2 are averaged with the row below.
              return j + 1 < blk.height ? meanOf(sum(j), sum(j + 1)) : sum(j);
          },
          {}},
         false},
        {"accumulate",
         [&](PlaneBuffer<u8>& E, PlaneBuffer<u8>&, Yuv3Plane<u8>& D) {
             // This variant reads `E` as well as writing it, so the plane must hold the starting
             // error before the call. `E0` itself stays unchanged because the expected values are
             // computed from it afterwards.
             copyPlane_8u(E0, E);
             bidirPredictAccumYuv3_8u(C, B, A, x, y, dxB, dyB, dxA, dyA, E, allow, D);
         },
         {[&](int i, int j) {
              // The order matters, since each step rounds or clamps: average the two errors
              // against the centre, subtract the allowance down to 0 at the lowest, add the
              // running error up to 255 at the highest, then average with the difference between
              // the references.
              const int centre = satSub(meanOf(diffOf(a(0, i, j), c(i, j)), diffOf(b(0, i, j), c(i, j))),
                                        allow.row(j)[i]);
              return meanOf(satAdd(E0.row(j)[i], centre), diffOf(a(0, i, j), b(0, i, j)));
          },
          {}}},
        {"pair",
         [&](PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D) {
             bidirPredictPairYuv3_8u(C, B, A, x, y, dxB, dyB, dxA, dyA, E, E2, D);
         },
         {[&](int i, int j) { return diffOf(a(0, i, j), b(0, i, j)); },
          [&](int i, int j) { return meanOf(diffOf(b(0, i, j), c(i, j)), diffOf(a(0, i, j), c(i, j))); }}},
        {"matching planes",
         [&](PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D) {
             bidirPredictMatchPlanes_8u(B, A, Cm, Bm, Am, x, y, dxB, dyB, dxA, dyA, E, E2, D);
         },
         {[&](int i, int j) { return diffOf(a(0, i, j), b(0, i, j)); },
          [&](int i, int j) {
              // Here the second error comes from separate matching planes, yet at the same vectors
              // as the prediction.
              return meanOf(diffOf(Bm.row(y + dyB + j)[x + dxB + i], cm(i, j)),
                            diffOf(Am.row(y + dyA + j)[x + dxA + i], cm(i, j)));
          }}},
        {"matching planes at their own vectors",
         [&](PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D) {
             bidirPredictMatchPlanes4_8u(B, A, C, Bm, Am, x, y, dxB, dyB, dxA, dyA, dxBm, dyBm, dxAm, dyAm, E, E2,
                                         D);
         },
         {[&](int i, int j) { return diffOf(a(0, i, j), b(0, i, j)); },
          [&](int i, int j) {
              // The matching planes now move by their own vectors and are compared with plane 0 of
              // `C`; the first error and the prediction still use the vectors of B and A.
              return meanOf(diffOf(Bm.row(y + dyBm + j)[x + dxBm + i], c(i, j)),
                            diffOf(Am.row(y + dyAm + j)[x + dxAm + i], c(i, j)));
          }}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // No call receives a block size, so the allocated output planes carry it.
        PlaneBuffer<u8> E, E2;
        Yuv3Plane<u8> D;
        allocPlane(E, blk.width, blk.height);
        allocPlane(E2, blk.width, blk.height);
        allocYuv3(D, blk.width, blk.height);
        k.run(E, E2, D);
        int bad = 0, saturated = 0;
        for (int j = 0; j < blk.height; ++j)
            for (int i = 0; i < blk.width; ++i) {
                const int e = k.want.e(i, j);
                saturated += e == 255;
                bad += E.row(j)[i] != e;
                if (k.want.e2)
                    bad += E2.row(j)[i] != k.want.e2(i, j);
                // Testing the flag in the loop condition skips all three planes when no prediction
                // is made.
                for (int p = 0; k.prediction && p < 3; ++p)
                    bad += D.row(p, j)[i] != meanOf(a(p, i, j), b(p, i, j));
            }
        EXPECT_EQ(bad, 0);
        if (k.name == "predict") {
            // Without a sum that reaches 255, the comparison could pass even if the saturating
            // addition were never exercised.
            EXPECT_GT(saturated, 0) << "the fixture should drive some sums past 255";
        }
    }
}

TEST(BidirPrediction, RowAverageOfOneRowKeepsTheSum)
{
    const Yuv3Plane<u8> C = randomYuv(9, 5, 11), B = randomYuv(9, 5, 12), A = randomYuv(9, 5, 13);
    PlaneBuffer<u8> E, T, Ep;
    allocPlane(E, 5, 1);
    allocPlane(T, 5, 1);
    allocPlane(Ep, 5, 1);
    Yuv3Plane<u8> D;
    allocYuv3(D, 5, 1);
    // With a height of 1 there is no next row to average with, so the result must equal the plain
    // error sum from the same vectors.
    bidirErrorRowAvg_8u(C, B, A, 2, 2, -1, 1, 2, -2, E, T);
    bidirPredictYuv3_8u(C, B, A, 2, 2, -1, 1, 2, -2, Ep, D);
    EXPECT_EQ(firstDifference(E, Ep), "");
}

TEST(BidirPrediction, AllowanceAtLeastTheCentreErrorAddsNothing)
{
    // Flat pictures: diff(A', C) = 30, diff(B', C) = 10, mean 20, diff(A', B') = 40.
    auto flat = [](int v) {
        Yuv3Plane<u8> p;
        allocYuv3(p, 8, 8);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 8; ++y)
                std::fill_n(p.row(k, y), 8, u8(v));
        return p;
    };
    const Yuv3Plane<u8> C = flat(100), B = flat(110), A = flat(70);
    // An allowance of 20 cancels the mean error exactly, and 21 and 255 would go below zero
    // without the clamp. Only 19 leaves something: 50 + 1 averaged with 40 is 45.5, which rounds
    // to 46 instead of 45.
    for (int allowance : {20, 21, 255, 19}) {
        PlaneBuffer<u8> E, allow;
        allocPlane(E, 3, 2);
        allocPlane(allow, 3, 2);
        setPlane_8u(50, E);
        setPlane_8u(u8(allowance), allow);
        Yuv3Plane<u8> D;
        allocYuv3(D, 3, 2);
        bidirPredictAccumYuv3_8u(C, B, A, 2, 2, 1, 1, -1, 0, E, allow, D);
        const int added = std::max(0, 20 - allowance);
        EXPECT_EQ(E.row(1)[2], meanOf(50 + added, 40)) << allowance;
        // The mean of 110 and 70, read from the last plane; the allowance has no influence on it.
        EXPECT_EQ(D.row(2, 0)[0], 90) << allowance;
    }
}

template <class T>
class LocalActivity : public ::testing::Test {};
using ActivityTypes = ::testing::Types<u8, s16>;
TYPED_TEST_SUITE(LocalActivity, ActivityTypes);

template <class T>
PlaneBuffer<T> activityOf(const Yuv3Plane<T>& F, int x, int y, Size s)
{
    PlaneBuffer<T> out;
    allocPlane(out, s.width, s.height);
    // The byte routine takes two work planes of the block's size, the 16-bit one none, so the
    // branch must be resolved at compile time for both types to build.
    if constexpr (std::is_same_v<T, u8>) {
        PlaneBuffer<u8> t1, t2;
        allocPlane(t1, s.width, s.height);
        allocPlane(t2, s.width, s.height);
        EXPECT_EQ(localActivityYuv3_8u(F, x, y, out, t1, t2), 1);
    } else {
        EXPECT_EQ(localActivityYuv3_16s(F, x, y, out), 1);
    }
    return out;
}

TYPED_TEST(LocalActivity, LonePeakAndFlatBlock)
{
    using T = TypeParam;
    Yuv3Plane<T> F;
    allocYuv3(F, 9, 9);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 9; ++y)
            std::fill_n(F.row(k, y), 9, T(k == 0 ? 0 : 99)); // chroma is never read
    F.row(0, 4)[4] = 100;
    // The block at (2, 2) covers the peak at (2, 2) of the block; the one at
    // (6, 6) lies in the flat part only.
    const PlaneBuffer<T> out = activityOf(F, 2, 2, Size(5, 5)), flat = activityOf(F, 6, 6, Size(2, 2));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const int d = std::abs(x - 2) + std::abs(y - 2);
            // The values fit a mean of absolute differences to the four direct neighbours: at the
            // peak 4 * 100 / 4 = 100, beside it 100 / 4 = 25, and 0 on the diagonals, which do not
            // touch the peak.
            EXPECT_EQ(int(out.row(y)[x]), d == 0 ? 100 : d == 1 ? 25 : 0) << x << "," << y;
        }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(int(flat.row(y)[x]), 0);
}

TEST(LocalActivity16s, DifferencesSaturateAndFailureLeavesOutUnchanged)
{
    Yuv3Plane<s16> F;
    allocYuv3(F, 3, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            std::fill_n(F.row(k, y), 3, s16(-32768));
    // The step to each neighbour is 65535, beyond the 16-bit range, so the expected result is the
    // limit 32767.
    F.row(0, 1)[1] = 32767;
    const PlaneBuffer<s16> out = activityOf(F, 1, 1, Size(1, 1));
    EXPECT_EQ(out.row(0)[0], 32767);

    PlaneBuffer<s16> kept;
    allocPlane(kept, 1, 1);
    kept.row(0)[0] = -7;
    // `kept` is not reset between the two rounds, so a write during either failure would show in
    // the check after the loop.
    for (int okBefore : {0, 1}) {
        AllocFailureScope fail(okBefore);
        EXPECT_THROW(localActivityYuv3_16s(F, 1, 1, kept), MemoryException);
    }
    EXPECT_EQ(kept.row(0)[0], -7);
}

// One pixel per case: a list of slot costs, a new cost, the costs after the
// insertion and the slot the new candidate lands in (-1: not stored).
struct InsertCase {
    std::vector<int> costs;
    int cost;
    std::vector<int> after;
    int lands;
};

const std::vector<InsertCase> kInsertCases = {
    {{10, 20, 30}, 20, {10, 20, 20}, 2}, // after the equal cost already held
    {{10, 20, 30}, 35, {10, 20, 30}, -1},
    {{10, 20, 30}, 30, {10, 20, 30}, -1},
    {{10, 20, 30}, 5, {5, 10, 20}, 0},
    {{10}, 9, {9}, 0},
    {{10}, 10, {10}, -1},
};

template <class T>
class KeepBest : public ::testing::Test {};
TYPED_TEST_SUITE(KeepBest, ActivityTypes);

TYPED_TEST(KeepBest, SortedInsertionPerPixel)
{
    using T = TypeParam;
    for (const InsertCase& c : kInsertCases) {
        const int n = int(c.costs.size());
        // Three pixels side by side run the same case; slot k's prediction
        // holds 100 + k, the new one 7, so that moves show in every plane.
        std::vector<PlaneBuffer<T>> costs(static_cast<size_t>(n));
        std::vector<Yuv3Plane<T>> preds(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            allocPlane(costs[size_t(k)], 3, 1);
            allocYuv3(preds[size_t(k)], 3, 1);
            for (int x = 0; x < 3; ++x) {
                costs[size_t(k)].row(0)[x] = T(c.costs[size_t(k)]);
                // Adding the plane number makes the three planes differ, so a value copied from
                // the wrong plane of the same slot is noticed.
                for (int p = 0; p < 3; ++p)
                    preds[size_t(k)].row(p, 0)[x] = T(100 + k + p);
            }
        }
        PlaneBuffer<T> cost;
        Yuv3Plane<T> pred;
        PlaneBuffer<u8> mask;
        allocPlane(cost, 3, 1);
        allocYuv3(pred, 3, 1);
        allocPlane(mask, 3, 1);
        for (int x = 0; x < 3; ++x) {
            cost.row(0)[x] = T(c.cost);
            for (int p = 0; p < 3; ++p)
                pred.row(p, 0)[x] = T(7 + p);
        }
        if constexpr (std::is_same_v<T, u8>)
            keepBestCandidatesYuv3_8u(cost, costs.data(), pred, preds.data(), n, mask);
        else
            keepBestCandidatesYuv3_16s(cost, costs.data(), pred, preds.data(), n, mask);
        for (int k = 0; k < n; ++k) {
            // Gives the slot whose old prediction should now be in slot `k`, or -1 for the new
            // one. Slots before the landing place stay, later ones come from one slot earlier, and
            // the last is dropped. For a landing in slot 0 of three, the slots hold the new
            // candidate, old 0 and old 1.
            const int from = c.lands < 0 || k < c.lands ? k : k == c.lands ? -1 : k - 1;
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(int(costs[size_t(k)].row(0)[x]), c.after[size_t(k)]) << "case " << c.cost << " slot " << k;
                for (int p = 0; p < 3; ++p)
                    EXPECT_EQ(int(preds[size_t(k)].row(p, 0)[x]), from < 0 ? 7 + p : 100 + from + p)
                        << "case " << c.cost << " slot " << k << " plane " << p;
            }
        }
    }
}

} // namespace

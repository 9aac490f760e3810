// The block arithmetic of the candidate evaluators in both element types, on
// the values where rounding and saturation decide, addressed inside larger
// planes so that the row steps and offsets count.
#include "frame/video/blockOps.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using namespace qxframe;

struct Pair {
    int a, b;
    int diff, mean, sum;
};

// Values that fit the element type, with the expected results saturated.
const std::vector<Pair> kPairs8u = {
    {3, 4, 1, 4, 7},      // 3.5 -> 4
    {1, 4, 3, 2, 5},      // 2.5 -> 2
    {250, 9, 241, 130, 255},
    {0, 255, 255, 128, 255},
};
const std::vector<Pair> kPairs16s = {
    {3, 4, 1, 4, 7},
    {1, 4, 3, 2, 5},
    {-3, -4, 1, -4, -7},          // -3.5 -> -4
    {-32768, 32767, 32767, 0, -1}, // the gap saturates before it is made absolute
    {32767, -32768, 32767, 0, -1},
    {30000, 10000, 20000, 20000, 32767},
    {-32768, -32768, 0, -32768, -32768},
};

// One row of pairs placed at (2, 1) of 8 x 3 planes.
template <class T>
void runPairs(const std::vector<Pair>& pairs)
{
    const int n = int(pairs.size());
    const Size s(n, 1);
    PlaneBuffer<T> a, b, d, m, sum;
    for (auto* p : {&a, &b, &d, &m, &sum}) {
        allocPlane(*p, n + 4, 3);
        qxtest::fillRandom(*p, 5, 0, 100);
    }
    for (int i = 0; i < n; ++i) {
        a.row(1)[2 + i] = T(pairs[i].a);
        b.row(2)[1 + i] = T(pairs[i].b);
    }
    blockDiff<T>(blockAt(std::as_const(a), 2, 1, s), blockAt(std::as_const(b), 1, 2, s), blockAt(d, 2, 1, s), s);
    blockMean<T>(blockAt(a, 2, 1, s), blockAt(b, 1, 2, s), blockAt(m, 2, 1, s), s);
    blockAddSat<T>(blockAt(a, 2, 1, s), blockAt(b, 1, 2, s), blockAt(sum, 2, 1, s), s);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(d.row(1)[2 + i], pairs[i].diff) << pairs[i].a << " " << pairs[i].b;
        EXPECT_EQ(m.row(1)[2 + i], pairs[i].mean) << pairs[i].a << " " << pairs[i].b;
        EXPECT_EQ(sum.row(1)[2 + i], pairs[i].sum) << pairs[i].a << " " << pairs[i].b;
    }
    // In place: the destination may be a source.
    blockMean<T>(blockAt(a, 2, 1, s), blockAt(b, 1, 2, s), blockAt(a, 2, 1, s), s);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(a.row(1)[2 + i], pairs[i].mean);
}

TEST(BlockOps, DiffMeanAndSumRoundAndSaturate)
{
    runPairs<u8>(kPairs8u);
    runPairs<s16>(kPairs16s);
}

TEST(BlockOps, GainsInSixtyFourthsRoundToEvenAndBiasSaturates)
{
    PlaneBuffer<u8> p;
    allocPlane(p, 4, 1);
    const u8 in8[4] = {2, 6, 200, 250};
    std::copy(in8, in8 + 4, p.row(0));
    blockScale64(blockAt(p, 0, 0, Size(4, 1)), u8(96), Size(4, 1)); // x 1.5
    EXPECT_EQ(p.row(0)[0], 3);
    EXPECT_EQ(p.row(0)[1], 9);
    EXPECT_EQ(p.row(0)[2], 255);
    p.row(0)[0] = 1;
    blockScale64(blockAt(p, 0, 0, Size(1, 1)), u8(32), Size(1, 1)); // 0.5 -> 0
    EXPECT_EQ(p.row(0)[0], 0);
    blockAddConst(blockAt(p, 0, 0, Size(4, 1)), u8(10), Size(4, 1));
    EXPECT_EQ(p.row(0)[0], 10);
    EXPECT_EQ(p.row(0)[3], 255);

    PlaneBuffer<s16> q;
    allocPlane(q, 3, 1);
    const s16 in16[3] = {-3, 30000, -30000};
    std::copy(in16, in16 + 3, q.row(0));
    blockScale64(blockAt(q, 0, 0, Size(3, 1)), s16(96), Size(3, 1));
    EXPECT_EQ(q.row(0)[0], -4); // -4.5 -> -4
    EXPECT_EQ(q.row(0)[1], 32767);
    EXPECT_EQ(q.row(0)[2], -32768);
    blockAddConst(blockAt(q, 0, 0, Size(3, 1)), s16(10), Size(3, 1));
    EXPECT_EQ(q.row(0)[0], 6);
    EXPECT_EQ(q.row(0)[1], 32767);
}

} // namespace

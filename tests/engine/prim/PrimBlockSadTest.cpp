/*
 * Works out the 16x16 sum of absolute differences sample by sample for modes 0, 4, 8 and 12 and
 * expects primSAD16x16_8u to return the same number. The samples come from fixed seeds, so a
 * failure repeats. A second test fills and frees an integer vector, then asks for lengths that
 * must give null.
 */
#include "prim/primNorm.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kStep = 24;

// The reference sample each mode compares, written out from its definition.
int interpolated(const std::vector<u8>& ref, int mode, int i, int j)
{
    const auto r = [&](int a, int b) { return int(ref[b * kStep + a]); };
    switch (mode) {
    case 4:
        // Adding 1 before the shift rounds a half up: 10 and 11 give 22 >> 1 = 11.
        return (r(i, j) + r(i, j + 1) + 1) >> 1;
    case 8:
        return (r(i, j) + r(i + 1, j) + 1) >> 1;
    case 12:
        return (r(i, j) + r(i + 1, j) + r(i, j + 1) + r(i + 1, j + 1) + 2) >> 2;
    default:
        return r(i, j);
    }
}

// Random samples in rows wider than the block, so that a mode reading the
// wrong neighbour gives another sum.
TEST(PrimMotion, SadOfEveryInterpolationMode)
{
    // The interpolating modes also read column 16 or row 16, so the reference needs at least 17
    // rows where the current block needs 16.
    std::vector<u8> ref(kStep * 18), cur(kStep * 16);
    qxtest::fillRandom(ref.data(), kStep, kStep, 18, 7u, 0, 255);
    qxtest::fillRandom(cur.data(), kStep, kStep, 16, 8u, 0, 255);
    for (const int mode : {0, 4, 8, 12}) {
        int want = 0;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i)
                want += std::abs(int(cur[j * kStep + i]) - interpolated(ref, mode, i, j));
        // No sum of absolute values is -1, so a call that never stores its result cannot pass.
        int got = -1;
        EXPECT_EQ(primSAD16x16_8u(cur.data(), kStep, ref.data(), kStep, &got, mode), primStsNoErr);
        EXPECT_EQ(got, want) << "mode " << mode;
    }
    int untouched = 5;
    EXPECT_EQ(primSAD16x16_8u(cur.data(), kStep, ref.data(), kStep, &untouched, 2), primStsBadArgErr);
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(primSAD16x16_8u(nullptr, kStep, ref.data(), kStep, &untouched, 0), primStsNullPtrErr);
}

TEST(PrimMotion, IntegerVectorsAllocateThroughTheFailureHookAndFill)
{
    int* v = primAllocVec32s(5);
    ASSERT_NE(v, nullptr);
    v[4] = 9;
    EXPECT_EQ(primSetVec32s(-1, v, 4), primStsNoErr);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[3], -1);
    EXPECT_EQ(v[4], 9) << "only len entries";
    EXPECT_EQ(primSetVec32s(3, v, 0), primStsSizeErr);
    EXPECT_EQ(primSetVec32s(3, nullptr, 2), primStsNullPtrErr);
    primFreeVec(v);

    EXPECT_EQ(primAllocVec32s(0), nullptr);
    EXPECT_EQ(primAllocVec32s(-3), nullptr);
    // Length 5 succeeded at the top of the test, so null here comes from the failure this scope
    // arranges and not from the length.
    qxtest::AllocFailureScope fail(0);
    EXPECT_EQ(primAllocVec32s(5), nullptr);
}

} // namespace

#include "prim/primDeconvLR.h"

#include "newFailure.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace qxtest;

namespace {

// The state is built from several allocations: whichever of them fails, the
// call reports it and keeps nothing of what it had made.
TEST(PrimDeconvLR, StateThatCannotBeHadIsReportedAndLeavesNothing)
{
    const std::vector<float> kernel(9, 1.0f / 9.0f);
    bool made = false;
    for (int after = 0; after < 40 && !made; ++after) {
        const long long live = liveNewBlocks();
        PrimDeconvLRState* state = nullptr;
        failNewAfter(after);
        const int st = primDeconvLRInit32f(kernel.data(), 3, {20, 16}, 1e-4f, &state);
        failNewAfter(-1);
        made = st == primStsNoErr;
        if (made) {
            ASSERT_NE(state, nullptr);
            primDeconvLRFree(state);
        } else {
            EXPECT_EQ(st, primStsMemAllocErr) << "failing at new " << after;
            EXPECT_EQ(state, nullptr);
        }
        EXPECT_EQ(liveNewBlocks(), live) << "blocks left after failing at new " << after;
    }
    EXPECT_TRUE(made);

    // A region no vector can hold is memory that cannot be had, not an
    // exception out of a primitive.
    const long long live = liveNewBlocks();
    PrimDeconvLRState* state = nullptr;
    EXPECT_EQ(primDeconvLRInit32f(kernel.data(), 3, {INT_MAX, INT_MAX}, 1e-4f, &state), primStsMemAllocErr);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(liveNewBlocks(), live);
}

} // namespace

/*
 * Tests a blur that applies one Gaussian kernel along rows and then columns. setup() builds the
 * kernel and has to succeed before proc() has any effect. The kernel is checked against the
 * formula, the blur against a direct call of the general separable filter.
 */
#include "core/CGaussSepFilter.h"
#include "core/errors.h"

#include "core/linearFilters.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CGaussSepFilter, SetupBoundsAndKernels)
{
    CGaussSepFilter f;
    EXPECT_EQ(f.setup(5, 1.0f), 0);
    const double e2 = std::exp(-2.0), e05 = std::exp(-0.5), s = 2 * e2 + 2 * e05 + 1;
    // Weights are exp(-d * d / 2) over their sum, 2.4837, so the centre is about 0.4026.
    const double want[5] = {e2 / s, e05 / s, 1 / s, e05 / s, e2 / s};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(f.kernel[i], want[i], 1e-7);

    const float* kept = f.kernel;
    // A refused length leaves the previous kernel in use.
    EXPECT_EQ(f.setup(2, 1.0f), 4);
    EXPECT_EQ(f.setup(513, 1.0f), 4);
    EXPECT_EQ(f.kernel, kept);
    EXPECT_EQ(f.length, 5);

    EXPECT_EQ(f.setup(512, 40.0f), 0);
    EXPECT_EQ(f.length, 512);
    // With an even length the peak sits at index length / 2, so index 0 has no partner.
    EXPECT_EQ(f.setup(4, 1.0f), 0);
    EXPECT_GT(f.kernel[2], f.kernel[1]);
    EXPECT_GT(f.kernel[2], f.kernel[3]);
    EXPECT_FLOAT_EQ(f.kernel[1], f.kernel[3]);

    primSetAllocFailure({0, -1});
    const int code = qxtest::thrownCode([&] { f.setup(7, 2.0f); });
    primSetAllocFailure({});
    EXPECT_EQ(code, qxerr::Alloc20);
    // The old kernel is gone too, not kept as after a refused length.
    EXPECT_EQ(f.kernel, nullptr);
}

TEST(CGaussSepFilter, BlursRowsThenColumnsWithMirroredBorders)
{
    GIMG<float> src(19, 13), dst(21, 15), want(19, 13);
    qxtest::fillUniform(src, 3);
    CGaussSepFilter f;
    f.proc(src, dst); // no kernel yet: nothing happens
    ASSERT_EQ(f.setup(7, 1.5f), 0);
    dst.shiftOrigin(1, 1); // written from the destination's region origin
    EXPECT_EQ(f.proc(src, dst), 0);
    sepFilter_32f(src.roi, src.step, want.roi, want.step, {19, 13}, f.kernel, 7, f.kernel, 7, 2, 0.0f);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(dst.roiRow(y)[x], want.row(y)[x]);
}

} // namespace

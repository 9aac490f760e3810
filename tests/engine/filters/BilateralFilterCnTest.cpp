/*
 * Checks the bilateral filter that runs several channels through one guide. Setup fixes channel
 * count, plane size, spatial step and guide range, and proc then filters the planes in place. The
 * single-channel filter serves as the reference and must agree exactly. Refusals come back as
 * codes, while a damaged guard behind a grid is raised as an exception.
 */
#include "core/errors.h"
#include "filters/BilateralFilter.h"
#include "filters/BilateralFilterCn.h"

#include "planes.h"
#include "engineErrors.h"

#include <gtest/gtest.h>

using namespace qxtest;

namespace {

TEST(BilateralFilterCn, SetupChecksChannelsAndRange)
{
    BilateralFilterCn f;
    // Channel counts 0 and 9 fall just outside the accepted 1 to 8, and the third call fails on
    // its spatial step of 1.
    EXPECT_EQ(f.setup(0, 30, 20, 4, 0, 1, 0.1f), 5);
    EXPECT_EQ(f.setup(9, 30, 20, 4, 0, 1, 0.1f), 5);
    EXPECT_EQ(f.setup(1, 30, 20, 1, 0, 1, 0.1f), 5);
    EXPECT_EQ(f.setup(8, 30, 20, 4, 0, 1, 0.1f), 0);
    EXPECT_EQ(f.setup(1, 30, 20, 4, 0, 1, 0.1f), 0);
    EXPECT_EQ(f.channels, 1); // the channel count alone reallocates
    // With one channel there is no grid at index 2, whereas the two-channel filter in the guard
    // test has one.
    EXPECT_EQ(f.rawGrid(2), nullptr);
    // No cap at 250 layers, but a layer must fit its one-byte index.
    EXPECT_EQ(f.setup(1, 30, 20, 4, 0, 250, 1.0f), 0);
    // Layers are range over step plus 4, here 250 / 1 + 4 = 254.
    EXPECT_EQ(f.gridZ, 254);
    EXPECT_EQ(f.setup(1, 30, 20, 4, 0, 254, 1.0f), 0);
    EXPECT_EQ(f.setup(1, 30, 20, 4, 0, 255, 1.0f), 5);
}

TEST(BilateralFilterCn, EachChannelEqualsTheSingleChannelGrid)
{
    const int w = 53, h = 41;
    Image guideImg = checker(w, h, 8, 0.25f, 0.75f);
    addNoise(guideImg, 0.04f, 1);
    Image planes[3] = {ramp(w, h, 0.0f, 1.0f), stepEdge(w, h, 0.9f, 0.1f), guideImg};
    addNoise(planes[0], 0.05f, 2);

    BilateralFilterCn cn;
    ASSERT_EQ(cn.setup(3, w, h, 5, 0.0f, 1.0f, 0.08f), 0);
    // The guide gets its own plane although channel 2 has the same content, so filtering that
    // channel in place cannot alter the guide.
    auto guide = toPlane(guideImg);
    std::unique_ptr<GIMG<float>> p[3] = {toPlane(planes[0]), toPlane(planes[1]), toPlane(planes[2])};
    GIMG<float>* ptrs[3] = {p[0].get(), p[1].get(), p[2].get()};
    ASSERT_EQ(cn.proc(ptrs, *guide), 0);

    BilateralFilter one;
    ASSERT_EQ(one.setup(w, h, 5, false, 0.0f, 1.0f, 0.08f), 0);
    for (int c = 0; c < 3; ++c) {
        // Each channel starts from the unfiltered image again, since proc overwrites its plane.
        // The tolerances of 0 demand identical results.
        auto q = toPlane(planes[c]);
        ASSERT_EQ(one.proc(*q, *guide, 0.0f), 0);
        EXPECT_EQ(compareImages(fromPlane(*p[c]), fromPlane(*q), 0, 0, 0, "cn_vs_one"), "") << c;
    }
    // One channel alone gives the same as well.
    BilateralFilterCn single;
    ASSERT_EQ(single.setup(1, w, h, 5, 0.0f, 1.0f, 0.08f), 0);
    auto q = toPlane(planes[0]);
    GIMG<float>* qp[1] = {q.get()};
    ASSERT_EQ(single.proc(qp, *guide), 0);
    EXPECT_EQ(compareImages(fromPlane(*q), fromPlane(*p[0]), 0, 0, 0, "cn_single"), "");
}

TEST(BilateralFilterCn, RefusesMismatchesAndRaisesOnDamagedGuard)
{
    BilateralFilterCn f;
    auto a = toPlane(flat(30, 20, 0.5f)), b = toPlane(flat(31, 20, 0.5f));
    GIMG<float>* two[2] = {a.get(), b.get()};
    // Without a setup the answer is 4, the same code as for a null plane pointer below. Mismatched
    // sizes give 2.
    EXPECT_EQ(f.proc(two, *a), 4);
    ASSERT_EQ(f.setup(2, 30, 20, 4, 0, 1, 0.1f), 0);
    EXPECT_EQ(f.proc(two, *a), 2); // the second plane is wider
    GIMG<float>* swapped[2] = {b.get(), a.get()};
    EXPECT_EQ(f.proc(swapped, *a), 2);
    GIMG<float>* missing[2] = {a.get(), nullptr};
    EXPECT_EQ(f.proc(missing, *a), 4);

    auto* g = new BilateralFilterCn;
    ASSERT_EQ(g->setup(2, 30, 20, 4, 0, 1, 0.1f), 0);
    // The index is one past the last grid cell, where the guard word sits. Widening to size_t
    // first keeps the product out of int arithmetic.
    g->rawGrid(2)[size_t(g->gridX) * g->gridY * g->gridZ] = 1.0f;
    // The filter lives on the heap so that its destructor, which checks the guard, runs inside the
    // lambda where the thrown code can be caught.
    EXPECT_EQ(thrownCode([&] { delete g; }), qxerr::GridGuard) << "no guard error";
}

} // namespace

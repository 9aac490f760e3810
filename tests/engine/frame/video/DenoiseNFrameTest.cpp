// The same-size multi-frame denoiser: its refusals, its window sets, what it
// leaves alone, what it does to static runs with and without noise, and its
// behaviour under threads and failing allocations.
#include "frame/video/denoiseNFrame.h"
#include "frame/video/multiFrameShared.h"

#include "framePlanes.h"
#include "multiFrameRuns.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

using Frames = std::vector<Yuv3Plane<u8>>;

struct Params {
    float width = 20.0f, sharpen = 1.0f, self = 1.0f, chroma = 1.0f;
    int keep[2] = {3, 3};
    float share = 0.5f;
    int maxStep[2] = {4, 4};
    int showWeights = 0;
};

int denoise(Frames& run, int r, Yuv3Plane<u8>& out, const Params& p)
{
    return denoiseNFrameYuv3_8u(run.data(), r, out, p.width, p.sharpen, p.self, p.chroma, p.keep, p.share, p.maxStep,
                                p.showWeights);
}

// The kernel's output for copies of a run of radius 2 (it sharpens the frames
// it is given).
Yuv3Plane<u8> denoisedCopy(const Frames& run, const Params& p)
{
    Frames frames = copyRun(run);
    Yuv3Plane<u8> out;
    EXPECT_EQ(denoise(frames, 2, out, p), 1);
    return out;
}

// 2r + 1 frames with an interior of 24 x 16 at maxStep (4, 4).
Frames staticRun(int r, bool flat = false)
{
    const int m = 4 * r + 8;
    return movingRun<Yuv3Plane<u8>>(r, 2 * m + 24, 2 * m + 16, 0, 0, flat);
}

TEST(DenoiseNFrame, RefusalsLeaveACopyOfTheUnsharpenedReference)
{
    struct Case {
        std::string name;
        int r;
        int keep[2];
        int maxStep[2];
        int width; // frame width, 0 for the run's own
        bool unequal;
        int want;
    };
    const Case cases[] = {
        {"keep (1, 11)", 2, {1, 11}, {4, 4}, 0, false, 1},
        {"keep (0, 5)", 2, {0, 5}, {4, 4}, 0, false, 0},
        {"keep (5, 0)", 2, {5, 0}, {4, 4}, 0, false, 0},
        {"keep (6, 7)", 2, {6, 7}, {4, 4}, 0, false, 0},
        {"r = 4", 4, {2, 2}, {4, 4}, 0, false, 1},
        {"r = 0", 0, {2, 2}, {4, 4}, 0, false, 1},
        {"r = 5", 5, {2, 2}, {4, 4}, 0, false, 0},
        {"r = -1", -1, {2, 2}, {4, 4}, 0, false, 0},
        {"interior 2 wide", 1, {2, 2}, {4, 4}, 2 * 12 + 2, false, 1},
        {"interior 1 wide", 1, {2, 2}, {4, 4}, 2 * 12 + 1, false, 0},
        {"negative step", 2, {2, 2}, {-1, 4}, 0, false, 0},
        {"step 2^30 at r = 4", 4, {2, 2}, {1 << 30, 4}, 0, false, 0},
        {"unequal frames", 2, {2, 2}, {4, 4}, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = c.r < 0 ? 1 : 2 * c.r + 1;
        Frames run = movingRun<Yuv3Plane<u8>>(frames / 2, c.width ? c.width : 60, 60, 1, 0);
        if (c.unequal) {
            freeYuv3(&run.back());
            allocYuv3(run.back(), 61, 60);
            fillRandom(run.back(), 4, 0, 255);
        }
        const Frames before = copyRun(run);
        Params p;
        p.sharpen = 3.0f;
        p.keep[0] = c.keep[0], p.keep[1] = c.keep[1];
        p.maxStep[0] = c.maxStep[0], p.maxStep[1] = c.maxStep[1];
        Yuv3Plane<u8> out;
        const int ref = c.r < 0 ? 0 : c.r;
        EXPECT_EQ(denoise(run, c.r, out, p), c.want);
        if (c.want == 0) {
            EXPECT_TRUE(sameFrame(out, before[ref]));
            EXPECT_TRUE(sameRun(run, before));
        } else {
            EXPECT_FALSE(sameRun(run, before)); // sharpened
            EXPECT_EQ(out.size, before[ref].size);
        }
    }
}

// The margin is step radius + 8 in 64 bits: a step an int holds never wraps
// it, also where the margin itself is beyond an int.
TEST(DenoiseNFrame, MarginOfAnyStepAnIntHolds)
{
    EXPECT_EQ(searchMargin(4, 2), 16);
    EXPECT_EQ(searchMargin(0, 4), 8);
    EXPECT_EQ(searchMargin(1 << 30, 4), (int64_t(1) << 32) + 8);
    EXPECT_EQ(searchMargin(std::numeric_limits<int>::max(), 4), int64_t(std::numeric_limits<int>::max()) * 4 + 8);
}

TEST(DenoiseNFrame, NarrowWidthIsAPlainCopy)
{
    Frames run = staticRun(2);
    const Frames before = copyRun(run);
    Params p;
    p.width = 0.5f;
    p.sharpen = 3.0f;
    Yuv3Plane<u8> out;
    EXPECT_EQ(denoise(run, 2, out, p), 1);
    EXPECT_TRUE(sameFrame(out, before[2]));
    EXPECT_TRUE(sameRun(run, before));
}

// The signed tests count a component of -4 as slow.
TEST(DenoiseNFrame, WindowSetsFollowTheGlobalDisplacement)
{
    struct Case {
        int gx, gy;
        std::vector<int> n;
    };
    const Case cases[] = {{0, 0, {7, 5, 5, 3}}, {1, -1, {7, 5, 3, 3}}, {-4, 0, {7, 5, 3, 3}},
                          {2, 0, {7, 5, 3, 0}}, {0, 2, {7, 5, 3, 0}}};
    for (const Case& c : cases) {
        const int* n = denoiseWindowSizes(c.gx, c.gy);
        EXPECT_EQ(std::vector<int>(n, n + 4), c.n) << c.gx << ", " << c.gy;
        int pairs = 0;
        forEachWindowPair(n[3], 4, c.gx, c.gy, 0, 0, [&](int, int, int, int) { ++pairs; });
        EXPECT_EQ(pairs, n[3] * n[3]);
    }
    // Bytes of float parameters keep the low bits of the truncated value.
    EXPECT_EQ(truncLowBits<u8>(4.5f * 64.0f), 32);
    EXPECT_EQ(truncLowBits<u8>(std::nan("")), 0);
    EXPECT_EQ(truncLowBits<s16>(40000.7), -25536);
    EXPECT_EQ(spatialShareGain<u8>(0.62f), 79);
    EXPECT_EQ(temporalShareGain<u8>(0.62f), 64);
    EXPECT_EQ(temporalShareGain<u8>(0.0f), 128);
    EXPECT_EQ(spatialShareGain<u8>(0.5f), 64);
    EXPECT_EQ(temporalShareGain<u8>(0.5f), 64);
}

// The band keeps the sharpened reference; a flat run stays exactly flat, and
// its mean-weight map, all levels weighing 255, fills the V interior.
TEST(DenoiseNFrame, FlatRunStaysFlatAndBandIsTheSharpenedReference)
{
    Frames flat = staticRun(2, true);
    Params p;
    p.sharpen = 3.0f;
    p.showWeights = 1;
    Yuv3Plane<u8> out;
    ASSERT_EQ(denoise(flat, 2, out, p), 1);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < out.size.height; ++y)
            for (int x = 0; x < out.size.width; ++x) {
                const bool interior = x >= 16 && x < 40 && y >= 16 && y < 32;
                ASSERT_EQ(out.row(k, y)[x], k == 2 && interior ? 255 : 100) << k << " " << x << "," << y;
            }

    Frames run = staticRun(2);
    ASSERT_EQ(denoise(run, 2, out, p), 1);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < out.size.height; ++y)
            for (int x = 0; x < out.size.width; ++x)
                if (!(x >= 16 && x < 40 && y >= 16 && y < 32)) {
                    ASSERT_EQ(out.row(k, y)[x], run[2].row(k, y)[x]) << k << " " << x << "," << y;
                }
}

// One frame has no pair to search a displacement for: any step range gives
// the result of the smallest, at once.
TEST(DenoiseNFrame, SingleFrameIgnoresTheStepRange)
{
    Frames run = staticRun(0);
    Params p;
    p.maxStep[0] = p.maxStep[1] = 0;
    Yuv3Plane<u8> small, large;
    ASSERT_EQ(denoise(run, 0, small, p), 1);
    run = staticRun(0);
    p.maxStep[0] = p.maxStep[1] = 1 << 30;
    ASSERT_EQ(denoise(run, 0, large, p), 1);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < small.size.height; ++y)
            for (int x = 0; x < small.size.width; ++x)
                ASSERT_EQ(large.row(k, y)[x], small.row(k, y)[x]) << k << " " << x << "," << y;
}

// A static textured run through temporal candidates alone comes back within
// one level; with noise the kernel lowers it clearly, more with temporal
// candidates than from the reference frame alone, in both members.
TEST(DenoiseNFrame, StaticRunsAreKeptAndTheirNoiseLowered)
{
    {
        Frames run = staticRun(2);
        Params p;
        p.share = 1.0f;
        p.keep[0] = p.keep[1] = 1;
        Yuv3Plane<u8> out;
        ASSERT_EQ(denoise(run, 2, out, p), 1);
        const Frames clean = staticRun(2);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < out.size.height; ++y)
                for (int x = 0; x < out.size.width; ++x)
                    ASSERT_NEAR(out.row(k, y)[x], clean[2].row(k, y)[x], 1) << k << " " << x << "," << y;
    }

    const int r = 3, m = 4 * r + 8, w = 48, h = 40;
    const Frames clean = movingRun<Yuv3Plane<u8>>(r, 2 * m + w, 2 * m + h, 0, 0);
    Frames noisy = copyRun(clean);
    addNoise(noisy, 10.0, 7);
    auto quality = [&](const Yuv3Plane<u8>& f) {
        return psnr(f, 0, m, m, w, h, [&](int x, int y) { return double(clean[r].row(0, y)[x]); });
    };
    const double before = quality(noisy[r]);
    const float sigmas[2] = {1.5f, 1.5f};
    for (bool gauss : {false, true}) {
        double got[2];
        for (int temporal = 0; temporal < 2; ++temporal) {
            Frames run = copyRun(noisy);
            Params p;
            p.width = 24.0f;
            p.self = 0.5f;
            p.share = temporal ? 0.5f : 0.0f;
            Yuv3Plane<u8> out;
            const int res = gauss ? denoiseNFrameGaussYuv3_8u(run.data(), r, out, p.width, p.sharpen, p.self,
                                                              p.chroma, p.keep, p.share, sigmas, p.maxStep, 0)
                                  : denoise(run, r, out, p);
            ASSERT_EQ(res, 1);
            got[temporal] = quality(out);
        }
        SCOPED_TRACE(gauss ? "Gauss" : "box");
        EXPECT_GT(got[0], before + 3.0) << before << " -> " << got[0];
        EXPECT_GT(got[1], got[0] + 2.0) << got[0] << " -> " << got[1];
    }
}

// Float parameters at their edges, each against a neighbour. Both stage
// limits are compared with the float widened: the float nearest 0.05 still
// adds temporal candidates, the float nearest 0.95 spatial ones. The chroma
// weight goes in as the byte trunc(64 chromaWeight), its low 8 bits, and a
// byte of 8 or less leaves chroma out of the cost.
TEST(DenoiseNFrame, ShareLimitsAndTheChromaByte)
{
    Frames noisy = staticRun(2);
    addNoise(noisy, 8.0, 3);
    struct Case {
        const char* name;
        float Params::*field;
        float a, b;
        bool same;
    };
    const Case cases[] = {
        {"share 0.05f makes temporal candidates", &Params::share, 0.05f, 0.0f, false},
        {"share 0.95f makes spatial candidates", &Params::share, 0.95f, 1.0f, false},
        {"chroma 0.14 (byte 8) is ignored", &Params::chroma, 0.14f, 0.0f, true},
        {"chroma 4.1 (262, byte 6) is ignored", &Params::chroma, 4.1f, 0.0f, true},
        {"chroma 0.15 (byte 9) counts", &Params::chroma, 0.15f, 0.0f, false},
    };
    for (const Case& c : cases) {
        Params pa, pb;
        pa.*c.field = c.a;
        pb.*c.field = c.b;
        EXPECT_EQ(sameFrame(denoisedCopy(noisy, pa), denoisedCopy(noisy, pb)), c.same) << c.name;
    }
}

// Tiles of one frame, each with copies of its own, from a parallel loop give
// the bytes of a serial walk.
TEST(DenoiseNFrame, ParallelTilesMatchASerialRun)
{
    Frames noisy = movingRun<Yuv3Plane<u8>>(2, 40, 40, 1, 0);
    addNoise(noisy, 6.0, 9);
    constexpr int kTiles = 6;
    auto walk = [&](bool parallel) {
        std::vector<Yuv3Plane<u8>> outs(kTiles);
#pragma omp parallel for schedule(dynamic, 1) num_threads(4) if (parallel)
        for (int t = 0; t < kTiles; ++t) {
            Frames frames = copyRun(noisy);
            Params p;
            p.share = 0.3f + 0.1f * t;
            denoise(frames, 2, outs[t], p);
        }
        return outs;
    };
    const auto serial = walk(false), parallel = walk(true);
    for (int t = 0; t < kTiles; ++t)
        EXPECT_TRUE(sameFrame(serial[t], parallel[t])) << t;
}

// A failure at each allocation in turn throws MemoryException and leaks
// nothing (the sanitizer build checks the leaks); past the last one the call
// completes.
TEST(DenoiseNFrame, EveryAllocationFailureThrowsAndReleases)
{
    const Frames base = staticRun(1);
    struct State {
        Frames frames;
        Yuv3Plane<u8> out;
    };
    const int failures = failuresBeforeSuccess(
        [&] {
            State st{copyRun(base), {}};
            allocYuv3(st.out, base[1].size.width, base[1].size.height);
            return st;
        },
        [](State& st) {
            Params p;
            p.sharpen = 2.0f;
            p.showWeights = 1;
            denoise(st.frames, 1, st.out, p);
        },
        200);
    EXPECT_GT(failures, 5);
    EXPECT_LT(failures, 200);
}

} // namespace

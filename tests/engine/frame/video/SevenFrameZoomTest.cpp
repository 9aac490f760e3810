#include "frame/video/sevenFrameZoom.h"

#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "frame/video/bidirSlots.h"
#include "kernelRuns.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

constexpr int kX0 = 22, kY0 = 18;

struct ZoomRun {
    std::vector<Yuv3Plane<u8>> frames;
    std::array<Yuv3Plane<u8>, 4> out;
    int r = 3;
    std::array<float, 4> s{0.0f, 0.0f, 0.0f, 0.0f}, q{0.1f, 0.1f, 0.1f, 0.1f};
    int n = 4, debug = 0;

    // Outputs at the frames' size, filled with 77 so that an unwritten band
    // shows.
    void sizeOutputs(Size z)
    {
        for (auto& o : out) {
            freeYuv3(&o);
            o = flatPicture<u8>(z.width, z.height, 77);
        }
    }
    int run()
    {
        return sr_2X_7YFrameYCbCr(frames.data(), r, out[0], out[1], out[2], out[3], s.data(), q.data(), n, debug);
    }
    const Yuv3Plane<u8>& ref() const { return frames[3]; }
};

// Seven frames of a photograph moving (vx, vy) pixels of the double grid per
// frame, each frame taking every second pixel of it: frame 3 + t at (x, y)
// shows the double grid at (2x + t vx, 2y + t vy).
ZoomRun decimatedPan(int w, int h, int vx, int vy)
{
    ZoomRun z;
    for (int t = -3; t <= 3; ++t)
        z.frames.push_back(pictureOf<u8>(w, h, [=](int x, int y, int k) {
            return photoAt(60 + 2 * x + t * vx, 40 + 2 * y + t * vy, k);
        }));
    z.sizeOutputs(Size(w, h));
    return z;
}

ZoomRun randomRun(int w, int h)
{
    ZoomRun z;
    z.frames = randomPictures(7, w, h, 40);
    z.sizeOutputs(Size(w, h));
    return z;
}

// The single-frame phases of the reference over outputs holding 77.
std::array<Yuv3Plane<u8>, 4> interpolated(const Yuv3Plane<u8>& ref)
{
    std::array<Yuv3Plane<u8>, 4> want;
    for (int k = 0; k < 4; ++k) {
        want[size_t(k)] = flatPicture<u8>(ref.size.width, ref.size.height, 77);
        interp2xPhaseYuv3_8u(ref, want[size_t(k)], k & 1, k >> 1);
    }
    return want;
}

TEST(SevenFrameZoom, RejectedArgumentsLeaveCopiesOfTheMiddleFrame)
{
    struct Case {
        const char* what;
        int w, h, n, r;
        int frameResized; // index of a frame of another size, or -1
        bool smallOutput;
    } cases[] = {
        {"window one column wide", 45, 40, 4, 3, -1, false},
        {"window one row high", 50, 37, 4, 3, -1, false},
        {"no slots", 50, 40, 0, 3, -1, false},
        {"nine slots", 50, 40, 9, 3, -1, false},
        {"reference not in the middle", 50, 40, 4, 2, -1, false},
        {"a frame of another size", 50, 40, 4, 3, 6, false},
        {"an output of another size", 50, 40, 4, 3, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZoomRun z = randomRun(c.w, c.h);
        z.s = {3.0f, 3.0f, 3.0f, 3.0f};
        z.n = c.n;
        z.r = c.r;
        if (c.frameResized >= 0) {
            freeYuv3(&z.frames[size_t(c.frameResized)]);
            z.frames[size_t(c.frameResized)] = flatPicture<u8>(c.w + 2, c.h, 5);
        }
        if (c.smallOutput) {
            freeYuv3(&z.out[2]);
            allocYuv3(z.out[2], 9, 9);
        }
        EXPECT_EQ(z.run(), 0);
        for (const auto& o : z.out)
            EXPECT_EQ(firstDifference(o, z.ref()), "");
    }
}

TEST(SevenFrameZoom, WeakStrengthsKeepTheInterpolationOutsideTheirPhases)
{
    ZoomRun z = randomRun(54, 42);
    const auto want = interpolated(z.ref());
    z.s = {0.51f, 0.3f, -1.0f, 0.51f};
    EXPECT_EQ(z.run(), 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(firstDifference(z.out[size_t(k)], want[size_t(k)]), "") << "phase " << k;

    // Only the last phase strong: the others and its band keep the
    // interpolation, its window is fused.
    z.sizeOutputs(z.ref().size);
    z.s = {0.5f, 0.5f, 0.5f, 9.0f};
    EXPECT_EQ(z.run(), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(firstDifference(z.out[size_t(k)], want[size_t(k)]), "") << "phase " << k;
    const Size win(54 - 44, 42 - 36);
    EXPECT_EQ(differenceWhere(z.out[3], want[3], kX0, kY0, win, false), "");
    EXPECT_NE(differenceWhere(z.out[3], want[3], kX0, kY0, win, true), "");
}

// Reference 0 and every other frame 255: no candidate of phase (0,0) costs
// less than 255, so with a start weight of 0 (raised to 1e-6) and a wide
// table, in which T[255] would be 50, the empty slots must weigh nothing.
TEST(SevenFrameZoom, EmptySlotsWeighNothing)
{
    ZoomRun z;
    for (int t = 0; t < 7; ++t)
        z.frames.push_back(flatPicture<u8>(50, 40, t == 3 ? 0 : 255));
    z.sizeOutputs(Size(50, 40));
    const auto want = interpolated(z.ref());
    z.s = {200.0f, 0.0f, 0.0f, 0.0f};
    z.q = {0.0f, 0.0f, 0.0f, 0.0f};
    z.n = 8;
    EXPECT_EQ(z.run(), 1);
    EXPECT_EQ(firstDifference(z.out[0], want[0]), "");
}

TEST(SevenFrameZoom, StartWeightAndAllowanceOffset)
{
    EXPECT_EQ(bidir::startWeight(0.0f, 0.000001f), 0.000001f);
    EXPECT_EQ(bidir::startWeight(-3.0f, 0.000001f), 0.000001f);
    EXPECT_EQ(bidir::startWeight(0.5f, 0.000001f), 127.5f);
    EXPECT_EQ(bidir::allowanceOffset(5.3f), 5);
    EXPECT_EQ(bidir::allowanceOffset(5.7f), 6);
    EXPECT_EQ(bidir::allowanceOffset(300.0f), 300 - 256);
}

TEST(SevenFrameZoom, DebugMapOfAnUnprocessedPhaseIsZero)
{
    ZoomRun z = randomRun(50, 40);
    z.s = {2.0f, 0.0f, 0.0f, 0.0f};
    z.debug = 1;
    EXPECT_EQ(z.run(), 1);
    const Size win(50 - 44, 40 - 36);
    for (const auto& o : z.out)
        for (int y = 0; y < win.height; ++y)
            for (int x = 0; x < win.width; ++x)
                EXPECT_EQ(o.row(2, kY0 + y)[kX0 + x], 0);
}

// The candidate tables: their sizes, that every read stays inside the 22 by
// 18 margins for every velocity the search can return (reaching exactly the
// 18 columns and 15 rows the margins were sized for), and that the source
// pair of every fractional case shows the half-pixel position under its
// velocity hypothesis.
TEST(SevenFrameZoom, CandidateTablesFitTheMarginsAndTheirHypotheses)
{
    const int counts[4] = {50, 40, 40, 32};
    int reachX = 0, reachY = 0;
    for (int k = 0; k < 4; ++k)
        for (int vy = -3; vy <= 3; ++vy)
            for (int vx = -4; vx <= 4; ++vx) {
                ZoomCandidate c[kMaxZoomCandidates];
                ASSERT_EQ(zoomCandidates(k, vx, vy, c), counts[k]);
                for (int i = 0; i < counts[k]; ++i)
                    for (int dx : {c[i].checkLaterX, c[i].sourceEarlierX, c[i].sourceLaterX})
                        reachX = std::max(reachX, std::abs(dx));
                for (int i = 0; i < counts[k]; ++i)
                    for (int dy : {c[i].checkLaterY, c[i].sourceEarlierY, c[i].sourceLaterY})
                        reachY = std::max(reachY, std::abs(dy));
            }
    EXPECT_EQ(reachX, 18);
    EXPECT_EQ(reachY, 15);

    const double hypothesis[8] = {-1.5, -0.5, 0.5, 1.5, -0.75, -0.25, 0.25, 0.75};
    for (int v = -4; v <= 4; ++v) {
        ZoomCandidate c[kMaxZoomCandidates];
        zoomCandidates(1, v, 0, c);
        for (int i = 0; i < 8; ++i) {
            const ZoomCandidate& z = c[16 + i]; // vertical offset 0
            const double h = v + hypothesis[i];
            EXPECT_EQ(z.sourceLaterX, 0.5 + z.e2 * h) << v << " case " << i;
            EXPECT_EQ(z.sourceEarlierX, 0.5 - z.e2 * h) << v << " case " << i;
            EXPECT_EQ(z.checkLaterX, std::lround(z.e1 * h)) << v << " case " << i;
            EXPECT_EQ(z.sourceLaterY, 0);
        }
        zoomCandidates(0, v, 1, c);
        EXPECT_EQ(c[49].e2, 2);
        EXPECT_EQ(c[49].sourceLaterX, 2 * v + 2);
        EXPECT_EQ(c[49].sourceEarlierY, -(2 + 2));
    }
}

// Catmull-Rom at the half-pixel positions of plane 0.
double bicubicPhase(const Yuv3Plane<u8>& f, int x, int y, int px, int py)
{
    const double w[4] = {-1.0 / 16, 9.0 / 16, 9.0 / 16, -1.0 / 16};
    auto row = [&](int yy) {
        if (!px)
            return double(f.row(0, yy)[x]);
        double v = 0.0;
        for (int i = 0; i < 4; ++i)
            v += w[i] * f.row(0, yy)[x - 1 + i];
        return v;
    };
    if (!py)
        return row(y);
    double v = 0.0;
    for (int j = 0; j < 4; ++j)
        v += w[j] * row(y - 1 + j);
    return std::clamp(v, 0.0, 255.0);
}

// Linear motion of an odd number of double-grid pixels along one axis brings
// the half-pixel samples of that axis (of both, along the diagonal) into the
// odd frames: that phase must come out far above bicubic and the three
// half-pixel phases together above it too. Phase (0,0), whose truth is the
// reference itself, starts from a smoothing interpolation and must not fall
// below it.
TEST(SevenFrameZoom, DecimatedPanBeatsBicubicWithEachPhaseOnItsTruthPixel)
{
    constexpr int W = 44 + 48, H = 36 + 40;
    const Size win(W - 44, H - 36);
    struct Case {
        int vx, vy, informed;
    } cases[] = {{1, 2, 1}, {2, 1, 2}, {-3, -1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("velocity " + std::to_string(c.vx) + ", " + std::to_string(c.vy));
        ZoomRun z = decimatedPan(W, H, c.vx, c.vy);
        std::vector<Yuv3Plane<u8>> before;
        for (const auto& f : z.frames) {
            Yuv3Plane<u8> copy;
            copyYuv3_8u(f, copy);
            before.push_back(std::move(copy));
        }
        const auto single = interpolated(z.ref());
        z.s = {3.0f, 6.0f, 6.0f, 6.0f};
        z.q = {1.0f, 0.1f, 0.1f, 0.1f};
        z.n = 4;
        ASSERT_EQ(z.run(), 1);
        for (int t = 0; t < 7; ++t)
            EXPECT_EQ(firstDifference(z.frames[size_t(t)], before[size_t(t)]), "") << "frame " << t;
        double zoomMse = 0.0, cubicMse = 0.0;
        auto mse = [](double psnr) { return 255.0 * 255.0 / std::pow(10.0, psnr / 10.0); };
        for (int k = 0; k < 4; ++k) {
            const int px = k & 1, py = k >> 1;
            auto truth = [&](int x, int y) { return photoAt(60 + 2 * (kX0 + x) + px, 40 + 2 * (kY0 + y) + py, 0); };
            const double zoom = windowPsnr(z.out[size_t(k)], truth, kX0, kY0, win, 255.0);
            if (k == 0) {
                EXPECT_GE(zoom, windowPsnr(single[0], truth, kX0, kY0, win, 255.0));
                continue;
            }
            const Yuv3Plane<u8> cubicPhase = pictureOf<u8>(W, H, [&](int x, int y, int) {
                const bool in = x >= kX0 && y >= kY0 && x < kX0 + win.width && y < kY0 + win.height;
                return in ? bicubicPhase(z.ref(), x, y, px, py) : 0.0;
            });
            const double cubic = windowPsnr(cubicPhase, truth, kX0, kY0, win, 255.0);
            if (k == c.informed) {
                EXPECT_GT(zoom, cubic + 5.0) << "phase " << k;
            }
            zoomMse += mse(zoom);
            cubicMse += mse(cubic);
        }
        EXPECT_LT(zoomMse, 0.85 * cubicMse);
    }
}

TEST(SevenFrameZoom, SameOutputAtOneAndSixteenThreads)
{
    std::array<Yuv3Plane<u8>, 4> first;
    for (int threads : {1, 16}) {
        ZoomRun z = decimatedPan(60, 50, 1, 2);
        z.s = {4.0f, 5.0f, 6.0f, 7.0f};
        z.debug = 1;
        withThreads(threads, [&] { EXPECT_EQ(z.run(), 1); });
        for (int k = 0; k < 4; ++k) {
            if (threads == 1)
                copyYuv3_8u(z.out[size_t(k)], first[size_t(k)]);
            else
                EXPECT_EQ(firstDifference(z.out[size_t(k)], first[size_t(k)]), "") << "phase " << k;
        }
    }
}

TEST(SevenFrameZoom, AllocationFailureThrowsMemoryException)
{
    ZoomRun z = decimatedPan(50, 40, 1, 0);
    z.s = {2.0f, 2.0f, 2.0f, 2.0f};
    z.debug = 1;
    EXPECT_GT(expectEveryAllocationFailureThrows([&] { z.run(); }), 5);
}

} // namespace

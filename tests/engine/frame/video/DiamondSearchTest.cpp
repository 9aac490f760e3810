// The block motion search: early exits, ties, the exhaustive scan against a
// brute-force minimum, the diamond's visited table, the predicted half-pixel
// step, restarts, and the frame loop on shifted photographs.
#include "frame/video/diamondSearch.h"

#include "core/errors.h"
#include "engineErrors.h"
#include "fixtures.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

using namespace qxframe;

// An 8-bit frame with rows two pixels wider than the frame. A block and its
// reference share one row step, so blocks are cut from frames as wide as
// their references.
struct Luma {
    int width = 0, height = 0, step = 0;
    std::vector<u8> px;
    Luma(int w, int h, int fill = 0) : width(w), height(h), step(w + 2), px(size_t(step) * h, u8(fill)) {}
    u8* at(int x, int y) { return px.data() + size_t(y) * step + x; }
    const u8* at(int x, int y) const { return px.data() + size_t(y) * step + x; }
};

Luma randomLuma(int w, int h, unsigned seed, int hi)
{
    Luma f(w, h);
    qxtest::fillRandom(f.px.data(), f.step, w, h, seed, 0, hi);
    return f;
}

// The SAD the test computes itself, between the block at cur and the whole
// pixel block at ref + (x, y).
int sadAt(const u8* cur, const u8* ref, int step, int x, int y)
{
    int s = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            s += std::abs(int(cur[j * step + i]) - int(ref[(y + j) * step + x + i]));
    return s;
}

// The w x h window at (x0, y0) of the photograph's luma, smoothed by a 5 x 5
// mean: a diamond search assumes SADs that fall steadily towards the match,
// which the fine fur of the photograph alone does not give.
Luma smoothPhotoLuma(int x0, int y0, int w, int h)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    Luma f(w, h);
    if (photo.width == 0)
        return f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                    for (int c = 0; c < 3; ++c)
                        sum += (c == 0 ? 0.299 : c == 1 ? 0.587 : 0.114) * photo.at(x0 + x + i, y0 + y + j, c);
            *f.at(x, y) = u8(std::lround(sum / 25));
        }
    return f;
}

struct Window {
    int xMin, xMax, yMin, yMax;
    int positions() const { return (xMax - xMin + 1) * (yMax - yMin + 1); }
};

// A 48 x 48 reference whose origin (16, 16) leaves room for a window of
// -8..8 and the half-pixel reads beyond it; the block is a copy of the
// reference at `from` when given, else random.
struct Scene {
    Luma ref, cur;
    const u8* origin() const { return ref.at(16, 16); }
    Scene(unsigned seed, int hi) : ref(randomLuma(48, 48, seed, hi)), cur(randomLuma(48, 16, seed + 1, hi)) {}
};

TEST(DiamondSearch, StartAtOrBelowTheThresholdIsKept)
{
    const Scene s(3, 255);
    const Window w{-8, 8, -8, 8};
    const int startSad = sadAt(s.cur.px.data(), s.origin(), s.ref.step, 3, -2);
    const int step = s.ref.step;

    for (const int threshold : {startSad, INT_MAX / 2}) {
        int x = 3, y = -2, sad = -1;
        fullSearch16x16(s.cur.px.data(), s.origin(), step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad, threshold);
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, -2);
        EXPECT_EQ(sad, startSad);

        std::vector<int> visited(w.positions(), 77);
        x = 3, y = -2, sad = -1;
        diamondSearch16x16(s.cur.px.data(), s.origin(), step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad,
                           visited.data(), threshold);
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, -2);
        EXPECT_EQ(sad, startSad);
        EXPECT_EQ(visited, std::vector<int>(w.positions(), 77)) << "the table is not even reset";

        for (const int mode : {0, 1}) {
            HalfPelVector v{7, -3};
            sad = -1;
            searchBlockMotion16x16(s.cur.px.data(), s.origin(), step, w.xMin, w.xMax, w.yMin, w.yMax, sad, v, mode,
                                   0, visited.data(), threshold);
            EXPECT_EQ(v.x, 6) << "mode " << mode;
            EXPECT_EQ(v.y, -4) << "mode " << mode;
            EXPECT_EQ(sad, startSad);
        }
    }
}

TEST(DiamondSearch, TiesKeepTheCandidateTriedFirst)
{
    // Every SAD equal: no candidate ever replaces the start.
    Luma ref(48, 48, 90), cur(48, 16, 100);
    const Window w{-8, 8, -8, 8};
    const u8* origin = ref.at(16, 16);
    int x = 2, y = 1, sad = -1;
    fullSearch16x16(cur.px.data(), origin, ref.step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad, -1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(sad, 2560);
    std::vector<int> visited(w.positions());
    x = 2, y = 1;
    diamondSearch16x16(cur.px.data(), origin, ref.step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad, visited.data(),
                       -1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    HalfPelVector v;
    refineHalfPel16x16(cur.px.data(), origin, ref.step, w.xMin, w.xMax, w.yMin, w.yMax, 2, 1, sad, v, -1);
    EXPECT_EQ(v.x, 4);
    EXPECT_EQ(v.y, 2);
    for (const int mode : {0, 1}) {
        v = HalfPelVector{4, 2};
        searchBlockMotion16x16(cur.px.data(), origin, ref.step, w.xMin, w.xMax, w.yMin, w.yMax, sad, v, mode, 0,
                               visited.data(), -1);
        EXPECT_EQ(v.x, 4) << "mode " << mode;
        EXPECT_EQ(v.y, 2) << "mode " << mode;
    }

    // Two exact copies of the block: the scan meets (2, -1) before (-3, 2).
    Scene s(5, 255);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            *s.ref.at(16 - 3 + i, 16 + 2 + j) = *s.cur.at(i, j);
            *s.ref.at(16 + 2 + i, 16 - 1 + j) = *s.cur.at(i, j);
        }
    x = 0, y = 0;
    fullSearch16x16(s.cur.px.data(), s.origin(), s.ref.step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad, -1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(sad, 0);
}

// The scan's result is the start when it holds the minimum, else the first
// minimum in row order; samples of few levels make ties common.
TEST(DiamondSearch, ExhaustiveSearchFindsTheBruteForceMinimum)
{
    const Window w{-6, 5, -4, 7};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Scene s(seed, seed % 2 ? 3 : 255);
        for (const auto& [sx, sy] : {std::pair{0, 0}, std::pair{-6, 7}, std::pair{3, -1}}) {
            std::vector<int> sads;
            int minimum = INT_MAX;
            for (int y = w.yMin; y <= w.yMax; ++y)
                for (int x = w.xMin; x <= w.xMax; ++x) {
                    sads.push_back(sadAt(s.cur.px.data(), s.origin(), s.ref.step, x, y));
                    minimum = std::min(minimum, sads.back());
                }
            int wantX = sx, wantY = sy;
            if (sadAt(s.cur.px.data(), s.origin(), s.ref.step, sx, sy) != minimum) {
                const int first = int(std::find(sads.begin(), sads.end(), minimum) - sads.begin());
                wantX = w.xMin + first % (w.xMax - w.xMin + 1);
                wantY = w.yMin + first / (w.xMax - w.xMin + 1);
            }
            int x = sx, y = sy, sad = -1;
            fullSearch16x16(s.cur.px.data(), s.origin(), s.ref.step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad, -1);
            EXPECT_EQ(x, wantX) << "seed " << seed << ", start " << sx << ", " << sy;
            EXPECT_EQ(y, wantY) << "seed " << seed << ", start " << sx << ", " << sy;
            EXPECT_EQ(sad, minimum);
        }
    }
}

// On a smoothed photograph the diamond walks to a minimum of the positions it
// evaluated; its table holds the true SAD of each and -1 elsewhere, and the
// result is no worse than any of its four neighbours.
TEST(DiamondSearch, DiamondTableHoldsTheSadOfEveryEvaluatedPosition)
{
    const Luma ref = smoothPhotoLuma(200, 60, 64, 64);
    ASSERT_NE(*ref.at(10, 10), 0) << "photograph not read";
    Luma cur(64, 16);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            *cur.at(i, j) = *ref.at(24 + 5 + i, 24 - 4 + j);
    const Window w{-8, 8, -8, 8};
    const u8* origin = ref.at(24, 24);
    std::vector<int> visited(w.positions());
    int x = 0, y = 0, sad = -1;
    diamondSearch16x16(cur.px.data(), origin, ref.step, w.xMin, w.xMax, w.yMin, w.yMax, x, y, sad, visited.data(),
                       -1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -4);
    EXPECT_EQ(sad, 0);
    int evaluated = 0;
    for (int py = w.yMin; py <= w.yMax; ++py)
        for (int px = w.xMin; px <= w.xMax; ++px) {
            const int entry = visited[(py - w.yMin) * (w.xMax - w.xMin + 1) + px - w.xMin];
            if (entry == -1)
                continue;
            ++evaluated;
            EXPECT_EQ(entry, sadAt(cur.px.data(), origin, ref.step, px, py)) << px << ", " << py;
            EXPECT_GE(entry, sad);
        }
    EXPECT_LT(evaluated, w.positions() / 2) << "a diamond, not a scan";
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
        EXPECT_NE(visited[(y + dy - w.yMin) * (w.xMax - w.xMin + 1) + x + dx - w.xMin], -1);

    // A window of one position: the start, evaluated once.
    const Window one{2, 2, -1, -1};
    std::vector<int> single(1, 5);
    x = 2, y = -1;
    diamondSearch16x16(cur.px.data(), origin, ref.step, one.xMin, one.xMax, one.yMin, one.yMax, x, y, sad,
                       single.data(), -1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(sad, sadAt(cur.px.data(), origin, ref.step, 2, -1));
    EXPECT_EQ(single[0], sad);
}

// Rows of one profile, so that only horizontal steps change a SAD; the window
// -2..2 by 0..0 keeps the search at displacement 0, whose neighbours predict a
// step half a pixel to the right.
TEST(DiamondSearch, PredictedHalfPixelStepIsKeptUnlessWorse)
{
    struct Case {
        const char* what;
        std::vector<int> ref; // columns -3..20
        std::vector<int> block;
        int wantX, wantSad;
    };
    std::vector<int> ramp, rampBlock;
    for (int c = -3; c <= 20; ++c)
        ramp.push_back(2 * c + 10);
    for (int i = 0; i < 16; ++i)
        rampBlock.push_back(2 * i + 11);
    const Case cases[] = {
        {"better half pixel", ramp, rampBlock, 1, 0},
        {"equal half pixel",
         {13, 3, 3, 11, 17, 11, 10, 15, 8, 7, 7, 8, 19, 14, 12, 8, 6, 11, 13, 10, 8, 11, 17, 16},
         {11, 9, 5, 14, 16, 18, 17, 1, 9, 19, 9, 4, 6, 12, 10, 1},
         1,
         16 * 80},
        {"worse half pixel",
         {3, 0, 10, 20, 2, 20, 9, 11, 0, 8, 16, 20, 15, 9, 15, 3, 10, 0, 18, 14, 12, 11, 3, 20},
         {18, 1, 12, 8, 12, 5, 9, 20, 16, 4, 15, 19, 4, 6, 17, 19},
         0,
         16 * 71},
    };
    for (const Case& c : cases) {
        Luma ref(24, 16), cur(24, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 24; ++x)
                *ref.at(x, y) = u8(c.ref[x]);
            for (int i = 0; i < 16; ++i)
                *cur.at(i, y) = u8(c.block[i]);
        }
        std::vector<int> visited(5);
        HalfPelVector v;
        int sad = -1;
        searchBlockMotion16x16(cur.px.data(), ref.at(3, 0), ref.step, -2, 2, 0, 0, sad, v, 1, 0, visited.data(), -1);
        EXPECT_EQ(v.x, c.wantX) << c.what;
        EXPECT_EQ(v.y, 0) << c.what;
        EXPECT_EQ(sad, c.wantSad) << c.what;
    }
}

TEST(DiamondSearch, PredictionOutsideTheWindowRestartsAtTheOrigin)
{
    const Scene s(9, 255);
    const Window w{-4, 4, -3, 3};
    std::vector<int> visited(w.positions());
    struct Case {
        HalfPelVector prediction, want;
    };
    const Case cases[] = {
        {{9, 2}, {8, 2}}, {{10, 2}, {0, 0}}, {{-8, -6}, {-8, -6}}, {{-9, 0}, {0, 0}}, {{0, 8}, {0, 0}},
    };
    for (const Case& c : cases)
        for (const int mode : {0, 1}) {
            HalfPelVector v = c.prediction;
            int sad = -1;
            searchBlockMotion16x16(s.cur.px.data(), s.origin(), s.ref.step, w.xMin, w.xMax, w.yMin, w.yMax, sad, v,
                                   mode, 0, visited.data(), INT_MAX / 2);
            EXPECT_EQ(v.x, c.want.x) << c.prediction.x << ", " << c.prediction.y << " mode " << mode;
            EXPECT_EQ(v.y, c.want.y) << c.prediction.x << ", " << c.prediction.y << " mode " << mode;
        }
}

TEST(FrameMotion16x16, PerfectMatchAtThePredictionCorrectsOnlyItsHalfPixel)
{
    // The block at (24, 24) of the current frame is the reference at (25, 23).
    const Luma ref = randomLuma(64, 64, 11, 255);
    Luma cur(64, 64);
    for (int y = 1; y < 63; ++y)
        for (int x = 0; x < 63; ++x)
            *cur.at(x, y) = *ref.at(x + 1, y - 1);
    struct Case {
        int px, py, wantX, wantY;
    };
    const Case cases[] = {{2, -2, 0, 0}, {3, -1, -1, -1}, {3, -2, -1, 0}};
    for (const Case& c : cases)
        for (const int mode : {0, 1}) {
            int32_t vx = c.px, vy = c.py;
            EXPECT_EQ(estimateFrameMotion16x16(&vx, &vy, ref.px.data(), cur.px.data(), ref.step, 24, 24, 1, 1, 6, 6,
                                               mode),
                      1);
            EXPECT_EQ(vx, c.wantX) << c.px << ", " << c.py << " mode " << mode;
            EXPECT_EQ(vy, c.wantY) << c.px << ", " << c.py << " mode " << mode;
        }
}

// The current frame is the photograph's luma moved by a known shift: whole
// pixels, or the half-pixel averages the search interpolates, so that every
// block of a 4 x 4 grid has a perfect match at that vector. The exhaustive
// search with its eight-neighbour refinement finds every vector; the
// diamond's half-pixel step is a prediction from the whole-pixel neighbours,
// exact on whole shifts and within half a pixel of a half-pixel one.
TEST(FrameMotion16x16, FindsKnownShiftsOfAPhotograph)
{
    constexpr int kSize = 128;
    const Luma ref = smoothPhotoLuma(170, 130, kSize, kSize);
    ASSERT_NE(*ref.at(10, 10), 0) << "photograph not read";
    const auto r = [&](int x, int y) {
        return int(*ref.at(std::clamp(x, 0, kSize - 1), std::clamp(y, 0, kSize - 1)));
    };
    for (const auto& [vx, vy] : {std::pair{6, -4}, std::pair{-10, 8}, std::pair{5, -2}, std::pair{-4, 3},
                                 std::pair{3, 5}, std::pair{0, 1}}) {
        Luma cur(kSize, kSize);
        const int sx = vx >> 1, sy = vy >> 1, hx = vx & 1, hy = vy & 1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const int a = r(x + sx, y + sy), b = r(x + sx + hx, y + sy), c = r(x + sx, y + sy + hy),
                          d = r(x + sx + hx, y + sy + hy);
                *cur.at(x, y) = u8(hx && hy ? (a + b + c + d + 2) >> 2 : hx ? (a + b + 1) >> 1 : (a + c + 1) >> 1);
            }
        for (const int mode : {0, 1}) {
            std::vector<int32_t> x(16, 0), y(16, 0);
            EXPECT_EQ(estimateFrameMotion16x16(x.data(), y.data(), ref.px.data(), cur.px.data(), ref.step, 32, 32, 4,
                                               4, 7, 7, mode),
                      1);
            const int slack = mode == 1 && (hx || hy) ? 1 : 0;
            for (int i = 0; i < 16; ++i) {
                EXPECT_LE(std::abs(x[i] - vx), slack) << "block " << i << ", mode " << mode << ", " << vx;
                EXPECT_LE(std::abs(y[i] - vy), slack) << "block " << i << ", mode " << mode << ", " << vy;
            }
        }
    }
}

TEST(FrameMotion16x16, RefusalsAndAllocationFailureLeaveTheVectors)
{
    const Luma ref = randomLuma(64, 64, 13, 255);
    int32_t vx = 3, vy = -5;
    EXPECT_EQ(estimateFrameMotion16x16(&vx, &vy, ref.px.data(), ref.px.data(), ref.step, 24, 24, 1, 1, -1, 4, 0), 0);
    EXPECT_EQ(estimateFrameMotion16x16(&vx, &vy, ref.px.data(), ref.px.data(), ref.step, 24, 24, 1, 1, 4, -1, 1), 0);
    {
        qxtest::AllocFailureScope fail(0);
        EXPECT_EQ(qxtest::thrownCode([&] {
                      estimateFrameMotion16x16(&vx, &vy, ref.px.data(), ref.px.data(), ref.step, 24, 24, 1, 1, 4, 4,
                                               1);
                  }),
                  int(qxerr::MotionTable));
        EXPECT_EQ(vx, 3);
        EXPECT_EQ(vy, -5);
        // The exhaustive search needs no table.
        EXPECT_EQ(estimateFrameMotion16x16(&vx, &vy, ref.px.data(), ref.px.data(), ref.step, 24, 24, 1, 1, 4, 4, 0),
                  1);
    }
    EXPECT_EQ(vx, 0 - 3);
    EXPECT_EQ(vy, 0 + 5);
    EXPECT_EQ(motionSearchStub(), 1);
}

} // namespace

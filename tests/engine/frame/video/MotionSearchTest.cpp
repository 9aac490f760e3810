#include "frame/video/motionSearch.h"

#include "fixtures.h"
#include "frame/core/planeOps.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

struct Vec {
    int dx, dy;
    bool operator==(const Vec&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Vec& v) { return os << "(" << v.dx << ", " << v.dy << ")"; }

const Image& photo()
{
    static const Image img = loadPhoto("chelsea.png");
    return img;
}

// A texture: channel `channel` of the photograph from (x0, y0) on, or a flat
// grey when `flat` is set; 16-bit samples take it times 100, less 12000, so
// that they run into the negative half.
struct Texture {
    int x0 = 150, y0 = 100, channel = 1;
    bool flat = false;
    template <class T>
    T at(int x, int y) const
    {
        const float v = flat ? 120.0f : photo().at(x0 + x, y0 + y, channel);
        if constexpr (std::is_same_v<T, u8>)
            return static_cast<T>(std::lround(v));
        else
            return static_cast<T>(std::lround(v * 100.0f) - 12000);
    }
};

// frame(x, y) = texture(x - sx, y - sy): the content moved by (sx, sy). Yuv3
// records get the same moving texture in plane 0 and a still one in planes 1
// and 2, which a search must not read.
template <class T>
void fill(PlaneBuffer<T>& f, int w, int h, const Texture& t, Vec shift)
{
    allocPlane(f, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.row(y)[x] = t.at<T>(x - shift.dx + 16, y - shift.dy + 16);
}
template <class T>
void fill(Yuv3Plane<T>& f, int w, int h, const Texture& t, Vec shift)
{
    allocYuv3(f, w, h);
    Texture still = t;
    still.channel = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            f.row(0, y)[x] = t.at<T>(x - shift.dx + 16, y - shift.dy + 16);
            f.row(1, y)[x] = f.row(2, y)[x] = still.at<T>(x + 16, y + 16);
        }
}

constexpr int kW = 64, kH = 64;
const Size kBlock(24, 24);
constexpr int kX = 20, kY = 20;

// A run of 2c + 1 frames in which frame c + k shows the texture moved by k v.
template <class Frame>
std::vector<Frame> linearRun(int c, Vec v, const Texture& t = {})
{
    std::vector<Frame> run(2 * c + 1);
    for (int j = 0; j <= 2 * c; ++j)
        fill(run[j], kW, kH, t, Vec{(j - c) * v.dx, (j - c) * v.dy});
    return run;
}

template <class Frame>
using LinearFn = int (*)(const Frame*, int, int, int, const Size*, int, int, int*, int*);

template <class Frame>
Vec linearSearch(LinearFn<Frame> fn, const std::vector<Frame>& run, int c, int rx, int ry)
{
    Vec v{77, 77};
    EXPECT_EQ(fn(run.data(), c, kX, kY, &kBlock, rx, ry, &v.dx, &v.dy), 1);
    return v;
}

template <class Frame>
void expectLinearRecovers(LinearFn<Frame> fn, const char* name)
{
    SCOPED_TRACE(name);
    for (const Vec v : {Vec{2, 0}, Vec{1, 1}, Vec{-3, 1}}) {
        const auto run = linearRun<Frame>(3, v);
        EXPECT_EQ(linearSearch(fn, run, 3, 4, 4), v);
    }
}

// Seven frames moving at a constant velocity: the even (2, 0) is reached only
// by the refinement around an odd grid point.
TEST(LinearMotionSearch, RecoversTheVelocityOfAShiftedPhotograph)
{
    expectLinearRecovers<Yuv3Plane<u8>>(linearMotionSearchYuv3_8u, "Yuv3 8u");
    expectLinearRecovers<Yuv3Plane<s16>>(linearMotionSearchYuv3_16s, "Yuv3 16s");
    expectLinearRecovers<PlaneBuffer<u8>>(linearMotionSearch_8u, "8u");
    expectLinearRecovers<PlaneBuffer<s16>>(linearMotionSearch_16s, "16s");
}

// The grid and refinement rules where they decide alone: empty grids, the
// smallest ranges, equal costs (a flat run costs 0 everywhere, as does any run
// of one frame) keeping the first point examined.
TEST(LinearMotionSearch, GridAndRefinementEdgeCases)
{
    Texture flat;
    flat.flat = true;
    struct Case {
        const char* name;
        int c, rx, ry;
        Vec motion;
        bool flat;
        Vec want;
    };
    const Case cases[] = {
        {"rx = ry = 1, still", 3, 1, 1, {0, 0}, false, {0, 0}},
        {"rx = ry = 1, a diagonal wins", 3, 1, 1, {1, -1}, false, {1, -1}},
        {"rx = ry = 2, still: only the refinement reaches (0, 0)", 3, 2, 2, {0, 0}, false, {0, 0}},
        {"rx < 1: the cheapest diagonal", 3, 0, 3, {-1, 1}, false, {-1, 1}},
        {"rx < 1, flat: the first diagonal", 3, -2, 3, {0, 0}, true, {-1, -1}},
        {"ties, flat: the first grid point", 3, 4, 4, {0, 0}, true, {-3, -3}},
        {"c = 0: the first grid point", 0, 3, 4, {2, 2}, false, {-2, -3}},
        {"c = 0, ry < 1: the first diagonal", 0, 3, 0, {0, 0}, false, {-1, -1}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const auto run = linearRun<PlaneBuffer<u8>>(cs.c, cs.motion, cs.flat ? flat : Texture{});
        EXPECT_EQ(linearSearch(linearMotionSearch_8u, run, cs.c, cs.rx, cs.ry), cs.want);
    }
}

// Each frame moved on its own; the centre frame's entry is written as 0.
template <class T>
void expectEachFrameRecovers(int (*fn)(const Yuv3Plane<T>*, int, int, int, const Size*, int, int, int*, int*))
{
    const Vec shifts[5] = {{-2, 0}, {3, -1}, {0, 0}, {2, 2}, {-1, -3}};
    std::vector<Yuv3Plane<T>> run(5);
    for (int j = 0; j < 5; ++j)
        fill(run[j], kW, kH, Texture{}, shifts[j]);
    int dx[5], dy[5];
    std::fill_n(dx, 5, 99);
    std::fill_n(dy, 5, 99);
    EXPECT_EQ(fn(run.data(), 2, kX, kY, &kBlock, 4, 4, dx, dy), 1);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ((Vec{dx[j], dy[j]}), shifts[j]) << "frame " << j;
}

TEST(BlockSearchEachFrame, RecoversEveryFrameOnItsOwn)
{
    {
        SCOPED_TRACE("8u");
        expectEachFrameRecovers<u8>(blockSearchEachFrameYuv3_8u);
    }
    {
        SCOPED_TRACE("16s");
        expectEachFrameRecovers<s16>(blockSearchEachFrameYuv3_16s);
    }
}

// Nine fields: the even ones hold one texture, the odd ones another (the two
// versions of the centre field); field k steps away is moved by k v.
template <class Field, class Fn>
void expectFieldsRecover(Fn fn, const char* name)
{
    SCOPED_TRACE(name);
    Texture even, odd;
    odd.x0 = 260;
    odd.y0 = 40;
    for (const Vec v : {Vec{1, -1}, Vec{-2, 0}, Vec{0, 0}}) {
        Field c0, c1, fm[4], fp[4];
        fill(c0, 48, 48, even, {0, 0});
        fill(c1, 48, 48, odd, {0, 0});
        for (int k = 1; k <= 4; ++k) {
            const Texture& t = k % 2 ? odd : even;
            fill(fm[k - 1], 48, 48, t, Vec{-k * v.dx, -k * v.dy});
            fill(fp[k - 1], 48, 48, t, Vec{k * v.dx, k * v.dy});
        }
        const Size block(20, 20);
        Vec got{77, 77};
        EXPECT_EQ(fn(c0, c1, fm[0], fm[1], fm[2], fm[3], fp[0], fp[1], fp[2], fp[3], 14, 14, &block, 2, 2, &got.dx,
                     &got.dy),
                  1);
        EXPECT_EQ(got, v);
    }
}

TEST(FieldMotionSearch9, RecoversTheVelocityOfASyntheticFieldSet)
{
    expectFieldsRecover<Yuv3Plane<u8>>(fieldMotionSearch9Yuv3_8u, "Yuv3 8u");
    expectFieldsRecover<PlaneBuffer<u8>>(fieldMotionSearch9_8u, "8u");
    expectFieldsRecover<PlaneBuffer<s16>>(fieldMotionSearch9_16s, "16s");
}

// One-pixel blocks, so that the cost of every displacement is set by hand: the
// centre pixel is 0 and the other frames hold the cost at each offset (255
// elsewhere).
TEST(BlockSearchEachFrame, RefinementStaysAroundTheGridWinner)
{
    struct Case {
        const char* name;
        int rx, ry;
        std::vector<std::pair<Vec, int>> costs;
        Vec want;
    };
    const Case cases[] = {
        // (-1, -1) improves on (0, 0) first; (0, -2), its own diagonal, is never
        // examined, so (1, -1) wins.
        {"the centre does not follow the best", 1, 1,
         {{{0, 0}, 50}, {{-1, -1}, 30}, {{1, -1}, 10}, {{-1, 1}, 40}, {{1, 1}, 40}, {{0, -2}, 0}},
         {1, -1}},
        {"a diagonal as cheap as the grid winner does not replace it", 2, 2,
         {{{-1, -1}, 200}, {{1, -1}, 20}, {{-1, 1}, 90}, {{1, 1}, 90}, {{0, -2}, 20}, {{2, 0}, 20}, {{0, 0}, 21}},
         {1, -1}},
        {"even offsets are reached only through the refinement", 4, 4, {{{1, 1}, 5}, {{0, 2}, 0}, {{2, 0}, 0}},
         {2, 0}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::vector<Yuv3Plane<u8>> run(3);
        for (auto& f : run) {
            allocYuv3(f, 11, 11);
            setYuv3_8u(255, 255, 255, f);
        }
        run[1].row(0, 5)[5] = 0;
        for (const int j : {0, 2})
            for (const auto& [v, cost] : cs.costs)
                run[j].row(0, 5 + v.dy)[5 + v.dx] = u8(cost);
        const Size block(1, 1);
        int dx[3], dy[3];
        blockSearchEachFrameYuv3_8u(run.data(), 1, 5, 5, &block, cs.rx, cs.ry, dx, dy);
        EXPECT_EQ((Vec{dx[0], dy[0]}), cs.want);
        EXPECT_EQ((Vec{dx[2], dy[2]}), cs.want);
    }
}

#ifndef NDEBUG
TEST(LinearMotionSearchDeath, ABlockDisplacedOutOfItsFrameIsCaught)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = linearRun<PlaneBuffer<u8>>(1, {0, 0});
    const Size block(8, 8);
    int dx = 0, dy = 0;
    EXPECT_DEATH(linearMotionSearch_8u(run.data(), 1, 1, 1, &block, 4, 4, &dx, &dy), "inside");
}
#endif

} // namespace

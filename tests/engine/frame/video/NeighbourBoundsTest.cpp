/*
 * Checks the neighbourhood bounds and the fallback that uses them. One test compares the pair and
 * quad functions, run through a shared table, with a direct search on a random picture; the other
 * two use small hand-set pictures with known answers. In the bounds, luma alone picks the winning
 * pixel and its chroma comes along, then the margin is applied to all three planes.
 */
#include "frame/video/neighbourBounds.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

using Pixel = std::array<int, 3>;

Pixel pixelOf(const Yuv3Plane<u8>& p, int x, int y) { return {p.row(0, y)[x], p.row(1, y)[x], p.row(2, y)[x]}; }
void setPixel(Yuv3Plane<u8>& p, int x, int y, Pixel v)
{
    for (int k = 0; k < 3; ++k)
        p.row(k, y)[x] = u8(v[size_t(k)]);
}

Yuv3Plane<u8> yuv(int w, int h)
{
    Yuv3Plane<u8> p;
    allocYuv3(p, w, h);
    return p;
}

using BoundsFn = void (*)(const Yuv3Plane<u8>&, int, int, int, Yuv3Plane<u8>&, Yuv3Plane<u8>&, PlaneBuffer<u8>&);

struct Kind {
    const char* name;
    BoundsFn run;
    std::vector<std::array<int, 2>> neighbours; // in the order that wins ties
};

const std::vector<Kind> kKinds = {
    {"horizontal pair", pairBoundsHYuv3_8u, {{0, 0}, {1, 0}}},
    {"vertical pair", pairBoundsVYuv3_8u, {{0, 0}, {0, 1}}},
    {"quad", quadBoundsYuv3_8u, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
};

// Lumas drawn from four values, so that ties are everywhere; every bound
// against the first extreme of its neighbourhood, widened with saturation.
TEST(NeighbourBounds, EveryKindAgainstTheFirstExtremeOfItsNeighbourhood)
{
    constexpr int W = 13, H = 9, x = 2, y = 3;
    // The 7 by 4 window at (2, 3) plus a neighbour offset of 1 reads columns 2 to 9 and rows 3 to
    // 7, inside the 13 by 9 picture.
    Yuv3Plane<u8> src = yuv(W, H);
    fillRandom(src, 5, 0, 255);
    fillRandom(src.plane[0], src.step, W, H, 6, 0, 3);
    for (int y0 = 0; y0 < H; ++y0)
        for (int x0 = 0; x0 < W; ++x0)
            src.row(0, y0)[x0] = u8(src.row(0, y0)[x0] * 80);
    for (const Kind& kind : kKinds)
        for (int c : {0, 10, 300}) {
            SCOPED_TRACE(std::string(kind.name) + ", margin " + std::to_string(c));
            Yuv3Plane<u8> lower = yuv(7, 4), upper = yuv(8, 5);
            PlaneBuffer<u8> mask;
            allocPlane(mask, 7, 4);
            kind.run(src, x, y, c, lower, upper, mask);
            // Only the low byte of the margin counts, so 300 acts as 44.
            const int m = c & 0xFF;
            int bad = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 7; ++i) {
                    // Both extremes start at the pixel itself, and the strict comparisons below
                    // let a later neighbour win only with a different luma, so on a tie the
                    // earlier one keeps its chroma.
                    Pixel hi = pixelOf(src, x + i, y + j), lo = hi;
                    for (const auto& o : kind.neighbours) {
                        const Pixel p = pixelOf(src, x + i + o[0], y + j + o[1]);
                        if (p[0] > hi[0])
                            hi = p;
                        if (p[0] < lo[0])
                            lo = p;
                    }
                    for (int k = 0; k < 3; ++k) {
                        bad += upper.row(k, j)[i] != std::min(255, hi[size_t(k)] + m);
                        bad += lower.row(k, j)[i] != std::max(0, lo[size_t(k)] - m);
                    }
                }
            EXPECT_EQ(bad, 0);
        }
}

TEST(NeighbourBounds, QuadPicksWholePixelsAndSaturatesTheMargin)
{
    Yuv3Plane<u8> src = yuv(2, 2), lower = yuv(1, 1), upper = yuv(1, 1);
    PlaneBuffer<u8> mask;
    allocPlane(mask, 1, 1);
    setPixel(src, 0, 0, {10, 3, 200});  // top-left
    setPixel(src, 1, 0, {50, 250, 60}); // top-right
    setPixel(src, 0, 1, {20, 1, 2});
    setPixel(src, 1, 1, {15, 4, 5});
    quadBoundsYuv3_8u(src, 0, 0, 0, lower, upper, mask);
    EXPECT_EQ(pixelOf(upper, 0, 0), (Pixel{50, 250, 60}));
    // The lower bound keeps chroma 3 and 200 of the darkest pixel, although the pixel of luma 20
    // has smaller chroma.
    EXPECT_EQ(pixelOf(lower, 0, 0), (Pixel{10, 3, 200}));
    setPixel(src, 1, 0, {250, 250, 60});
    quadBoundsYuv3_8u(src, 0, 0, 10, lower, upper, mask);
    // 250 + 10 stops at 255 while 60 + 10 gives 70; below, 3 - 10 stops at 0.
    EXPECT_EQ(pixelOf(upper, 0, 0), (Pixel{255, 255, 70}));
    EXPECT_EQ(pixelOf(lower, 0, 0), (Pixel{0, 0, 190}));
}

TEST(NeighbourBounds, FallbackReplacesOnlyPixelsBeyondABound)
{
    // Window at (1, 1) of the estimate; bounds luma 100 .. 150.
    Yuv3Plane<u8> est = yuv(6, 2), fb = yuv(6, 2), lower = yuv(5, 1), upper = yuv(5, 1);
    PlaneBuffer<u8> mask;
    allocPlane(mask, 5, 1);
    // One step outside each bound, both bounds themselves, and a value between: only 99 and 151
    // are replaced.
    const int lumas[5] = {99, 100, 150, 151, 125};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 2; ++j) {
            // Luma 7 around the window is below the lower bound, so a write outside the window
            // would show.
            setPixel(est, i, j, {i >= 1 && j == 1 ? lumas[i - 1] : 7, 40 + i, 60 + i});
            setPixel(fb, i, j, {1, 2, 3});
        }
    for (int i = 0; i < 5; ++i) {
        // Chroma bounds of 0 lie below every chroma of the estimate, so pixels survive only if
        // luma alone decides.
        setPixel(lower, i, 0, {100, 0, 0});
        setPixel(upper, i, 0, {150, 0, 0});
    }
    fallbackOutsideBoundsYuv3_8u(fb, est, 1, 1, lower, upper, mask);
    for (int i = 0; i < 5; ++i) {
        const bool replaced = lumas[i] < 100 || lumas[i] > 150;
        EXPECT_EQ(pixelOf(est, 1 + i, 1), replaced ? (Pixel{1, 2, 3}) : (Pixel{lumas[i], 41 + i, 61 + i})) << i;
    }
    EXPECT_EQ(pixelOf(est, 0, 1), (Pixel{7, 40, 60})); // outside the window
}

} // namespace

#include "prim/primEdge.h"
#include "prim/primMorph.h"
#include "prim/primPlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Bytes {
    int w, h;
    std::vector<u8> v;
    Bytes(int w_, int h_, unsigned seed) : w(w_), h(h_), v(size_t(w_) * h_)
    {
        std::mt19937 rng(seed);
        for (auto& x : v)
            x = u8(rng() & 255);
    }
    u8 at(int x, int y) const { return v[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; }
};

TEST(PrimExtreme3x3, EightBitInPlaceSeesTheOriginalNeighbours)
{
    for (bool dilate : {true, false}) {
        const Bytes src(11, 9, 4);
        std::vector<u8> buf = src.v;
        auto run = dilate ? primDilate3x3InPlace8u : primErode3x3InPlace8u;
        ASSERT_EQ(run(buf.data() + src.w + 1, src.w, {src.w - 2, src.h - 2}), primStsNoErr);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                int want = src.at(x, y);
                if (x > 0 && y > 0 && x < src.w - 1 && y < src.h - 1)
                    for (int j = -1; j <= 1; ++j)
                        for (int i = -1; i <= 1; ++i)
                            want = dilate ? std::max(want, int(src.at(x + i, y + j)))
                                          : std::min(want, int(src.at(x + i, y + j)));
                EXPECT_EQ(buf[size_t(y) * src.w + x], want) << dilate << " " << x << "," << y;
            }
    }
}

// An off-centre anchor, an asymmetric function beyond the saturation limits
// and a replicated border, against the definition.
TEST(PrimGrayMorph, MatchesTheDefinitionWithReplicatedBorder)
{
    const Bytes src(13, 10, 9);
    const PrimSize fnSize{5, 3}, anchor{1, 2};
    std::vector<int32_t> fn(15);
    std::mt19937 rng(2);
    for (auto& k : fn)
        k = int32_t(rng() % 801) - 400;
    fn[size_t(anchor.height) * 5 + anchor.width] = 0;
    PrimMorphGrayState* state = nullptr;
    ASSERT_EQ(primMorphGrayInit8u({16, 12}, fn.data(), fnSize, anchor, &state), primStsNoErr);
    for (bool dilate : {true, false}) {
        std::vector<u8> dst(src.v.size());
        auto run = dilate ? primGrayDilate8u : primGrayErode8u;
        ASSERT_EQ(run(src.v.data(), src.w, dst.data(), src.w, {src.w, src.h}, primBorderRepl, state), primStsNoErr);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                int best = dilate ? -100000 : 100000;
                for (int j = 0; j < fnSize.height; ++j)
                    for (int i = 0; i < fnSize.width; ++i) {
                        const int s = src.at(x + i - anchor.width, y + j - anchor.height) + fn[size_t(j) * 5 + i];
                        best = dilate ? std::max(best, s) : std::min(best, s);
                    }
                EXPECT_EQ(dst[size_t(y) * src.w + x], std::clamp(best, 0, 255)) << dilate << " " << x << "," << y;
            }
    }
    std::vector<u8> dst(src.v.size());
    EXPECT_EQ(primGrayDilate8u(src.v.data(), src.w, dst.data(), src.w, {17, 1}, primBorderRepl, state),
              primStsSizeErr);
    primMorphGrayFree(state);

    primSetAllocFailure({1, -1});
    EXPECT_EQ(primMorphGrayInit8u({16, 12}, fn.data(), fnSize, anchor, &state), primStsMemAllocErr);
    primSetAllocFailure({});
    EXPECT_EQ(state, nullptr);
}

// The Sobel taps as the convolution kernels they are listed as; a plane
// brighter on the right has a positive dx, one brighter above a positive dy.
TEST(PrimSobel, ConvolutionOfTheListedTapsWithReplicatedBorder)
{
    const Bytes src(12, 7, 21);
    struct Case {
        PrimMaskSize mask;
        std::vector<int> diff, smooth;
    };
    for (const Case& c : {Case{primMskSize3x3, {1, 0, -1}, {1, 2, 1}}, Case{primMskSize5x5, {1, 2, 0, -2, -1}, {1, 4, 6, 4, 1}}})
        for (bool horizontal : {true, false}) {
            size_t bytes = 0;
            ASSERT_EQ(primSobelBufferSize8u16s({src.w, src.h}, c.mask, &bytes), primStsNoErr);
            std::vector<u8> buffer(bytes);
            std::vector<s16> dst(src.v.size());
            auto run = horizontal ? primSobelDx8u16s : primSobelDy8u16s;
            ASSERT_EQ(run(src.v.data(), src.w, dst.data(), src.w * 2, {src.w, src.h}, c.mask, primBorderRepl,
                          buffer.data()),
                      primStsNoErr);
            const int r = int(c.diff.size()) / 2;
            std::vector<int> ky = c.smooth, kx = c.diff;
            if (!horizontal) {
                ky = c.diff;
                kx = c.smooth;
                for (int& k : ky)
                    k = -k;
            }
            for (int y = 0; y < src.h; ++y)
                for (int x = 0; x < src.w; ++x) {
                    int want = 0;
                    for (int j = 0; j <= 2 * r; ++j)
                        for (int i = 0; i <= 2 * r; ++i)
                            want += kx[size_t(i)] * ky[size_t(j)] * src.at(x - (i - r), y - (j - r));
                    EXPECT_EQ(dst[size_t(y) * src.w + x], want) << c.mask << horizontal << " " << x << "," << y;
                }
        }
    const u8 rightBright[9] = {0, 0, 9, 0, 0, 9, 0, 0, 9}, topBright[9] = {9, 9, 9, 0, 0, 0, 0, 0, 0};
    s16 d[9];
    std::vector<u8> buffer(64);
    primSobelDx8u16s(rightBright, 3, d, 6, {3, 3}, primMskSize3x3, primBorderRepl, buffer.data());
    EXPECT_GT(d[4], 0);
    primSobelDy8u16s(topBright, 3, d, 6, {3, 3}, primMskSize3x3, primBorderRepl, buffer.data());
    EXPECT_GT(d[4], 0);
}

// Derivatives set by hand: a strong run continued by a weak one, an isolated
// weak run, a ridge two columns wide and a diagonal line.
TEST(PrimCanny, HysteresisAndSuppression)
{
    const int w = 16, h = 9;
    std::vector<s16> dx(size_t(w) * h, 0), dy(size_t(w) * h, 0);
    auto set = [&](int x, int y, int gx, int gy) {
        dx[size_t(y) * w + x] = s16(gx);
        dy[size_t(y) * w + x] = s16(gy);
    };
    for (int y = 0; y < h; ++y) {
        set(2, y, 20, 0);                // two equal columns: the left one stays
        set(3, y, 20, 0);
        set(6, y, y < 3 ? 100 : 20, 0);  // weak rows joined to strong ones
        set(10, y, 20, 0);               // weak only
    }
    // A diagonal from lower left to upper right whose gradient points up and
    // left (dx < 0, dy > 0): its neighbours across it are upper left and
    // lower right, which are 0, so every pixel of it stays.
    for (int k = 0; k < 3; ++k)
        set(12 + k, 6 - k, -60, 60);
    size_t bytes = 0;
    ASSERT_EQ(primCannyBufferSize({w, h}, &bytes), primStsNoErr);
    std::vector<u8> buffer(bytes), edges(size_t(w) * h, 7);
    ASSERT_EQ(primCanny16s8u(dx.data(), w * 2, dy.data(), w * 2, edges.data(), w, {w, h}, 10.0f, 50.0f, buffer.data()),
              primStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool diagonal = x >= 12 && x <= 14 && y == 18 - x;
            const bool want = x == 2 ? false : (x == 6 || diagonal);
            EXPECT_EQ(edges[size_t(y) * w + x], want ? 255 : 0) << x << "," << y;
        }
    // With a strong seed in the ridge, its left column carries the edge.
    set(2, 0, 100, 0);
    set(3, 0, 100, 0);
    primCanny16s8u(dx.data(), w * 2, dy.data(), w * 2, edges.data(), w, {w, h}, 10.0f, 50.0f, buffer.data());
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(edges[size_t(y) * w + 2], 255) << y;
        EXPECT_EQ(edges[size_t(y) * w + 3], 0) << y;
    }
}

} // namespace

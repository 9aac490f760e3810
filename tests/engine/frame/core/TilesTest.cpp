/*
 * Tests the walk that splits an area into overlapping tiles, and the copies between four-element
 * frames and three-channel tiles. initTiles stands on the first tile and nextTile moves on until
 * it returns 0, so the loops are do-while. A tile position includes its margins: gets read the
 * whole tile and repeat the frame edge where it sticks out, while puts write back just the inner
 * area, curW by curH. Inner areas meet without overlap, so one pass of gets and puts rebuilds the
 * frame.
 */
#include "frame/core/tiles.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

TEST(FrameTileWalk, LayoutOfColumnsAndRows)
{
    struct Case {
        int tile, margin, total, cols, last;
    };
    // The step is 240 - 2 * 38 = 164. For 1000, six steps make 984 and a seventh column takes the
    // last 16; for 984 the sixth column is full and no empty one follows. The final case steps by
    // 2, so 5 splits into 2, 2 and 1.
    for (Case c : {Case{240, 38, 1000, 7, 16}, Case{240, 38, 984, 6, 164}, Case{240, 38, 100, 1, 100},
                   Case{10, 0, 10, 1, 10}, Case{10, 4, 5, 3, 1}}) {
        TileIterator it;
        ASSERT_EQ(initTiles(&it, c.tile, 50, c.margin, 0, 0, 0, c.total, 20), 1);
        EXPECT_EQ(it.stepW, c.tile - 2 * c.margin);
        EXPECT_EQ(it.cols, c.cols) << c.total;
        EXPECT_EQ(it.lastW, c.last) << c.total;
        // With a single column the first tile is also the last, so it must start with the last
        // width.
        EXPECT_EQ(it.curW, c.cols == 1 ? c.last : it.stepW);
    }

    // Three columns and two rows, visited row by row.
    TileIterator it;
    // Margins of 2 and 1 leave steps of 10 in both directions. The 25 x 15 area at (5, 7) then
    // splits into widths 10, 10, 5 and heights 10, 5.
    ASSERT_EQ(initTiles(&it, 14, 12, 2, 1, 5, 7, 25, 15), 1);
    EXPECT_EQ(it.countPlusOne, 7);
    std::vector<std::pair<int, int>> seen;
    do {
        seen.emplace_back(it.col, it.row);
        EXPECT_EQ(it.index, int(seen.size()));
        // The position is the corner of the whole tile, margin included: the first one starts at 0
        // * 10 + 5 - 2 = 3.
        EXPECT_EQ(it.x, it.col * 10 + 5 - 2);
        EXPECT_EQ(it.y, it.row * 10 + 7 - 1);
        EXPECT_EQ(it.curW, it.col == 2 ? 5 : 10);
        EXPECT_EQ(it.curH, it.row == 1 ? 5 : 10);
    } while (nextTile(&it));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    // The call that ends the walk leaves the index on the last tile.
    EXPECT_EQ(it.index, 6);

    // No inner area or no area: refused, and the walk is over at once.
    for (auto args : {std::vector<int>{8, 8, 4, 0, 10, 10}, std::vector<int>{8, 8, 0, 5, 10, 10},
                      std::vector<int>{8, 8, 1, 1, 0, 10}}) {
        TileIterator r;
        // The inner width is 8 - 2 * 4 = 0 in the first case, the inner height 8 - 2 * 5 = -2 in
        // the second, and the walked width is 0 in the third.
        EXPECT_EQ(initTiles(&r, args[0], args[1], args[2], args[3], 0, 0, args[4], args[5]), 0);
        // r was never set by the test, so a refused initTiles must still leave a state in which
        // nextTile returns 0.
        EXPECT_EQ(nextTile(&r), 0);
    }
}

// Over many layouts the inner areas cover the walked area exactly once.
TEST(FrameTileWalk, InnerAreasCoverTheAreaOnce)
{
    for (int tile : {9, 16, 33})
        for (int margin : {0, 2, 4})
            for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 5}, std::pair{64, 31}, std::pair{100, 100}}) {
                const int ox = 3, oy = 2;
                std::vector<int> count(size_t(w) * h, 0);
                TileIterator it;
                ASSERT_EQ(initTiles(&it, tile, tile, margin, margin, ox, oy, w, h), 1);
                int tiles = 0;
                do {
                    ++tiles;
                    for (int y = 0; y < it.curH; ++y)
                        for (int x = 0; x < it.curW; ++x) {
                            // Adding the margin gives the inner corner in frame coordinates;
                            // taking off the origin turns it into an index of the walked area.
                            const int ax = it.x + it.marginX + x - ox, ay = it.y + it.marginY + y - oy;
                            // Stops the test before the count below is written outside its vector.
                            ASSERT_TRUE(ax >= 0 && ax < w && ay >= 0 && ay < h);
                            ++count[size_t(ay) * w + ax];
                        }
                } while (nextTile(&it));
                // countPlusOne is one more than the number of tiles.
                EXPECT_EQ(tiles, it.countPlusOne - 1);
                EXPECT_TRUE(std::all_of(count.begin(), count.end(), [](int c) { return c == 1; }))
                    << tile << " " << margin << " " << w << "x" << h;
            }
}

// A four-element frame whose untaken element holds a sentinel.
template <class T>
std::vector<T> frameOf(int w, int h, int untaken, unsigned seed, int hi)
{
    std::vector<T> f(size_t(w) * h * 4);
    // The step here is in bytes, unlike the tile calls below, which take steps in elements for
    // 16-bit data too.
    fillRandom(f.data(), w * 4 * int(sizeof(T)), w * 4, h, seed, 0, hi);
    // untaken is the offset within a pixel: 0 where the three channels follow it, 3 where they
    // come first.
    for (size_t i = untaken; i < f.size(); i += 4)
        f[i] = T(0x77);
    return f;
}

// Gets against a naive clamp of the frame position, including tiles that
// start before and end past the frame on one axis, or both.
TEST(FrameTiles, GetsReplicateTheFrameEdge)
{
    // Two spare elements at the end of each tile row make the step differ from the row width, so
    // code that confuses the two fails.
    const int fw = 23, fh = 17, tw = 9, th = 7, ts = tw * 3 + 2;
    const auto f8 = frameOf<u8>(fw, fh, 3, 1, 255);
    const auto a8 = frameOf<u8>(fw, fh, 0, 2, 255);
    const auto a16 = frameOf<u16>(fw, fh, 0, 3, 65535);
    std::vector<u8> tile(size_t(ts) * th);
    std::vector<u16> tile16(size_t(ts) * th);
    std::vector<s16> tileS(size_t(ts) * th);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 4}, std::pair{-3, -2}, std::pair{18, 13}, std::pair{20, -6},
                        std::pair{-1, 11}}) {
        ASSERT_EQ(getTileC4ToC3_8u(tile.data(), ts, tw, th, f8.data(), fw * 4, fw, fh, x, y), 1);
        for (int r = 0; r < th; ++r)
            for (int i = 0; i < tw; ++i) {
                // Each axis is clamped on its own, so a corner outside the frame repeats the
                // corner pixel: tile position (-3, -2) starts with frame pixel (0, 0).
                const size_t src = (size_t(std::clamp(y + r, 0, fh - 1)) * fw + std::clamp(x + i, 0, fw - 1)) * 4;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(tile[size_t(r) * ts + 3 * i + c], f8[src + c]) << x << "," << y;
            }
        ASSERT_EQ(getTileArgbToC3_8u(tile.data(), ts, tw, th, a8.data(), fw * 4, fw, fh, x, y), 1);
        ASSERT_EQ(getTileArgbToC3_16u(tile16.data(), ts, tw, th, a16.data(), fw * 4, fw, fh, x, y), 1);
        ASSERT_EQ(getTileArgbToC3_16u16s(tileS.data(), ts, tw, th, a16.data(), fw * 4, fw, fh, x, y), 1);
        for (int r = 0; r < th; ++r)
            for (int i = 0; i < tw; ++i) {
                const size_t src = (size_t(std::clamp(y + r, 0, fh - 1)) * fw + std::clamp(x + i, 0, fw - 1)) * 4;
                for (int c = 0; c < 3; ++c) {
                    const size_t t = size_t(r) * ts + 3 * i + c;
                    ASSERT_EQ(tile[t], a8[src + 1 + c]);
                    ASSERT_EQ(tile16[t], a16[src + 1 + c]);
                    // Values above 32767 do not fit the signed tile and are limited, not wrapped
                    // to negative ones.
                    ASSERT_EQ(tileS[t], std::min<int>(a16[src + 1 + c], 32767));
                }
            }
    }
    // Both sides of an axis at once: the copy is clipped and both sides filled.
    std::vector<u8> wide(size_t(fw + 6) * 3 * 2);
    ASSERT_EQ(getTileArgbToC3_8u(wide.data(), (fw + 6) * 3, fw + 6, 2, a8.data(), fw * 4, fw, fh, -3, 0), 1);
    EXPECT_EQ(wide[0], a8[1]);
    // The last tile column stands at frame position 25, which clamps to column 22, the last of the
    // frame.
    EXPECT_EQ(wide[size_t(fw + 5) * 3], a8[size_t(fw - 1) * 4 + 1]);
    // A tile starting at fw, or ending just above row 0 as in the next call, shares no pixel with
    // the frame and is refused.
    EXPECT_EQ(getTileArgbToC3_8u(tile.data(), ts, tw, th, a8.data(), fw * 4, fw, fh, fw, 0), 0);
    EXPECT_EQ(getTileArgbToC3_8u(tile.data(), ts, tw, th, a8.data(), fw * 4, fw, fh, 0, -th), 0);

    // The first tile from (0, 0) with margins (38, 76) repeats column 0 in
    // tile columns 0..38 and row 0 in tile rows 0..76.
    const int bw = 100, bh = 170, big = 120;
    const auto fb = frameOf<u8>(big, 200, 0, 4, 255);
    TileIterator it;
    ASSERT_EQ(initTiles(&it, bw, bh, 38, 76, 0, 0, big, 200), 1);
    EXPECT_EQ(it.x, -38);
    EXPECT_EQ(it.y, -76);
    std::vector<u8> bt(size_t(bw) * 3 * bh);
    ASSERT_EQ(getTileArgbToC3_8u(bt.data(), bw * 3, bw, bh, fb.data(), big * 4, big, 200, it.x, it.y), 1);
    for (int r = 0; r < bh; ++r)
        for (int i = 0; i <= 38; ++i)
            ASSERT_EQ(bt[size_t(r) * bw * 3 + 3 * i], bt[size_t(r) * bw * 3 + 3 * 38]);
    for (int r = 0; r <= 76; ++r)
        ASSERT_EQ(bt[size_t(r) * bw * 3 + 3 * 50 + 1], fb[size_t(12) * 4 + 2]);
}

// A walk of gets and puts with an identity filter reproduces the frame and
// leaves the untaken element alone.
TEST(FrameTiles, IdentityWalkReproducesTheFrame)
{
    const int fw = 45, fh = 31, tw = 16, th = 12, mx = 3, my = 2;
    const auto src = frameOf<u16>(fw, fh, 0, 5, 65535);
    // Zeros apart from the sentinel in element 0. src holds the same sentinel there, so comparing
    // whole frames also catches a put that writes to the untaken element.
    std::vector<u16> dst = frameOf<u16>(fw, fh, 0, 6, 0);
    std::vector<u16> tile(size_t(tw) * 3 * th);
    TileIterator it;
    ASSERT_EQ(initTiles(&it, tw, th, mx, my, 0, 0, fw, fh), 1);
    do {
        ASSERT_EQ(getTileArgbToC3_16u(tile.data(), tw * 3, tw, th, src.data(), fw * 4, fw, fh, it.x, it.y), 1);
        // The frame position and the tile offset both move in by the margins, so the repeated edge
        // never gets into the frame. The last column is 45 - 4 * 10 = 5 wide, which curW accounts
        // for.
        ASSERT_EQ(putTileC3ToArgb_16u(dst.data(), fw * 4, it.x + mx, it.y + my, it.curW, it.curH, tile.data(),
                                      tw * 3, mx, my), 1);
    } while (nextTile(&it));
    EXPECT_EQ(dst, src);

    const auto s8 = frameOf<u8>(fw, fh, 3, 7, 255);
    std::vector<u8> d8 = frameOf<u8>(fw, fh, 3, 8, 0);
    std::vector<u8> t8(size_t(tw) * 3 * th);
    // The first walk has run to its end, so the iterator has to be set up again.
    initTiles(&it, tw, th, mx, my, 0, 0, fw, fh);
    do {
        getTileC4ToC3_8u(t8.data(), tw * 3, tw, th, s8.data(), fw * 4, fw, fh, it.x, it.y);
        putTileC3ToC4_8u(d8.data(), fw * 4, it.x + mx, it.y + my, it.curW, it.curH, t8.data(), tw * 3, mx, my);
    } while (nextTile(&it));
    EXPECT_EQ(d8, s8);
}

TEST(FrameTiles, ValueLimitsAndChannelSwap)
{
    u16 px[8] = {1, 40000, 5, 32767, 2, 0, 65535, 9};
    s16 tile[6];
    // Element 0 of each pixel, 1 and 2, is skipped; 40000 and 65535 are limited to 32767.
    ASSERT_EQ(getTileArgbToC3_16u16s(tile, 6, 2, 1, px, 8, 2, 1, 0, 0), 1);
    EXPECT_EQ(std::vector<s16>(tile, tile + 6), (std::vector<s16>{32767, 5, 32767, 0, 32767, 9}));
    const s16 neg[6] = {-1, 0, 7, -32768, 32767, 3};
    // Negative values become 0, and the skipped elements 1 and 2 must survive in the frame.
    ASSERT_EQ(putTileC3ToArgb_16s16u(px, 8, 0, 0, 2, 1, neg, 6, 0, 0), 1);
    EXPECT_EQ(std::vector<u16>(px, px + 8), (std::vector<u16>{1, 0, 0, 7, 2, 0, 32767, 3}));
    u8 f8[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const u8 t8[3] = {10, 20, 30};
    // Pixel 1 begins at element 4, so the three values go to elements 5 to 7 and element 4 stays
    // as it was.
    putTileC3ToArgb_8u(f8, 8, 1, 0, 1, 1, t8, 3, 0, 0);
    EXPECT_EQ(std::vector<u8>(f8, f8 + 8), (std::vector<u8>{0, 0, 0, 0, 0, 10, 20, 30}));

    std::vector<u8> frame(size_t(5) * 4 * 3 + 4);
    // The rows are 24 bytes apart but 5 pixels use only 20, and the 4 bytes of padding get random
    // values too, so a swap that runs past the width shows.
    fillRandom(frame.data(), 24, 24, 2, 9, 0, 255);
    const auto orig = frame;
    ASSERT_EQ(swapRedBlue_8uC4(frame.data(), 24, 5, 2), 1);
    EXPECT_EQ(frame[0], orig[2]);
    EXPECT_EQ(frame[2], orig[0]);
    // Byte 27 is the fourth element of the first pixel in row 1, which the swap must leave alone.
    EXPECT_EQ(frame[27], orig[27]);
    EXPECT_EQ(frame[20], orig[20]); // pixel 5 of a row is past the width
    // Swapping twice must restore the whole buffer, padding included.
    swapRedBlue_8uC4(frame.data(), 24, 5, 2);
    EXPECT_EQ(frame, orig);
}

} // namespace

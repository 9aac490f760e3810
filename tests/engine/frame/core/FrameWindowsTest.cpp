/*
 * Compares the readers and writers that move windows between packed host frames and planar tiles
 * with slow references worked out pixel by pixel. Readers accept a window that hangs over the
 * source and repeat its edge pixels; writers clip their block at the destination and refuse an
 * origin outside it. Both return 1 on success and 0 on refusal. Element 0 of each host pixel
 * carries a sentinel that writers must leave alone, and elements 1 to 3 pair with planes 0 to 2.
 * The three-element packed converters come last, with sources and destinations smaller than the
 * tile.
 */
#include "frame/core/colourSpaces.h"
#include "frame/core/frameWindows.h"
#include "frame/core/planeOps.h"
#include "prim/primColour.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// A four-element host frame with a sentinel in element 0 of every pixel.
template <class T>
struct HostFrame {
    int w, h;
    std::vector<T> px;
    static constexpr T kSentinel = T(0x5A);
    HostFrame(int w_, int h_, unsigned seed, int lo, int hi) : w(w_), h(h_), px(size_t(w_) * h_ * 4)
    {
        // The whole buffer is filled first and element 0 overwritten afterwards; in the other
        // order the random values would wipe out the sentinels.
        fillRandom(px.data(), w * 4 * int(sizeof(T)), w * 4, h, seed, lo, hi);
        for (size_t i = 0; i < px.size(); i += 4)
            px[i] = kSentinel;
    }
    int rowBytes() const { return w * 4 * int(sizeof(T)); }
    T at(int x, int y, int c) const { return px[(size_t(y) * w + x) * 4 + c]; }
    bool sentinelsKept() const
    {
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] != kSentinel)
                return false;
        return true;
    }
};

// The source pixel a replicating reader shows at window pixel (i, j); the
// readers that leave out the last row stop one row short when the window
// reaches below the source.
struct Naive {
    int x, y, w, h, srcW, srcH;
    bool dropLastRow;
    int sx(int i) const { return std::clamp(x + i, 0, srcW - 1); }
    // With y = 6 and h = 5 over 9 rows the window ends at 11, so a reader that drops the last row
    // shows rows 6, 7, 7, 7, 7. With y = 4 it ends exactly at 9 and row 8 is still used.
    int sy(int j) const
    {
        const int last = dropLastRow && y + h > srcH ? srcH - 2 : srcH - 1;
        return std::clamp(y + j, 0, last);
    }
};

// Window origins over an 13 x 9 source for a 6 x 5 window: inside, before
// and past every edge, and both at once on one axis.
const std::vector<std::pair<int, int>> kOrigins = {{0, 0}, {3, 2}, {-2, 0}, {-5, -4}, {9, 6},
                                                   {7, 4}, {-3, 7}, {12, 8}, {0, 4}};

TEST(FrameWindowReaders, EqualANaiveReplicateCopy)
{
    const int sw = 13, sh = 9, w = 6, h = 5;
    HostFrame<u8> f8(sw, sh, 1, 0, 255);
    HostFrame<u16> f16(sw, sh, 2, 0, 65535);
    PlaneBuffer<u8> src8;
    allocPlane(src8, sw, sh);
    fillRandom(src8, 3, 0, 255);
    PlaneBuffer<s16> src16;
    allocPlane(src16, sw, sh);
    fillRandom(src16, 4, -32768, 32767);

    Yuv3Plane<float> tile;
    allocYuv3(tile, w, h);
    // work8 and work16 are passed in empty and sized by the tile readers, while yccWork has to be
    // allocated beforehand, at least as large as the window.
    PlaneBuffer<u8> work8, luma, win8;
    PlaneBuffer<u16> work16;
    allocPlane(luma, w, h);
    allocPlane(win8, w, h);
    PlaneBuffer<s16> win16;
    allocPlane(win16, w, h);
    Yuv3Plane<u8> ycc, yccWork;
    allocYuv3(ycc, w, h);
    allocYuv3(yccWork, w, h);
    const float lumaWeights[3] = {0.257f, 0.504f, 0.098f};

    for (auto [x, y] : kOrigins) {
        // Among the origins only 12,8 starts on the last source row. The readers checked after the
        // continue refuse such a window, because the one source row it covers is the row they
        // leave out.
        const bool lastRowUsable = y < sh - 1;
        SCOPED_TRACE(testing::Message() << "origin " << x << "," << y);
        const Naive all{x, y, w, h, sw, sh, false}, drop{x, y, w, h, sw, sh, true};

        ASSERT_EQ(getArgbTile_8u32f(f8.px.data(), f8.rowBytes(), sw, sh, x, y, tile, work8), 1);
        EXPECT_EQ(work8.size, Size(w, h));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(tile.row(k, j)[i], float(f8.at(all.sx(i), all.sy(j), k + 1)));

        ASSERT_EQ(getArgbTile_16u32f(f16.px.data(), f16.rowBytes(), sw, sh, x, y, tile, work16), 1);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(tile.row(k, j)[i], float(f16.at(all.sx(i), all.sy(j), k + 1)));

        ASSERT_EQ(argbToYCbCr_8u(f8.px.data(), f8.rowBytes(), sw, sh, x, y, ycc, yccWork), 1);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                // The reference converts one pixel at a time with the library call, so it does not
                // depend on how the reader replicates edges or batches rows.
                const u8 rgb[4] = {f8.at(all.sx(i), all.sy(j), 1), f8.at(all.sx(i), all.sy(j), 2),
                                   f8.at(all.sx(i), all.sy(j), 3), 0};
                u8 want[4];
                primRgbToYCbCr8uAC4(rgb, 4, want, 4, {1, 1});
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(ycc.row(k, j)[i], want[k]);
            }

        if (!lastRowUsable)
            continue;
        ASSERT_EQ(copyWindowReplicate_8u(src8, x, y, win8), 1);
        ASSERT_EQ(copyWindowReplicate_16s(src16, x, y, win16), 1);
        ASSERT_EQ(getArgbLuma_8u(f8.px.data(), f8.rowBytes(), sw, sh, x, y, luma), 1);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                ASSERT_EQ(win8.row(j)[i], src8.row(drop.sy(j))[drop.sx(i)]);
                ASSERT_EQ(win16.row(j)[i], src16.row(drop.sy(j))[drop.sx(i)]);
                const int sx = drop.sx(i), sy = drop.sy(j);
                // The weights add up to 0.859, so 255 in all three elements gives 219.045, rounded
                // to 219 and raised by 16 to 235.
                const float g = lumaWeights[0] * f8.at(sx, sy, 1) + lumaWeights[1] * f8.at(sx, sy, 2) +
                                lumaWeights[2] * f8.at(sx, sy, 3);
                ASSERT_EQ(luma.row(j)[i], std::min(255, int(std::nearbyint(g)) + 16));
            }
    }
    EXPECT_TRUE(f8.sentinelsKept());
}

TEST(FrameWindowReaders, EdgesRepeatAndMissesAreRefused)
{
    // A window at x = -2 repeats column 0 three times; one reaching 3 past the
    // right edge repeats the last column three times.
    PlaneBuffer<u8> src;
    allocPlane(src, 5, 4);
    // Each sample spells out its own place, 21 being row 2, column 1, so the expected values below
    // can be read as coordinates.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            src.row(y)[x] = u8(10 * y + x);
    PlaneBuffer<u8> dst;
    allocPlane(dst, 4, 2);
    ASSERT_EQ(copyWindowReplicate_8u(src, -2, 1, dst), 1);
    EXPECT_EQ(std::vector<u8>(dst.row(0), dst.row(0) + 4), (std::vector<u8>{10, 10, 10, 11}));
    // The window starts on the last column, so one real column is followed by three repeats of it.
    ASSERT_EQ(copyWindowReplicate_8u(src, 4, 0, dst), 1);
    EXPECT_EQ(std::vector<u8>(dst.row(1), dst.row(1) + 4), (std::vector<u8>{14, 14, 14, 14}));
    // Reaching below: row 3 would come next, but the last row is left out and
    // row 2 repeats.
    PlaneBuffer<u8> tall;
    allocPlane(tall, 4, 3);
    ASSERT_EQ(copyWindowReplicate_8u(src, 0, 2, tall), 1);
    EXPECT_EQ(tall.row(1)[0], 20);
    EXPECT_EQ(tall.row(2)[1], 21);

    // The fill makes a write by a refused call visible. The 4 x 2 window misses the 5 x 4 source
    // on the right, on the left, below and above in turn; at y = 3 it covers only the last row,
    // which this reader leaves out.
    setPlane_8u(99, dst);
    for (auto [x, y] : {std::pair{5, 0}, std::pair{-4, 0}, std::pair{0, 4}, std::pair{0, -2}, std::pair{0, 3}})
        EXPECT_EQ(copyWindowReplicate_8u(src, x, y, dst), 0) << x << "," << y;
    EXPECT_EQ(dst.row(1)[3], 99);

    HostFrame<u8> f(5, 4, 7, 0, 255);
    Yuv3Plane<float> tile;
    allocYuv3(tile, 4, 2);
    PlaneBuffer<u8> work;
    EXPECT_EQ(getArgbTile_8u32f(f.px.data(), f.rowBytes(), 5, 4, 0, 3, tile, work), 1); // last row is used
    EXPECT_EQ(getArgbTile_8u32f(nullptr, f.rowBytes(), 5, 4, 0, 0, tile, work), 0);
    EXPECT_EQ(getArgbTile_8u32f(f.px.data(), f.rowBytes(), 5, 4, 0, 4, tile, work), 0);
    EXPECT_EQ(getArgbLuma_8u(f.px.data(), f.rowBytes(), 5, 4, 0, 3, dst), 0);
    Yuv3Plane<u8> ycc, small;
    allocYuv3(ycc, 4, 2);
    allocYuv3(small, 3, 2);
    // The work planes are 3 wide for a window of 4, which is refused and not repaired by a new
    // allocation.
    EXPECT_EQ(argbToYCbCr_8u(f.px.data(), f.rowBytes(), 5, 4, 0, 0, ycc, small), 0);

    // Luma of white and black: 16 + 219 and 16.
    const u8 px[8] = {0, 255, 255, 255, 0, 0, 0, 0};
    PlaneBuffer<u8> l;
    allocPlane(l, 2, 1);
    // The height is given as 2 although px holds a single row, because this reader refuses a
    // window that starts on the last row. The window itself covers only row 0.
    ASSERT_EQ(getArgbLuma_8u(px, 8, 2, 2, 0, 0, l), 1);
    EXPECT_EQ(l.row(0)[0], 235);
    EXPECT_EQ(l.row(0)[1], 16);
}

// The 16-bit YCbCr reader equals the float kernel on the naive window,
// truncated toward zero.
TEST(FrameWindowReaders, SixteenBitYCbCrTruncatesTheKernel)
{
    const int sw = 13, sh = 9, w = 6, h = 5;
    HostFrame<short> f(sw, sh, 11, 0, 32767);
    PlaneBuffer<s16> y, cb, cr;
    allocPlane(y, w, h);
    allocPlane(cb, w, h);
    allocPlane(cr, w, h);
    Yuv3Plane<s16> work;
    allocYuv3(work, w, h);
    for (auto [x, oy] : kOrigins) {
        ASSERT_EQ(argbToYCbCr_16s(f.px.data(), f.rowBytes(), sw, sh, x, oy, y, cb, cr, work), 1);
        const Naive n{x, oy, w, h, sw, sh, false};
        Yuv3Plane<float> ref;
        allocYuv3(ref, w, h);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                for (int k = 0; k < 3; ++k)
                    ref.row(k, j)[i] = f.at(n.sx(i), n.sy(j), k + 1);
        // The window gathered above is converted in place over the range 0 to 32767 and then cut
        // toward zero, so 100.9 gives 100 and not 101.
        rgbToYCbCr_32f(ref, 0.0f, 32767.0f);
        PlaneBuffer<s16>* out[3] = {&y, &cb, &cr};
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(out[k]->row(j)[i], s16(std::trunc(ref.row(k, j)[i]))) << x << "," << oy;
    }
}

TEST(FrameWindowWriters, RoundSaturateAndClipAtTheFrame)
{
    HostFrame<u8> f(4, 2, 5, 0, 255);
    Yuv3Plane<float> src;
    allocYuv3(src, 3, 1);
    // One value for each rule: 255.6 saturates at 255, 254.5 rounds to the even 254, and -3 is cut
    // to 0.
    const float vals[3] = {255.6f, 254.5f, -3.0f};
    for (int k = 0; k < 3; ++k)
        std::fill(src.row(k, 0), src.row(k, 0) + 3, vals[k]);
    PlaneBuffer<u8> work;
    allocPlane(work, 3, 1);
    const std::vector<u8> before = f.px;
    // The block asks for 5 columns, but from x = 3 only one is left in the frame. The sizes are
    // judged after clipping, which is why a source 3 wide, read from column 1, is enough.
    ASSERT_EQ(putArgbTile_32f8u(src, 1, 0, f.px.data(), f.rowBytes(), 4, 2, 3, 1, 5, 1, work), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int k = 1; k < 4; ++k) {
                const bool written = x == 3 && y == 1; // one column left in the frame
                EXPECT_EQ(f.at(x, y, k), written ? (k == 1 ? 255 : k == 2 ? 254 : 0)
                                                 : before[(size_t(y) * 4 + x) * 4 + k]);
            }
    EXPECT_TRUE(f.sentinelsKept());
    // A reader would replicate pixels at x = -1; the writer refuses a negative origin just as it
    // refuses one past the right or lower edge.
    for (auto [x, y] : {std::pair{4, 0}, std::pair{0, 2}, std::pair{-1, 0}})
        EXPECT_EQ(putArgbTile_32f8u(src, 0, 0, f.px.data(), f.rowBytes(), 4, 2, x, y, 1, 1, work), 0);
    // Source planes or work too small for the block are refused.
    EXPECT_EQ(putArgbTile_32f8u(src, 1, 0, f.px.data(), f.rowBytes(), 4, 2, 0, 0, 3, 1, work), 0);

    HostFrame<u16> g(2, 1, 6, 0, 65535);
    Yuv3Plane<float> big;
    allocYuv3(big, 2, 1);
    // 40000 lies above the 32768 at which the 16-bit writer stops. The limit is applied to the
    // source tile itself, so a caller cannot expect its samples to survive the write.
    setYuv3_32f(40000.0f, big);
    PlaneBuffer<u16> w16;
    allocPlane(w16, 2, 1);
    ASSERT_EQ(putArgbTile_32f16u(big, 0, 0, g.px.data(), g.rowBytes(), 2, 1, 0, 0, 2, 1, w16), 1);
    EXPECT_EQ(g.at(1, 0, 3), 32768);
    EXPECT_EQ(big.row(2, 0)[1], 32768.0f); // the caller's plane keeps the limit
    EXPECT_TRUE(g.sentinelsKept());
}

// An 8-bit frame read as YCbCr and written back converted comes back within
// 2 codes away from saturation; the plane writer agrees with the frame writer.
TEST(FrameWindowWriters, EightBitRoundTripThroughYCbCr)
{
    const int w = 9, h = 6;
    HostFrame<u8> f(w, h, 21, 20, 230);
    const std::vector<u8> orig = f.px;
    Yuv3Plane<u8> ycc, work;
    // Reading from -1,-1 gives the tile a border of one replicated pixel. The write starts at 1,1
    // in the tile to skip that border, so each pixel returns to its own place.
    allocYuv3(ycc, w + 2, h + 2);
    allocYuv3(work, w + 2, h + 2);
    ASSERT_EQ(argbToYCbCr_8u(f.px.data(), f.rowBytes(), w, h, -1, -1, ycc, work), 1);
    ASSERT_EQ(putYCbCrToArgb_8u(ycc, 1, 1, f.px.data(), f.rowBytes(), w, h, 0, 0, w, h, 1, work), 1);
    for (size_t i = 0; i < f.px.size(); ++i)
        ASSERT_LE(std::abs(f.px[i] - orig[i]), 2) << i;
    EXPECT_TRUE(f.sentinelsKept());

    PlaneBuffer<u8> p[3];
    for (int k = 0; k < 3; ++k) {
        getYuv3Plane_8u(ycc, k, p[k]);
    }
    // g starts with different random contents, so its equality with f proves that the plane writer
    // replaced the colour elements.
    HostFrame<u8> g(w, h, 22, 0, 255);
    ASSERT_EQ(putPlanesToArgb_8u(p[0], p[1], p[2], 1, 1, g.px.data(), g.rowBytes(), w, h, 0, 0, w, h, 1, work), 1);
    EXPECT_EQ(g.px, f.px);
    // Without conversion the planes land as they are.
    ASSERT_EQ(putPlanesToArgb_8u(p[0], p[1], p[2], 0, 0, g.px.data(), g.rowBytes(), w, h, 2, 3, 4, 9, 0, work), 1);
    // Placed at 2,3 the block of 4 x 9 is clipped to 3 rows, and frame pixel 5,5 comes from column
    // 3, row 2 of the plane.
    EXPECT_EQ(g.at(5, 5, 2), p[1].row(2)[3]);
    ASSERT_EQ(putYCbCrToArgb_8u(ycc, 0, 0, g.px.data(), g.rowBytes(), w, h, 0, 0, 2, 2, 0, work), 1);
    EXPECT_EQ(g.at(1, 1, 3), ycc.row(2, 1)[1]);
    EXPECT_TRUE(g.sentinelsKept());
}

TEST(FrameWindowWriters, SixteenBitPlanesTruncateTheInverseKernel)
{
    const int w = 5, h = 3;
    PlaneBuffer<s16> p[3];
    for (int k = 0; k < 3; ++k) {
        // The extra column and row leave room for the source offset of 1,1, while work needs only
        // the size of the block written.
        allocPlane(p[k], w + 1, h + 1);
        fillRandom(p[k], 31 + k, 4000, 28000);
    }
    HostFrame<short> f(w, h, 33, 0, 32767);
    Yuv3Plane<s16> work;
    allocYuv3(work, w, h);
    ASSERT_EQ(putPlanesToArgb_16s(p[0], p[1], p[2], 1, 1, f.px.data(), f.rowBytes(), w, h, 0, 0, w, h, 1, work), 1);
    Yuv3Plane<float> ref;
    allocYuv3(ref, w, h);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                ref.row(k, j)[i] = p[k].row(j + 1)[i + 1];
    yCbCrToRgb_32f(ref, 0.0f, 32767.0f);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(f.at(i, j, k + 1), short(std::clamp(std::trunc(ref.row(k, j)[i]), -32768.0f, 32767.0f)));
    ASSERT_EQ(putPlanesToArgb_16s(p[0], p[1], p[2], 0, 0, f.px.data(), f.rowBytes(), w, h, 1, 0, 9, 9, 0, work), 1);
    // From column 1 the 9 x 9 block shrinks to 4 x 3, so frame pixel 4,2 takes column 3, row 2 of
    // the plane.
    EXPECT_EQ(f.at(4, 2, 3), p[2].row(2)[3]);
    EXPECT_TRUE(f.sentinelsKept());
}

// A smaller packed source is extended by its last row and column; the packed
// writer stops at the destination's height and width.
TEST(FramePackedRgb, SmallerSourcesAndDestinations)
{
    const int sw = 3, sh = 2, w = 5, h = 4;
    std::vector<u8> src(size_t(sw) * sh * 3), full(size_t(w) * h * 3);
    fillRandom(src.data(), sw * 3, sw * 3, sh, 41, 0, 255);
    // Builds the extended image by hand, clamping row and column to the small source. Converting
    // it needs no extension and must give the same tile.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                full[(size_t(y) * w + x) * 3 + c] = src[(size_t(std::min(y, sh - 1)) * sw + std::min(x, sw - 1)) * 3 + c];
    Yuv3Plane<u8> a, b, work;
    allocYuv3(a, w, h);
    allocYuv3(b, w, h);
    allocYuv3(work, w, h);
    rgbC3ToYCbCr_8u(src.data(), sw * 3, sw, sh, a, work);
    rgbC3ToYCbCr_8u(full.data(), w * 3, w, h, b, work);
    EXPECT_EQ(firstDifference(a, b), "");

    const int dw = 4, dh = 3;
    // The extra byte sits right after the 36 bytes of a 4 x 3 image and exposes a write beyond the
    // end. Tile b is 5 x 4, so the writer has to drop one column and one row.
    std::vector<u8> out(size_t(dw) * dh * 3 + 1, 77);
    yCbCrToRgbC3_8u(b, out.data(), dw, dh, 0, work);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[(size_t(y) * dw + x) * 3 + c], b.row(c, y)[x]);
    EXPECT_EQ(out.back(), 77);
    yCbCrToRgbC3_8u(b, out.data(), dw, dh, 1, work);
    EXPECT_EQ(out.back(), 77);
    // The first pixel has gone through both conversions, so rounding may move it by up to 2 codes.
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(out[c] - full[c]), 2);
}

} // namespace

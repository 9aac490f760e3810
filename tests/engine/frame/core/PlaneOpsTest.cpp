/*
 * Exercises whole-plane operations on single, packed three-channel and three-plane images:
 * conversion, copying, filling, max and min selection, sorted insertion, blending and border
 * replication. Conversions and plane copies give the destination the size of the source, while
 * window copies, selection, blending and border copies need planes that already fit and return an
 * error status otherwise. Tests of refused calls first put known content in the destination and
 * then check that it is unchanged. Small cases use literal values through planeOf and valuesOf;
 * larger ones use random planes and a per-pixel reference.
 */
#include "frame/core/planeOps.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// Builds a plane from literals in row order. The width counts pixels, so a row takes w * channels
// values. A list shorter than the plane ends the fill early and the remaining elements keep what
// the allocation left there, so tests that give no list fill the plane themselves or use it only
// as an output.
template <class T>
PlaneBuffer<T> planeOf(int w, int h, std::initializer_list<double> values = {}, int channels = 1)
{
    PlaneBuffer<T> p;
    allocPlanePixels(p, w, h, channels);
    auto it = values.begin();
    for (int y = 0; y < h && it != values.end(); ++y)
        for (int x = 0; x < w * channels && it != values.end(); ++x)
            p.row(y)[x] = static_cast<T>(*it++);
    return p;
}

// Reads width * channels elements of each row and skips any padding up to the step, so the result
// can be compared with a plain list. A double holds each element type used here exactly.
template <class T>
std::vector<double> valuesOf(const PlaneBuffer<T>& p, int channels = 1)
{
    std::vector<double> v;
    for (int y = 0; y < p.size.height; ++y)
        for (int x = 0; x < p.size.width * channels; ++x)
            v.push_back(p.row(y)[x]);
    return v;
}

TEST(FrameConvert, RoundsToNearestEvenAndSaturates)
{
    // The ties tell the rounding rule apart: 2.5 goes to 2 and 3.5 to 4, whereas adding a half and
    // truncating would turn 2.5 into 3.
    auto f = planeOf<float>(5, 1, {-3.2, 2.5, 3.5, 254.6, 300});
    PlaneBuffer<u8> b;
    EXPECT_EQ(convertPlane_32f8u(f, b), 0);
    EXPECT_EQ(valuesOf(b), (std::vector<double>{0, 2, 4, 255, 255}));

    auto g = planeOf<float>(5, 1, {-40000, -2.5, 1.5, 32767.6, -0.5});
    // -40000 and 32767.6 stop at the ends of the range, and the tie -0.5 goes to the even 0.
    PlaneBuffer<s16> s;
    convertPlane_32f16s(g, s);
    EXPECT_EQ(valuesOf(s), (std::vector<double>{-32768, -2, 2, 32767, 0}));

    auto h = planeOf<s16>(4, 1, {-5, 300, 7, 255});
    // b is still 5 wide from the first conversion, so the four values expected below also show
    // that it was resized.
    convertPlane_16s8u(h, b);
    EXPECT_EQ(valuesOf(b), (std::vector<double>{0, 255, 7, 255}));

    // Packed three-channel planes: the width counts pixels.
    auto c3 = planeOf<float>(2, 1, {-1, 65535.5, 70000, 0.5, 1.5, 2.5}, 3);
    PlaneBuffer<u16> u;
    // 65535.5 is a tie whose even neighbour is 65536, one past the range, so it still has to end
    // at 65535 after rounding.
    convertPlane_32f16uC3(c3, u);
    EXPECT_EQ(u.size, Size(2, 1));
    EXPECT_EQ(valuesOf(u, 3), (std::vector<double>{0, 65535, 65535, 0, 2, 2}));
    PlaneBuffer<s16> s3;
    // The signed variant keeps -1, and both large values stop at 32767.
    convertPlane_32f16sC3(c3, s3);
    EXPECT_EQ(valuesOf(s3, 3), (std::vector<double>{-1, 32767, 32767, 0, 2, 2}));
}

// Each member of the family, run twice: into a destination of the source's
// size (its buffer and step are kept) and into one of another size (it takes
// exactly the source's size). The exact members are checked by a round trip
// back to the source.
TEST(FrameConvert, SizesTheDestinationAndRoundTripsExactly)
{
    const int w = 13, h = 5;
    PlaneBuffer<u8> b8 = planeOf<u8>(w, h), b8back = planeOf<u8>(3, 3);
    fillRandom(b8, 1, 0, 255);
    PlaneBuffer<s16> s16p = planeOf<s16>(w, h), s16back = planeOf<s16>(1, 1);
    fillRandom(s16p, 2, -32768, 32767);
    PlaneBuffer<s16> s16c3 = planeOf<s16>(w, h, {}, 3), s16c3back;
    fillRandom(s16c3, 3, -32768, 32767, 3);
    PlaneBuffer<u16> u16c3 = planeOf<u16>(w, h, {}, 3), u16c3back = planeOf<u16>(w + 1, h, {}, 3);
    fillRandom(u16c3, 4, 0, 65535, 3);

    PlaneBuffer<float> f = planeOf<float>(w, h);
    // Remembered so that the checks below can tell a reused buffer from a new one of the same
    // size.
    float* const fData = f.data;
    const int fStep = f.step;
    EXPECT_EQ(convertPlane_8u32f(b8, f), 0);
    EXPECT_EQ(f.data, fData);
    EXPECT_EQ(f.step, fStep);
    // b8back starts as 3 x 3 and has to be resized. The round trip is exact because a float holds
    // every 8-bit and 16-bit integer without rounding.
    EXPECT_EQ(convertPlane_32f8u(f, b8back), 0);
    EXPECT_EQ(firstDifference(b8, b8back), "");

    EXPECT_EQ(convertPlane_8u16s(b8, s16back), 0);
    EXPECT_EQ(firstDifference(b8.data, b8.step, s16back.data, s16back.step, w, h), "");
    EXPECT_EQ(convertPlane_16s8u(s16back, b8back), 0);
    EXPECT_EQ(firstDifference(b8, b8back), "");

    EXPECT_EQ(convertPlane_16s32f(s16p, f), 0);
    // By now s16back already has the right size from the 8-bit round trip, so this call takes the
    // path without a resize.
    EXPECT_EQ(convertPlane_32f16s(f, s16back), 0);
    EXPECT_EQ(firstDifference(s16p, s16back), "");

    // Starts empty and is sized by the first conversion; the unsigned round trip further down then
    // reuses it at the same size.
    PlaneBuffer<float> f3;
    EXPECT_EQ(convertPlane_16s32fC3(s16c3, f3), 0);
    EXPECT_EQ(f3.size, Size(w, h));
    EXPECT_EQ(convertPlane_32f16sC3(f3, s16c3back), 0);
    EXPECT_EQ(firstDifference(s16c3, s16c3back, 3), "");
    EXPECT_EQ(convertPlane_16u32fC3(u16c3, f3), 0);
    EXPECT_EQ(convertPlane_32f16uC3(f3, u16c3back), 0);
    EXPECT_EQ(firstDifference(u16c3, u16c3back, 3), "");

    PlaneBuffer<u8> c3copy;
    PlaneBuffer<u8> c3 = planeOf<u8>(w, h, {}, 3);
    fillRandom(c3, 5, 0, 255, 3);
    EXPECT_EQ(copyPlane_8uC3(c3, c3copy), 0);
    EXPECT_EQ(firstDifference(c3, c3copy, 3), "");
    EXPECT_EQ(copyPlane_8u(b8, b8back), 0);
    EXPECT_EQ(firstDifference(b8, b8back), "");
    EXPECT_EQ(copyPlane_16s(s16p, s16back), 0);
    EXPECT_EQ(firstDifference(s16p, s16back), "");
    PlaneBuffer<float> fcopy;
    EXPECT_EQ(copyPlane_32f(f, fcopy), 0);
    EXPECT_EQ(firstDifference(f, fcopy), "");
}

TEST(FrameConvert, ThreePlaneMembersRoundTripAndPack)
{
    Yuv3Plane<s16> s;
    allocYuv3(s, 9, 4);
    fillRandom(s, 7, -32768, 32767);
    Yuv3Plane<float> f;
    Yuv3Plane<s16> back;
    EXPECT_EQ(convertYuv3_16s32f(s, f), 0);
    EXPECT_EQ(convertYuv3_32f16s(f, back), 0);
    EXPECT_EQ(firstDifference(s, back), "");
    Yuv3Plane<s16> copy;
    EXPECT_EQ(copyYuv3_16s(s, copy), 0);
    EXPECT_EQ(firstDifference(s, copy), "");

    Yuv3Plane<u16> u, uback;
    allocYuv3(u, 9, 4);
    fillRandom(u, 8, 0, 65535);
    // f still holds the signed values from above at the same size, so this conversion has to
    // overwrite all three planes.
    EXPECT_EQ(convertYuv3_16u32f(u, f), 0);
    EXPECT_EQ(convertYuv3_32f16u(f, uback), 0);
    EXPECT_EQ(firstDifference(u, uback), "");
    Yuv3Plane<float> fcopy;
    EXPECT_EQ(copyYuv3_32f(f, fcopy), 0);
    EXPECT_EQ(firstDifference(f, fcopy), "");

    PlaneBuffer<s16> packed;
    EXPECT_EQ(packYuv3_16s(s, packed), 0);
    EXPECT_EQ(packed.size, Size(9, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(packed.row(y)[3 * x + k], s.row(k, y)[x]) << x << "," << y << "," << k;

    Yuv3Plane<u8> b;
    allocYuv3(b, 5, 3);
    fillRandom(b, 9, 0, 255);
    Yuv3Plane<u8> bcopy;
    EXPECT_EQ(copyYuv3_8u(b, bcopy), 0);
    EXPECT_EQ(firstDifference(b, bcopy), "");
    PlaneBuffer<u8> one = planeOf<u8>(2, 2, {42});
    for (int k = 0; k < 3; ++k) {
        // The first call has to grow one from 2 x 2 to 5 x 3; the two after it find the size
        // already right.
        EXPECT_EQ(getYuv3Plane_8u(b, k, one), 0);
        EXPECT_EQ(firstDifference(b.plane[k], b.step, one.data, one.step, 5, 3), "") << k;
    }
    PlaneBuffer<u8> untouched = planeOf<u8>(1, 1, {42});
    // Plane indices run from 0 to 2. Others have to be refused before the destination is resized
    // or written, which the size and the 42 below confirm.
    EXPECT_EQ(getYuv3Plane_8u(b, 3, untouched), primStsBadArgErr);
    EXPECT_EQ(getYuv3Plane_8u(b, -1, untouched), primStsBadArgErr);
    EXPECT_EQ(untouched.size, Size(1, 1));
    EXPECT_EQ(untouched.row(0)[0], 42);
}

// A reallocation that fails leaves an empty destination, which frees cleanly
// (the sanitizer build sees a second free of the released block).
TEST(FrameConvert, FailedReallocationLeavesAnEmptyDestination)
{
    PlaneBuffer<u8> src = planeOf<u8>(6, 4);
    fillRandom(src, 1, 0, 255);
    PlaneBuffer<float> dst = planeOf<float>(2, 2);
    Yuv3Plane<u8> ysrc, ydst;
    allocYuv3(ysrc, 6, 4);
    allocYuv3(ydst, 1, 1);
    {
        // Both destinations differ in size from their sources, so each call needs a new block and
        // has to throw while this scope is alive.
        AllocFailureScope fail(0);
        EXPECT_THROW(convertPlane_8u32f(src, dst), MemoryException);
        EXPECT_THROW(copyYuv3_8u(ysrc, ydst), MemoryException);
    }
    EXPECT_EQ(dst.data, nullptr);
    // The size has to be reset along with the pointer: an old 2 x 2 next to a null pointer could
    // make a later call of that size believe it has a buffer.
    EXPECT_EQ(dst.size, Size());
    EXPECT_EQ(ydst.plane[0], nullptr);
    EXPECT_EQ(ydst.size, Size());
    // Outside the scope the same emptied plane has to be usable again.
    EXPECT_EQ(convertPlane_8u32f(src, dst), 0);
    EXPECT_EQ(dst.size, Size(6, 4));
    freePlane(&dst);
}

TEST(FrameCopyRect, CopiesTheWindowAndRefusesWhatLeavesABuffer)
{
    PlaneBuffer<s16> src = planeOf<s16>(8, 6);
    fillRandom(src, 3, -100, 100);
    PlaneBuffer<s16> dst = planeOf<s16>(4, 3);
    // The window ends exactly at the right and bottom edges, 4 + 4 = 8 and 3 + 3 = 6, so the limit
    // itself is still allowed.
    EXPECT_EQ(copyRect_16s(src, Rect(4, 3, 4, 3), dst), 0);
    EXPECT_EQ(firstDifference(src.row(3) + 4, src.step, dst.data, dst.step, 4, 3), "");
    // Fills dst with 9 so that the final check shows that none of the refused calls wrote to it.
    setPlane_16s(9, dst);
    // 5 + 4 = 9 passes the width of 8.
    EXPECT_EQ(copyRect_16s(src, Rect(5, 3, 4, 3), dst), primStsBadArgErr);
    EXPECT_EQ(copyRect_16s(src, Rect(-1, 0, 2, 2), dst), primStsBadArgErr);
    // This window lies inside src but does not match the 4 x 3 dst, which is refused with a size
    // error instead of being resized.
    EXPECT_EQ(copyRect_16s(src, Rect(0, 0, 5, 3), dst), primStsSizeErr);
    EXPECT_EQ(copyRect_16s(src, Rect(0, 0, 0, 3), dst), primStsSizeErr);
    EXPECT_EQ(valuesOf(dst), std::vector<double>(12, 9));
}

TEST(FrameFill, SetsEveryPlane)
{
    Yuv3Plane<u8> b;
    allocYuv3(b, 3, 2);
    EXPECT_EQ(setYuv3_8u(1, 2, 3, b), 0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::count(b.row(k, y), b.row(k, y) + 3, k + 1), 3);
    Yuv3Plane<float> f;
    allocYuv3(f, 3, 2);
    EXPECT_EQ(setYuv3_32f(-0.5f, f), 0);
    // One value fills all three planes here; the last pixel of the last plane stands for the rest.
    EXPECT_EQ(f.row(2, 1)[2], -0.5f);
    PlaneBuffer<u8> empty;
    EXPECT_EQ(setPlane_8u(1, empty), primStsSizeErr);
}

// Max and min over whole planes and windows against a per-pixel reference;
// equal values keep the destination and leave the mask at 0.
TEST(FrameSelect, MaxAndMinFollowTheReference)
{
    auto src = planeOf<u8>(4, 1, {5, 9, 1, 7});
    auto dst = planeOf<u8>(4, 1, {5, 3, 4, 7});
    auto mask = planeOf<u8>(4, 1);
    // Only the second pixel changes, 9 over 3. The pairs 5, 5 and 7, 7 are ties, and 1 is below 4,
    // so their mask entries stay 0.
    EXPECT_EQ(maxPlane_8u(src, dst, mask), 0);
    EXPECT_EQ(valuesOf(dst), (std::vector<double>{5, 9, 4, 7}));
    EXPECT_EQ(valuesOf(mask), (std::vector<double>{0, 255, 0, 0}));
    EXPECT_EQ(minPlane_8u(src, dst, mask), 0);
    EXPECT_EQ(valuesOf(dst), (std::vector<double>{5, 9, 1, 7}));

    const int sw = 11, sh = 9, w = 5, h = 4;
    PlaneBuffer<s16> s = planeOf<s16>(sw, sh), d = planeOf<s16>(w, h), d0 = planeOf<s16>(w, h);
    PlaneBuffer<u8> m = planeOf<u8>(w, h);
    fillRandom(s, 11, -50, 50);
    // The windows are the first one, the last that fits (6 + 5 = 11 and 5 + 4 = 9) and one inside
    // the source.
    for (bool isMax : {true, false})
        for (auto [x, y] : {std::pair{0, 0}, std::pair{6, 5}, std::pair{3, 2}}) {
            // The previous round changed d, so it gets the same random content again, and d0 keeps
            // a copy because the call overwrites d.
            fillRandom(d, 12, -50, 50);
            copyPlane_16s(d, d0);
            EXPECT_EQ(isMax ? maxWindow_16s(s, x, y, d, m) : minWindow_16s(s, x, y, d, m), 0);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    const s16 v = s.row(y + j)[x + i], old = d0.row(j)[i];
                    ASSERT_EQ(d.row(j)[i], isMax ? std::max(v, old) : std::min(v, old));
                    ASSERT_EQ(m.row(j)[i], (isMax ? v > old : v < old) ? 255 : 0);
                }
        }
    copyPlane_16s(d, d0);
    // 7 + 5 = 12 passes the source width of 11.
    EXPECT_EQ(maxWindow_16s(s, 7, 0, d, m), primStsBadArgErr);
    EXPECT_EQ(minWindow_16s(s, 0, -1, d, m), primStsBadArgErr);
    PlaneBuffer<u8> small = planeOf<u8>(w - 1, h);
    EXPECT_EQ(maxWindow_16s(s, 0, 0, d, small), primStsSizeErr);
    EXPECT_EQ(firstDifference(d, d0), "");

    PlaneBuffer<u8> s8 = planeOf<u8>(sw, sh), d8 = planeOf<u8>(w, h), d80;
    fillRandom(s8, 13, 0, 255);
    fillRandom(d8, 14, 0, 255);
    copyPlane_8u(d8, d80);
    EXPECT_EQ(minWindow_8u(s8, 6, 5, d8, m), 0);
    // Min and then max over the same window must give the window itself: after min no pixel is
    // above the source, so max lifts each one back to it. With source 9 and destination 20, min
    // gives 9 and max keeps it; with destination 3, max raises it to 9.
    EXPECT_EQ(maxWindow_8u(s8, 6, 5, d8, m), 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            ASSERT_EQ(d8.row(j)[i], s8.row(5 + j)[6 + i]);
}

TEST(FrameSelect, ByLumaMovesAllThreePlanes)
{
    Yuv3Plane<u8> src, dst;
    allocYuv3(src, 6, 5);
    allocYuv3(dst, 3, 2);
    fillRandom(src, 21, 0, 255);
    for (bool isMax : {true, false}) {
        fillRandom(dst, 22, 0, 255);
        Yuv3Plane<u8> old;
        copyYuv3_8u(dst, old);
        PlaneBuffer<u8> m = planeOf<u8>(3, 2);
        EXPECT_EQ(isMax ? maxWindowByY_8u(src, 2, 3, dst, m) : minWindowByY_8u(src, 2, 3, dst, m), 0);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const int sy = src.row(0, 3 + j)[2 + i], oy = old.row(0, j)[i];
                // The first plane alone decides, and strictly, so on a tie all three planes keep
                // the old pixel even if the other two differ.
                const bool take = isMax ? sy > oy : sy < oy;
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(dst.row(k, j)[i], take ? src.row(k, 3 + j)[2 + i] : old.row(k, j)[i]);
            }
        EXPECT_EQ(maxWindowByY_8u(src, 4, 0, dst, m), primStsBadArgErr);
    }
}

// The array keeps the n smallest values seen, in ascending order, new values
// after equal ones.
TEST(FrameSelect, SortedInsertionKeepsTheSmallest)
{
    PlaneBuffer<u8> planes[3];
    PlaneBuffer<u8> mask = planeOf<u8>(1, 1);
    for (auto& p : planes) {
        allocPlane(p, 1, 1);
        // The slots start at the largest value of the type, so smaller values push them out from
        // the front.
        setPlane_8u(255, p);
    }
    // After 7 the slots hold 7, 255, 255; after 3 they hold 3, 7, 255; after the second 7 they
    // hold 3, 7, 7.
    for (int v : {7, 3, 7}) {
        auto src = planeOf<u8>(1, 1, {double(v)});
        EXPECT_EQ(insertSortedPlanes_8u(src, planes, 3, mask), 0);
    }
    EXPECT_EQ(planes[0].row(0)[0], 3);
    EXPECT_EQ(planes[1].row(0)[0], 7);
    EXPECT_EQ(planes[2].row(0)[0], 7);

    const int n = 4, w = 7, h = 3;
    PlaneBuffer<s16> sorted[n];
    for (auto& p : sorted) {
        allocPlane(p, w, h);
        setPlane_16s(32767, p);
    }
    PlaneBuffer<u8> m = planeOf<u8>(w, h);
    std::vector<std::vector<s16>> seen(size_t(w) * h);
    // Nine values per pixel go into four slots, so the largest five have to drop out. The narrow
    // range of -20 to 20 makes equal values likely.
    for (unsigned seed = 0; seed < 9; ++seed) {
        PlaneBuffer<s16> src = planeOf<s16>(w, h);
        fillRandom(src, seed, -20, 20);
        EXPECT_EQ(insertSortedPlanes_16s(src, sorted, n, m), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                seen[size_t(y) * w + x].push_back(src.row(y)[x]);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto v = seen[size_t(y) * w + x];
            std::sort(v.begin(), v.end());
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(sorted[k].row(y)[x], v[k]) << x << "," << y << "," << k;
        }
    PlaneBuffer<s16> tooSmall = planeOf<s16>(w + 1, h);
    EXPECT_EQ(insertSortedPlanes_16s(tooSmall, sorted, n, m), primStsSizeErr);
}

TEST(FrameBlend, WeightsOf255MakeAConvexBlend)
{
    Yuv3Plane<u8> a, b, a0;
    allocYuv3(a, 5, 3);
    allocYuv3(b, 5, 3);
    fillRandom(a, 31, 0, 255);
    fillRandom(b, 32, 0, 255);
    copyYuv3_8u(a, a0);
    PlaneBuffer<u8> wa = planeOf<u8>(5, 3), wb = planeOf<u8>(5, 3);
    PlaneBuffer<float> work = planeOf<float>(5, 3);
    setPlane_8u(255, wa);
    setPlane_8u(0, wb);
    // The result is written into b. With weight 255 on a and 0 on b, it must equal a exactly, in
    // all three planes.
    EXPECT_EQ(blendYuv3_8u(a, wa, b, wb, work), 0);
    EXPECT_EQ(firstDifference(a0, b), "");

    setYuv3_8u(0, 0, 0, a);
    setYuv3_8u(255, 255, 255, b);
    setPlane_8u(128, wa);
    setPlane_8u(128, wb);
    // The expected 128 fits weights counted in 255ths: 0 * 128 / 255 + 255 * 128 / 255.
    EXPECT_EQ(blendYuv3_8u(a, wa, b, wb, work), 0);
    EXPECT_EQ(b.row(1, 2)[4], 128);
    EXPECT_EQ(b.row(2, 0)[0], 128);

    // The work plane needs as many rows as the images; here it has 2 instead of 3.
    PlaneBuffer<float> smallWork = planeOf<float>(5, 2);
    EXPECT_EQ(blendYuv3_8u(a, wa, b, wb, smallWork), primStsSizeErr);
}

TEST(FrameBorders, CornersByRuleOfEachVariant)
{
    const std::initializer_list<double> grid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto p8 = planeOf<u8>(4, 4, grid);
    // Each corner takes the nearest pixel of the inner 2 x 2 block of 6, 7, 10 and 11, so the top
    // left one becomes 6.
    replicateBorder_8u(p8, 1, 1, 1, 1);
    EXPECT_EQ(valuesOf(p8), (std::vector<double>{6, 6, 7, 7, 6, 6, 7, 7, 10, 10, 11, 11, 10, 10, 11, 11}));

    // Rows 1 and 2 held 5, 8 and 9, 12 in columns 0 and 3: the corners keep them.
    auto p32 = planeOf<float>(4, 4, grid);
    replicateBorder_32f(p32, 1, 1, 1, 1);
    // The outer rows equal the neighbouring rows as they were before the side columns were filled:
    // the top row is 5, 6, 7, 8 while row 1 ends as 6, 6, 7, 7. Filling the columns first would
    // give the corners of the 8-bit variant.
    EXPECT_EQ(valuesOf(p32), (std::vector<double>{5, 6, 7, 8, 6, 6, 7, 7, 10, 10, 11, 11, 9, 10, 11, 12}));

    Yuv3Plane<s16> y3;
    allocYuv3(y3, 5, 4);
    fillRandom(y3, 41, -9, 9);
    // Two rows at the bottom and two columns on the left are bands, so the source of a pixel is
    // found by limiting y to at most 1 and x to at least 2. Pixel (0, 3) must equal pixel (2, 1).
    replicateBorderYuv3_16s(y3, 0, 2, 2, 0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(y3.row(k, y)[x], y3.row(k, std::min(y, 1))[std::max(x, 2)]);

    // Bands that leave no inner row or column change nothing.
    auto keep = planeOf<u8>(4, 4, grid);
    // Two rows on each side use up all 4 rows, and in the next call 4 columns on the left use up
    // the whole width.
    replicateBorder_8u(keep, 2, 2, 0, 0);
    replicateBorder_8u(keep, 0, 0, 4, 0);
    EXPECT_EQ(valuesOf(keep), std::vector<double>(grid));
}

TEST(FrameBorders, CopyBorderRestoresOnlyTheBands)
{
    PlaneBuffer<float> src = planeOf<float>(7, 6), dst = planeOf<float>(7, 6);
    fillRandom(src, 51, -1, 1);
    // 100 lies outside the source range of -1 to 1, so an inner pixel that was overwritten cannot
    // pass unnoticed.
    setPlane_32f(100.0f, dst);
    EXPECT_EQ(copyBorder_32f(src, dst, 2, 1), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            // The band is 2 columns wide on the left and right and 1 row high at the top and
            // bottom, which leaves columns 2..4 and rows 1..4 untouched.
            const bool band = y < 1 || y >= 5 || x < 2 || x >= 5;
            ASSERT_EQ(dst.row(y)[x], band ? src.row(y)[x] : 100.0f) << x << "," << y;
        }
    PlaneBuffer<u8> s8 = planeOf<u8>(4, 4), small = planeOf<u8>(3, 4);
    EXPECT_EQ(copyBorder_8u(s8, small, 1, 1), primStsSizeErr);
    PlaneBuffer<s16> s16a = planeOf<s16>(4, 4), s16b = planeOf<s16>(4, 4);
    // A band of 5 columns is wider than the 4 column plane.
    EXPECT_EQ(copyBorder_16s(s16a, s16b, 5, 1), primStsBadArgErr);
}

} // namespace

/*
 * Checks that four phase planes interleave into one image of twice the size and split apart again,
 * as whole planes, in windows and as packed pixels with or without colour conversion, and that
 * field access takes alternate rows. The merge checks rest on one mapping: enlarged pixel (X, Y)
 * comes from phase (X & 1) + 2 * (Y & 1) at (X / 2, Y / 2). Many destinations are larger than the
 * area due to be written and are filled beforehand, so an overrun changes a known value.
 */
#include "frame/core/colourSpaces.h"
#include "frame/core/phases.h"
#include "frame/core/planeOps.h"
#include "prim/primColour.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// Four random phases and the expected merge of them. Enlarged pixel (5, 3), for instance, is
// p[3].row(1)[2]. Each phase has its own seed, so swapped phases show up, and values stay within 0
// .. 250, which leaves 255 and -1 free as marks for unwritten pixels.
template <class T>
struct Phases {
    PlaneBuffer<T> p[4]; // p00, p10, p01, p11
    Phases(int w, int h, unsigned seed)
    {
        for (int k = 0; k < 4; ++k) {
            allocPlane(p[k], w, h);
            fillRandom(p[k], seed + k, 0, 250);
        }
    }
    // The enlarged pixel (X, Y).
    T at(int X, int Y) const { return p[(X & 1) + 2 * (Y & 1)].row(Y / 2)[X / 2]; }
};

TEST(FramePhases, MergeThenSplitIsExactAndRefusesWhatDoesNotFit)
{
    const int w = 5, h = 3;
    Phases<u8> ph(w, h, 1);
    PlaneBuffer<u8> big;
    // Three columns and one row more than the 10 x 6 merge needs; these must keep their 7.
    allocPlane(big, 2 * w + 3, 2 * h + 1);
    setPlane_8u(7, big);
    ASSERT_EQ(mergePhases2x_8u(ph.p[0], ph.p[1], ph.p[2], ph.p[3], big), 1);
    for (int y = 0; y < big.size.height; ++y)
        for (int x = 0; x < big.size.width; ++x)
            ASSERT_EQ(big.row(y)[x], x < 2 * w && y < 2 * h ? ph.at(x, y) : 7) << x << "," << y;

    PlaneBuffer<u8> exact;
    allocPlane(exact, 2 * w, 2 * h);
    ASSERT_EQ(mergePhases2x_8u(ph.p[0], ph.p[1], ph.p[2], ph.p[3], exact), 1);
    // Starts from another seed, so the planes match only if the split really writes them.
    Phases<u8> back(w, h, 9);
    ASSERT_EQ(splitPhases2x_8u(exact, back.p[0], back.p[1], back.p[2], back.p[3]), 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(firstDifference(ph.p[k], back.p[k]), "") << k;
    // Splitting is stricter than merging about size: the 13 x 7 plane was a valid merge
    // destination but is refused as a source for 5 x 3 phases.
    EXPECT_EQ(splitPhases2x_8u(big, back.p[0], back.p[1], back.p[2], back.p[3]), 0);

    PlaneBuffer<u8> narrow;
    // One column short of the 10 needed. The merge refuses outright instead of clipping, in
    // contrast to the windowed form below.
    allocPlane(narrow, 2 * w - 1, 2 * h);
    setPlane_8u(7, narrow);
    EXPECT_EQ(mergePhases2x_8u(ph.p[0], ph.p[1], ph.p[2], ph.p[3], narrow), 0);
    EXPECT_EQ(narrow.row(0)[0], 7);
    PlaneBuffer<u8> smallPhase;
    // A single phase of a different size is enough for a refusal, even though the destination has
    // room.
    allocPlane(smallPhase, w - 1, h);
    EXPECT_EQ(mergePhases2x_8u(ph.p[0], smallPhase, ph.p[2], ph.p[3], big), 0);

    Phases<s16> ps(w, h, 3);
    PlaneBuffer<s16> d16;
    allocPlane(d16, 2 * w, 2 * h);
    ASSERT_EQ(mergePhases2x_16s(ps.p[0], ps.p[1], ps.p[2], ps.p[3], d16), 1);
    // The last enlarged pixel, taken from the last pixel of p11.
    EXPECT_EQ(d16.row(5)[9], ps.at(9, 5));
}

// Windows of 3 x 2 phase pixels walked over the phases fill a destination of
// odd and even sizes exactly as the whole merge does, each writing only the
// destination pixels that exist.
TEST(FramePhases, WindowedMergesCoverTheDestinationAsTheWholeMerge)
{
    const int w = 7, h = 5;
    Phases<s16> ph(w, h, 11);
    for (auto [dw, dh] : {std::pair{2 * w, 2 * h}, std::pair{2 * w - 1, 2 * h - 1}, std::pair{2 * w - 2, 2 * h - 3}}) {
        PlaneBuffer<s16> dst;
        allocPlane(dst, dw, dh);
        setPlane_16s(-1, dst);
        // Positions and steps count phase pixels, hence the factor 2 in the loop limits. With dw =
        // 13 the window at x = 6 stands for columns 12 .. 17, of which only 12 exists. It also
        // overhangs the 7 phase columns, yet must succeed, because clipping to the destination
        // leaves just phase column 6 to read.
        for (int y = 0; 2 * y < dh; y += 2)
            for (int x = 0; 2 * x < dw; x += 3)
                ASSERT_EQ(mergePhases2xTile_16s(ph.p[0], ph.p[1], ph.p[2], ph.p[3], x, y, dst, x, y, 3, 2), 1);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                ASSERT_EQ(dst.row(y)[x], ph.at(x, y)) << dw << "x" << dh << " at " << x << "," << y;
    }

    // A window ending exactly at the right edge writes its 2w columns; one
    // overhanging by one phase column writes 2(w - 1); 2x = width refuses.
    Phases<u8> p8(4, 2, 21);
    PlaneBuffer<u8> dst;
    allocPlane(dst, 8, 4);
    // x and w are in phase pixels; lastCol is the last destination column changed in row 3, or -1
    // if there is none.
    struct Case {
        int x, w, ret, lastCol;
    };
    for (Case c : {Case{2, 2, 1, 7}, Case{3, 2, 1, 7}, Case{4, 1, 0, -1}, Case{-1, 2, 0, -1}}) {
        setPlane_8u(255, dst);
        EXPECT_EQ(mergePhases2xTile_8u(p8.p[0], p8.p[1], p8.p[2], p8.p[3], 1, 0, dst, c.x, 0, c.w, 2), c.ret);
        int last = -1;
        // Row 3 is the lower row of the second phase row, so it is reached only if the window's
        // full height is written. No phase value can be 255, so every pixel written there is
        // noticed.
        for (int x = 0; x < 8; ++x)
            if (dst.row(3)[x] != 255)
                last = x;
        EXPECT_EQ(last, c.lastCol) << c.x;
    }
    // Here the destination has room for both columns, so clipping doesn't help: phase columns 3
    // and 4 are wanted and the phases are 4 wide.
    EXPECT_EQ(mergePhases2xTile_8u(p8.p[0], p8.p[1], p8.p[2], p8.p[3], 3, 0, dst, 0, 0, 2, 2), 0); // reads past p00
}

TEST(FramePhases, ArgbMergeConvertsEachPhaseAndKeepsByteZero)
{
    // The odd width makes the last phase column supply only its even destination column. The
    // phases are one pixel larger each way because the merge reads them from (1, 1).
    const int w = 4, h = 3, dw = 2 * w - 1, dh = 2 * h;
    Yuv3Plane<u8> p[4];
    for (int k = 0; k < 4; ++k) {
        allocYuv3(p[k], w + 1, h + 1);
        fillRandom(p[k], 31 + 3 * k, 16, 235);
    }
    for (int convert : {0, 1}) {
        std::vector<u8> frame(size_t(dw) * dh * 4, 0xC3);
        Yuv3Plane<u8> work;
        allocYuv3(work, w + 1, h + 1);
        ASSERT_EQ(mergePhases2xToArgb_8u(p[0], p[1], p[2], p[3], 1, 1, frame.data(), dw * 4, dw, dh, 0, 0, w, h,
                                         convert, work), 1);
        for (int Y = 0; Y < dh; ++Y)
            for (int X = 0; X < dw; ++X) {
                const Yuv3Plane<u8>& ph = p[(X & 1) + 2 * (Y & 1)];
                const int i = 1 + X / 2, j = 1 + Y / 2;
                // The reference converts one pixel in place, after picking it from its phase. The
                // merged pixel holds the same three components one byte later, behind the byte
                // that must stay 0xC3.
                u8 want[4] = {ph.row(0, j)[i], ph.row(1, j)[i], ph.row(2, j)[i], 0};
                if (convert)
                    primYCbCrToRgb8uAC4(want, 4, want, 4, {1, 1});
                const u8* px = &frame[(size_t(Y) * dw + X) * 4];
                ASSERT_EQ(px[0], 0xC3);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(px[1 + c], want[c]) << convert << " " << X << "," << Y;
            }
    }
}

// The interleaved merges stop at the destination's height: with an odd
// height the last phase row lands on the even row only.
TEST(FramePhases, InterleavedMergesStopAtTheDestination)
{
    const int w = 3, h = 2, dw = 2 * w, dh = 2 * h - 1;
    Yuv3Plane<u8> p[4];
    Yuv3Plane<s16> q[4];
    for (int k = 0; k < 4; ++k) {
        allocYuv3(p[k], w, h);
        fillRandom(p[k], 41 + k, 16, 235);
        allocYuv3(q[k], w, h);
        fillRandom(q[k], 51 + k, 0, 20000);
    }
    // One row more than the merge is told about. Phase values start at 16, so a 9 can only be the
    // fill.
    std::vector<u8> out(size_t(dw) * 3 * (dh + 1), 9);
    Yuv3Plane<u8> work;
    allocYuv3(work, w, h);
    mergePhases2xToRgbC3_8u(p[0], p[1], p[2], p[3], out.data(), dw * 3, dw, dh, 0, work);
    for (int Y = 0; Y < dh + 1; ++Y)
        for (int X = 0; X < dw; ++X)
            for (int c = 0; c < 3; ++c) {
                const u8 want = Y < dh ? p[(X & 1) + 2 * (Y & 1)].row(c, Y / 2)[X / 2] : 9;
                ASSERT_EQ(out[(size_t(Y) * dw + X) * 3 + c], want) << X << "," << Y;
            }
    // Converts into the same buffer, so the guard row is tested a second time.
    mergePhases2xToRgbC3_8u(p[0], p[1], p[2], p[3], out.data(), dw * 3, dw, dh, 1, work);
    // Enlarged pixel (3, 1) is p11 at column 1, row 0, which ties the conversion to the right
    // phase with a single sample.
    u8 px[4] = {p[3].row(0, 0)[1], p[3].row(1, 0)[1], p[3].row(2, 0)[1], 0};
    primYCbCrToRgb8uAC4(px, 4, px, 4, {1, 1});
    EXPECT_EQ(out[(size_t(1) * dw + 3) * 3 + 2], px[2]);
    EXPECT_EQ(out.back(), 9);

    std::vector<short> o16(size_t(dw) * 3 * (dh + 1), 9);
    for (int convert : {0, 1}) {
        // The pitch counts shorts, not bytes: the checks below find row Y at element Y * 18.
        mergePhases2xToRgbC3_16s(q[0], q[1], q[2], q[3], o16.data(), dw * 3, dw, dh, convert);
        for (int k = 0; k < 4; ++k) {
            PlaneBuffer<s16> ref;
            // Each phase is converted or packed alone and then looked up in the merged image, so
            // merging must give the same pixels as handling the phases one at a time.
            if (convert)
                yuvToRgb_16s16sC3(q[k], ref, Rect(0, 0, w, h));
            else
                packYuv3_16s(q[k], ref);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    const int X = 2 * i + (k & 1), Y = 2 * j + (k >> 1);
                    // With three destination rows, the second row of phases 2 and 3 would land on
                    // row 3, which doesn't exist.
                    if (Y >= dh)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(o16[(size_t(Y) * dw + X) * 3 + c], ref.row(j)[3 * i + c]);
                }
        }
        EXPECT_EQ(o16.back(), 9);
    }
}

TEST(FrameFields, GetAndPutTakeEveryOtherRow)
{
    const int w = 2, h = 5, row = 3 * w;
    std::vector<u8> frame(size_t(row) * h);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = u8(i / row * 10 + i % row);
    struct Case {
        int parity;
        std::vector<int> rows;
    };
    for (const Case& c : {Case{0, {0, 2}}, Case{1, {1, 3}}}) {
        // A field has h / 2 = 2 rows, so row 4 of the odd-height frame belongs to neither parity.
        // The extra byte at the end catches a third row being written.
        std::vector<u8> field(size_t(row) * (h / 2) + 1, 99);
        getField_8uC3(c.parity, frame.data(), w, h, field.data());
        for (size_t k = 0; k < c.rows.size(); ++k)
            for (int i = 0; i < row; ++i)
                ASSERT_EQ(field[k * row + i], frame[size_t(c.rows[k]) * row + i]);
        EXPECT_EQ(field.back(), 99);
        for (auto& v : field)
            v = u8(v + 100);
        std::vector<u8> f2 = frame;
        putField_8uC3(c.parity, f2.data(), w, h, field.data());
        for (int y = 0; y < h; ++y) {
            // The last condition leaves out row 4: for parity 0 it has the right parity, but 4 / 2
            // = 2 is not below h / 2 = 2, so it must keep its old bytes.
            const bool inField = (y - c.parity) % 2 == 0 && y >= c.parity && y / 2 < h / 2;
            for (int i = 0; i < row; ++i)
                ASSERT_EQ(f2[size_t(y) * row + i], inField ? u8(frame[size_t(y) * row + i] + 100) : frame[size_t(y) * row + i]);
        }
    }

    std::vector<short> f16(size_t(row) * 4), fld(size_t(row) * 2), back(size_t(row) * 4, 0);
    // The second argument is the pitch in bytes, two for each of the 6 shorts in a row.
    fillRandom(f16.data(), row * 2, row, 4, 61, -999, 999);
    // With an even height the two parities cover every row between them, so putting both back
    // rebuilds the frame from zeros.
    for (int parity : {0, 1}) {
        getField_16sC3(parity, f16.data(), w, 4, fld.data());
        putField_16sC3(parity, back.data(), w, 4, fld.data());
    }
    EXPECT_EQ(back, f16);
}

} // namespace

/*
 * Exercises the margin helpers on small images whose samples encode their own position, so a wrong
 * value tells where it was copied from. fillIndex writes the pattern, a helper alters the margins,
 * and the loops compare each pixel with the position it should have come from. Images that receive
 * copied strips are first filled with a constant, to show that the interior is left alone.
 */
#include "core/margins.h"

#include <gtest/gtest.h>

namespace {

// Stores y * 100 + x. For unsigned char the cast wraps modulo 256, so row 4 starts at 400 - 256 =
// 144 and expectations need the same cast.
template <class T>
void fillIndex(IMG<T, 1>& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.row(y)[x] = static_cast<T>(y * 100 + x);
}

TEST(Margins, ReplicateInsideRoiOnly)
{
    GIMG<short> img(14, 12);
    fillIndex(img);
    // Moving the origin changes the region the helper works on, while row() below still counts
    // from the full image, so the checks use absolute coordinates.
    img.shiftOrigin(2, 2);
    img.roiWidth -= 2;
    img.roiHeight -= 2; // 10 x 8 region at (2, 2)
    replicateMargins_16s(img, 2, 2, 2, 2);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x) {
            const short v = img.row(y)[x];
            if (x < 2 || y < 2 || x >= 12 || y >= 10) {
                EXPECT_EQ(v, y * 100 + x) << x << "," << y; // outside the region
                continue;
            }
            // Margins of 2 leave columns 4 to 9 and rows 4 to 7 as the source. The region's corner
            // (2, 2) clamps to (4, 4) and must hold 404.
            const int cx = std::clamp(x, 4, 9), cy = std::clamp(y, 4, 7);
            EXPECT_EQ(v, cy * 100 + cx) << x << "," << y;
        }
}

TEST(Margins, ZeroCountsLeaveImageAndOverlapFollowsOrder)
{
    GIMG<float> img(6, 5);
    fillIndex(img);
    replicateMargins_32f(img, 0, 0, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(img.row(y)[x], y * 100 + x);
    // top 3 + bottom 3 >= 5: the bottom rows copy row 1 after it was filled.
    replicateMargins_32f(img, 0, 3, 0, 3);
    // Rows 0 to 2 first take row 3, making row 1 hold 300, and rows 2 to 4 then copy row 1.
    // Filling the bottom first would leave 100 everywhere.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(img.row(y)[0], 300);
}

TEST(Margins, ThreeChannelReplicateRepeatsWholePixel)
{
    unsigned char row[3 * 5] = {0, 0, 0, 0, 0, 0, 7, 8, 9, 1, 1, 1, 2, 2, 2};
    // The count is in pixels, not bytes: two pixels on the left are filled from the third, keeping
    // 7, 8, 9 in channel order.
    replicateEdges_8u_C3(row, 15, {5, 1}, 0, 0, 2, 0);
    EXPECT_EQ(std::vector<int>(row, row + 9), (std::vector<int>{7, 8, 9, 7, 8, 9, 7, 8, 9}));
}

TEST(Margins, CopyStripsOnly)
{
    GIMG<float> src(6, 5), dst(6, 5);
    fillIndex(src);
    primSet32f(-1.0f, dst.roi, dst.step, dst.size());
    // The counts are ordered differently from replicateMargins: 0, 1, 0, 1 selects just the last
    // row and the last column here, whereas there the second and fourth counts are top and bottom.
    copyMargins_32f(src, dst, 0, 1, 0, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(dst.row(y)[x], (y == 4 || x == 5) ? y * 100 + x : -1.0f);

    GIMG<unsigned char> s8(6, 5), d8(6, 5);
    fillIndex(s8);
    primSet8u(0, d8.roi, d8.step, d8.size());
    // The short form takes one count per direction, so 0, 1 copies the first and last rows and no
    // columns.
    copyMargins_8u(s8, d8, 0, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(d8.row(y)[x], (y == 0 || y == 4) ? (unsigned char)(y * 100 + x) : 0);
}

TEST(Margins, SetMargins)
{
    GIMG<unsigned char> img(5, 4);
    primSet8u(1, img.roi, img.step, img.size());
    setMargins_8u(img, 9, 1, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(img.row(y)[x], (x == 0 || y == 0 || x == 4 || y == 3) ? 9 : 1);
}

TEST(Margins, CopyExtendCutsOrRepeatsLastRowAndColumn)
{
    GIMG<float> src(3, 2);
    fillIndex(src);
    GIMG<float> big(5, 4);
    EXPECT_EQ(copyExtend_32f(src, big), 1);
    // Positions past the source repeat its last row and column: (4, 3) reads (2, 1), which is 102.
    // A smaller destination gets the top-left part.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(big.row(y)[x], std::min(y, 1) * 100 + std::min(x, 2));
    GIMG<float> small(2, 1);
    copyExtend_32f(src, small);
    EXPECT_EQ(small.row(0)[0], 0);
    EXPECT_EQ(small.row(0)[1], 1);
}

} // namespace

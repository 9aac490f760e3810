/*
 * Checks the conversions between 8-bit RGB, 16-bit RGB and 32-bit images, and the copying of
 * rectangles between images. Buffers are filled with a known value beforehand, so that a write
 * into row padding or outside a rectangle shows up. The round trip feeds the output of each
 * conversion to the next one, so its steps depend on their order.
 */
#include "support/displayConversions.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(DisplayConversions, SixteenToEightBitScale)
{
    // The scale is 128 per 8-bit step, cut downwards and capped: 32639 / 128 gives 254, 32640 /
    // 128 gives exactly 255, and 32768 / 128 would be 256 but stays at 255.
    const std::pair<uint16_t, uint8_t> cases[] = {{0, 0}, {127, 0}, {255, 1}, {25600, 200},
                                                   {32639, 254}, {32640, 255}, {32767, 255}, {32768, 255}, {65535, 255}};
    for (auto [in, out] : cases)
        EXPECT_EQ(UINT16TOU8(in), out) << in;
    EXPECT_EQ(INT8TO16(200), 25600);
    EXPECT_EQ(INT8TO16(255), 32640);
}

TEST(DisplayConversions, RowsRoundTripAndTouchNothingElse)
{
    // Each row is longer than its pixels: 9 of 11 bytes, 12 of 16 and 18 of 21 are used. The odd
    // 21 puts the second 16-bit row at an odd address, which is why the values are read with
    // memcpy below.
    const int w = 3, h = 2, srcRb = 11, dstRb = 16, rb16 = 21;
    std::vector<unsigned char> rgb(srcRb * h, 0xEE);
    const unsigned char px[6][3] = {{10, 20, 30}, {200, 0, 255}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {255, 128, 0}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(&rgb[y * srcRb + 3 * x], px[y * w + x], 3);

    std::vector<unsigned char> argb(dstRb * h, 0xEE);
    EXPECT_EQ(rgb8ToQImage(w, h, rgb.data(), srcRb, argb.data(), dstRb), h);
    // The bytes lie in memory as blue, green, red, alpha, so the pixel 10, 20, 30 becomes 30, 20,
    // 10, 255.
    EXPECT_EQ(std::vector<unsigned char>(argb.begin(), argb.begin() + 4), (std::vector<unsigned char>{30, 20, 10, 255}));
    EXPECT_EQ(argb[12], 0xEE); // padding of the destination row untouched

    // Alpha is ignored on the way back, whatever it holds.
    argb[3] = 0;
    std::vector<unsigned char> back(srcRb * h, 0xEE);
    argb32QImageToRgb8(w, h, argb.data(), dstRb, back.data(), srcRb);
    EXPECT_EQ(back, rgb);

    std::vector<unsigned char> wide(rb16 * h, 0xEE);
    argb32QImageToRgb16(w, h, argb.data(), dstRb, wide.data(), rb16);
    uint16_t v;
    std::memcpy(&v, &wide[rb16], 2); // second row, first pixel, red: 4 * 128
    EXPECT_EQ(v, 512);
    std::memcpy(&v, &wide[3 * 2], 2); // first row, second pixel, red 200 -> 25600
    EXPECT_EQ(v, 25600);
    EXPECT_EQ(wide[18], 0xEE);
    std::vector<unsigned char> again(dstRb * h, 0xEE);
    rgb16ToQImage(w, h, wide.data(), rb16, again.data(), dstRb);
    // The alpha zeroed above is restored, since the conversion from 16 bits writes 255 and whole
    // buffers are compared.
    argb[3] = 255;
    EXPECT_EQ(again, std::vector<unsigned char>(argb.begin(), argb.end()));
}

TEST(DisplayConversions, RectangleCopies)
{
    QImage src(12, 10, QImage::Format_ARGB32), dst(12, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            src.setPixel(x, y, qRgb(x, y, 7));
    dst.fill(0);
    copyQImage32Rect(&src, &dst, QRect(5, 7, 3, 2));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // QRect(5, 7, 3, 2) covers x 5 to 7 and y 7 to 8. The source pixels are opaque, so
            // none of them equals the 0 expected outside.
            const bool inside = x >= 5 && x < 8 && y >= 7 && y < 9;
            EXPECT_EQ(dst.pixel(x, y), inside ? src.pixel(x, y) : 0u) << x << "," << y;
        }

    QImage small(3, 2, QImage::Format_ARGB32);
    small.fill(qRgb(1, 2, 3));
    dst.fill(0);
    // The whole small image lands with its corner at (4, 1) and fills x 4 to 6 and y 1 to 2.
    copyQImage32ToQImage32Rect(&small, &dst, QRect(4, 1, 3, 2));
    EXPECT_EQ(dst.pixel(4, 1), qRgb(1, 2, 3));
    EXPECT_EQ(dst.pixel(6, 2), qRgb(1, 2, 3));
    EXPECT_EQ(dst.pixel(7, 2), 0u);
    EXPECT_EQ(dst.pixel(4, 3), 0u);
    // A rectangle reaching past the destination is cut, not written beyond it.
    copyQImage32ToQImage32Rect(&small, &dst, QRect(11, 9, 3, 2));
    EXPECT_EQ(dst.pixel(11, 9), qRgb(1, 2, 3));
}

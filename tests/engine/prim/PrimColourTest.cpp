/*
 * Converts colours between RGB and two luma-chroma forms and to grey, and compares the bytes with
 * values worked out in the tests. The first test sends one colour grid through planar, four-byte
 * and packed calls, checks them against yccRef and each other, then feeds the converted samples to
 * the inverse calls. The later tests use a few hand-worked pixels plus random colours for a round
 * trip. Several calls run in place, so the original colours are kept in separate vectors for the
 * final comparison.
 */
#include "prim/primColour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Studio-range YCbCr by the decimal formula in double: exact halves stay
// exact halves there, so nearbyint rounds them to even.
void yccRef(int r, int g, int b, int out[3])
{
    // The coefficients are scaled by 1000 so that the sum stays an exact integer until the one
    // division. White gives 16000 + 859 * 255 = 235045, which is 235.045 and rounds to 235.
    out[0] = int(std::nearbyint((16000 + 257 * r + 504 * g + 98 * b) / 1000.0));
    out[1] = int(std::nearbyint((128000 - 148 * r - 291 * g + 439 * b) / 1000.0));
    out[2] = int(std::nearbyint((128000 + 439 * r - 368 * g - 71 * b) / 1000.0));
    for (int k = 0; k < 3; ++k)
        out[k] = std::min(255, std::max(0, out[k]));
}

TEST(PrimColour, StudioRangeFormsRoundTiesToEvenAndAgree)
{
    // Every 7th code of each channel (a step of 8 would never meet a half):
    // planes, four-byte pixels and the landed half-up form from the same
    // colours.
    std::vector<u8> r, g, b;
    // Codes 0, 7, ... 252 make 37 steps a channel, so the grid holds 37 * 37 * 37 = 50653 colours.
    for (int i = 0; i < 256; i += 7)
        for (int j = 0; j < 256; j += 7)
            for (int k = 0; k < 256; k += 7) {
                r.push_back(u8(i));
                g.push_back(u8(j));
                b.push_back(u8(k));
            }
    const int n = int(r.size());
    std::vector<u8> y(n), cb(n), cr(n), px(4 * size_t(n), 0x5A), packed(3 * size_t(n));
    for (int i = 0; i < n; ++i) {
        // Only three bytes of each pixel are set; the fourth keeps the 0x5A it was filled with and
        // serves as the marker checked after each conversion.
        px[4 * i] = r[i], px[4 * i + 1] = g[i], px[4 * i + 2] = b[i];
        packed[3 * i] = r[i], packed[3 * i + 1] = g[i], packed[3 * i + 2] = b[i];
    }
    const u8* const src[3] = {r.data(), g.data(), b.data()};
    u8* const dst[3] = {y.data(), cb.data(), cr.data()};
    // The whole grid is one row of n pixels, so the steps are n bytes for a plane, 3 * n for
    // packed and 4 * n for four-byte pixels.
    ASSERT_EQ(primRgbToYCbCr8uP3(src, n, dst, n, {n, 1}), primStsNoErr);
    std::vector<u8> ac4(px.size());
    // Source and destination are the same buffer, so a pixel's three channels must all be read
    // before its first result is stored.
    ASSERT_EQ(primRgbToYCbCr8uAC4(px.data(), 4 * n, px.data(), 4 * n, {n, 1}), primStsNoErr);
    std::vector<u8> hy(n), hcb(n), hcr(n);
    u8* const half[3] = {hy.data(), hcb.data(), hcr.data()};
    ASSERT_EQ(primRgbToYCbCr8uC3P3(packed.data(), 3 * n, half, n, {n, 1}), primStsNoErr);
    int ties = 0;
    for (int i = 0; i < n; ++i) {
        int want[3];
        yccRef(r[i], g[i], b[i], want);
        ASSERT_EQ(y[i], want[0]) << i;
        ASSERT_EQ(cb[i], want[1]) << i;
        ASSERT_EQ(cr[i], want[2]) << i;
        ASSERT_EQ(px[4 * i], y[i]);
        ASSERT_EQ(px[4 * i + 1], cb[i]);
        ASSERT_EQ(px[4 * i + 2], cr[i]);
        ASSERT_EQ(px[4 * i + 3], 0x5A); // the fourth byte is never written
        // Counts the channels where the half-up result differs from the half-to-even one. The
        // bound on the next line is on the sum of the three differences, not on each of them.
        ties += (hy[i] != y[i]) + (hcb[i] != cb[i]) + (hcr[i] != cr[i]);
        ASSERT_LE(std::abs(hy[i] - y[i]) + std::abs(hcb[i] - cb[i]) + std::abs(hcr[i] - cr[i]), 3);
    }
    EXPECT_GT(ties, 0); // the two rules met real halves

    // And back: within 2 codes wherever no channel saturates.
    std::vector<u8> rr(n), gg(n), bb(n);
    u8* const back[3] = {rr.data(), gg.data(), bb.data()};
    // The inverse starts from the rounded bytes, so the tolerance of 2 below has to absorb the
    // rounding of both directions.
    const u8* const ycc[3] = {y.data(), cb.data(), cr.data()};
    ASSERT_EQ(primYCbCrToRgb8uP3(ycc, n, back, n, {n, 1}), primStsNoErr);
    ASSERT_EQ(primYCbCrToRgb8uAC4(px.data(), 4 * n, px.data(), 4 * n, {n, 1}), primStsNoErr);
    // The packed buffer is reused: its RGB input is replaced by the converted samples, which then
    // go back to RGB in place.
    for (int i = 0; i < n; ++i)
        packed[3 * i] = y[i], packed[3 * i + 1] = cb[i], packed[3 * i + 2] = cr[i];
    ASSERT_EQ(primYCbCrToRgb8uC3(packed.data(), 3 * n, packed.data(), 3 * n, {n, 1}), primStsNoErr);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(px[4 * i], rr[i]);
        ASSERT_EQ(packed[3 * i], rr[i]) << i;
        ASSERT_EQ(packed[3 * i + 1], gg[i]) << i;
        ASSERT_EQ(packed[3 * i + 2], bb[i]) << i;
        EXPECT_EQ(px[4 * i + 3], 0x5A);
        EXPECT_LE(std::abs(rr[i] - r[i]), 2) << i;
        EXPECT_LE(std::abs(gg[i] - g[i]), 2) << i;
        EXPECT_LE(std::abs(bb[i] - b[i]), 2) << i;
    }
}

TEST(PrimColour, GreyTakesItsWeightsAndSkipsTheFourthByte)
{
    const u8 px[] = {255, 255, 255, 7, 0, 0, 0, 9, 10, 20, 30, 40};
    u8 grey[3] = {1, 1, 1};
    const float w[3] = {0.257f, 0.504f, 0.098f};
    // The weights add up to 0.859, so white gives 0.859 * 255 = 219.045 and is stored as 219. The
    // fourth bytes 7, 9 and 40 have no weight and must not shift the result. The third pixel gives
    // 2.57 + 10.08 + 2.94 = 15.59, stored as 16.
    ASSERT_EQ(primRgbToGray8u(px, 12, grey, 3, {3, 1}, w), primStsNoErr);
    EXPECT_EQ(grey[0], 219);
    EXPECT_EQ(grey[1], 0);
    EXPECT_EQ(grey[2], u8(std::nearbyint(0.257f * 10 + 0.504f * 20 + 0.098f * 30)));
    // 0.5 is exact in binary, so odd samples in the first channel land precisely on a half and
    // show the tie rule.
    const float half[3] = {0.5f, 0.0f, 0.0f};
    const u8 odd[] = {5, 0, 0, 0, 7, 0, 0, 0};
    ASSERT_EQ(primRgbToGray8u(odd, 8, grey, 2, {2, 1}, half), primStsNoErr);
    EXPECT_EQ(grey[0], 2); // 2.5 to even
    EXPECT_EQ(grey[1], 4); // 3.5 to even
}

TEST(PrimColour, EightBitYuvInPlaceAndBack)
{
    u8 px[] = {255, 0, 0, 0, 0, 255, 128, 128, 128};
    ASSERT_EQ(primRgbToYuv8u(px, 9, px, 9, {3, 1}), primStsNoErr);
    // Y 76.245; U 0.492 (0 - 76.245) + 128 = 90.49; V saturates.
    EXPECT_EQ(std::vector<u8>(px, px + 3), (std::vector<u8>{76, 90, 255}));
    // Here Y is 0.114 * 255 = 29.07 and U is 0.492 (255 - 29.07) + 128 = 239.16.
    EXPECT_EQ(std::vector<u8>(px + 3, px + 6), (std::vector<u8>{29, 239, 103}));
    EXPECT_EQ(std::vector<u8>(px + 6, px + 9), (std::vector<u8>{128, 128, 128}));

    // Away from saturation the round trip stays within 2 codes.
    std::mt19937 rng(3);
    // This range keeps the chroma off the clamps. The largest U comes from 60, 60, 190: Y is 74.82
    // and U is 0.492 (190 - 74.82) + 128 = 184.7, well under 255.
    std::uniform_int_distribution<int> d(60, 190);
    std::vector<u8> rgb(3 * 500), yuv;
    for (auto& v : rgb)
        v = u8(d(rng));
    yuv = rgb;
    ASSERT_EQ(primRgbToYuv8u(yuv.data(), 1500, yuv.data(), 1500, {500, 1}), primStsNoErr);
    std::vector<u8> back(rgb.size());
    ASSERT_EQ(primYuvToRgb8u(yuv.data(), 1500, back.data(), 1500, {500, 1}), primStsNoErr);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_LE(std::abs(back[i] - rgb[i]), 2) << i;
}

} // namespace

/*
 * Checks the in-place conversions of interleaved 8-bit three-channel images: the fixed-point
 * chroma scaling against hand-worked pixels, and RGB to YUV and back against the original.
 */
#include "frame/core/colourInPlace.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

TEST(FrameScaleChroma, FixedPointScalingOfTheChromaChannels)
{
    struct Case {
        float a, b;
        u8 in[3], out[3];
    };
    // The factors are held in 32nds, A from a and B from b, and both channels add the same K = 128
    // * A. With a = b = 0.5 the value 200 becomes (16 * 200 + 2048) / 32 = 164.
    for (const Case& c : {Case{1.0f, 1.0f, {10, 100, 200}, {10, 228, 255}},  // +128 at a = b = 1
                          Case{0.5f, 0.5f, {10, 100, 200}, {10, 114, 164}},  // A = B = 16, K = 2048
                          Case{0.0f, 0.7f, {10, 100, 200}, {10, 0, 138}},    // B = 22, 137.5 to even
                          Case{8.0f, 1.0f, {10, 100, 200}, {10, 0, 0}},      // K wraps to -32768
                          Case{-1.0f, 2.0f, {255, 0, 255}, {255, 0, 255}}}) {
        u8 px[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(scaleChromaInPlace_8uC3(px, 3, 1, 1, c.a, c.b), 1);
        EXPECT_EQ(std::vector<u8>(px, px + 3), std::vector<u8>(c.out, c.out + 3)) << c.a << " " << c.b;
    }

    // Channel 0 always comes back unchanged, also over padded rows.
    const int w = 7, h = 3, step = w * 3 + 5;
    // Each row has 5 bytes of padding, which the scaling must leave alone.
    std::vector<u8> img(size_t(step) * h);
    fillRandom(img.data(), step, step, h, 1, 0, 255);
    const auto orig = img;
    scaleChromaInPlace_8uC3(img.data(), step, w, h, 0.3f, 1.7f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(img[size_t(y) * step + 3 * x], orig[size_t(y) * step + 3 * x]);
        for (int x = 3 * w; x < step; ++x)
            ASSERT_EQ(img[size_t(y) * step + x], orig[size_t(y) * step + x]);
    }

    AllocFailureScope fail(0);
    EXPECT_THROW(scaleChromaInPlace_8uC3(img.data(), step, w, h, 1.0f, 1.0f), MemoryException);
}

TEST(FrameYuvInPlace, RoundTripWithinTwoCodes)
{
    const int w = 9, h = 4;
    std::vector<u8> img(size_t(w) * 3 * h);
    // Values from 60 to 190 stay clear of both ends of the 8-bit range, so clipping does not spoil
    // the round trip.
    fillRandom(img.data(), w * 3, w * 3, h, 2, 60, 190);
    const auto orig = img;
    EXPECT_EQ(rgbToYuvInPlace_8uC3(img.data(), w * 3, w, h), 1);
    EXPECT_NE(img, orig);
    EXPECT_EQ(yuvToRgbInPlace_8uC3(img.data(), w * 3, w, h), 1);
    for (size_t i = 0; i < img.size(); ++i)
        ASSERT_LE(std::abs(img[i] - orig[i]), 2) << i;
}

} // namespace

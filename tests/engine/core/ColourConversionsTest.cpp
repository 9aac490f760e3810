/*
 * Checks the conversions between RGB and YUV, HLS and luma, for float planes, 16-bit planes and
 * packed 8- and 16-bit pixels, as well as the carrying of noise levels between the spaces. The
 * planar converters work in place, so a test that needs the input afterwards builds it twice from
 * one seed or copies it first. Forward results are compared with hand-worked values, and round
 * trips with a tolerance that fits the rounding of the weights. Placement, margins and clamping
 * are checked along the way.
 */
#include "core/colourConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Owns three equal planes and offers them as the raw pointer array the converters take. The images
// live on the heap, so the pointers in p stay valid when a Triple is moved, as when randomRgb
// returns one. The unique_ptr members rule out copying.
template <class T>
struct Triple {
    std::unique_ptr<GIMG<T>> owned[3];
    GIMG<T>* p[3];
    Triple(int w, int h)
    {
        for (int c = 0; c < 3; ++c) {
            owned[c] = std::make_unique<GIMG<T>>(w, h);
            p[c] = owned[c].get();
        }
    }
    T& at(int c, int x, int y) { return p[c]->row(y)[x]; }
};

// The same size and seed give the same samples, so a second call serves as the reference copy that
// a Triple cannot provide by itself.
Triple<float> randomRgb(int w, int h, unsigned seed)
{
    Triple<float> t(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                t.at(c, x, y) = d(rng);
    return t;
}

TEST(FloatYuv, KnownValuesAndRoundTrips)
{
    Triple<float> white(3, 2);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                white.at(c, x, y) = 1.0f;
    EXPECT_EQ(qxP3RGB2YUV_32f(white.p, false), 1);
    EXPECT_NEAR(white.at(0, 2, 1), 1.0f, 1e-6f);
    // White has B - Y = R - Y = 0, so the values expected in planes 1 and 2 are the offsets that
    // the form without centring adds.
    EXPECT_NEAR(white.at(1, 2, 1), 0.61176f, 1e-5f);
    EXPECT_NEAR(white.at(2, 2, 1), 0.53725f, 1e-5f);
    qxP3YUV2RGB_32f(white.p, false);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(white.at(c, 0, 0), 1.0f, 1e-4f);

    // The matrices are rounded to four or five decimals, so the round trip is
    // good to about a thousandth of full scale.
    for (bool centred : {true, false}) {
        Triple<float> t = randomRgb(17, 5, 11);
        Triple<float> orig = randomRgb(17, 5, 11);
        qxP3RGB2YUV_32f(t.p, centred);
        if (centred) {
            const float r = orig.at(0, 4, 2), g = orig.at(1, 4, 2), b = orig.at(2, 4, 2);
            const float y = 0.299f * r + 0.587f * g + 0.114f * b;
            EXPECT_NEAR(t.at(1, 4, 2), 0.43686f * (b - y), 1e-4f);
            EXPECT_NEAR(t.at(2, 4, 2), 0.53192f * (r - y), 1e-4f);
        }
        qxP3YUV2RGB_32f(t.p, centred);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 17; ++x)
                    ASSERT_NEAR(t.at(c, x, y), orig.at(c, x, y), 2e-3f) << centred;
    }
}

TEST(FloatYuv, ExactInverseReturnsTheSamplesWithTheOffset)
{
    // The exact inverse undoes the centred twist to float rounding, where the
    // rounded inverse is off by about 1e-4.
    Triple<float> exact = randomRgb(17, 5, 12), rounded = randomRgb(17, 5, 12);
    Triple<float> orig = randomRgb(17, 5, 12);
    qxP3RGB2YUV_32f(exact.p, true);
    qxP3RGB2YUV_32f(rounded.p, true);
    // The second argument is added to each returned sample, so 0.75 comes back as 0.5. That is why
    // the comparison below takes 0.25 off the original.
    EXPECT_EQ(qxP3YUV2RGBExact_32f(exact.p, -0.25f), 1);
    qxP3YUV2RGB_32f(rounded.p, true);
    float worstRounded = 0.0f;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 17; ++x) {
                ASSERT_NEAR(exact.at(c, x, y), orig.at(c, x, y) - 0.25f, 1e-6f) << c << " " << x << " " << y;
                worstRounded = std::max(worstRounded, std::fabs(rounded.at(c, x, y) - orig.at(c, x, y)));
            }
    // Guards the test itself: if the rounded inverse were as close as the exact one, the tight
    // tolerance above would no longer tell the two apart.
    EXPECT_GT(worstRounded, 1e-5f);
}

TEST(FloatHls, PrimariesAndRoundTrip)
{
    Triple<float> t(4, 1);
    const float rgb[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}};
    // The planes hold hue, lightness and saturation in that order, with hue as a fraction of a
    // full turn. Lightness is the mean of the largest and smallest component, so blue at 0.5 gives
    // (0.5 + 0) / 2 = 0.25. Grey has no hue, and 0 is expected for it.
    const float hls[4][3] = {{0, 0.5f, 1}, {1.0f / 3, 0.5f, 1}, {2.0f / 3, 0.25f, 1}, {0, 0.5f, 0}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            t.at(c, x, 0) = rgb[x][c];
    EXPECT_EQ(qxP3RGB2HLS(t.p), 1);
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(t.at(c, x, 0), hls[x][c], 1e-6f) << x << " " << c;

    Triple<float> r = randomRgb(9, 7, 3), orig = randomRgb(9, 7, 3);
    qxP3RGB2HLS(r.p);
    qxP3HLS2RGB(r.p);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_NEAR(r.at(c, x, y), orig.at(c, x, y), 1e-5f);

    // The inverse clamps lightness and saturation outside 0..1 first.
    Triple<float> over(1, 1);
    over.at(0, 0, 0) = 0.0f;
    over.at(1, 0, 0) = 1.7f;
    over.at(2, 0, 0) = -3.0f;
    // Lightness 1.7 becomes 1 and saturation -3 becomes 0, which is white whatever the hue.
    qxP3HLS2RGB(over.p);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(over.at(c, 0, 0), 1.0f);
}

TEST(Luma, WeightsOverOutputRegion)
{
    Triple<float> t = randomRgb(6, 5, 9);
    GIMG<float> out(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            out.row(y)[x] = -1.0f;
    // The region of the output, not the size of the inputs, decides what is written. The -1 filled
    // in above must survive in columns 4 and 5 and in rows 3 and 4.
    out.roiWidth = 4;
    out.roiHeight = 3;
    lumaFromP3_32f(t.p, out);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const float want = (x < 4 && y < 3)
                                   ? 0.299f * t.at(0, x, y) + 0.587f * t.at(1, x, y) + 0.114f * t.at(2, x, y)
                                   : -1.0f;
            EXPECT_NEAR(out.row(y)[x], want, 1e-6f);
        }
}

TEST(SignFlip, MapsOrderPreserving)
{
    const short in[4] = {-32768, -1, 0, 32767};
    // Each value is the signed one plus 32768, which flips the top bit: -1 is stored as 0xFFFF and
    // becomes 0x7FFF, or 32767. Flipping the bit again undoes it, so the reverse call below
    // restores the input.
    const unsigned short want[4] = {0, 32767, 32768, 65535};
    unsigned short buf[2][4];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            buf[y][x] = static_cast<unsigned short>(in[x]);
    const PrimSize size{4, 2};
    EXPECT_EQ(qxIppi16sTo16u(&buf[0][0], 8, &size), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(buf[y][x], want[x]);
    qxIppi16uTo16s(&buf[0][0], 8, &size);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(static_cast<short>(buf[1][x]), in[x]);
}

TEST(PackedYuv, EightBitValuesPlacementAndMargins)
{
    // Row 0 white, row 1 blue, the rest a seeded mix.
    const int w = 100, h = 80;
    std::vector<u8> rgb(size_t(w) * h * 3);
    std::mt19937 rng(5);
    for (auto& v : rgb)
        v = static_cast<u8>(rng() & 255);
    for (int x = 0; x < w; ++x) {
        rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = 255;
        u8* b = &rgb[(size_t(w) + x) * 3];
        b[0] = b[1] = 0;
        b[2] = 255;
    }
    Triple<short> yuv(108, 84);
    EXPECT_EQ(qxRGBToYUV(rgb.data(), w * 3, w, h, yuv.p), 1);
    // The image lands at (4, 2).
    EXPECT_EQ(yuv.at(0, 4, 2), 32640);
    EXPECT_EQ(yuv.at(1, 50, 2), 0);
    EXPECT_EQ(yuv.at(2, 103, 2), 0);
    // Blue has Y = 0.114 * 255 = 29.07, and 8-bit input is scaled by 128, so 3720.96 is cut to
    // 3720. Plane 1 is (255 - 29.07) * 0.492 * 128 = 14228.17, and plane 2 is -29.07 * 0.877 * 128
    // = -3263.28. Both are cut towards zero.
    EXPECT_EQ(yuv.at(0, 10, 3), 3720);
    EXPECT_EQ(yuv.at(1, 10, 3), 14228);
    EXPECT_EQ(yuv.at(2, 10, 3), -3263);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 84; ++y)
            for (int x = 0; x < 108; ++x) {
                // The 100x80 image covers columns 4 to 103 and rows 2 to 81. A margin sample must
                // equal the nearest image sample, so (0, 0) repeats (4, 2).
                const int sx = std::clamp(x, 4, 103), sy = std::clamp(y, 2, 81);
                ASSERT_EQ(yuv.at(c, x, y), yuv.at(c, sx, sy)) << c << " " << x << "," << y;
            }

    // Back again: truncation on both ways costs at most one step.
    std::vector<u8> back(rgb.size());
    // The planes are larger than the image, so the way back has to read from the same centred
    // position, (4, 2).
    EXPECT_EQ(qxYUVToRGB(yuv.p, back.data(), w * 3, w, h), 1);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_LE(std::abs(int(back[i]) - int(rgb[i])), 1) << i;

    // Out-of-range colours clamp.
    Triple<short> odd(1, 1);
    odd.at(0, 0, 0) = 0;
    odd.at(1, 0, 0) = 0;
    odd.at(2, 0, 0) = -20 * 128; // R = -22.8
    u8 px[3];
    qxYUVToRGB(odd.p, px, 3, 1, 1);
    EXPECT_EQ(px[0], 0);
    odd.at(0, 0, 0) = 250 * 128;
    odd.at(2, 0, 0) = 44 * 128; // R = 300.16
    qxYUVToRGB(odd.p, px, 3, 1, 1);
    EXPECT_EQ(px[0], 255);
}

TEST(PackedYuv, SixteenBitAndPlanarForms)
{
    const int w = 7, h = 3;
    std::vector<short> rgb(size_t(w) * h * 3);
    std::mt19937 rng(8);
    for (auto& v : rgb)
        v = static_cast<short>(rng() % 32768);
    Triple<short> yuv(w + 2, h + 2);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h + 2; ++y)
            for (int x = 0; x < w + 2; ++x)
                yuv.at(c, x, y) = 999;
    qxRGBToYUV(rgb.data(), w * 6, w, h, yuv.p);
    EXPECT_EQ(yuv.at(0, 0, 0), 999); // margins are left alone
    // Image pixel (2, 1) is read at (3, 2) because the 7x3 image sits one pixel in from each side
    // of the 9x5 planes. Sixteen-bit samples keep their own scale, without the factor 128 of the
    // 8-bit form.
    const short* p = &rgb[(size_t(1) * w + 2) * 3];
    const float yv = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    EXPECT_EQ(yuv.at(0, 3, 2), short(int(yv)));
    EXPECT_EQ(yuv.at(1, 3, 2), short(int((p[2] - yv) * 0.492f)));
    EXPECT_EQ(yuv.at(2, 3, 2), short(int((p[0] - yv) * 0.877f)));

    // In-place planar forms: the inverse weights are rounded, so a round trip
    // moves a sample by up to about 0.04 % of full scale.
    Triple<short> planes(9, 4);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                planes.at(c, x, y) = static_cast<short>(rng() % 32768);
    // Both conversions overwrite their planes, so the input has to be kept before the first one
    // runs.
    Triple<short> orig(9, 4);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                orig.at(c, x, y) = planes.at(c, x, y);
    EXPECT_EQ(qxP3RGB2YUV(planes.p), 1);
    EXPECT_EQ(qxP3YUV2RGB(planes.p), 1);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_LE(std::abs(planes.at(c, x, y) - orig.at(c, x, y)), 14);

    std::vector<u16> out(size_t(w) * h * 3);
    Triple<short> big(1, 1);
    // Red is about 32000 + 1.14 * 5000 = 37700. That would fit the unsigned output, but the limit
    // is 32767.
    big.at(0, 0, 0) = 32000;
    big.at(1, 0, 0) = 0;
    big.at(2, 0, 0) = 5000;
    qxYUVToRGB(big.p, out.data(), 6, 1, 1);
    EXPECT_EQ(out[0], 32767);
}

TEST(NoiseLevels, CarriedBetweenSpaces)
{
    const float ones[3] = {1, 1, 1}, zeros[3] = {0, 0, 0};
    float yuv[3], rgb[3];
    sigmaRgbToYuv(ones, yuv);
    // Variances add with squared weights: the square root of 0.299² + 0.587² + 0.114² = 0.446966
    // is 0.6686.
    EXPECT_NEAR(yuv[0], 0.6686f, 1e-4f);
    EXPECT_NEAR(yuv[1], 0.5433f, 1e-4f);
    EXPECT_NEAR(yuv[2], 0.8084f, 1e-4f);
    sigmaYuvToRgb(zeros, rgb);
    for (float v : rgb)
        EXPECT_EQ(v, 0.0f);
    // A negative radicand is limited to 0, never NaN.
    const float lumaOnly[3] = {1, 0, 0};
    sigmaYuvToRgb(lumaOnly, rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    // With noise in luma alone, solving back for the variances gives a negative one for red but
    // 3.5966 for green. The limit acts on each channel by itself, so green keeps its value.
    EXPECT_NEAR(rgb[1], std::sqrt(3.5966f), 1e-5f);
}

} // namespace

/*
 * Checks the colour conversions between RGB, YUV and YCbCr in their float, 16-bit and packed ARGB
 * forms. The float kernels are compared bit for bit with scalar functions that repeat the same
 * sequence of roundings. The integer forms are compared with a double-precision round trip within
 * a small tolerance, since each direction rounds. Other tests cover what must stay untouched:
 * pixels outside the rectangle, the first ARGB element, and memory past the end of a buffer.
 */
#include "frame/core/colourSpaces.h"
#include "frame/core/planeOps.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// The decimal matrices of the two spaces are inverse only to about 1e-3, so a
// round trip is held against forward-then-inverse in double, which leaves
// only the rounding of the integer steps.
void roundTripRef(const double fwd[3][3], const double inv[3][3], const double in[3], double hi, double out[3])
{
    // The intermediate values are neither rounded nor limited; only the final result is clamped to
    // 0..hi.
    double mid[3];
    for (int i = 0; i < 3; ++i)
        mid[i] = fwd[i][0] * in[0] + fwd[i][1] * in[1] + fwd[i][2] * in[2];
    for (int i = 0; i < 3; ++i)
        out[i] = std::clamp(inv[i][0] * mid[0] + inv[i][1] * mid[1] + inv[i][2] * mid[2], 0.0, hi);
}
// Rows are outputs and columns are R, G, B. The first row sums to 1 and the other two to 0, so a
// grey pixel keeps its value as Y and has no chroma.
constexpr double kYuv[3][3] = {{0.299, 0.587, 0.114}, {-0.147, -0.289, 0.436}, {0.615, -0.515, -0.1}};
constexpr double kYuvInv[3][3] = {{1, 0, 1.14}, {1, -0.394, -0.581}, {1, 2.032, 0}};
// The offsets of 16 and 128 are not part of these matrices. The forward step adds them and the
// inverse removes them, so they cancel in a round trip.
constexpr double kYcc[3][3] = {{0.257, 0.504, 0.098}, {-0.148, -0.291, 0.439}, {0.439, -0.368, -0.071}};
constexpr double kYccInv[3][3] = {{1.164, 0, 1.596}, {1.164, -0.392, -0.813}, {1.164, 2.017, 0}};

// Scalar chains in the order of single-precision operations the kernels
// promise; -ffp-contract=off keeps each product and sum rounded on its own.
void rgbToYuvRef(float r, float g, float b, float out[3])
{
    // The green and blue products are not formed afresh for each output. t is rescaled by the
    // ratio of two coefficients, for instance g * 0.587 times -0.289 / 0.587 for U, and carries
    // its earlier rounding along. Writing the plain products would be the same on paper but could
    // change the last bit.
    float y = 0.299f * r, u = -0.147f * r, v = 0.615f * r;
    float t = g * 0.587f;
    y = y + t;
    t = t * (-0.289f / 0.587f);
    u = u + t;
    t = t * (0.515f / 0.289f);
    v = v + t;
    t = b * 0.114f;
    y = y + t;
    t = t * (0.436f / 0.114f);
    u = u + t;
    t = t * (-0.1f / 0.436f);
    v = v + t;
    out[0] = y, out[1] = u, out[2] = v;
}

void yuvToRgbRef(float y, float u, float v, float out[3])
{
    out[0] = 1.14f * v + y;
    out[2] = 2.032f * u + y;
    // Green is built as y - 0.394 * (u + (0.581 / 0.394) * v), which equals y - 0.394u - 0.581v
    // apart from rounding.
    float t = (0.581f / 0.394f) * v;
    t = t + u;
    t = -0.394f * t;
    out[1] = t + y;
}

void yccRef(float r, float g, float b, float upper, float out[3])
{
    // The offsets are defined for a range of 255 and scaled to the range in use. With upper =
    // 32768 they become about 2056.03 and 16448.25.
    const float o16 = (16.0f / 255.0f) * upper, o128 = (128.0f / 255.0f) * upper;
    float w0 = 0.257f * r, w1 = 0.504f * g;
    w0 = w0 + w1;
    w1 = 0.098f * b;
    w0 = w0 + w1;
    out[0] = w0 + o16;
    w1 = -0.148f * r;
    float w2 = -0.291f * g;
    w1 = w1 + w2;
    w2 = 0.439f * b;
    // The sum runs from left to right, so the offset is added last, as for the luma.
    out[1] = w1 + w2 + o128;
    w2 = 0.439f * r;
    float w3 = -0.368f * g;
    w2 = w2 + w3;
    w3 = -0.071f * b;
    out[2] = w2 + w3 + o128;
}

void rgbFromYccRef(float y, float cb, float cr, float upper, float out[3])
{
    const float o16 = (16.0f / 255.0f) * upper, o128 = (128.0f / 255.0f) * upper;
    // The offsets are removed before any multiplication, so the products below see centred chroma.
    y = y + -o16, cb = cb + -o128, cr = cr + -o128;
    out[0] = 1.164f * y + 1.596f * cr;
    float g = 1.164f * y + -0.813f * cr;
    out[1] = g + -0.392f * cb;
    out[2] = 1.164f * y + 2.017f * cb;
}

TEST(FrameColourKernels, BitEqualToTheScalarChainsInsideTheRect)
{
    const int w = 11, h = 7;
    PlaneBuffer<float> rgb;
    allocPlanePixels(rgb, w, h, 3);
    fillRandom(rgb, 1, -50.0, 300.0, 3);
    Yuv3Plane<float> yuv;
    allocYuv3(yuv, w, h);
    // The fill value marks pixels the kernel must not write; the loop below expects -7 everywhere
    // outside the rectangle.
    setYuv3_32f(-7.0f, yuv);
    const Rect r(2, 1, 8, 5);
    EXPECT_EQ(rgbToYuv_32f(rgb, yuv, r), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* p = rgb.row(y) + 3 * x;
            float want[3] = {-7.0f, -7.0f, -7.0f};
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                rgbToYuvRef(p[0], p[1], p[2], want);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(yuv.row(k, y)[x], want[k]) << x << "," << y << "," << k;
        }

    // The planes are filled again in full, because the inverse is tested over the whole frame.
    fillRandom(yuv, 2, -100.0, 100.0);
    PlaneBuffer<float> out;
    allocPlanePixels(out, w, h, 3);
    setPlane_32f(0.0f, out);
    EXPECT_EQ(yuvToRgb_32f(yuv, out, Rect(0, 0, w, h)), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float want[3];
            yuvToRgbRef(yuv.row(0, y)[x], yuv.row(1, y)[x], yuv.row(2, y)[x], want);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(out.row(y)[3 * x + k], want[k]);
        }

    for (float upper : {255.0f, 32767.0f, 32768.0f}) {
        Yuv3Plane<float> p, orig;
        allocYuv3(p, w, h);
        fillRandom(p, 3, 0.0, upper);
        // The conversion below works in place, so the input has to be saved first. The same is
        // done with the YCbCr values before they are converted back.
        copyYuv3_32f(p, orig);
        EXPECT_EQ(rgbToYCbCr_32f(p, 0.0f, upper), 1);
        Yuv3Plane<float> ycc;
        copyYuv3_32f(p, ycc);
        EXPECT_EQ(yCbCrToRgb_32f(p, 0.0f, upper), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float want[3], back[3];
                yccRef(orig.row(0, y)[x], orig.row(1, y)[x], orig.row(2, y)[x], upper, want);
                // The reference starts from the saved YCbCr values, not from the original RGB, so
                // that it sees the same rounded input as the kernel.
                rgbFromYccRef(ycc.row(0, y)[x], ycc.row(1, y)[x], ycc.row(2, y)[x], upper, back);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(ycc.row(k, y)[x], want[k]) << upper;
                    ASSERT_EQ(p.row(k, y)[x], back[k]) << upper;
                    // The two matrices are only approximate inverses, so the way back is allowed
                    // 2e-3 of the range, which is 0.51 for 255.
                    ASSERT_NEAR(back[k], orig.row(k, y)[x], 2e-3 * upper);
                }
            }
    }
}

TEST(FrameColourKernels, ReferenceColoursAndOffsets)
{
    PlaneBuffer<float> rgb;
    allocPlanePixels(rgb, 2, 1, 3);
    // One pure red and one pure blue pixel, which pick out the first and last matrix column. Red
    // passes through a single product and is exact, while blue goes through the rescaling chain
    // and is checked with a tolerance.
    const float in[6] = {1, 0, 0, 0, 0, 1};
    std::copy(in, in + 6, rgb.data);
    Yuv3Plane<float> yuv;
    allocYuv3(yuv, 2, 1);
    rgbToYuv_32f(rgb, yuv, Rect(0, 0, 2, 1));
    EXPECT_EQ(yuv.row(0, 0)[0], 0.299f);
    EXPECT_EQ(yuv.row(1, 0)[0], -0.147f);
    EXPECT_EQ(yuv.row(2, 0)[0], 0.615f);
    EXPECT_NEAR(yuv.row(0, 0)[1], 0.114f, 1e-7);
    EXPECT_NEAR(yuv.row(1, 0)[1], 0.436f, 1e-7);
    EXPECT_NEAR(yuv.row(2, 0)[1], -0.1f, 1e-7);
    setYuv3_32f(0.0f, yuv);
    // Without chroma all three channels must equal Y exactly.
    yuv.row(0, 0)[0] = yuv.row(0, 0)[1] = 0.5f;
    yuvToRgb_32f(yuv, rgb, Rect(0, 0, 2, 1));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rgb.data[i], 0.5f);

    struct Case {
        float upper, o16, o128;
    };
    for (Case c : {Case{255.0f, 16.0f, 128.0f}, Case{32768.0f, 2056.0315f, 16448.252f},
                   Case{32767.0f, 2055.9688f, 16447.75f}}) {
        Yuv3Plane<float> p;
        allocYuv3(p, 1, 1);
        // Black has no matrix contribution, so the output is the offsets alone: 16 / 255 * 32768
        // gives 2056.0315.
        setYuv3_32f(0.0f, p);
        rgbToYCbCr_32f(p, 0.0f, c.upper);
        EXPECT_FLOAT_EQ(p.row(0, 0)[0], c.o16) << c.upper;
        EXPECT_FLOAT_EQ(p.row(1, 0)[0], c.o128);
        EXPECT_FLOAT_EQ(p.row(2, 0)[0], c.o128);
        if (c.upper == 255.0f) {
            EXPECT_EQ(p.row(0, 0)[0], 16.0f);
        }
    }
}

TEST(FrameColourKernels, RectOutsideEitherFrameTouchesNothing)
{
    PlaneBuffer<float> rgb;
    allocPlanePixels(rgb, 4, 3, 3);
    for (int y = 0; y < 3; ++y)
        std::fill(rgb.row(y), rgb.row(y) + 12, 1.0f);
    Yuv3Plane<float> yuv;
    allocYuv3(yuv, 4, 3);
    setYuv3_32f(2.0f, yuv);
    // Each rectangle leaves the 4 x 3 frame by one pixel: too wide, shifted right, shifted down,
    // and starting at column -1. The call is refused as a whole and does not convert the part that
    // overlaps.
    for (Rect r : {Rect(0, 0, 5, 3), Rect(1, 0, 4, 3), Rect(0, 1, 4, 3), Rect(-1, 0, 2, 2)}) {
        EXPECT_EQ(rgbToYuv_32f(rgb, yuv, r), 0);
        EXPECT_EQ(yuvToRgb_32f(yuv, rgb, r), 0);
    }
    // An empty rectangle inside the frame counts as success and writes nothing, and so do planes
    // that were never allocated.
    EXPECT_EQ(rgbToYuv_32f(rgb, yuv, Rect(1, 1, 0, 2)), 1);
    EXPECT_EQ(yuvToRgb_32f(yuv, rgb, Rect(1, 1, 2, 0)), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(yuv.row(1, y)[x], 2.0f);
            ASSERT_EQ(rgb.row(y)[3 * x + 2], 1.0f);
        }
    Yuv3Plane<float> empty;
    EXPECT_EQ(rgbToYCbCr_32f(empty, 0.0f, 255.0f), 1);
    EXPECT_EQ(yCbCrToRgb_32f(empty, 0.0f, 255.0f), 1);
}

TEST(FrameColour16, LimitsAndRoundTrips)
{
    // Y 32767 with V 20000 gives R about 55567, limited to 32767; Y 0 with V
    // -4 gives R -4.56: 0 unsigned, -5 signed.
    Yuv3Plane<s16> yuv;
    allocYuv3(yuv, 2, 1);
    // One row per plane and one column per pixel. The first pixel has Y 32767 and V 20000, so R is
    // 32767 + 1.14 * 20000 = 55567 before limiting.
    const s16 vals[3][2] = {{32767, 0}, {0, 0}, {20000, -4}};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 2; ++x)
            yuv.row(k, 0)[x] = vals[k][x];
    // The output buffer is passed in unallocated, and the conversion gives it its size.
    PlaneBuffer<u16> u;
    EXPECT_EQ(yuvToRgb_16s16uC3(yuv, u, Rect(0, 0, 2, 1)), 1);
    EXPECT_EQ(u.row(0)[0], 32767);
    EXPECT_EQ(u.row(0)[3], 0);
    PlaneBuffer<s16> s;
    EXPECT_EQ(yuvToRgb_16s16sC3(yuv, s, Rect(0, 0, 2, 1)), 1);
    EXPECT_EQ(s.row(0)[0], 32767);
    EXPECT_EQ(s.row(0)[3], -5);

    // RGB 0..32767 to YUV and back; the in-place form agrees with the plane
    // form.
    const int w = 9, h = 5;
    PlaneBuffer<u16> rgb;
    allocPlanePixels(rgb, w, h, 3);
    // The values stop at 32767, the upper limit this conversion applies, so limiting the input
    // plays no part in the result.
    fillRandom(rgb, 5, 0, 32767, 3);
    Yuv3Plane<s16> planes;
    EXPECT_EQ(rgbToYuv_16uC3_16s(rgb, planes, Rect(0, 0, w, h)), 1);
    PlaneBuffer<u16> back;
    yuvToRgb_16s16uC3(planes, back, Rect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u16* p = rgb.row(y) + 3 * x;
            const double in[3] = {double(p[0]), double(p[1]), double(p[2])};
            double want[3];
            roundTripRef(kYuv, kYuvInv, in, 32767.0, want);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(back.row(y)[3 * x + c], want[c], 2.5) << x << "," << y << "," << c;
        }

    PlaneBuffer<s16> packed, viaPlanes;
    packYuv3_16s(planes, packed);
    yuvToRgb_16s16sC3(planes, viaPlanes, Rect(0, 0, w, h));
    EXPECT_EQ(yuvToRgbInPlace_16sC3(packed.data, packed.step, w, h), 1);
    // Here no tolerance is given: the packed and the planar path must agree in every sample.
    EXPECT_EQ(firstDifference(packed, viaPlanes, 3), "");
}

// A smaller source is extended by its last row and column, negatives read as
// 0; the interleaved writer stops at the destination's height and width.
TEST(FrameColour16, InterleavedRowsInAndOut)
{
    const int sw = 3, sh = 2, w = 5, h = 4;
    std::vector<short> src(size_t(sw) * sh * 3);
    // Every fourth value is negative, and since four and three channels share no factor, the
    // negatives fall on all channels in turn.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = short(i % 4 == 0 ? -300 : 1000 * int(i));
    std::vector<short> full(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // The indices are held at the last source row and column, so with a 3 x 2 source
                // the pixel at (4, 3) reads the one at (2, 1).
                const short v = src[(size_t(std::min(y, sh - 1)) * sw + std::min(x, sw - 1)) * 3 + c];
                full[(size_t(y) * w + x) * 3 + c] = short(v < 0 ? 0 : v);
            }
    Yuv3Plane<s16> fromSmall, fromFull;
    allocYuv3(fromSmall, w, h);
    allocYuv3(fromFull, w, h);
    // The row step counts shorts here, not bytes: three per pixel.
    rgbC3ToYuv_16s(src.data(), sw * 3, sw, sh, fromSmall);
    rgbC3ToYuv_16s(full.data(), w * 3, w, h, fromFull);
    EXPECT_EQ(firstDifference(fromSmall, fromFull), "");

    // convert = 0 only interleaves: 3 rows of 4 pixels into a 4 x 3 buffer.
    const int dw = 4, dh = 3;
    // The extra element at the end holds 77 and shows whether the writer goes past the 4 x 3
    // buffer, since its source is 5 x 4.
    std::vector<short> dst(size_t(dw) * dh * 3 + 1, 77);
    yuvToRgbC3_16s(fromFull, dst.data(), dw, dh, 0);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dst[(size_t(y) * dw + x) * 3 + c], fromFull.row(c, y)[x]);
    EXPECT_EQ(dst.back(), 77);
    yuvToRgbC3_16s(fromFull, dst.data(), dw, dh, 1);
    EXPECT_EQ(dst.back(), 77);
    // With conversion on, the first pixel has to return to its input within 2, negatives having
    // been read as 0.
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(dst[c] - full[c]), 2);
}

// Element 0 carries a sentinel through both formats and both directions.
TEST(FrameColourArgb, ElementZeroIsNeverTouched)
{
    const int w = 7, h = 3;
    std::vector<u8> frame(size_t(w) * 4 * h), orig;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> d(30, 220);
    // The colour values run from 30 to 220, away from the limits, and element 0 of each pixel
    // holds the fixed marker.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = i % 4 == 0 ? 0xA5 : u8(d(rng));
    orig = frame;
    EXPECT_EQ(convertArgbToYCbCr(0, frame.data(), w * 4, w, h), 1);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(frame[4 * i], 0xA5);
        const int r = orig[4 * i + 1], g = orig[4 * i + 2], b = orig[4 * i + 3];
        // The expected luma is worked out in whole thousandths, so only the last division rounds.
        // For r = g = b = 100 it is 101900 / 1000 = 101.9, which gives 102.
        EXPECT_EQ(frame[4 * i + 1], int(std::nearbyint((16000 + 257 * r + 504 * g + 98 * b) / 1000.0)));
    }
    EXPECT_EQ(convertYCbCrToArgb(0, frame.data(), w * 4, w, h), 1);
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_LE(std::abs(frame[i] - orig[i]), 2) << i;

    std::vector<u16> f16(size_t(w) * 4 * h);
    for (size_t i = 0; i < f16.size(); ++i)
        f16[i] = i % 4 == 0 ? 0xBEEF : u16(100 * d(rng));
    const std::vector<u16> o16 = f16;
    // Format 1 is the 16-bit layout. The step is still in bytes, 4 elements of 2 bytes for each
    // pixel.
    EXPECT_EQ(convertArgbToYCbCr(1, f16.data(), w * 8, w, h), 1);
    EXPECT_EQ(convertYCbCrToArgb(1, f16.data(), w * 8, w, h), 1);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(f16[4 * i], 0xBEEF);
        const double in[3] = {double(o16[4 * i + 1]), double(o16[4 * i + 2]), double(o16[4 * i + 3])};
        double want[3];
        // The limit is 32768, as for the kernels of this format, and not the 32767 used for the
        // YUV conversions.
        roundTripRef(kYcc, kYccInv, in, 32768.0, want);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(f16[4 * i + 1 + c], want[c], 2.5) << i;
    }

    const std::vector<u8> before = frame;
    // Format 2 reports success but leaves the data as it is; numbers outside 0 to 2 return 0. The
    // frame must be unchanged after all three calls.
    EXPECT_EQ(convertArgbToYCbCr(2, frame.data(), w * 4, w, h), 1);
    EXPECT_EQ(convertArgbToYCbCr(3, frame.data(), w * 4, w, h), 0);
    EXPECT_EQ(convertYCbCrToArgb(-1, frame.data(), w * 4, w, h), 0);
    EXPECT_EQ(frame, before);
}

TEST(FrameColourArgb, SixteenBitLimitIs32768)
{
    // Y at full scale with neutral chroma: R = G = B = 1.164 (32768 - 2056),
    // about 35749, limited to 32768 (not 32767).
    u16 px[4] = {0x1234, 32768, 16448, 16448};
    // The step of 8 bytes is a single pixel, and the conversion overwrites the array in place.
    EXPECT_EQ(yCbCrToArgbInPlace_16u(px, 8, Size(1, 1)), 1);
    EXPECT_EQ(px[0], 0x1234);
    EXPECT_EQ(px[1], 32768);
    EXPECT_EQ(px[2], 32768);
    EXPECT_EQ(px[3], 32768);
    // The way back starts from the limited white of 32768 in all three channels. The chroma rows
    // sum to zero, so only the offset 16448.25 is left and rounds to 16448.
    EXPECT_EQ(argbToYCbCrInPlace_16u(px, 8, Size(1, 1)), 1);
    EXPECT_EQ(px[0], 0x1234);
    EXPECT_EQ(px[2], 16448); // grey keeps neutral chroma
}

} // namespace

#include "frame/spatial/enhancePipelines.h"
#include "core/errors.h"

#include "frame/spatial/directionalBands.h"
#include "frame/spatial/directionalFilters.h"
#include "framePlanes.h"
#include "prim/primColour.h"
#include "rgbFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace qxframe;
using qxtest::Pixels;

namespace {

// A noisy step crossed by a line in every channel, 0..255 (8-bit) or
// 0..8000 (16-bit), channel c at a contrast of its own.
template <class T>
Pixels<T> scenePixels(int w, int h, int channels, unsigned seed)
{
    const double top = sizeof(T) == 1 ? 255 : 8000;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, top / 25);
    Pixels<T> img(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double step = x < w / 2 ? 0.25 : 0.7, line = std::abs(x - y - 2) < 2 ? 0.2 : 0.0;
                const double v = top * (step + line) * (1.0 - 0.15 * c) + noise(rng);
                img.at(x, y, c) = T(std::clamp(std::nearbyint(v), 0.0, top));
            }
    return img;
}

// "" when a and b hold the same samples, else the first difference, with
// whether it lies inside the rectangle.
template <class T>
std::string difference(const Pixels<T>& a, const Pixels<T>& b, Rect inside = Rect())
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < a.channels; ++c)
                if (a.at(x, y, c) != b.at(x, y, c)) {
                    const bool in = x >= inside.x && y >= inside.y && x < inside.x + inside.width &&
                                    y < inside.y + inside.height;
                    return "at " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(c) +
                           (in ? " (inside) " : " (outside) ") + std::to_string(a.at(x, y, c)) + " vs " +
                           std::to_string(b.at(x, y, c));
                }
    return "";
}

struct BandParams {
    float a[12] = {3, 3, 3, 5, 5, 5, 8, 8, 8, 12, 12, 12};
    float b[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float hi[4] = {1, 1, 1, 1};
    int orientations = 8, scales = 4, medianMode = 0;
    float lo = 0;
};

// The noise levels in sample units: 16-bit scenes are 8000 / 255 times
// larger.
BandParams bandParams(bool deep, int orientations = 8)
{
    BandParams q;
    for (float& v : q.a)
        v *= deep ? 8000.0f / 255 : 1.0f;
    q.orientations = orientations;
    return q;
}

template <class T>
int scaleBlock(Pixels<T>& img, int x, int y, int w, int h, const BandParams& q)
{
    const int deep = sizeof(T) == 2;
    if (img.channels == 1)
        return tdwlScaleBlock_C1(deep, &img.at(x - 12, y - 12, 0), img.width, img.height, x, y, w, h, q.medianMode,
                                 q.a, q.b, q.hi, q.orientations, q.scales, q.lo);
    return tdwlScaleBlock_C3(deep, img.data.data(), img.width, img.height, x, y, w, h, q.medianMode, q.a, q.b, q.hi,
                             q.orientations, q.scales, q.lo);
}

// The block member's result built from the filter itself: the block's
// channels as planes (8-bit samples and their noise levels times 64), the
// filter, and the filter's interior written back (8-bit divided by 64,
// rounded to even, saturated).
template <class T>
Pixels<T> scaleBlockReference(const Pixels<T>& img, int x, int y, int w, int h, BandParams q)
{
    const bool deep = sizeof(T) == 2;
    const int bw = w + 24, bh = h + 24, n = img.channels;
    if (!deep)
        for (float& v : q.a)
            v *= 64;
    Yuv3Plane<s16> f;
    allocYuv3(f, bw, bh);
    for (int c = 0; c < n; ++c)
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i)
                f.row(c, j)[i] = s16(img.at(x - 12 + i, y - 12 + j, c) * (deep ? 1 : 64));
    if (n == 1) {
        PlaneBuffer<s16> p;
        allocPlane(p, bw, bh);
        for (int j = 0; j < bh; ++j)
            std::copy(f.row(0, j), f.row(0, j) + bw, p.row(j));
        EXPECT_EQ(tdwlhm4scale_16s_C1IR(p, q.medianMode, q.a, q.b, q.hi, q.orientations, q.lo, q.scales), 1);
        for (int j = 0; j < bh; ++j)
            std::copy(p.row(j), p.row(j) + bw, f.row(0, j));
    } else {
        EXPECT_EQ(tdwlhm4scale_16s_P3IR(f, q.medianMode, q.a, q.b, q.hi, q.orientations, q.lo, q.scales), 1);
    }
    Pixels<T> out = img;
    for (int c = 0; c < n; ++c)
        for (int j = 8; j < bh - 8; ++j)
            for (int i = 8; i < bw - 8; ++i) {
                const double v = deep ? f.row(c, j)[i] : std::nearbyint(f.row(c, j)[i] / 64.0);
                out.at(x - 12 + i, y - 12 + j, c) = T(deep ? v : std::clamp(v, 0.0, 255.0));
            }
    return out;
}

template <class T>
void checkScaleBlock(int channels)
{
    const std::string what = std::to_string(channels) + " channels, " + std::to_string(8 * sizeof(T)) + " bits";
    const BandParams q = bandParams(sizeof(T) == 2);
    const BandParams keep = q;
    const Pixels<T> in = scenePixels<T>(60, 54, channels, 3);
    // Margins of exactly 12 are accepted, on every side.
    {
        Pixels<T> img = in;
        ASSERT_EQ(scaleBlock(img, 12, 12, 60 - 24, 54 - 24, q), 1) << what;
        EXPECT_EQ(difference(img, scaleBlockReference(in, 12, 12, 36, 30, q)), "") << what;
    }
    // Only the filter's interior, the region and 4 pixels around it, changes.
    {
        Pixels<T> img = in;
        ASSERT_EQ(scaleBlock(img, 15, 13, 20, 17, q), 1) << what;
        EXPECT_EQ(difference(img, scaleBlockReference(in, 15, 13, 20, 17, q)), "") << what;
        EXPECT_EQ(difference(img, in, Rect(11, 9, 28, 25)).find("outside"), std::string::npos) << what;
        EXPECT_NE(difference(img, in), "") << what;
    }
    EXPECT_EQ(std::vector<float>(q.a, q.a + 12), std::vector<float>(keep.a, keep.a + 12)) << what;
    // Margins of 11, and negative extents, are refused before anything is done.
    struct Region {
        int x, y, w, h;
    };
    for (const Region r : {Region{11, 12, 20, 20}, Region{12, 11, 20, 20}, Region{12, 12, 37, 20},
                           Region{12, 12, 20, 31}, Region{20, 20, -1, 10}, Region{20, 20, 10, -3}}) {
        Pixels<T> img = in;
        EXPECT_EQ(scaleBlock(img, r.x, r.y, r.w, r.h, q), 0) << what << " " << r.x << "," << r.y;
        EXPECT_EQ(difference(img, in), "") << what;
    }
    // A filter that refuses gives 0 and the samples it read back.
    Pixels<T> img = in;
    EXPECT_EQ(scaleBlock(img, 14, 14, 20, 20, bandParams(sizeof(T) == 2, 6)), 0) << what;
    EXPECT_EQ(difference(img, in), "") << what;
}

TEST(ScaleBlocks, FilterTheBlockAndWriteBackItsInterior)
{
    checkScaleBlock<u8>(1);
    checkScaleBlock<s16>(1);
    checkScaleBlock<u8>(3);
    checkScaleBlock<s16>(3);
}

// 8-bit samples reach the filter times 64: the result is finer than the
// filter run on the samples as they are, and still whole bytes.
TEST(ScaleBlocks, EightBitSamplesAreFilteredTimes64)
{
    const Pixels<u8> in = scenePixels<u8>(50, 50, 1, 5);
    Pixels<u8> img = in;
    const BandParams q = bandParams(false);
    ASSERT_EQ(scaleBlock(img, 12, 12, 26, 26, q), 1);
    Pixels<s16> wide(50, 50, 1);
    for (size_t i = 0; i < in.data.size(); ++i)
        wide.data[i] = in.data[i];
    ASSERT_EQ(scaleBlock(wide, 12, 12, 26, 26, q), 1);
    int differ = 0;
    for (size_t i = 0; i < in.data.size(); ++i)
        differ += wide.data[i] != img.data[i];
    EXPECT_GT(differ, 0);
}

// The noise levels are copied (and scaled) only as far as the filter reads
// them: one per band, or three per band for three channels. Arrays of exactly
// that length, on the heap, show any read past them in the sanitizer build.
TEST(ScaleBlocks, ReadOnlyTheLevelsOfTheirBands)
{
    for (int channels : {1, 3}) {
        const Pixels<u8> in = scenePixels<u8>(40, 40, channels, 9);
        const std::vector<float> a(size_t(2 * channels), 4.0f), b(size_t(2 * channels), 1.0f), hi(2, 1.0f);
        Pixels<u8> img = in;
        const int r = channels == 1
                          ? tdwlScaleBlock_C1(0, &img.at(0, 0, 0), 40, 40, 12, 12, 16, 16, 0, a.data(), b.data(),
                                              hi.data(), 4, 2, 0.0f)
                          : tdwlScaleBlock_C3(0, img.data.data(), 40, 40, 12, 12, 16, 16, 0, a.data(), b.data(),
                                              hi.data(), 4, 2, 0.0f);
        EXPECT_EQ(r, 1) << channels;
        EXPECT_NE(difference(img, in), "") << channels;
    }
}

TEST(ScaleBlocks, FailedAllocationsThrowAndLeaveTheImage)
{
    for (int channels : {1, 3}) {
        const Pixels<u8> in = scenePixels<u8>(40, 40, channels, 7);
        Pixels<u8> img = in;
        const int failures = qxtest::failAllocationsInTurn(
            [&](int) {
                img = in;
                EXPECT_EQ(scaleBlock(img, 12, 12, 16, 16, bandParams(false)), 1);
            },
            [&](int ok) { EXPECT_EQ(difference(img, in), "") << channels << " " << ok; });
        EXPECT_GT(failures, 2) << channels;
    }
}

template <class T>
int scaleTile(int depth, const Pixels<T>& src, Pixels<T>& dst, int x, int y, int w, int h, const BandParams& q)
{
    return tdwlScaleTile_Argb(depth, src.data.data(), src.rowBytes(), src.width, src.height, x, y, w, h,
                              dst.data.data(), dst.rowBytes(), q.a, q.b, q.hi, q.orientations, q.scales, q.lo);
}

// The tile member against the filter on a tile read by hand: colour samples
// of the window grown by 20 (edge pixels repeated), the filter, and the
// region rounded (16-bit limited at 32768) into the destination, clipped to
// the frame; alpha and everything else stays.
template <class T>
void checkTile(int depth)
{
    const std::string what = "depth " + std::to_string(depth);
    Pixels<T> src = scenePixels<T>(48, 40, 4, 11);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            src.at(x, y, 0) = T(7 + x % 3);
    if constexpr (sizeof(T) == 2)
        src.at(30, 20, 2) = 50000; // beyond 32768
    const Pixels<T> blank(48, 40, 4, 0, T(77));
    const BandParams q = bandParams(depth == 1);
    struct Region {
        int x, y, w, h;
    };
    for (const Region r : {Region{10, 8, 21, 17}, Region{30, 25, 30, 30}, Region{0, 0, 5, 5}}) {
        Pixels<T> dst = blank;
        ASSERT_EQ(scaleTile(depth, src, dst, r.x, r.y, r.w, r.h, q), 1) << what;
        Yuv3Plane<float> tile;
        allocYuv3(tile, r.w + 40, r.h + 40);
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < r.h + 40; ++j)
                for (int i = 0; i < r.w + 40; ++i)
                    tile.row(c, j)[i] =
                        float(src.at(std::clamp(r.x - 20 + i, 0, 47), std::clamp(r.y - 20 + j, 0, 39), c + 1));
        ASSERT_EQ(tdwlhm4scale_32fRGB_P3IR(tile, q.a, q.b, q.hi, q.orientations, q.scales, q.lo), 1);
        Pixels<T> want = blank;
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < r.h && r.y + j < 40; ++j)
                for (int i = 0; i < r.w && r.x + i < 48; ++i) {
                    const double v = std::nearbyint(std::min(tile.row(c, j + 20)[i + 20], 32768.0f));
                    want.at(r.x + i, r.y + j, c + 1) = T(std::clamp(v, 0.0, depth == 1 ? 65535.0 : 255.0));
                }
        EXPECT_EQ(difference(dst, want), "") << what << " at " << r.x << "," << r.y;
    }
    // In place, the alpha samples stay.
    Pixels<T> inPlace = src;
    ASSERT_EQ(scaleTile(depth, inPlace, inPlace, 5, 5, 30, 30, q), 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(inPlace.at(x, y, 0), src.at(x, y, 0));
    // An origin on the frame's right edge writes nothing; beyond it, another
    // depth, a negative extent or a filter that refuses give 0.
    Pixels<T> dst = blank;
    EXPECT_EQ(scaleTile(depth, src, dst, 48, 10, 10, 10, q), 1) << what;
    EXPECT_EQ(scaleTile(depth, src, dst, 49, 10, 10, 10, q), 0) << what;
    EXPECT_EQ(scaleTile(depth, src, dst, 10, 41, 10, 10, q), 0) << what;
    EXPECT_EQ(scaleTile(2, src, dst, 10, 10, 10, 10, q), 0) << what;
    EXPECT_EQ(scaleTile(depth, src, dst, 10, 10, -2, 10, q), 0) << what;
    EXPECT_EQ(difference(dst, blank), "") << what;
    EXPECT_EQ(scaleTile(depth, src, dst, 10, 10, 10, 10, bandParams(depth == 1, 6)), 0) << what;
}

TEST(ScaleTile, FiltersTheRegionIntoColourSamples)
{
    checkTile<u8>(0);
    checkTile<u16>(1);
}

} // namespace

namespace {

// The directional filter's settings of the enhancement members.
struct EnhanceArgs {
    float sigma[2] = {1.0f, 1.0f};
    int medianMode = 0, orientations = 8, edgeMode = 0;
    float gains[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};
    float a = 6, gain = 1, mix = 0.7f, lo = 0, boost = 1;
};

template <class T>
int enhanceBlock(Pixels<T>& img, int x, int y, int w, int h, const EnhanceArgs& e)
{
    return tdwlEnhanceBlock_C1(sizeof(T) == 2, &img.at(x - 8, y - 8, 0), img.width, img.height, x, y, w, h,
                               e.medianMode, e.sigma, e.orientations, e.edgeMode, e.gains, e.a, e.gain, e.mix, e.lo,
                               e.boost);
}

// The one-channel member against its filter run on the block by hand (8-bit
// samples as they are, saturated on the way back).
template <class T>
void checkEnhanceBlock()
{
    const std::string what = std::to_string(8 * sizeof(T)) + " bits";
    const Pixels<T> in = scenePixels<T>(50, 44, 1, 13);
    for (int edgeMode : {0, 1}) {
        EnhanceArgs e;
        e.edgeMode = edgeMode;
        e.a = sizeof(T) == 2 ? 200 : 6;
        e.gain = edgeMode ? 1.5f : 1.0f;
        Pixels<T> img = in;
        ASSERT_EQ(enhanceBlock(img, 8, 9, 34, 27, e), 1) << what;
        PlaneBuffer<s16> p;
        allocPlane(p, 50, 43);
        for (int j = 0; j < 43; ++j)
            for (int i = 0; i < 50; ++i)
                p.row(j)[i] = s16(in.at(i, j + 1, 0));
        ASSERT_EQ(edgeMode ? tdwledge_16s_C1IR(p, e.sigma, 0, e.gains, 8, e.a, e.gain, e.mix, e.lo)
                           : tdwlsmooth_16s_C1IR(p, e.sigma, 0, 8, e.a, 3, e.gain, e.lo),
                  1);
        Pixels<T> want = in;
        for (int j = 0; j < 43; ++j)
            for (int i = 0; i < 50; ++i)
                want.at(i, j + 1, 0) = T(sizeof(T) == 2 ? p.row(j)[i] : std::clamp<int>(p.row(j)[i], 0, 255));
        EXPECT_EQ(difference(img, want), "") << what << " edge mode " << edgeMode;
        EXPECT_NE(difference(img, in), "") << what;
    }
    struct Region {
        int x, y, w, h;
    };
    for (const Region r : {Region{7, 8, 20, 20}, Region{8, 7, 20, 20}, Region{8, 8, 35, 20}, Region{8, 8, 20, 29},
                           Region{10, 10, -4, 10}}) {
        Pixels<T> img = in;
        EXPECT_EQ(enhanceBlock(img, r.x, r.y, r.w, r.h, EnhanceArgs()), 0) << what << " " << r.x << "," << r.y;
        EXPECT_EQ(difference(img, in), "") << what;
    }
}

TEST(EnhanceBlock, FiltersTheBlockAndWritesItBack)
{
    checkEnhanceBlock<u8>();
    checkEnhanceBlock<s16>();
}

// The boost runs above 1.1 as a double (a float 1.1 is 1.10000002), over the
// whole block, margin included, also after a refused filter, whose 0 stays
// the result.
TEST(EnhanceBlock, BoostAboveOnePointOne)
{
    const Pixels<u8> in = scenePixels<u8>(44, 40, 1, 17);
    auto run = [&](float boost, int orientations, int expected) {
        EnhanceArgs e;
        e.boost = boost;
        e.orientations = orientations;
        Pixels<u8> img = in;
        EXPECT_EQ(enhanceBlock(img, 8, 8, 28, 24, e), expected) << boost << " " << orientations;
        return img;
    };
    const Pixels<u8> plain = run(1.0f, 8, 1);
    EXPECT_EQ(difference(run(1.0999999f, 8, 1), plain), "");
    EXPECT_NE(difference(run(1.1f, 8, 1), plain), "");
    EXPECT_EQ(difference(run(1.0f, 6, 0), in), "");
    const Pixels<u8> boosted = run(2.0f, 6, 0);
    int margin = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 44; ++x)
            margin += (x < 8 || y < 8 || x >= 36 || y >= 32) && boosted.at(x, y, 0) != in.at(x, y, 0);
    EXPECT_GT(margin, 0);
}

TEST(EnhanceBlock, FailedAllocationsThrowAndLeaveTheImage)
{
    const Pixels<s16> in = scenePixels<s16>(34, 34, 1, 19);
    EnhanceArgs e;
    e.boost = 2;
    e.orientations = 4;
    e.a = 200;
    Pixels<s16> img = in;
    const int failures = qxtest::failAllocationsInTurn(
        [&](int) {
            img = in;
            EXPECT_EQ(enhanceBlock(img, 8, 8, 18, 18, e), 1);
        },
        [&](int ok) { EXPECT_EQ(difference(img, in), "") << ok; });
    EXPECT_GT(failures, 5);
}

struct FrameArgs : EnhanceArgs {
    int flags = 4, fields = 0;
    float chromaSigma[2] = {0.3f, 0.3f};
    float chromaAmount = 2, chromaThreshold = 0.1f, chromaBase = 1.5f, chromaGain = 1;
};

template <class T>
int enhanceFrame(Pixels<T>& img, int x, int y, int w, int h, const FrameArgs& f)
{
    return tdwlEnhanceFrame_C3(sizeof(T) == 2, img.data.data(), img.width, img.height, x, y, w, h, f.medianMode,
                               f.sigma, f.orientations, f.flags, f.chromaSigma, f.boost, f.fields, f.edgeMode,
                               f.gains, f.a, f.gain, f.mix, f.lo, f.chromaAmount, f.chromaThreshold, f.chromaBase,
                               f.chromaGain);
}

// The YUV samples of a block as flags 3 writes them: the 8-bit primitive with
// chroma offset 128, or the 16-bit conversion with chroma offset 16384,
// limited to 0..32767.
template <class T>
Pixels<T> yuvOf(const Pixels<T>& in, Rect block)
{
    Pixels<T> out = in;
    const int bw = block.width, bh = block.height;
    auto pixel = [&in](int x, int y) { return in.data.data() + size_t(y) * in.rowElems + size_t(x) * 3; };
    if constexpr (sizeof(T) == 1) {
        std::vector<u8> yuv(size_t(3) * bw * bh);
        primRgbToYuv8u(pixel(block.x, block.y), in.rowBytes(), yuv.data(), 3 * bw, PrimSize{bw, bh});
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < 3 * bw; ++i)
                (&out.at(block.x, block.y + j, 0))[i] = yuv[size_t(j) * 3 * bw + i];
    } else {
        PlaneBuffer<u16> rgb;
        allocPlanePixels(rgb, bw, bh, 3);
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < 3 * bw; ++i)
                rgb.row(j)[i] = u16(pixel(block.x, block.y + j)[i]);
        Yuv3Plane<s16> yuv;
        allocYuv3(yuv, bw, bh);
        rgbToYuv_16uC3_16s(rgb, yuv, Rect(0, 0, bw, bh));
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < bh; ++j)
                for (int i = 0; i < bw; ++i)
                    out.at(block.x + i, block.y + j, c) =
                        T(std::clamp(yuv.row(c, j)[i] + (c ? 16384 : 0), 0, 32767));
    }
    return out;
}

template <class T>
void checkConversions()
{
    const std::string what = std::to_string(8 * sizeof(T)) + " bits";
    const Pixels<T> in = scenePixels<T>(46, 40, 3, 23);
    FrameArgs f;
    f.flags = 0;
    Pixels<T> img = in;
    EXPECT_EQ(enhanceFrame(img, 9, 10, 25, 20, f), 0) << what;
    EXPECT_EQ(difference(img, in), "") << what;
    f.flags = 3;
    EXPECT_EQ(enhanceFrame(img, 9, 10, 25, 20, f), 0) << what;
    EXPECT_EQ(difference(img, yuvOf(in, Rect(1, 2, 41, 36))), "") << what;
    // x = 7 and a negative height are refused with the frame untouched.
    img = in;
    EXPECT_EQ(enhanceFrame(img, 7, 10, 25, 20, f), 0) << what;
    EXPECT_EQ(enhanceFrame(img, 9, 10, 25, -1, f), 0) << what;
    EXPECT_EQ(difference(img, in), "") << what;
}

TEST(EnhanceFrame, FlagsWithoutTheFilterOnlyConvert)
{
    checkConversions<u8>();
    checkConversions<s16>();
}

// Saturated colours turn into YUV that converts back beyond 32767: the 16-bit
// output is limited to 0..32767 in every mode.
TEST(EnhanceFrame, SixteenBitOutputStaysInRange)
{
    Pixels<s16> in(36, 34, 3);
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 36; ++x) {
            in.at(x, y, 0) = (x / 3) % 2 ? 32767 : 0;
            in.at(x, y, 1) = (y / 4) % 2 ? 32767 : 0;
            in.at(x, y, 2) = ((x + y) / 5) % 2 ? 32767 : 0;
        }
    for (int flags : {1, 3, 4, 5, 7}) {
        FrameArgs f;
        f.flags = flags;
        f.a = 100;
        f.boost = 3;
        f.chromaGain = 2;
        Pixels<s16> img = in;
        enhanceFrame(img, 8, 8, 20, 18, f);
        for (s16 v : img.data)
            ASSERT_TRUE(v >= 0 && v <= 32767) << flags << ": " << v;
    }
}

// The chroma step: chromaGain 1.3 scales the centred chroma by 5 / 4 (rounded
// to even); 1.0005 switches the step on unscaled; 1 with sigmas of 0.51 or
// less leaves it off. The chroma's ring keeps the values read.
TEST(EnhanceFrame, ChromaStep)
{
    for (int deep : {0, 1}) {
        const Pixels<u8> in8 = scenePixels<u8>(40, 36, 3, 29);
        const Pixels<s16> in16 = scenePixels<s16>(40, 36, 3, 29);
        auto run = [&](float chromaGain, float sigma, auto in) {
            FrameArgs f;
            f.flags = 7; // YUV written as YUV, filter on
            f.chromaGain = chromaGain;
            f.chromaSigma[0] = f.chromaSigma[1] = sigma;
            enhanceFrame(in, 9, 8, 22, 20, f);
            return in;
        };
        auto check = [&](auto in) {
            const auto converted = yuvOf(in, Rect(1, 0, 38, 36));
            const int offset = deep ? 16384 : 128, top = deep ? 32767 : 255;
            const auto scaled = run(1.3f, 0.3f, in), unscaled = run(1.0005f, 0.3f, in), off = run(1.0f, 0.5f, in);
            const auto sharpened = run(1.0005f, 0.5f, in);
            int changed = 0;
            for (int y = 0; y < 36; ++y)
                for (int x = 1; x < 39; ++x)
                    for (int c = 1; c < 3; ++c) {
                        const bool region = x >= 9 && y >= 8 && x < 31 && y < 28;
                        const int v = converted.at(x, y, c);
                        const int centred = int(std::nearbyint((v - offset) * 1.25));
                        const int want = region ? std::clamp(centred + offset, 0, top) : v;
                        ASSERT_EQ(scaled.at(x, y, c), want) << deep << " at " << x << "," << y << "," << c;
                        ASSERT_EQ(unscaled.at(x, y, c), v) << deep << " at " << x << "," << y;
                        ASSERT_EQ(off.at(x, y, c), v) << deep << " at " << x << "," << y;
                        if (!region) {
                            ASSERT_EQ(sharpened.at(x, y, c), v) << deep << " at " << x << "," << y;
                        }
                        changed += sharpened.at(x, y, c) != v;
                    }
            EXPECT_GT(changed, 0) << deep;
        };
        if (deep)
            check(in16);
        else
            check(in8);
    }
}

// In RGB mode the three-plane filter leaves 0 (or its base's band) in the
// ring: with the boost off the ring keeps the values read, and outside the
// block nothing changes.
TEST(EnhanceFrame, RgbModeKeepsTheRing)
{
    const Pixels<u8> in = scenePixels<u8>(44, 40, 3, 31);
    for (int edgeMode : {0, 1}) {
        FrameArgs f;
        f.flags = 4;
        f.edgeMode = edgeMode;
        f.gain = edgeMode ? 1.5f : 1.0f;
        Pixels<u8> img = in;
        EXPECT_EQ(enhanceFrame(img, 10, 9, 24, 22, f), 1);
        EXPECT_EQ(difference(img, in, Rect(10, 9, 24, 22)).find("outside"), std::string::npos) << edgeMode;
        EXPECT_NE(difference(img, in), "") << edgeMode;
    }
}

// Fields: (10, 20, 50, 30) is run as (10, 10, 50, 15) on the even rows, then
// on the odd rows; with an odd height the last row is left. The result is 1
// only when both fields were processed.
TEST(EnhanceFrame, FieldsHalveTheRegion)
{
    const int w = 70, h = 67;
    const Pixels<u8> in = scenePixels<u8>(w, h, 3, 37);
    FrameArgs f;
    f.flags = 5;
    f.fields = 1;
    f.boost = 1.5f;
    Pixels<u8> img = in;
    ASSERT_EQ(enhanceFrame(img, 10, 20, 50, 30, f), 1);
    Pixels<u8> want = in;
    f.fields = 0;
    for (int parity = 0; parity < 2; ++parity) {
        Pixels<u8> field(w, h / 2, 3);
        getField_8uC3(parity, in.data.data(), w, h, field.data.data());
        ASSERT_EQ(enhanceFrame(field, 10, 10, 50, 15, f), 1);
        putField_8uC3(parity, want.data.data(), w, h, field.data.data());
    }
    EXPECT_EQ(difference(img, want), "");
    for (int x = 0; x < w; ++x)
        ASSERT_EQ(img.at(x, h - 1, 0), in.at(x, h - 1, 0));
    // y / 2 = 7 leaves no margin in a field: nothing changes and the result
    // is 0; a refusing filter gives 0 as well.
    f.fields = 1;
    img = in;
    EXPECT_EQ(enhanceFrame(img, 10, 14, 50, 30, f), 0);
    EXPECT_EQ(difference(img, in), "");
    f.orientations = 6;
    EXPECT_EQ(enhanceFrame(img, 10, 20, 50, 30, f), 0);
}

// The field buffer's failure raises FrameFieldBuffer with nothing written;
// the block's own planes throw MemoryException and leave the frame as it was.
TEST(EnhanceFrame, FailedAllocations)
{
    const Pixels<s16> in = scenePixels<s16>(40, 40, 3, 41);
    FrameArgs f;
    f.flags = 5;
    f.fields = 1;
    f.boost = 2;
    f.chromaGain = 1.5f;
    {
        Pixels<s16> img = in;
        int code = 0;
        {
            qxtest::AllocFailureScope failing(0);
            try {
                enhanceFrame(img, 8, 16, 24, 8, f);
            } catch (int thrown) {
                code = thrown;
            }
        }
        EXPECT_EQ(code, qxerr::FrameFieldBuffer);
        EXPECT_EQ(difference(img, in), "");
    }
    f.fields = 0;
    Pixels<s16> img(40, 40, 3);
    const int failures = qxtest::failAllocationsInTurn(
        [&](int) {
            img.data = in.data;
            EXPECT_EQ(enhanceFrame(img, 8, 8, 24, 24, f), 1);
        },
        [&](int ok) { EXPECT_EQ(difference(img, in), "") << ok; });
    EXPECT_GT(failures, 5);
}

} // namespace

#include "frame/spatial/enhancePipelines.h"

#include "frame/spatial/directionalBands.h"
#include "framePlanes.h"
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

TEST(ScaleBlocks, FailedAllocationsThrowAndLeaveTheImage)
{
    for (int channels : {1, 3}) {
        const Pixels<u8> in = scenePixels<u8>(40, 40, channels, 7);
        int failures = 0;
        for (int ok = 0;; ++ok) {
            Pixels<u8> img = in;
            int result = -1;
            {
                qxtest::AllocFailureScope failing(ok);
                try {
                    result = scaleBlock(img, 12, 12, 16, 16, bandParams(false));
                } catch (const MemoryException&) {
                    ++failures;
                }
            }
            if (result == 1)
                break;
            EXPECT_EQ(difference(img, in), "") << channels << " " << ok;
            ASSERT_LT(ok, 400);
        }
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
    if (depth == 1)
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

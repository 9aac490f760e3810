// The levels stretch of a YCbCr video frame: the subtrahends and gains it
// takes from the histogram percentiles, shown through every pixel it maps, the
// histogram window, the saturated gain, and the refusals.
#include "frame/video/videoFinish.h"

#include "videoFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using namespace qxframe;
using qxtest::VideoFrame;

// max(0, v - sub) x mul / 128, rounded to even and saturated.
int stretched(int v, int sub, int mul)
{
    const double x = std::nearbyint(std::max(0, v - sub) * mul / 128.0);
    return int(std::min(255.0, x));
}

// Every pixel of `after` is `before` mapped by (sub, mul) in Y and by
// (subC, mulC) in Cb and Cr; the fourth byte and the row padding unchanged.
::testing::AssertionResult mappedBy(const VideoFrame& before, const VideoFrame& after, int sub, int mul, int subC,
                                    int mulC)
{
    for (int y = 0; y < before.height; ++y)
        for (size_t i = 0; i < size_t(before.step); ++i) {
            const size_t at = size_t(y) * before.step + i;
            const int c = int(i % 4);
            const bool colour = i < size_t(4 * before.width) && c < 3;
            const int v = before.px[at];
            const int want = !colour ? v : (c == 0 ? stretched(v, sub, mul) : stretched(v, subC, mulC));
            if (after.px[at] != want)
                return ::testing::AssertionFailure()
                       << "byte " << i << " of row " << y << ": " << int(after.px[at]) << " from " << v << ", want "
                       << want;
        }
    return ::testing::AssertionSuccess();
}

// Y takes `luma(x, y)`, Cb and Cr `chroma(x, y)`.
VideoFrame ycc(int w, int h, const std::function<int(int, int)>& luma, const std::function<int(int, int)>& chroma)
{
    VideoFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.setRgb(x, y, luma(x, y), chroma(x, y), 255 - chroma(x, y));
    return f;
}

// 32 x 32 pixels: 16 of them at each of 16 and 235 and the rest spread over
// 17..234, so more than 0.5 % lies at each end level and none beyond it.
int studioLuma(int x, int y)
{
    const int i = y * 32 + x;
    return i < 16 ? 16 : (i < 32 ? 235 : 17 + i % 218);
}

TEST(LevelsStretch, PercentilesSetTheSubtrahendsAndGains)
{
    const auto flat128 = [](int, int) { return 128; };
    const auto ends = [](int x, int) { return x < 4 ? 0 : (x >= 28 ? 255 : 100 + x); };
    struct Case {
        const char* what;
        std::function<int(int, int)> luma, chroma;
        float a, b;
        int sub, mul, subC, mulC;
    };
    const Case cases[] = {
        // 32640 / 219 = 149: 16..235 onto 0..255.
        {"studio range, a = 1", studioLuma, flat128, 1.0f, 0.0f, 16, 149, 0, 128},
        // Flat: the percentiles stop at 49 and 206; 32640 / 157 = 207.
        {"flat, a = 1", flat128, flat128, 1.0f, 0.0f, 49, 207, 0, 128},
        // 32640 / 59 = 553 saturates at 255 (its low byte, 41, would darken).
        {"flat, a = 2", flat128, flat128, 2.0f, 0.0f, 98, 255, 0, 128},
        // d = 49, c = 49, g = 207, t = 78 x 207 / 128 = 126 < 127: c - 1.
        {"flat chroma, b = 1", flat128, flat128, 0.0f, 1.0f, 0, 128, 48, 207},
        // Chroma at both ends: d = 0, g = 128, t = 127: identity.
        {"full chroma, b = 1", flat128, ends, 0.0f, 1.0f, 0, 128, 0, 128},
        // d = 49, c = trunc(0.5 x 49) = 24, g = trunc(32640 / 206) = 158,
        // t = 103 x 158 / 128 = 127: c.
        {"flat chroma, b = 0.5", flat128, flat128, 0.0f, 0.5f, 0, 128, 24, 158},
        {"both at 0.01 stay", studioLuma, flat128, 0.01f, 0.01f, 0, 128, 0, 128},
    };
    for (const Case& c : cases) {
        const VideoFrame before = ycc(32, 32, c.luma, c.chroma);
        VideoFrame f = before;
        ASSERT_EQ(levelsStretchYCbCrC4_8u(f.data(), f.step, f.width, f.height, c.a, c.b), 1) << c.what;
        EXPECT_TRUE(mappedBy(before, f, c.sub, c.mul, c.subC, c.mulC)) << c.what;
    }

    VideoFrame flat = ycc(32, 32, flat128, flat128);
    levelsStretchYCbCrC4_8u(flat.data(), flat.step, 32, 32, 2.0f, 0.0f);
    EXPECT_EQ(flat.at(5, 5)[0], 60) << "30 x 255 / 128, not 30 x 41 / 128 = 10";
}

// A frame of flat 128 inside a frame of 0 eight pixels wide: from 33 pixels on
// the frame stays out of the histogram (the flat stretch), at 32 it is the
// lower percentile (the low end stays at 0).
TEST(LevelsStretch, HistogramKeepsEightPixelsFromTheEdgesFrom33Pixels)
{
    for (int size : {32, 33, 40}) {
        const auto framed = [size](int x, int y) {
            return x < 8 || y < 8 || x >= size - 8 || y >= size - 8 ? 0 : 128;
        };
        const VideoFrame before = ycc(size, size, framed, [](int, int) { return 128; });
        VideoFrame f = before;
        ASSERT_EQ(levelsStretchYCbCrC4_8u(f.data(), f.step, size, size, 1.0f, 0.0f), 1);
        // Low point 0, high 206 for the whole frame: 32640 / 206 = 158.
        const int sub = size > 32 ? 49 : 0, mul = size > 32 ? 207 : 158;
        EXPECT_TRUE(mappedBy(before, f, sub, mul, 0, 128)) << size << " pixels";
    }
}

TEST(LevelsStretch, RefusalsLeaveTheFrameUntouched)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float a, b;
        int stepLess;
        bool null;
    };
    const Case cases[] = {{"luma above 2", 2.01f, 0.0f, 0, false}, {"luma below 0", -0.1f, 1.0f, 0, false},
                          {"chroma above 2", 1.0f, 3.0f, 0, false}, {"NaN", nan, 1.0f, 0, false},
                          {"step below four bytes a pixel", 1.0f, 1.0f, 13, false}, {"null frame", 1.0f, 1.0f, 0, true}};
    for (const Case& c : cases) {
        const VideoFrame before = ycc(32, 32, studioLuma, [](int x, int) { return 100 + x; });
        VideoFrame f = before;
        const int step = 4 * 32 + 12 - c.stepLess;
        EXPECT_EQ(levelsStretchYCbCrC4_8u(c.null ? nullptr : f.data(), step, 32, 32, c.a, c.b), 0) << c.what;
        EXPECT_EQ(f.px, before.px) << c.what;
    }
}

} // namespace

// Field-order detection and the noise estimate of a video run: the sizes that
// are not measured, the comb measures of known combs, pans over a photograph
// interlaced either way, the noise of flat, patterned and noisy frames, and
// the failure paths.
#include "frame/video/videoMeasures.h"

#include "framePlanes.h"
#include "videoFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace qxframe;
using qxtest::Scan;
using qxtest::VideoFrame;

const qxtest::Image& coffee() { return qxtest::coffeePhoto(); }

// ---- field-order detection ---------------------------------------------------

TEST(DetectFieldOrder, SmallFramesAreProgressiveUnreadAndShortRunsFail)
{
    struct Case {
        int count, width, height;
        int want;
    };
    // Null frames: a size too small to measure must not read them.
    const Case cases[] = {{8, 499, 1080, 1}, {8, 1920, 399, 1}, {3, 499, 400, 1}, {3, 500, 400, -1}, {0, 500, 400, -1}};
    for (const Case& c : cases) {
        std::vector<u8*> frames(8, nullptr);
        EXPECT_EQ(detectFieldOrder(frames.data(), c.count, 4 * c.width, c.width, c.height, 0.015), c.want)
            << c.count << " frames of " << c.width << " x " << c.height;
    }
}

TEST(DetectFieldOrder, PansInterlacedEitherWayAndProgressive)
{
    ASSERT_GT(coffee().width, 0);
    struct Case {
        Scan scan;
        int shift;
        int want;
    };
    // A still run (shift 0) has no comb at all: the measure is 0.
    const Case cases[] = {{Scan::EvenFirst, 3, 3}, {Scan::OddFirst, 3, 2}, {Scan::Progressive, 3, 1},
                          {Scan::EvenFirst, 0, 1}};
    for (const Case& c : cases) {
        auto run = qxtest::panRun(coffee(), 4, 512, 400, c.shift, c.scan);
        auto frames = qxtest::framePointers(run);
        EXPECT_EQ(detectFieldOrder(frames.data(), 4, run[0].step, 512, 400, 0.015), c.want)
            << "scan " << int(c.scan) << ", shift " << c.shift;
    }
}

TEST(DetectFieldOrder, UnaddressableFramesAndEveryFailedAllocationGiveMinusOne)
{
    auto run = qxtest::panRun(coffee(), 4, 512, 400, 3, Scan::EvenFirst);
    auto frames = qxtest::framePointers(run);
    const int step = run[0].step;
    EXPECT_EQ(detectFieldOrder(frames.data(), 4, 4 * 512 - 1, 512, 400, 0.015), -1);
    frames[2] = nullptr;
    EXPECT_EQ(detectFieldOrder(frames.data(), 4, step, 512, 400, 0.015), -1);
    frames = qxtest::framePointers(run);

    // Four grey frames, the work plane, then four planes for each of three
    // comb records: each failure point in turn, until the run gets through.
    int failures = 0;
    for (int ok = 0;; ++ok) {
        int got;
        {
            qxtest::AllocFailureScope fail(ok);
            got = detectFieldOrder(frames.data(), 4, step, 512, 400, 0.015);
        }
        if (got != -1) {
            EXPECT_EQ(got, 3);
            break;
        }
        ++failures;
        ASSERT_LT(ok, 100);
    }
    EXPECT_EQ(failures, 4 + 1 + 3 * 4);
}

// Frames of constant rows: a's even rows 10 and odd rows 30, b's even rows 60
// and odd rows 30. Every comb norm is then |difference| x sqrt(window), and
// the rows and columns outside the windows hold 255 where they are not read.
TEST(FieldCombNorms, KnownCombsOverTheirWindows)
{
    const int w = 40, h = 30, h2 = h / 2;
    std::vector<u8> a(size_t(w) * h), b(size_t(w) * h);
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows 8 .. 2 h2 - 7 and columns 8 .. w - 9 reach the windows.
            const bool read = y >= 8 && y <= 2 * h2 - 7 && x >= 8 && x < w - 8;
            a[size_t(y) * w + x] = read ? (y % 2 ? 30 : 10) : u8(rng());
            b[size_t(y) * w + x] = read ? (y % 2 ? 30 : 60) : u8(rng());
        }
    double r[6] = {};
    ASSERT_EQ(fieldCombNorms_8u(a.data(), b.data(), w, w, h, r), 1);
    const double n = std::sqrt(double(w - 16) * (h2 - 8));
    const double want[6] = {20 * n, 30 * n, 50 * n, 20 * n, 20 * n, 0.0};
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(r[k], want[k]) << "s" << k;

    double kept[6] = {1, 2, 3, 4, 5, 6};
    {
        qxtest::AllocFailureScope fail(2);
        EXPECT_EQ(fieldCombNorms_8u(a.data(), b.data(), w, w, h, kept), 0);
    }
    EXPECT_EQ(kept[5], 6.0);
}

// ---- noise estimate --------------------------------------------------------------

VideoNoise preset() { return VideoNoise{3.0f, 3.0f, 3.0f}; }

VideoNoise estimate(VideoFrame& f)
{
    // Only frame count / 2 is measured: the others stay null.
    std::vector<u8*> frames(8, nullptr);
    frames[4] = f.data();
    VideoNoise n = preset();
    EXPECT_EQ(noiseEstYCbCr(frames.data(), 8, f.step, f.width, f.height, &n), 1);
    return n;
}

TEST(NoiseEstimate, NoDifferencesBetween1And254Give254)
{
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{40, 36}, Case{20, 12}, Case{4, 4}}) {
        // Every pixel equals the one two columns on: no difference at all.
        VideoFrame f(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                f.setRgb(x, y, x % 2 ? 250 : 3, (x + y) % 2 ? 17 : 90, y % 3 * 100);
        const VideoNoise n = estimate(f);
        EXPECT_EQ(n.y, 254.0f) << c.width << " x " << c.height;
        EXPECT_EQ(n.cb, 254.0f);
        EXPECT_EQ(n.cr, 254.0f);
    }
}

// Grey columns whose luma differs by 86 two columns apart in columns 0..7 and
// by 9 at columns 12 and 14 only (grey keeps Cb and Cr at 128). From 33
// columns on the estimate looks at columns 8..width - 9 and sees only the 9s;
// at 32 columns it looks at every column and the 86s are the median.
TEST(NoiseEstimate, WindowKeepsEightPixelsFromTheEdgesFrom33Pixels)
{
    for (int width : {32, 33}) {
        VideoFrame f(width, 20);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = (x < 8 && x % 4 >= 2) ? 100 : (x == 14 ? 10 : 0);
                f.setRgb(x, y, v, v, v);
            }
        const VideoNoise n = estimate(f);
        EXPECT_EQ(n.y, width == 32 ? 86.0f : 9.0f) << width << " columns";
        EXPECT_EQ(n.cb, 254.0f);
    }
    // The rows switch in the same way: transposed, the 86s sit in rows 0..7.
    for (int height : {32, 33}) {
        VideoFrame f(40, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 40; ++x) {
                const int v = y < 8 ? (x % 4 >= 2 ? 100 : 0) : ((x / 2) % 8 == 3 && x % 2 == 0 ? 10 : 0);
                f.setRgb(x, y, v, v, v);
            }
        const VideoNoise n = estimate(f);
        EXPECT_EQ(n.y, height == 32 ? 86.0f : 9.0f) << height << " rows";
    }
}

TEST(NoiseEstimate, GrowsWithTheNoiseOfEachChannel)
{
    ASSERT_GT(coffee().width, 0);
    float last[3] = {-1, -1, -1};
    for (double sigma : {0.0, 4.0, 12.0}) {
        VideoFrame f = qxtest::photoFrame(coffee(), 200, 120, 96, 64);
        std::mt19937 rng(9);
        std::normal_distribution<double> noise(0.0, sigma);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    u8& v = f.at(x, y)[c];
                    v = u8(std::clamp<long>(std::lround(v + noise(rng)), 0, 255));
                }
        const VideoNoise n = estimate(f);
        const float got[3] = {n.y, n.cb, n.cr};
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(got[c], last[c]) << "channel " << c << ", sigma " << sigma;
            last[c] = got[c];
        }
    }
}

TEST(NoiseEstimate, FailuresLeaveTheRecordAsTheCallerSetIt)
{
    VideoFrame f = qxtest::photoFrame(coffee(), 0, 0, 48, 40);
    std::vector<u8*> frames(8, f.data());
    for (int ok : {0, 1, 2}) {
        VideoNoise n = preset();
        {
            qxtest::AllocFailureScope fail(ok);
            EXPECT_EQ(noiseEstYCbCr(frames.data(), 8, f.step, f.width, f.height, &n), 0) << "buffer " << ok;
        }
        EXPECT_EQ(n.y, 3.0f);
        EXPECT_EQ(n.cb, 3.0f);
        EXPECT_EQ(n.cr, 3.0f);
    }
    struct Case {
        const char* what;
        int count, step, width, height;
        bool nullMiddle;
    };
    const Case cases[] = {{"null frame", 8, f.step, 48, 40, true},
                          {"step below four bytes a pixel", 8, 4 * 48 - 1, 48, 40, false},
                          {"no width", 8, f.step, 0, 40, false},
                          {"no frames", 0, f.step, 48, 40, false}};
    for (const Case& c : cases) {
        frames.assign(8, f.data());
        if (c.nullMiddle)
            frames[4] = nullptr;
        VideoNoise n = preset();
        EXPECT_EQ(noiseEstYCbCr(frames.data(), c.count, c.step, c.width, c.height, &n), 0) << c.what;
        EXPECT_EQ(n.y, 3.0f) << c.what;
    }
}

} // namespace

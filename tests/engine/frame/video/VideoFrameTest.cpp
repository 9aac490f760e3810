// The video-frame function end to end: its argument checks in order, the
// progress positions of each path and what a stop at each of them leaves, the
// path a scale takes, the grain, interlaced and 2x runs of pans over a
// photograph against line doubling and bicubic enlargement, the thread count,
// and failed allocations.
#include "frame/video/videoFrame.h"

#include "frame/video/videoFinish.h"

#include "core/errors.h"
#include "engineErrors.h"
#include "enlargementFixtures.h"
#include "framePlanes.h"
#include "videoFrames.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qxframe;
using qxtest::Scan;
using qxtest::VideoFrame;

const qxtest::Image& coffee() { return qxtest::coffeePhoto(); }

// The arguments of one call, with the defaults of an uncropped run of eight
// frames into an output of the input's size.
struct Call {
    std::vector<VideoFrame> run;
    VideoFrame out;
    int count = 8, step = 0, width = 0, height = 0;
    int dstStep = 0, dstWidth = 0, dstHeight = 0;
    int top = 0, bottom = 0, left = 0, right = 0;
    float strength = 1.0f, enhancement = 0.5f, luma = 0.0f, chroma = 0.0f;
    int mode = 3, grain = 0;
    std::vector<uint8_t*> frames;
    uint8_t* dst = nullptr;

    Call(std::vector<VideoFrame> frames_, int outW, int outH) : run(std::move(frames_)), out(outW, outH)
    {
        step = run[0].step, width = run[0].width, height = run[0].height;
        dstStep = out.step, dstWidth = outW, dstHeight = outH;
        frames = qxtest::framePointers(run);
        dst = out.data();
    }
    // A move keeps the frames' storage, so the pointers stay valid.
    Call(Call&&) = default;
    Call(const Call&) = delete;

    int operator()(VideoProgressFn progress = nullptr, void* context = nullptr)
    {
        return processVideoFrame(frames.data(), count, step, width, height, dst, dstStep, dstWidth, dstHeight, top,
                                 bottom, left, right, strength, enhancement, luma, chroma, mode, grain, progress,
                                 context);
    }
    int noGrain(VideoProgressFn progress = nullptr, void* context = nullptr)
    {
        return processVideoFrameNoGrain(frames.data(), count, step, width, height, dst, dstStep, dstWidth,
                                        dstHeight, top, bottom, left, right, strength, enhancement, luma, chroma,
                                        mode, progress, context);
    }
};

std::vector<VideoFrame> interlacedPan(int w, int h) { return qxtest::panRun(coffee(), 8, w, h, 3, Scan::EvenFirst); }

// Records every position and answers 0 at `stopAt`.
struct Positions {
    std::vector<int> seen;
    int stopAt = -1;
    static int call(void* context, int position)
    {
        auto* p = static_cast<Positions*>(context);
        p->seen.push_back(position);
        return position == p->stopAt ? 0 : 1;
    }
};

bool sameFrames(const std::vector<VideoFrame>& a, const std::vector<VideoFrame>& b, size_t first, size_t last)
{
    for (size_t i = first; i <= last; ++i)
        if (a[i].px != b[i].px)
            return false;
    return true;
}

// ---- checks --------------------------------------------------------------------

TEST(VideoFrame, ChecksInOrderTouchNothing)
{
    struct Case {
        const char* what;
        int want;
        std::function<void(Call&)> change;
    };
    const Case cases[] = {
        {"rows of exactly four bytes a pixel", 1, [](Call&) {}},
        {"7 frames", -1, [](Call& c) { c.count = 7; }},
        {"9 frames", -1, [](Call& c) { c.count = 9; }},
        {"null frame, mode 7", -2, [](Call& c) { c.frames[5] = nullptr, c.mode = 7; }},
        {"3 wide", -3, [](Call& c) { c.width = 3; }},
        {"3 high", -3, [](Call& c) { c.height = 3; }},
        {"rows short of a byte", -4, [](Call& c) { c.step -= 1; }},
        {"null output", -5, [](Call& c) { c.dst = nullptr; }},
        {"output 3 wide", -6, [](Call& c) { c.dstWidth = 3; }},
        {"output 3 high, mode 9", -6, [](Call& c) { c.dstHeight = 3, c.mode = 9; }},
        {"output rows short of a byte", -7, [](Call& c) { c.dstStep -= 1; }},
        {"margins 3 and 3 of 10", 1, [](Call& c) { c.left = 3, c.right = 3; }},
        {"margins 3 and 4 of 10", -8, [](Call& c) { c.left = 3, c.right = 4; }},
        {"rows 3 and 4 of 10", -8, [](Call& c) { c.top = 4, c.bottom = 3; }},
        {"margins -10 and 10", -8, [](Call& c) { c.left = -10, c.right = 10; }},
        {"negative top margin", -8, [](Call& c) { c.top = -1; }},
        {"mode -1", -9, [](Call& c) { c.mode = -1; }},
        {"mode 4", -9, [](Call& c) { c.mode = 4; }},
        {"mode 0 on a small run", 1, [](Call& c) { c.mode = 0; }},
    };
    // Rows without padding: a step of exactly four bytes a pixel is the least
    // accepted, on both sides.
    std::vector<VideoFrame> run;
    for (int k = 0; k < 8; ++k)
        run.push_back(qxtest::photoFrame(coffee(), 30 + 2 * k, 50, 10, 10));
    for (auto& f : run) {
        VideoFrame packed(10, 10, 0);
        for (int y = 0; y < 10; ++y)
            std::copy_n(f.at(0, y), 40, packed.at(0, y));
        f = packed;
    }
    for (const Case& c : cases) {
        for (const bool twin : {false, true}) {
            Call call(run, 12, 12);
            call.out = VideoFrame(12, 12, 0);
            call.dst = call.out.data(), call.dstStep = 48;
            call.mode = 1;
            c.change(call);
            const VideoFrame before = call.out;
            const int got = twin ? call.noGrain() : call();
            EXPECT_EQ(got, twin ? (c.want == 1 ? 1 : 0) : c.want) << c.what << (twin ? ", without grain" : "");
            if (c.want != 1) {
                EXPECT_EQ(call.out.px, before.px) << c.what;
                EXPECT_TRUE(sameFrames(call.run, run, 0, 7)) << c.what;
            }
        }
    }
}

// ---- progress and stops --------------------------------------------------------

TEST(VideoFrame, ProgressOfEachRoad)
{
    const std::vector<VideoFrame> run = interlacedPan(200, 200);
    const struct {
        int mode;
        std::vector<int> want;
    } cases[] = {
        {3, {50, 114, 178, 242, 306, 370, 434, 498, 600, 700, 800, 900, 905, 950, 1000}},
        {0, {20, 50, 262, 474, 686, 898, 905, 950, 1000}}, // too small to tell: progressive
    };
    for (const auto& c : cases) {
        Call call(run, 200, 200);
        call.mode = c.mode;
        Positions p;
        EXPECT_EQ(call(&Positions::call, &p), 1) << c.mode;
        EXPECT_EQ(p.seen, c.want) << "mode " << c.mode;
        EXPECT_EQ(sameFrames(call.run, run, 0, 6), c.mode == 0) << "frames 0 to 6 deinterlaced, mode " << c.mode;
        EXPECT_TRUE(sameFrames(call.run, run, 7, 7)) << "frame 7, mode " << c.mode;
    }
}

TEST(VideoFrame, AStopLeavesWhatTheRunHadDone)
{
    const std::vector<VideoFrame> run = interlacedPan(96, 64);
    auto call = [&](int mode, float enhancement) {
        Call c(run, 96, 64);
        c.mode = mode, c.enhancement = enhancement, c.grain = 10, c.luma = 1.0f;
        return c;
    };
    Call complete = call(3, 0.5f);
    ASSERT_EQ(complete(), 1);
    // Enhancement 11 is out of the finishing's range: the crop alone.
    Call cropOnly = call(3, 11.0f);
    cropOnly.grain = 0;
    ASSERT_EQ(cropOnly(), 1);
    const VideoFrame untouched(96, 64);

    struct Case {
        int mode, stopAt;
        const VideoFrame* out;
        bool deinterlaced;
    };
    const Case cases[] = {
        {0, 20, &untouched, false},          {3, 50, &untouched, false},  {3, 114, &untouched, false},
        {3, 498, &untouched, false},         {3, 600, &untouched, true},  {3, 905, &untouched, true},
        {3, 950, &cropOnly.out, true},       {3, 1000, &complete.out, true},
    };
    for (const Case& k : cases) {
        Call c = call(k.mode, 0.5f);
        Positions p;
        p.stopAt = k.stopAt;
        EXPECT_EQ(c(&Positions::call, &p), 2) << "stop at " << k.stopAt;
        EXPECT_EQ(p.seen.back(), k.stopAt);
        EXPECT_EQ(c.out.px, k.out->px) << "stop at " << k.stopAt;
        EXPECT_TRUE(sameFrames(c.run, k.deinterlaced ? complete.run : run, 0, 7)) << "stop at " << k.stopAt;
    }

    Call twin = call(1, 0.5f);
    Positions p;
    p.stopAt = 50;
    EXPECT_EQ(twin.noGrain(&Positions::call, &p), 0);
    p = Positions();
    p.stopAt = 1000;
    EXPECT_EQ(twin.noGrain(&Positions::call, &p), 0);
}

// From 1.25 times the crop in either direction the run is enlarged 2x
// over 192 x 128 tiles (four of them on a 400 x 100 run); below, it is
// denoised at its size over 96 x 96 tiles (eight).
TEST(VideoFrame, ScaleChoosesTheRoad)
{
    const std::vector<VideoFrame> run = qxtest::panRun(coffee(), 8, 400, 100, 3, Scan::Progressive);
    const struct {
        int dstWidth, dstHeight, top, tiles;
    } cases[] = {{500, 100, 0, 4}, {499, 100, 0, 8}, {400, 125, 0, 4}, {400, 124, 0, 8}, {400, 118, 6, 4}};
    for (const auto& c : cases) {
        Call call(run, c.dstWidth, c.dstHeight);
        call.mode = 1, call.top = c.top;
        Positions p;
        ASSERT_EQ(call(&Positions::call, &p), 1);
        EXPECT_EQ(int(p.seen.size()) - 4, c.tiles) << c.dstWidth << " x " << c.dstHeight << ", top " << c.top;
    }
}

// With the finishing refused (enhancement 11) the output is the processed
// frame as the crop left it: on either path, the margins (doubled with the
// frame when enlarging) cut the same window out of it as out of an uncropped
// run.
TEST(VideoFrame, MarginsCutTheProcessedFrame)
{
    const std::vector<VideoFrame> run = qxtest::panRun(coffee(), 8, 64, 48, 2, Scan::Progressive);
    constexpr int kTop = 5, kBottom = 2, kLeft = 3, kRight = 7;
    for (const int factor : {1, 2}) {
        Call whole(run, factor * 64, factor * 48);
        whole.mode = 1, whole.enhancement = 11.0f;
        ASSERT_EQ(whole.noGrain(), 1);
        Call cropped(run, factor * (64 - kLeft - kRight), factor * (48 - kTop - kBottom));
        cropped.mode = 1, cropped.enhancement = 11.0f;
        cropped.top = kTop, cropped.bottom = kBottom, cropped.left = kLeft, cropped.right = kRight;
        ASSERT_EQ(cropped.noGrain(), 1);
        for (int y = 0; y < cropped.dstHeight; ++y)
            for (int x = 0; x < cropped.dstWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(cropped.out.at(x, y)[c], whole.out.at(x + factor * kLeft, y + factor * kTop)[c])
                        << factor << " times, at " << x << "," << y << " byte " << c;
    }
}

// ---- grain ---------------------------------------------------------------------

// Standard deviation of out - base over the samples of bytes 0 to 2 that sit
// far enough from both ends to take the noise unclipped.
double grainDeviation(const VideoFrame& out, const VideoFrame& base, int grain)
{
    double sum = 0.0, squares = 0.0;
    long n = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int b = base.at(x, y)[c];
                if (b < 4 * grain || b > 255 - 4 * grain)
                    continue;
                const double d = double(out.at(x, y)[c]) - b;
                sum += d, squares += d * d, ++n;
            }
    const double mean = sum / double(n);
    return std::sqrt(squares / double(n) - mean * mean);
}

TEST(VideoFrame, GrainIsTheSameGaussianPatternOnAllFourBytes)
{
    const std::vector<VideoFrame> run = qxtest::panRun(coffee(), 8, 96, 64, 2, Scan::Progressive);
    auto with = [&](int grain) {
        Call c(run, 96, 64);
        c.mode = 1, c.grain = grain;
        EXPECT_EQ(c(), 1);
        return c.out;
    };
    Call twin(run, 96, 64);
    twin.mode = 1;
    ASSERT_EQ(twin.noGrain(), 1);
    const VideoFrame& base = twin.out;

    EXPECT_EQ(with(0).px, base.px);
    EXPECT_EQ(with(-5).px, base.px);
    const VideoFrame g25 = with(25);
    EXPECT_EQ(with(100).px, g25.px) << "grain above 25 counts as 25";
    EXPECT_EQ(with(25).px, g25.px) << "the same pattern at every call";
    for (int c = 0; c < 4; ++c) {
        int changed = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                changed += g25.at(x, y)[c] != base.at(x, y)[c];
        EXPECT_GT(changed, 96 * 64 / 3) << "byte " << c;
    }
    for (int grain : {5, 25})
        EXPECT_NEAR(grainDeviation(with(grain), base, grain), grain, 0.08 * grain) << grain;
}

// ---- pans against the simple alternatives --------------------------------------

qxtest::Image imageOf(const VideoFrame& f, int border)
{
    qxtest::Image img(f.width - 2 * border, f.height - 2 * border, 3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                img.at(x, y, c) = f.at(x + border, y + border)[c];
    return img;
}

// The bicubic overshoots at edges.
int byteOf(float v) { return int(std::lround(std::clamp(v, 0.0f, 255.0f))); }

VideoFrame frameOf(const qxtest::Image& img)
{
    VideoFrame f(img.width, img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            f.setRgb(x, y, byteOf(img.at(x, y, 0)), byteOf(img.at(x, y, 1)), byteOf(img.at(x, y, 2)));
    return f;
}

template <class Process>
Call withThreads(int threads, Process process)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Call c = process();
    omp_set_num_threads(saved);
    return c;
}

// Frame 3 of the deinterlaced run shows the instant of frame 3's odd rows
// (field instant 7 of the pan): the output comes closer to the progressive
// picture of that instant than those odd rows line doubled, finished alike.
TEST(VideoFrame, InterlacedPanCloserThanLineDoublingAtOneAndSixteenThreads)
{
    ASSERT_GT(coffee().width, 0);
    constexpr int W = 256, H = 192, kShift = 3, kBorder = 8;
    const std::vector<VideoFrame> run = interlacedPan(W, H);
    auto process = [&] {
        Call c(run, W, H);
        c.mode = 3, c.enhancement = 0.5f;
        EXPECT_EQ(c(), 1);
        EXPECT_TRUE(sameFrames(c.run, run, 7, 7)) << "frame 7 untouched";
        return c;
    };
    const Call call = withThreads(16, process);
    const VideoFrame truth = qxtest::photoFrame(coffee(), 7 * kShift, 0, W, H);

    VideoFrame doubled = run[3];
    for (int y = 0; y < H; y += 2)
        std::copy_n(run[3].at(0, y + 1), 4 * W, doubled.at(0, y));
    ASSERT_EQ(finishFrameC4_8u(doubled.data(), doubled.step, W, H, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f), 1);

    const double got = qxtest::psnr(imageOf(call.out, kBorder), imageOf(truth, kBorder), 255);
    const double line = qxtest::psnr(imageOf(doubled, kBorder), imageOf(truth, kBorder), 255);
    EXPECT_GT(got, line + 3.0) << "line doubling " << line;

    EXPECT_EQ(call.out.px, withThreads(1, process).out.px) << "1 thread against 16";
}

// Frames taken at the even rows and columns of a blurred pan, enlarged to
// twice their size, come closer to the full-size truth than the bicubic
// enlargement of the centre frame, finished alike.
TEST(VideoFrame, EnlargedRunCloserThanBicubicAtOneAndSixteenThreads)
{
    ASSERT_GT(coffee().width, 0);
    constexpr int W = 96, H = 72, kBorder = 8;
    const qxtest::EnlargementPan pan = qxtest::enlargementPan(coffee(), W, H);
    std::vector<VideoFrame> run;
    for (const auto& f : pan.frames)
        run.push_back(frameOf(f));
    run.push_back(run.back()); // the 2x path reads frames 0 to 6
    auto process = [&] {
        Call c(run, 2 * W, 2 * H);
        c.mode = 1, c.enhancement = 0.5f;
        EXPECT_EQ(c(), 1);
        return c;
    };
    const Call call = withThreads(16, process);

    VideoFrame cubic = frameOf(qxtest::bicubic2x(pan.frames[3]));
    ASSERT_EQ(finishFrameC4_8u(cubic.data(), cubic.step, 2 * W, 2 * H, 0.5f, 2.0f, 2.0f, 0.0f, 0.0f), 1);
    const qxtest::Image truth = qxtest::inner(pan.truth, kBorder);
    const double got = qxtest::psnr(imageOf(call.out, kBorder), truth, 255);
    const double bicubic = qxtest::psnr(imageOf(cubic, kBorder), truth, 255);
    EXPECT_GT(got, bicubic + 0.5) << "bicubic " << bicubic;

    EXPECT_EQ(call.out.px, withThreads(1, process).out.px) << "1 thread against 16";
}

// ---- failed allocations --------------------------------------------------------

// Every allocation from the first on failing in turn: the noise estimate's
// buffers (the preset noise goes on), the deinterlacing's frames (stopped),
// the work frame (VideoWorkFrame), a tile's planes (MemoryException). The output and the
// frames stay as they were, and the work frame is released on every path.
TEST(VideoFrame, FailedAllocationsLeaveTheOutputAndTheFrames)
{
    const std::vector<VideoFrame> run = interlacedPan(64, 48);
    const struct {
        const char* what;
        int mode, dstWidth, dstHeight;
    } paths[] = {{"same size", 1, 64, 48}, {"2x", 1, 128, 96}, {"interlaced", 3, 64, 48}};
    for (const auto& path : paths) {
        int workFrame = 0, memory = 0, stopped = 0;
        for (int ok = 0; ok < 14; ++ok) {
            Call c(run, path.dstWidth, path.dstHeight);
            c.mode = path.mode;
            const VideoFrame before = c.out;
            int result = 0;
            const int code = qxtest::thrownCode([&] {
                qxtest::AllocFailureScope failing(ok);
                try {
                    result = c();
                } catch (const MemoryException&) {
                    result = -1;
                }
            });
            if (code != 0) {
                EXPECT_EQ(code, qxerr::VideoWorkFrame) << path.what << ", " << ok;
            }
            workFrame += code == qxerr::VideoWorkFrame;
            memory += result == -1;
            stopped += result == 2;
            EXPECT_TRUE(code != 0 || result == -1 || result == 2) << path.what << ", " << ok << ": " << result;
            EXPECT_EQ(c.out.px, before.px) << path.what << ", " << ok;
            EXPECT_TRUE(sameFrames(c.run, run, 0, 7)) << path.what << ", " << ok;
        }
        if (path.mode == 1) {
            EXPECT_GT(workFrame, 0) << path.what;
            EXPECT_GT(memory, 0) << path.what;
        } else {
            EXPECT_GT(stopped, 0) << path.what;
        }
    }
}

} // namespace

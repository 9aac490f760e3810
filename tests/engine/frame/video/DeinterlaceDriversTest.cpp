// The tiled deinterlacing drivers: modes, progress between passes, a stop
// that leaves the run untouched, allocation failures, threads, the seven
// frames of a pan in capture order and closer to their instants than line
// doubling, and the five-frame drivers' kept field.
#include "frame/video/deinterlaceDrivers.h"

#include "framePlanes.h"
#include "videoFrames.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// The pan moves kShift = 2 pixels to the right in the photo per instant; errorAt depends on the
// same number.
constexpr int kW = 160, kH = 128, kShift = 2;

// Loaded on first use and then shared by the tests, which only read it.
const Image& photo()
{
    static const Image p = loadPhoto("chelsea.png");
    return p;
}

// Builds a new run on each call. The drivers write into the frames they are given, so tests keep
// an untouched copy or call this again.
std::vector<VideoFrame> interlacedRun() { return panRun(photo(), 8, kW, kH, kShift, Scan::EvenFirst); }

// Records the positions reported to the progress callback; the object itself travels through the
// user pointer.
struct Positions {
    std::vector<int> seen;
    // The default -1 never equals a count, so such a run is not stopped.
    int stopAt = -1; // the call that answers 0
    static int call(void* user, int position)
    {
        auto* p = static_cast<Positions*>(user);
        // Stored before the comparison, so the call that stops the run is counted too: stopAt = 3
        // leaves three positions.
        p->seen.push_back(position);
        return int(p->seen.size()) == p->stopAt ? 0 : 1;
    }
};

// Runs the driver in place on the frames. Without a Positions object neither callback nor user
// pointer is passed. The last two numbers are the progress range that the reported positions fall
// into.
int run(std::vector<VideoFrame>& frames, int mode, Positions* positions = nullptr)
{
    std::vector<uint8_t*> p = framePointers(frames);
    VideoNoise noise;
    noise.y = 6.0f;
    return DeinterlaceFrames(p.data(), int(p.size()), frames[0].step, kW, kH, noise, mode,
                             positions ? &Positions::call : nullptr, positions, 50, 500);
}

TEST(DeinterlaceFrames, ModesWithoutWorkLeaveTheFrames)
{
    struct Case {
        int mode, result;
    };
    const std::vector<VideoFrame> in = interlacedRun();
    // Mode 5 answers 5 and mode -1 answers -1, while 0, 1 and 4 answer 1, so a result of 1 does
    // not by itself mean that frames were changed.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 1}, Case{5, 5}, Case{-1, -1}}) {
        std::vector<VideoFrame> frames = in;
        EXPECT_EQ(run(frames, c.mode), c.result) << c.mode;
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_EQ(frames[i].px, in[i].px) << "mode " << c.mode << " frame " << i;
    }
}

TEST(DeinterlaceFrames, ProgressAfterEachPassAndAStopLeavesEveryFrame)
{
    const std::vector<VideoFrame> in = interlacedRun();
    std::vector<VideoFrame> frames = in;
    Positions all;
    EXPECT_EQ(run(frames, 3, &all), 1);
    // Seven passes share the range 50 to 500 in whole steps of 450 / 7 = 64: the first ends at 50
    // + 64 = 114 and the last at 50 + 7 * 64 = 498, short of 500.
    EXPECT_EQ(all.seen, (std::vector<int>{114, 178, 242, 306, 370, 434, 498}));
    EXPECT_EQ(frames[7].px, in[7].px) << "frame 7 is never written";
    for (int i = 0; i < 7; ++i) {
        EXPECT_NE(frames[size_t(i)].px, in[size_t(i)].px) << i;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(frames[size_t(i)].at(x, y)[3], VideoFrame::kFourth) << "frame " << i;
    }

    // Starts again from the input, because the run above has overwritten seven frames.
    frames = in;
    Positions stop;
    stop.stopAt = 3;
    EXPECT_EQ(run(frames, 3, &stop), 0);
    EXPECT_EQ(stop.seen.size(), 3u);
    // Two passes had finished before the stop, so this holds only if no result reaches the frames
    // until the last pass has been accepted.
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(frames[i].px, in[i].px) << i;
}

TEST(DeinterlaceFrames, FailuresLeaveEveryFrame)
{
    const std::vector<VideoFrame> in = interlacedRun();
    std::vector<VideoFrame> frames = in;
    {
        // The two failures surface differently: this one as a result of -1, the next as an
        // exception leaving the driver. Each scope has its own block so that they do not overlap,
        // and the comparison after them covers both.
        AllocFailureScope noWorkBuffer(3);
        EXPECT_EQ(run(frames, 2), -1);
    }
    {
        AllocFailureScope failingTile(9);
        EXPECT_THROW(run(frames, 2), MemoryException);
    }
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(frames[i].px, in[i].px) << i;
    std::vector<uint8_t*> p = framePointers(frames);
    // Seven frames are too few for mode 3, which accepts eight above; the answer is 0, the same as
    // for a stopped run.
    EXPECT_EQ(DeinterlaceFrames(p.data(), 7, frames[0].step, kW, kH, VideoNoise(), 3, nullptr, nullptr, 50, 500), 0);
}

double luma(const uint8_t* px) { return 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]; }

// Mean squared luma difference over the interior against the pan at an
// instant.
double errorAt(const VideoFrame& f, int instant)
{
    double se = 0;
    long n = 0;
    // Leaves out a border of 8 pixels, where neighbours are missing. At instant 15 the last column
    // reads photo column 151 + 30 = 181, so the photo must be at least 182 wide.
    for (int y = 8; y < kH - 8; ++y)
        for (int x = 8; x < kW - 8; ++x, ++n) {
            const int sx = x + kShift * instant;
            const double want = 0.299 * photo().at(sx, y, 0) + 0.587 * photo().at(sx, y, 1) +
                                0.114 * photo().at(sx, y, 2);
            const double d = luma(f.at(x, y)) - want;
            se += d * d;
        }
    return se / n;
}

TEST(DeinterlaceFrames, SevenFramesInCaptureOrderCloserThanLineDoubling)
{
    // Without the photo the comparisons below would have nothing to read.
    ASSERT_GT(photo().width, 0);
    const std::vector<VideoFrame> in = interlacedRun();
    std::vector<VideoFrame> frames = in;
    ASSERT_EQ(run(frames, 3), 1);
    for (int j = 0; j < 7; ++j) {
        // Eight frames hold the instants 0 to 15, two per frame, and the seven results stand for 4
        // to 10. Frame 0 thus shows the first field of input frame 2, and frame 6 the first field
        // of input frame 5.
        const int instant = 4 + j;
        // The instant the frame matches best, among those of the run.
        int best = 0;
        for (int a = 0; a < 16; ++a)
            if (errorAt(frames[size_t(j)], a) < errorAt(frames[size_t(j)], best))
                best = a;
        EXPECT_EQ(best, instant) << "frame " << j;

        // Line doubling of the field captured at that instant.
        VideoFrame doubled = in[size_t(2 + j / 2)];
        const int kept = j % 2;
        for (int y = 0; y < kH; ++y) {
            // Rows of the kept parity map to themselves and the others to the row above. With kept
            // = 1, row 4 takes row 3, while row 0 would take -1 and is clamped to 1.
            const int src = std::clamp(y - ((y - kept) & 1), kept, kH - 1);
            std::copy_n(in[size_t(2 + j / 2)].at(0, src), 4 * kW, doubled.at(0, y));
        }
        EXPECT_LT(errorAt(frames[size_t(j)], instant), errorAt(doubled, instant)) << "frame " << j;
    }
}

TEST(DeinterlaceFrames, SameFramesAtAnyThreadCount)
{
    auto at = [](int threads) {
        std::vector<VideoFrame> frames = interlacedRun();
        // The thread count outlasts this call, so it is put back for the tests that follow.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        run(frames, 2);
        omp_set_num_threads(saved);
        return frames;
    };
    // One thread and sixteen must agree to the byte, so the result may not depend on which thread
    // handles a tile or in what order.
    const std::vector<VideoFrame> one = at(1), many = at(16);
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i].px, many[i].px) << i;
}

TEST(DeinterlaceFiveFrames, KeptParityAndRefusals)
{
    std::vector<VideoFrame> frames = panRun(photo(), 5, 200, 160, kShift, Scan::EvenFirst);
    std::vector<uint8_t*> p = framePointers(frames);
    for (int swap : {0, 1}) {
        VideoFrame out(200, 160);
        EXPECT_EQ(deinterlace5Frames_Y(p.data(), 5, frames[0].step, 200, 160, out.data(), out.step, 6.0f, 0, swap),
                  1);
        // The kept rows carry the middle frame's colour (through YCbCr and
        // back); the others show their neighbours' instant, not their own.
        double diff[2] = {0, 0};
        // Rows 2 to 149 are 148 rows, 74 of each parity, which is where the 74 in the divisor
        // comes from; diff is then the mean difference per colour byte.
        for (int y = 2; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                for (int c = 0; c < 3; ++c)
                    diff[y % 2] += std::abs(out.at(x, y)[c] - frames[2].at(x, y)[c]) / (74.0 * 200 * 3);
        // With swap 0 the even rows are kept, with swap 1 the odd ones. The wide gap between the
        // limits 1 and 4 makes an exchanged parity fail both checks.
        EXPECT_LT(diff[swap], 1.0) << "swap " << swap;
        EXPECT_GT(diff[1 - swap], 4.0) << "swap " << swap;
        EXPECT_EQ(out.at(5, 5)[3], VideoFrame::kFourth);
    }
    VideoFrame out(200, 160);
    EXPECT_EQ(deinterlace5Frames_Y(p.data(), 4, frames[0].step, 200, 160, out.data(), out.step, 6.0f, 0, 0), 0);

    // The sequential driver writes the colour of every pixel, near the kept
    // field on its rows (through YCbCr and back).
    VideoFrame seq(200, 160);
    EXPECT_EQ(
        deinterlace5Frames_Yuv3(p.data(), 5, frames[0].step, 200, 160, seq.data(), seq.step, 6.0f, 0, 0), 1);
    // Only even rows are compared, as swap is 0 and they are the kept ones.
    for (int y = 0; y < 160; y += 2)
        for (int x = 0; x < 200; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(seq.at(x, y)[c], frames[2].at(x, y)[c], 3) << x << ", " << y;
            ASSERT_EQ(seq.at(x, y)[3], VideoFrame::kFourth);
        }
    // Each pair changes one dimension of the accepted 200 by 160, so width and height are shown to
    // be refused independently.
    for (auto size : {std::pair{76, 160}, std::pair{200, 152}})
        EXPECT_EQ(deinterlace5Frames_Yuv3(p.data(), 5, frames[0].step, size.first, size.second, seq.data(), seq.step,
                                          6.0f, 0, 0),
                  0);
    EXPECT_EQ(deinterlace5Frames_Yuv3(p.data(), 4, frames[0].step, 200, 160, seq.data(), seq.step, 6.0f, 0, 0), 0);
}

} // namespace

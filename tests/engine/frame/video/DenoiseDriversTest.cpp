// The multi-frame denoise drivers: what they derive from the strength and
// the noise, the frame counts they take, progress per tile (never two
// callbacks at once, rising, stopping at the range's end), a stop that
// skips the later tiles, threads, allocation failures inside tiles, and a
// noisy static run made cleaner.
#include "frame/video/denoiseDrivers.h"

#include "framePlanes.h"
#include "videoFrames.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

using Driver = int (*)(unsigned char**, int, int, int, int, unsigned char*, int, const VideoNoise&, float, float,
                       VideoProgressFn, void*, int, int);

// The four drivers share one signature, so each test can loop over them and use scale to size the
// output.
struct Member {
    const char* name;
    Driver run;
    int scale; // output size over input size
};
// Tests also pick entries by index, so the order matters: 0 and 1 are the parallel drivers, 0 and
// 2 those that keep the size.
const Member kMembers[] = {
    {"same size, parallel", denoiseAndEnhance_v5, 1},
    {"2x, parallel", denoiseAnd2X_v5, 2},
    {"same size, sequential", denoiseAndEnhanceC3, 1},
    {"2x, sequential", denoiseAnd2XC3, 2},
};

// A window of the photograph, repeated when the frame is larger.
VideoFrame scene(int w, int h)
{
    const Image& photo = []() -> const Image& {
        static const Image p = loadPhoto("chelsea.png");
        return p;
    }();
    VideoFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The modulus is the photo's size less the offset, so the largest coordinate is the
            // photo's last column or row and a larger frame starts again at 30, 20.
            const int sx = 30 + x % (photo.width - 30), sy = 20 + y % (photo.height - 20);
            f.setRgb(x, y, int(std::lround(photo.at(sx, sy, 0))), int(std::lround(photo.at(sx, sy, 1))),
                     int(std::lround(photo.at(sx, sy, 2))));
        }
    return f;
}

// Frames of a static scene with noise of sigma 8 in every colour byte.
std::vector<VideoFrame> noisyStaticRun(int w, int h, int count = 7)
{
    std::vector<VideoFrame> run;
    // The fixed seed gives the same frames on every call. One generator runs on through all of
    // them, so the noise differs from frame to frame, which is what averaging over time needs.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (int k = 0; k < count; ++k) {
        VideoFrame f = scene(w, h);
        // Only the three colour bytes get noise; the fourth stays as scene left it. The sum is
        // rounded and clamped before narrowing, as a negative value would otherwise wrap round to
        // a bright one.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    f.at(x, y)[c] = uint8_t(std::clamp(std::lround(f.at(x, y)[c] + noise(rng)), 0L, 255L));
        run.push_back(std::move(f));
    }
    return run;
}

// Progress callback state: the positions received, the largest number of calls running at once,
// and an optional call at which to request a stop.
struct Positions {
    std::vector<int> seen;
    std::atomic<int> inFlight{0}, mostAtOnce{0};
    // Compared with the number of calls so far, so -1 never matches and the run goes to its end.
    int stopAt = -1;
    // Static, so that it fits the drivers' plain function pointer; the object itself comes back
    // through user. seen is an ordinary vector and relies on the drivers making one call at a
    // time.
    static int call(void* user, int position)
    {
        auto* p = static_cast<Positions*>(user);
        const int now = ++p->inFlight;
        if (now > p->mostAtOnce)
            p->mostAtOnce = now;
        // Holding the call open for a moment gives an overlapping one from another thread time to
        // enter and be counted.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        p->seen.push_back(position);
        --p->inFlight;
        // Returning 0 asks the driver to stop; with stopAt of 1 that is the very first call.
        return int(p->seen.size()) == p->stopAt ? 0 : 1;
    }
};

// Runs one driver with fixed noise and sharpening. It returns 1 for a finished run and 0 for one
// refused or stopped. The size is taken from the first frame, and count is passed on as given, so
// run must hold at least that many frames.
int drive(const Member& m, std::vector<VideoFrame>& run, VideoFrame& out, int count, Positions* pos = nullptr,
          int start = 500, int end = 900, float s = 1.0f)
{
    std::vector<uint8_t*> p = framePointers(run);
    VideoNoise noise;
    noise.y = 8.0f;
    noise.cb = noise.cr = 3.0f;
    return m.run(p.data(), count, run[0].step, run[0].width, run[0].height, out.data(), out.step, noise, s, 1.1f,
                 pos ? &Positions::call : nullptr, pos, start, end);
}

TEST(DenoiseDrivers, SettingsFromStrengthAndNoise)
{
    VideoNoise none;
    const DenoiseSettings a(none, 0.5f, 1.1f);
    // The three strengths fit 2 plus the strength rounded half up: 0.49 keeps 2, 0.5 keeps 3 and
    // 1.5 keeps 4.
    EXPECT_EQ(a.keep[0], 3);
    EXPECT_EQ(a.keep[1], 3);
    EXPECT_FLOAT_EQ(a.selfWeight, 0.125f);
    EXPECT_FLOAT_EQ(a.weightWidth, 4.0f);
    EXPECT_EQ(std::vector<float>(a.weightWidths, a.weightWidths + 4), (std::vector<float>{0, 4, 4, 4}));
    EXPECT_EQ(DenoiseSettings(none, 0.49f, 1.0f).keep[0], 2);
    EXPECT_EQ(DenoiseSettings(none, 1.5f, 1.0f).keep[0], 4);
    VideoNoise n;
    n.y = 6;
    n.cb = n.cr = 2; // N = 8
    const DenoiseSettings b(n, 1.5f, 1.2f);
    // The width is strength times N: 1.5 · 8 = 12.
    EXPECT_FLOAT_EQ(b.weightWidth, 12.0f);
    EXPECT_EQ(std::vector<float>(b.weightWidths, b.weightWidths + 4), (std::vector<float>{12, 12, 12, 12}));
    EXPECT_FLOAT_EQ(b.sharpen, 1.2f);
}

TEST(DenoiseDrivers, CountsTheyDoNotTakeLeaveTheOutput)
{
    // Ten frames, so that even the largest count tried has a real frame behind each pointer.
    std::vector<VideoFrame> run = noisyStaticRun(64, 48, 10);
    for (const Member& m : kMembers)
        for (int count : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
            // Enlarging takes exactly seven frames, while the same-size drivers take odd counts up
            // to nine. The counts they accept are skipped here.
            const bool takes = m.scale == 2 ? count == 7 : (count % 2 == 1 && count <= 9);
            if (takes)
                continue;
            VideoFrame out(64 * m.scale, 48 * m.scale);
            const std::vector<uint8_t> before = out.px;
            EXPECT_EQ(drive(m, run, out, count), 0) << m.name << ", " << count;
            EXPECT_EQ(out.px, before) << m.name << ", " << count;
        }
}

// The sequential walks need a frame larger than a tile's two margins (8r + 24
// and 52 pixels); a smaller one is refused with the output untouched, while
// the parallel drivers clip their tiles to it and finish.
TEST(DenoiseDrivers, FramesTooSmallForTheWalkAreRefused)
{
    std::vector<VideoFrame> run = noisyStaticRun(60, 40);
    for (const Member& m : kMembers) {
        VideoFrame out(60 * m.scale, 40 * m.scale);
        const std::vector<uint8_t> before = out.px;
        const bool sequential = m.run == denoiseAndEnhanceC3 || m.run == denoiseAnd2XC3;
        EXPECT_EQ(drive(m, run, out, 7), sequential ? 0 : 1) << m.name;
        // One comparison covers both outcomes: a refused frame must leave the output as it was,
        // and an accepted one must change it.
        EXPECT_EQ(out.px == before, sequential) << m.name;
    }
}

TEST(DenoiseDrivers, ProgressPerTileRisesAndStopsAtTheEnd)
{
    std::vector<VideoFrame> run = noisyStaticRun(80, 80);
    for (const Member& m : kMembers) {
        VideoFrame out(80 * m.scale, 80 * m.scale);
        Positions pos;
        EXPECT_EQ(drive(m, run, out, 7, &pos, 500, 900), 1) << m.name;
        ASSERT_FALSE(pos.seen.empty()) << m.name;
        EXPECT_EQ(pos.mostAtOnce, 1) << m.name;
        // The step depends on each driver's tile count, so it is read off the first call. Every
        // later position must then be one step further, with the last held at 900.
        const int step = pos.seen[0] - 500;
        for (size_t i = 0; i < pos.seen.size(); ++i)
            EXPECT_EQ(pos.seen[i], std::min(900, 500 + int(i + 1) * step)) << m.name << " call " << i;
        // Four tiles share the 400 units from 500 to 900, which makes 100 a tile.
        if (m.run == denoiseAndEnhance_v5) {
            EXPECT_EQ(pos.seen, (std::vector<int>{600, 700, 800, 900})) << "2 x 2 tiles";
        }
    }
    // More tiles than units: one unit a tile, held at the end.
    VideoFrame out(80, 80);
    Positions few;
    // Two units over four tiles would be a step of 0 in whole numbers; it is raised to 1, so the
    // end is reached at the second tile and repeated for the other two.
    drive(kMembers[0], run, out, 7, &few, 500, 502);
    EXPECT_EQ(few.seen, (std::vector<int>{501, 502, 502, 502}));
}

// The grids of a 720 x 576 frame, seen in the first step of the progress:
// 7 x 6 tiles at the input size (400 / 42 = 9), 3 x 4 when enlarging (33). A
// stop at the first call keeps the run to one tile.
TEST(DenoiseDrivers, GridsOfAStandardFrame)
{
    std::vector<VideoFrame> run = noisyStaticRun(720, 576, 7);
    const int saved = omp_get_max_threads();
    // With one thread no other tile is under way when the first call asks for the stop, which
    // keeps this large frame quick.
    omp_set_num_threads(1);
    for (const Member& m : {kMembers[0], kMembers[1]}) {
        VideoFrame out(720 * m.scale, 576 * m.scale);
        Positions pos;
        pos.stopAt = 1;
        EXPECT_EQ(drive(m, run, out, 7, &pos), 0) << m.name;
        EXPECT_EQ(pos.seen, std::vector<int>{m.scale == 1 ? 509 : 533}) << m.name;
    }
    // The thread count outlives the test, so it is put back for those that follow. The checks
    // above are EXPECT, which do not return early and skip this.
    omp_set_num_threads(saved);
}

TEST(DenoiseDrivers, AStopSkipsTheLaterTiles)
{
    std::vector<VideoFrame> run = noisyStaticRun(200, 200);
    for (const Member& m : kMembers) {
        VideoFrame out(200 * m.scale, 200 * m.scale);
        const std::vector<uint8_t> before = out.px;
        Positions pos;
        pos.stopAt = 1;
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        EXPECT_EQ(drive(m, run, out, 7, &pos), 0) << m.name;
        omp_set_num_threads(saved);
        // No further callback may come once one has returned 0.
        EXPECT_EQ(pos.seen.size(), 1u) << m.name;
        EXPECT_NE(out.px, before) << m.name << ": the first tile was written";
        // The bottom right pixel belongs to the last tile, so its byte must still be the 0 it
        // started with.
        EXPECT_EQ(out.at(out.width - 1, out.height - 1)[0], 0) << m.name << ": the last was not";
    }
}

TEST(DenoiseDrivers, SameOutputAtAnyThreadCountAndTileFailuresComeOut)
{
    std::vector<VideoFrame> run = noisyStaticRun(120, 96);
    for (const Member& m : {kMembers[0], kMembers[1]}) {
        auto at = [&](int threads) {
            VideoFrame out(120 * m.scale, 96 * m.scale);
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            drive(m, run, out, 7);
            omp_set_num_threads(saved);
            return out.px;
        };
        // Compares a single thread with 16, so the output may not depend on the order in which the
        // tiles finish.
        EXPECT_EQ(at(1), at(16)) << m.name;
        VideoFrame out(120 * m.scale, 96 * m.scale);
        // The output is allocated before the scope begins, so the failure falls in the call to
        // drive and not in the test's own frame.
        AllocFailureScope fail(4);
        // An exception may not leave an OpenMP region, so one thrown in a tile has to be caught
        // there and thrown again after the region for the caller to see it.
        EXPECT_THROW(drive(m, run, out, 7), MemoryException) << m.name;
    }
}

TEST(DenoiseDrivers, SameSizeRunGainsOnANoisyStaticScene)
{
    const int w = 160, h = 128;
    const VideoFrame clean = scene(w, h);
    std::vector<VideoFrame> run = noisyStaticRun(w, h);
    // Squared error against the clean scene over the colour bytes, without an 8-pixel border. It
    // is not divided by the pixel count because it is only compared with another sum over the same
    // area.
    auto error = [&](const VideoFrame& f) {
        double se = 0;
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = double(f.at(x, y)[c]) - clean.at(x, y)[c];
                    se += d * d;
                }
        return se;
    };
    for (const Member& m : {kMembers[0], kMembers[2]}) {
        VideoFrame out(w, h);
        ASSERT_EQ(drive(m, run, out, 7), 1) << m.name;
        // run[3] is the middle of the seven noisy frames; the output must have at least 40 percent
        // less squared error than it.
        EXPECT_LT(error(out), 0.6 * error(run[3])) << m.name;
        EXPECT_EQ(out.at(3, 3)[3], VideoFrame::kFourth) << m.name << ": byte 3 is not written";
    }
}

} // namespace

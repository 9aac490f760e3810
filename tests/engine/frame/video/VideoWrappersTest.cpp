// The wrappers between interleaved frames and the video kernels: refusals,
// where a tile's result lands, the conversions on the way in and out (a
// refusing kernel hands the centre frame back), the 16-bit temporal filter,
// and the one-channel linear zoom.
#include "frame/video/videoWrappers.h"

#include "frame/video/srTiles.h"

#include "frame/core/colourSpaces.h"
#include "framePlanes.h"
#include "videoPixels.h"
#include "enlargementFixtures.h"
#include "videoFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qxframe;
using qxtest::VideoFrame;

std::vector<VideoFrame> randomRun(int count, int w, int h, unsigned seed)
{
    std::vector<VideoFrame> run;
    for (int k = 0; k < count; ++k) {
        VideoFrame f(w, h);
        for (int y = 0; y < h; ++y)
            qxtest::fillRandom(f.at(0, y), f.step, 4 * w, 1, seed + 97u * k + y, 0, 255);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.at(x, y)[3] = VideoFrame::kFourth;
        run.push_back(std::move(f));
    }
    return run;
}

// The functions take four-byte frames one byte lower, so that a VideoFrame's
// R, G, B are their bytes 1..3 and its fourth byte their byte 0.
struct ArgbRun {
    std::vector<VideoFrame> run;
    std::vector<const u8*> frames;
    std::vector<int> steps;
    ArgbRun(int count, int w, int h, unsigned seed) : run(randomRun(count, w, h, seed))
    {
        for (auto& f : run) {
            frames.push_back(f.data() - 1);
            steps.push_back(f.step);
        }
    }
};

VideoFrame filled(int w, int h, u8 value)
{
    VideoFrame f(w, h);
    std::fill(f.px.begin(), f.px.end(), value);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.at(x, y)[3] = VideoFrame::kFourth;
    return f;
}

// Pixels of dst inside `inside` hold source pixel source(X, Y), as R, G, B
// (within the YCbCr round trip's two levels) or as Y, Cb, Cr; all others, and
// every fourth byte, keep the fill.
template <class Inside, class Source>
std::string checkFrame(const VideoFrame& dst, u8 fill, bool asYCbCr, Inside inside, Source source)
{
    for (int Y = 0; Y < dst.height; ++Y)
        for (int X = 0; X < dst.width; ++X) {
            const u8* got = dst.at(X, Y);
            const bool in = inside(X, Y);
            const u8* src = in ? source(X, Y) : nullptr;
            const std::array<int, 3> want = in && asYCbCr ? qxtest::ycbcrOf(src) : std::array<int, 3>{};
            for (int k = 0; k < 4; ++k) {
                const int w = k == 3 || !in ? (k == 3 ? VideoFrame::kFourth : fill) : asYCbCr ? want[k] : src[k];
                const int slack = in && !asYCbCr && k < 3 ? 2 : 0;
                if (std::abs(got[k] - w) > slack)
                    return "byte " + std::to_string(k) + " of " + std::to_string(X) + ", " + std::to_string(Y) + ": " +
                           std::to_string(int(got[k])) + ", want " + std::to_string(w);
            }
        }
    return "";
}

const float kFour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const int kRefusedRange[2] = {0, 4};

// A refusing kernel leaves the centre's window in all four phases: the tile
// shows the centre repeated two by two, within its rectangle only.
TEST(Sr2xTileArgb, WritesTheClippedTileAtTwiceItsOrigin)
{
    struct Case {
        int W, H, x, y, w, h, debugView;
    };
    const Case cases[] = {
        {1000, 12, 960, 2, 64, 6, 0}, // 80 columns from 1920
        {50, 40, 0, 0, 30, 50, 0},
        {50, 40, 10, 30, 30, 30, 1}, // written as Y, Cb, Cr
    };
    for (const Case& c : cases) {
        ArgbRun in(7, c.W, c.H, 5u + c.W);
        VideoFrame dst = filled(2 * c.W, 2 * c.H, 9);
        ASSERT_EQ(sr2xTileArgb_8u(in.frames.data(), in.steps.data(), c.W, c.H, 7, c.x, 1.0f, c.y, c.w, c.h,
                                  dst.data() - 1, dst.step, kFour, kFour, kFour, kRefusedRange, kFour, c.debugView),
                  1);
        const int wc = std::min(c.w, c.W - c.x), hc = std::min(c.h, c.H - c.y);
        EXPECT_EQ(checkFrame(
                      dst, 9, c.debugView != 0,
                      [&](int X, int Y) { return X >= 2 * c.x && X < 2 * (c.x + wc) && Y >= 2 * c.y && Y < 2 * (c.y + hc); },
                      [&](int X, int Y) { return in.run[3].at(X / 2, Y / 2); }),
                  "")
            << "tile " << c.x << ", " << c.y << " of " << c.W << " x " << c.H;
    }
}

TEST(VideoWrappers, RefusedArgumentsWriteNothing)
{
    ArgbRun in(9, 40, 30, 3);
    VideoFrame dst = filled(80, 60, 9);
    const VideoFrame before = dst;
    const auto sr2x = [&](int count, int x, int y) {
        return sr2xTileArgb_8u(in.frames.data(), in.steps.data(), 40, 30, count, x, 1.0f, y, 16, 16, dst.data() - 1,
                               dst.step, kFour, kFour, kFour, kRefusedRange, kFour, 0);
    };
    const auto temporal = [&](int mode, int count, int x, int y) {
        return tempFilterTileArgb_8u(mode, in.frames.data(), in.steps.data(), 40, 30, count, 1.0f, 1.0f, 0.1f, 1.0f,
                                     0.5f, x, y, 16, 16, dst.data() - 1, dst.step, kRefusedRange, 0);
    };
    struct Case {
        const char* what;
        int result;
    };
    const Case cases[] = {
        {"2x, six frames", sr2x(6, 0, 0)},           {"2x, origin right", sr2x(7, 40, 0)},
        {"2x, origin above", sr2x(7, 0, -1)},        {"temporal, four frames", temporal(0, 4, 0, 0)},
        {"temporal, mode 1", temporal(1, 5, 0, 0)},  {"temporal, mode 2", temporal(2, 5, 0, 0)},
        {"temporal, mode 3", temporal(3, 5, 0, 0)},  {"temporal, four frames, mode 2", temporal(2, 4, 0, 0)},
        {"temporal, origin below", temporal(0, 5, 0, 30)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, 0) << c.what;
        EXPECT_EQ(dst.px, before.px) << c.what;
    }

    std::vector<VideoFrame> packed = randomRun(11, 8, 6, 4);
    std::vector<std::vector<u8>> rgb;
    for (auto& f : packed) {
        std::vector<u8> p;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                p.insert(p.end(), f.at(x, y), f.at(x, y) + 3);
        rgb.push_back(std::move(p));
    }
    std::vector<u8*> frames;
    for (auto& p : rgb)
        frames.push_back(p.data());
    const auto rgbBefore = rgb;
    std::vector<u8> out(16 * 12 * 3, 9);
    EXPECT_EQ(sr2x7FramesC3_8u(frames.data(), 2, 8, 6, out.data(), kFour, kFour, 4, 0), 0);
    EXPECT_EQ(sr2xFramesC3_8u(frames.data(), 4, 8, 6, 1.0f, out.data(), kFour, kFour, kFour, kRefusedRange, kFour,
                              kFour, kFour, 0),
              0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u8 v) { return v == 9; }));
    EXPECT_EQ(tempFilterFramesC3_8u(frames.data(), 5, 8, 6, kRefusedRange, kFour, 1.0f, 1.0f, 0.1f, 1.0f, 0.5f, 0), 0);
    EXPECT_EQ(tempFilterFramesC3_8u(frames.data(), -1, 8, 6, kRefusedRange, kFour, 1.0f, 1.0f, 0.1f, 1.0f, 0.5f, 0),
              0);
    EXPECT_EQ(rgb, rgbBefore);
    std::vector<short> s16(8 * 6 * 3, 100);
    short* f16[9];
    std::fill_n(f16, 9, s16.data());
    EXPECT_EQ(tempFilterFramesC3_16s(f16, 4, 8, 6, 0), 0);
    EXPECT_TRUE(std::all_of(s16.begin(), s16.end(), [](short v) { return v == 100; }));
}

// count 5 filters with radius 2 over windows of a 20-pixel margin; a refusing
// kernel hands the centre window back, which lands on the tile alone.
TEST(TempFilterTileArgb, WritesTheClippedTileInPlace)
{
    for (const int count : {3, 5, 9}) {
        ArgbRun in(count, 50, 40, 11u + count);
        VideoFrame dst = filled(50, 40, 9);
        ASSERT_EQ(tempFilterTileArgb_8u(0, in.frames.data(), in.steps.data(), 50, 40, count, 1.0f, 1.0f, 0.1f, 1.0f,
                                        0.5f, 30, 8, 32, 20, dst.data() - 1, dst.step, kRefusedRange, 0),
                  1);
        EXPECT_EQ(checkFrame(
                      dst, 9, false, [](int X, int Y) { return X >= 30 && Y >= 8 && Y < 28; },
                      [&](int X, int Y) { return in.run[count / 2].at(X, Y); }),
                  "")
            << count << " frames";
    }
}

// Pixel stride 3 on packed R, G, B: one channel enlarged into the same
// channel of an output of that layout, the others left alone. New samples
// are rounded means (ties to even) with the next row or column, the diagonal
// ones of the means along the two rows; the edge repeats beyond the last.
TEST(Zoom2xLinearChannel, EnlargesOneChannelInPlaceOfItsLayout)
{
    constexpr int W = 5, H = 4;
    std::vector<u8> src(3 * W * H);
    qxtest::fillRandom(src.data(), 3 * W, 3 * W, H, 8, 0, 255);
    const auto s = [&](int x, int y) { return int(src[3 * (std::min(y, H - 1) * W + std::min(x, W - 1)) + 1]); };
    const auto mean = [](int a, int b) { return ((a + b) >> 1) + (((a + b) & 1) & (((a + b) >> 1) & 1)); };
    for (const int scaleX : {1, 2}) {
        const int ow = W * scaleX, oh = 2 * H;
        std::vector<u8> dst(3 * ow * oh, 9);
        ASSERT_EQ(zoom2xLinearChannel_8u(src.data() + 1, 3, 3 * W, W, H, dst.data() + 1, 3 * ow, scaleX, 2), 1);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                const int sx = x / scaleX, sy = y / 2;
                const int down = mean(s(sx, sy), s(sx, sy + 1));
                int want = y % 2 ? down : s(sx, sy);
                if (scaleX == 2 && x % 2)
                    want = y % 2 ? mean(mean(s(sx, sy), s(sx + 1, sy)), mean(s(sx, sy + 1), s(sx + 1, sy + 1)))
                                 : mean(s(sx, sy), s(sx + 1, sy));
                const u8* px = &dst[3 * (y * ow + x)];
                EXPECT_EQ(px[1], want) << "scale " << scaleX << ": " << x << ", " << y;
                EXPECT_EQ(px[0], 9);
                EXPECT_EQ(px[2], 9);
            }
    }
    std::vector<u8> dst(3 * 2 * W * 2 * H, 9);
    for (const auto& [sx, sy] : {std::pair{2, 1}, std::pair{1, 1}, std::pair{3, 2}, std::pair{2, 0}})
        EXPECT_EQ(zoom2xLinearChannel_8u(src.data(), 3, 3 * W, W, H, dst.data(), 6 * W, sx, sy), 0) << sx << ", " << sy;
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](u8 v) { return v == 9; }));
}

// The RGB image of packed or four-byte pixels.
qxtest::Image imageOf(const u8* px, int w, int h, int pixelBytes, int rowBytes)
{
    qxtest::Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.at(x, y, c) = px[size_t(y) * rowBytes + size_t(x) * pixelBytes + c];
    return img;
}

// Seven frames taken at even rows and columns of a blurred pan. The tile
// wrapper over a 2 x 2 grid of tiles comes closer to the full-size centre
// frame than its bicubic enlargement. The whole-frame wrappers come closer
// than pixel repetition where their kernels refine (22 pixels in from the
// frame's edges), repeat the centre two by two where their kernels refuse,
// and give results that do not depend on what new work records hold.
TEST(VideoWrappers, EnlargesADownsampledPan)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    constexpr int W = 96, H = 80;
    const qxtest::EnlargementPan pan = qxtest::enlargementPan(photo, W, H);

    const float width[4] = {8.0f, 8.0f, 8.0f, 8.0f};
    const float self[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
    const float chroma[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const int keep[2] = {2, 2};
    const float share[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    const float sigmas[4] = {4.5f, 4.5f, 4.5f, 4.5f};

    std::vector<VideoFrame> argb;
    std::vector<std::vector<u8>> packed;
    for (const qxtest::Image& f : pan.frames) {
        VideoFrame v(W, H);
        std::vector<u8> p;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                v.setRgb(x, y, int(f.at(x, y, 0)), int(f.at(x, y, 1)), int(f.at(x, y, 2)));
                p.insert(p.end(), {u8(f.at(x, y, 0)), u8(f.at(x, y, 1)), u8(f.at(x, y, 2))});
            }
        argb.push_back(std::move(v));
        packed.push_back(std::move(p));
    }
    std::vector<const u8*> argbFrames, packedFrames;
    std::vector<int> steps;
    for (int k = 0; k < 7; ++k) {
        argbFrames.push_back(argb[k].data() - 1);
        steps.push_back(argb[k].step);
        packedFrames.push_back(packed[k].data());
    }

    VideoFrame tiles(2 * W, 2 * H);
    for (int t = 0; t < 4; ++t)
        ASSERT_EQ(sr2xTileArgb_8u(argbFrames.data(), steps.data(), W, H, 7, (t % 2) * W / 2, 1.0f, (t / 2) * H / 2,
                                  W / 2, H / 2, tiles.data() - 1, tiles.step, width, self, chroma, keep, share, 0),
                  1);
    const qxtest::Image truth = qxtest::inner(pan.truth, 4);
    const double cubic = qxtest::psnr(qxtest::inner(qxtest::bicubic2x(pan.frames[3]), 4), truth, 255);
    EXPECT_GT(qxtest::psnr(qxtest::inner(imageOf(tiles.data(), 2 * W, 2 * H, 4, tiles.step), 4), truth, 255),
              cubic + 0.5)
        << "four-byte tiles";

    qxtest::Image repeated(2 * W, 2 * H, 3);
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x)
            for (int c = 0; c < 3; ++c)
                repeated.at(x, y, c) = pan.frames[3].at(x / 2, y / 2, c);
    const double repetition = qxtest::psnr(qxtest::inner(repeated, 44), qxtest::inner(pan.truth, 44), 255);
    for (const bool gauss : {true, false}) {
        const char* what = gauss ? "multi-frame" : "seven-frame";
        const auto run = [&](std::vector<u8>& out, bool refuse) {
            const int refusedKeep[2] = {0, 4};
            return gauss ? sr2xFramesC3_8u(packedFrames.data(), 3, W, H, 1.0f, out.data(), width, self, chroma,
                                           refuse ? refusedKeep : keep, share, sigmas, sigmas, 0)
                         : sr2x7FramesC3_8u(packedFrames.data(), 3, W, H, out.data(), width, self, refuse ? 0 : 4, 0);
        };
        std::vector<u8> first;
        for (const int fill : {0, 255}) {
            std::vector<u8> out(size_t(12) * W * H, 9);
            {
                qxtest::AllocFillScope garbage(fill);
                ASSERT_EQ(run(out, false), 1);
            }
            const qxtest::Image refined = qxtest::inner(imageOf(out.data(), 2 * W, 2 * H, 3, 6 * W), 44);
            EXPECT_GT(qxtest::psnr(refined, qxtest::inner(pan.truth, 44), 255), repetition + 1.0) << what;
            if (first.empty())
                first = out;
            else
                EXPECT_EQ(out, first) << what << ": the result depends on new memory";
        }
        std::vector<u8> out(size_t(12) * W * H, 9);
        ASSERT_EQ(run(out, true), 1);
        for (int y = 0; y < 2 * H; ++y)
            for (int x = 0; x < 2 * W; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(out[size_t(3) * (y * 2 * W + x) + c], packed[3][size_t(3) * ((y / 2) * W + x / 2) + c],
                                2)
                        << what << ", refused: " << x << ", " << y;
    }
}

// Packed signed 16-bit frames of the photograph's window at 128 times the
// 8-bit scale, with Gaussian noise of `sigma` (in 8-bit levels) when given.
std::vector<std::vector<short>> photoRun16(const qxtest::Image& photo, int count, int w, int h, float sigma)
{
    std::vector<std::vector<short>> run;
    for (int k = 0; k < count; ++k) {
        qxtest::Image img(w, h, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    img.at(x, y, c) = photo.at(120 + x, 60 + y, c);
        if (sigma > 0)
            qxtest::addNoise(img, sigma, 100u + k);
        std::vector<short> f(img.data.size());
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = short(std::clamp(std::lround(img.data[i] * 128), 0L, 32767L));
        run.push_back(std::move(f));
    }
    return run;
}

qxtest::Image imageOf16(const std::vector<short>& f, int w, int h)
{
    qxtest::Image img(w, h, 3);
    for (size_t i = 0; i < f.size(); ++i)
        img.data[i] = f[i];
    return img;
}

// A still run comes back as the YUV round trip of its centre frame: exactly
// with radius 0, which has nothing but the centre's own detail to fuse, and
// nearly with more frames, whose matches the filter blends in where its costs,
// less the local activity, leave shifted matches as cheap as exact ones. A
// noisy still run comes back closer to the clean frame.
TEST(TempFilterFrames16s, StillRunKeptAndNoiseReduced)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    constexpr int W = 64, H = 48;
    for (const int radius : {0, 2}) {
        auto run = photoRun16(photo, 2 * radius + 1, W, H, 0.0f);
        Yuv3Plane<s16> yuv;
        allocYuv3(yuv, W, H);
        rgbC3ToYuv_16s(run[radius].data(), 3 * W, W, H, yuv);
        std::vector<short> roundTrip(run[radius].size());
        yuvToRgbC3_16s(yuv, roundTrip.data(), W, H, 1);
        std::vector<short*> frames;
        for (auto& f : run)
            frames.push_back(f.data());
        ASSERT_EQ(tempFilterFramesC3_16s(frames.data(), radius, W, H, 0), 1);
        if (radius == 0)
            EXPECT_EQ(run[0], roundTrip);
        else
            EXPECT_GT(qxtest::psnr(imageOf16(run[radius], W, H), imageOf16(roundTrip, W, H), 32767), 45.0);
    }

    const auto clean = photoRun16(photo, 1, W, H, 0.0f);
    auto noisy = photoRun16(photo, 7, W, H, 6.0f);
    const double before = qxtest::psnr(imageOf16(noisy[3], W, H), imageOf16(clean[0], W, H), 32767);
    std::vector<short*> frames;
    for (auto& f : noisy)
        frames.push_back(f.data());
    ASSERT_EQ(tempFilterFramesC3_16s(frames.data(), 3, W, H, 0), 1);
    EXPECT_GT(qxtest::psnr(imageOf16(noisy[3], W, H), imageOf16(clean[0], W, H), 32767), before + 1.0);
}

// Five frames of a still scene with independent noise of sigma 6: the tile
// filter over a 2 x 2 grid of tiles and the whole-frame filter both bring the
// centre frame closer to the clean one.
TEST(VideoWrappers, TemporalFiltersReduceTheNoiseOfAStillRun)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    constexpr int W = 96, H = 80;
    qxtest::Image clean(W, H, 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                clean.at(x, y, c) = photo.at(150 + x, 80 + y, c);
    std::vector<VideoFrame> argb;
    std::vector<std::vector<u8>> packed;
    for (int k = 0; k < 5; ++k) {
        qxtest::Image noisy = clean;
        qxtest::addNoise(noisy, 6.0f, 300u + k);
        const std::vector<uint8_t> rgb = qxtest::toRgb8(noisy);
        VideoFrame v(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = &rgb[size_t(3) * (y * W + x)];
                v.setRgb(x, y, p[0], p[1], p[2]);
            }
        argb.push_back(std::move(v));
        packed.emplace_back(rgb.begin(), rgb.end());
    }
    const double before = qxtest::psnr(imageOf(packed[2].data(), W, H, 3, 3 * W), clean, 255);
    const int keep[2] = {3, 3};
    const float sigmas[2] = {1.0f, 1.0f};

    std::vector<const u8*> frames;
    std::vector<int> steps;
    for (auto& f : argb) {
        frames.push_back(f.data() - 1);
        steps.push_back(f.step);
    }
    VideoFrame dst(W, H);
    for (int t = 0; t < 4; ++t)
        ASSERT_EQ(tempFilterTileArgb_8u(0, frames.data(), steps.data(), W, H, 5, 12.0f, 1.0f, 0.125f, 1.0f, 0.62f,
                                        (t % 2) * W / 2, (t / 2) * H / 2, W / 2, H / 2, dst.data() - 1, dst.step, keep,
                                        0),
                  1);
    EXPECT_GT(qxtest::psnr(imageOf(dst.data(), W, H, 4, dst.step), clean, 255), before + 1.0) << "tiles";

    std::vector<u8*> whole;
    for (auto& f : packed)
        whole.push_back(f.data());
    ASSERT_EQ(tempFilterFramesC3_8u(whole.data(), 2, W, H, keep, sigmas, 12.0f, 1.0f, 0.125f, 1.0f, 0.62f, 0), 1);
    EXPECT_GT(qxtest::psnr(imageOf(packed[2].data(), W, H, 3, 3 * W), clean, 255), before + 1.0) << "whole frames";
}

// An allocation that fails at any point of a call, in its own records or
// inside the kernel, leaves as MemoryException (and, under the address
// sanitizer, nothing leaked).
TEST(VideoWrappers, AllocationFailuresLeaveAsMemoryException)
{
    constexpr int W = 60, H = 50;
    ArgbRun in(7, W, H, 31);
    std::vector<std::vector<u8>> packed(7, std::vector<u8>(size_t(3) * W * H, 100));
    std::vector<u8*> packedFrames;
    for (auto& p : packed)
        packedFrames.push_back(p.data());
    std::vector<std::vector<short>> packed16(7, std::vector<short>(size_t(3) * W * H, 12800));
    std::vector<short*> frames16;
    for (auto& p : packed16)
        frames16.push_back(p.data());
    std::array<PlaneBuffer<u8>, 7> planes;
    const PlaneBuffer<u8>* planePointers[7];
    for (int k = 0; k < 7; ++k) {
        allocPlane(planes[k], W, H);
        qxtest::fillRandom(planes[k], 40u + k, 0, 255);
        planePointers[k] = &planes[k];
    }
    PlaneBuffer<u8> plane2x;
    allocPlane(plane2x, 2 * W, 2 * H);
    VideoFrame dst(2 * W, 2 * H);
    std::vector<u8> out(size_t(12) * W * H);
    const float width[4] = {8.0f, 8.0f, 8.0f, 8.0f};
    const float self[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
    const int keep[2] = {2, 2};
    const float share[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    struct Call {
        const char* what;
        std::function<void()> run;
    };
    const Call calls[] = {
        {"plane tile",
         [&] { sr2xTile_8u(planePointers, 7, 10, 10, 30, 30, 1.0f, plane2x, width, self, keep, share); }},
        {"four-byte tile",
         [&] {
             sr2xTileArgb_8u(in.frames.data(), in.steps.data(), W, H, 7, 10, 1.0f, 10, 30, 30, dst.data() - 1,
                             dst.step, width, self, width, keep, share, 0);
         }},
        {"temporal tile",
         [&] {
             tempFilterTileArgb_8u(0, in.frames.data(), in.steps.data(), W, H, 5, 12.0f, 1.0f, 0.125f, 1.0f, 0.62f,
                                   10, 10, 30, 30, dst.data() - 1, dst.step, keep, 0);
         }},
        {"whole frames",
         [&] { sr2x7FramesC3_8u(packedFrames.data(), 3, W, H, out.data(), width, self, 4, 0); }},
        {"16-bit temporal", [&] { tempFilterFramesC3_16s(frames16.data(), 2, W, H, 0); }},
        {"zoom", [&] { zoom2xLinearChannel_8u(packed[0].data(), 3, 3 * W, W, H, out.data(), 6 * W, 2, 2); }},
    };
    for (const Call& c : calls)
        for (int okBefore = 0;; ++okBefore) {
            bool thrown = false;
            {
                qxtest::AllocFailureScope fail(okBefore);
                try {
                    c.run();
                } catch (const MemoryException&) {
                    thrown = true;
                }
            }
            if (!thrown)
                break;
            ASSERT_LT(okBefore, 1000) << c.what;
        }
}

} // namespace

// The crop and resize of a processed video frame and its finishing: the plain
// copy, the resize each reduction takes and the margins it never reads, the
// stages of the finishing with the enhancement's sigmas, and the refusals and
// failed allocations that leave the output as it was.
#include "frame/video/videoFinish.h"

#include "frame/spatial/enhanceFrame.h"
#include "prim/primColour.h"
#include "prim/primResize.h"

#include "framePlanes.h"
#include "videoFrames.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

using namespace qxframe;
using qxtest::VideoFrame;

// Seeded random colour and fourth byte, so that every byte a copy or resize
// moves shows.
VideoFrame randomFrame(int w, int h, unsigned seed)
{
    VideoFrame f(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                f.at(x, y)[c] = uint8_t(d(rng));
    return f;
}

// A smooth picture with edges: the enhancement and the levels have work.
VideoFrame picture(int w, int h)
{
    return qxtest::photoFrame(qxtest::coffeePhoto(), 120, 90, w, h);
}

// ---- crop and resize ---------------------------------------------------------

TEST(CropResize, SameSizeIsARowCopyOfTheCropWithItsFourthByte)
{
    const VideoFrame src = randomFrame(21, 17, 1);
    VideoFrame dst(12, 9);
    const VideoFrame before = dst;
    ASSERT_EQ(cropResizeC4_8u(src.data(), src.step, 21, 17, 3, 5, 4, 5, dst.data(), dst.step, 12, 9), 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(dst.at(x, y)[c], src.at(4 + x, 3 + y)[c]) << x << "," << y << " byte " << c;
    for (int y = 0; y < 9; ++y)
        for (int i = 4 * 12; i < dst.step; ++i)
            ASSERT_EQ(dst.px[size_t(y) * dst.step + i], before.px[size_t(y) * dst.step + i]) << "row padding";
}

// Each output is the resize of the crop alone: super-sampling for a strong
// reduction that enlarges in neither direction, Lanczos otherwise, and the
// margins are never read.
TEST(CropResize, ReductionsPickTheirResizeAndReadOnlyTheCrop)
{
    const struct {
        int cw, ch, dw, dh, interp;
    } cases[] = {
        {1000, 8, 250, 8, primInterSuper},     // 0.25
        {1000, 8, 300, 8, primInterLanczos},   // 0.3
        {40, 100, 40, 29, primInterSuper},     // 0.29 down the columns
        {40, 30, 11, 31, primInterLanczos},    // 0.275 across, enlarged down
        {40, 30, 61, 47, primInterLanczos},    // enlarged
    };
    constexpr int kTop = 2, kBottom = 3, kLeft = 5, kRight = 1;
    for (const auto& c : cases) {
        const VideoFrame src = randomFrame(c.cw + kLeft + kRight, c.ch + kTop + kBottom, 2);
        VideoFrame alone(c.cw, c.ch), want(c.dw, c.dh), dst(c.dw, c.dh);
        for (int y = 0; y < c.ch; ++y)
            std::copy_n(src.at(kLeft, kTop + y), 4 * c.cw, alone.at(0, y));
        ASSERT_EQ(primResize8uC4(alone.data(), PrimSize{c.cw, c.ch}, alone.step, PrimRect{0, 0, c.cw, c.ch},
                                 want.data(), want.step, PrimSize{c.dw, c.dh}, double(c.dw) / c.cw,
                                 double(c.dh) / c.ch, c.interp),
                  primStsNoErr);
        ASSERT_EQ(cropResizeC4_8u(src.data(), src.step, src.width, src.height, kTop, kBottom, kLeft, kRight,
                                  dst.data(), dst.step, c.dw, c.dh),
                  1);
        EXPECT_EQ(dst.px, want.px) << c.cw << " x " << c.ch << " to " << c.dw << " x " << c.dh;
    }
}

TEST(CropResize, RefusalsAndAFailedResizeLeaveTheOutput)
{
    const VideoFrame src = randomFrame(20, 16, 3);
    struct Case {
        const char* what;
        int top, bottom, left, right, dstWidth, srcStepLess;
        bool nullSrc;
    };
    const Case cases[] = {
        {"no columns left", 0, 0, 10, 10, 8, 0, false}, {"no rows left", 8, 8, 0, 0, 8, 0, false},
        {"negative margin", 0, 0, -10, 10, 8, 0, false}, {"negative top", -1, 0, 0, 0, 8, 0, false},
        {"empty output", 0, 0, 0, 0, 0, 0, false},      {"short source rows", 0, 0, 0, 0, 8, 13, false},
        {"null source", 0, 0, 0, 0, 8, 0, true},
    };
    for (const Case& c : cases) {
        VideoFrame dst = randomFrame(8, 6, 4);
        const VideoFrame before = dst;
        EXPECT_EQ(cropResizeC4_8u(c.nullSrc ? nullptr : src.data(), src.step - c.srcStepLess, 20, 16, c.top,
                                  c.bottom, c.left, c.right, dst.data(), dst.step, c.dstWidth, 6),
                  0)
            << c.what;
        EXPECT_EQ(dst.px, before.px) << c.what;
    }

    VideoFrame dst = randomFrame(8, 6, 4);
    const VideoFrame before = dst;
    {
        qxtest::AllocFailureScope noWorkRows(0);
        EXPECT_THROW(cropResizeC4_8u(src.data(), src.step, 20, 16, 0, 0, 0, 0, dst.data(), dst.step, 8, 6),
                     MemoryException);
    }
    EXPECT_EQ(dst.px, before.px);
}

// ---- finishing ---------------------------------------------------------------

// The stages one by one: YCbCr, the levels stretch when asked for, the
// enhancement with the sigmas max(0.8, scale), the offset and gain 1 + 2e,
// the second-stage strengths 1.5 sigma, and back to RGB.
VideoFrame finishedByStages(const VideoFrame& f, float e, double sx, double sy, float a, float b)
{
    VideoFrame ycc = f, out = f;
    const PrimSize size{f.width, f.height};
    primRgbToYCbCr8uAC4(f.data(), f.step, ycc.data(), ycc.step, size);
    if (a > 0.01f || b > 0.01f)
        levelsStretchYCbCrC4_8u(ycc.data(), ycc.step, f.width, f.height, a, b);
    enhanceFrameC3_8u(ycc.data(), 4, ycc.step, f.width, f.height, 0, 0, e, 0.01, sx, sy, 1.0 + 2.0 * e, 0.0, 0.0,
                      1.5 * sx, 1.5 * sy, 1.0, 0);
    primYCbCrToRgb8uAC4(ycc.data(), ycc.step, out.data(), out.step, size);
    return out;
}

TEST(FinishFrame, LevelsThenEnhancementWithSigmasOfTheScale)
{
    const VideoFrame in = picture(48, 40);
    const struct {
        float e, scaleX, scaleY, a, b;
        double sx, sy;
    } cases[] = {
        {1.0f, 0.5f, 2.0f, 1.0f, 0.5f, 0.8, 2.0},
        {0.0f, 2.0f, 0.5f, 0.0f, 0.0f, 2.0, 0.8},
        {3.0f, 1.0f, 1.0f, 0.0f, 2.0f, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        VideoFrame f = in;
        ASSERT_EQ(finishFrameC4_8u(f.data(), f.step, f.width, f.height, c.e, c.scaleX, c.scaleY, c.a, c.b), 1);
        EXPECT_EQ(f.px, finishedByStages(in, c.e, c.sx, c.sy, c.a, c.b).px)
            << "enhancement " << c.e << ", scales " << c.scaleX << " x " << c.scaleY;
        EXPECT_NE(f.px, in.px);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                ASSERT_EQ(f.at(x, y)[3], VideoFrame::kFourth);
    }
}

TEST(FinishFrame, RefusalsAndFailedAllocationsLeaveTheFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int width, height;
        float e, scaleX, scaleY, a, b;
    };
    const Case cases[] = {
        {"7 wide", 7, 40, 1, 1, 1, 1, 1},        {"7 high", 48, 7, 1, 1, 1, 1, 1},
        {"enhancement above 10", 48, 40, 10.5f, 1, 1, 1, 1}, {"enhancement below 0", 48, 40, -0.5f, 1, 1, 1, 1},
        {"scale above 10", 48, 40, 1, 10.5f, 1, 1, 1},   {"scale below 0.01", 48, 40, 1, 1, 0.005f, 1, 1},
        {"luma levels above 2", 48, 40, 1, 1, 1, 2.5f, 1}, {"chroma levels below 0", 48, 40, 1, 1, 1, 1, -1},
        {"NaN enhancement", 48, 40, nan, 1, 1, 1, 1},
    };
    const VideoFrame in = picture(48, 40);
    for (const Case& c : cases) {
        VideoFrame f = in;
        EXPECT_EQ(finishFrameC4_8u(f.data(), f.step, c.width, c.height, c.e, c.scaleX, c.scaleY, c.a, c.b), 0)
            << c.what;
        EXPECT_EQ(f.px, in.px) << c.what;
    }

    VideoFrame f = in;
    {
        qxtest::AllocFailureScope noYccBuffer(0);
        EXPECT_EQ(finishFrameC4_8u(f.data(), f.step, 48, 40, 1, 1, 1, 1, 1), 0);
    }
    {
        qxtest::AllocFailureScope noEnhancementPlanes(1);
        EXPECT_THROW(finishFrameC4_8u(f.data(), f.step, 48, 40, 1, 1, 1, 1, 1), MemoryException);
    }
    EXPECT_EQ(f.px, in.px);
}

} // namespace

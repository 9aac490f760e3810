// 2x zoom with enhancement on packed RGB buffers: the zoom comes closer
// to the full-size truth than pixel repetition, the enhancement starts above
// 1.01 and then always leaves RGB, without it the debug view leaves YCbCr.
#include "frame/video/enhanced2x.h"

#include "fixtures.h"
#include "framePlanes.h"
#include "prim/primColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qxframe;

namespace {

constexpr int kW = 96, kH = 64; // the enlarged size

const float kStrength[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kWeight[4] = {0.5f, 0.5f, 0.5f, 0.5f};

// The full-size truth, a window of a photograph blurred a little so that its
// half-size samples do not alias.
qxtest::Image truth()
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    qxtest::Image t(kW, kH, 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        s += photo.at(120 + x + dx, 80 + y + dy, c);
                t.at(x, y, c) = s / 4;
            }
    return t;
}

// A buffer of the enlarged size holding the truth's even pixels in its
// top-left quarter, the rest marked.
template <class T>
std::vector<T> quarterBuffer(const qxtest::Image& t, float scale)
{
    std::vector<T> b(size_t(3) * kW * kH, T(77));
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x)
            for (int c = 0; c < 3; ++c)
                b[(size_t(y) * kW + x) * 3 + c] = T(std::lround(t.at(2 * x, 2 * y, c) * scale));
    return b;
}

template <class T>
qxtest::Image imageOf(const std::vector<T>& b, float scale)
{
    qxtest::Image img(kW, kH, 3);
    for (size_t i = 0; i < b.size(); ++i)
        img.data[i] = float(b[i]) / scale;
    return img;
}

// Pixel repetition of the quarter: the bar the zoom has to clear.
qxtest::Image repeated(const qxtest::Image& t)
{
    qxtest::Image r(kW, kH, 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                r.at(x, y, c) = std::round(t.at(x & ~1, y & ~1, c));
    return r;
}

TEST(Zoom2xEnhance, EightBitZoomBeatsPixelRepetitionAndEnhancesAboveTheThreshold)
{
    const qxtest::Image t = truth();
    ASSERT_GT(t.width, 0);
    const double bar = qxtest::psnr(repeated(t), t, 255.0);
    qxtest::AllocFillScope fill(0xFF); // no output pixel may come from a fresh allocation

    auto zoom = [&](float edge, int debugView) {
        std::vector<uint8_t> b = quarterBuffer<uint8_t>(t, 1.0f);
        EXPECT_EQ(zoom2xEnhanceC3_8u(b.data(), kW, kH, kStrength, kWeight, 1, edge, 1.0f, 2.0f, debugView), 1);
        return b;
    };
    const std::vector<uint8_t> plain = zoom(1.01f, 0), enhanced = zoom(1.02f, 0);
    EXPECT_GT(qxtest::psnr(imageOf(plain, 1.0f), t, 255.0), bar + 1.0);
    EXPECT_NE(plain, enhanced);
    EXPECT_GT(qxtest::psnr(imageOf(enhanced, 1.0f), t, 255.0), bar);

    // The debug view leaves the plain zoom in YCbCr, and its conversion is
    // the RGB result; the enhanced zoom is RGB whatever the view.
    std::vector<uint8_t> ycc = zoom(1.01f, 1);
    EXPECT_NE(ycc, plain);
    primYCbCrToRgb8uC3(ycc.data(), 3 * kW, ycc.data(), 3 * kW, {kW, kH});
    EXPECT_EQ(ycc, plain);
    EXPECT_EQ(zoom(1.02f, 1), enhanced);
}

TEST(Zoom2xEnhance, SixteenBitZoomBeatsPixelRepetitionAndStaysBelowTheLimit)
{
    const qxtest::Image t = truth();
    ASSERT_GT(t.width, 0);
    const float scale = 128.0f;
    qxtest::AllocFillScope fill(0xFF);
    const double bar = qxtest::psnr(repeated(t), t, 255.0);
    for (float edge : {1.01f, 1.02f}) {
        std::vector<int16_t> b = quarterBuffer<int16_t>(t, scale);
        EXPECT_EQ(zoom2xEnhanceC3_16s(b.data(), kW, kH, kStrength, kWeight, 1, edge, 1.0f, 2.0f, 0), 1);
        for (int16_t v : b)
            ASSERT_LE(v, 32767);
        EXPECT_GT(qxtest::psnr(imageOf(b, scale), t, 255.0), bar + (edge < 1.015f ? 1.0 : 0.0)) << edge;
    }
}

} // namespace

namespace {

// Seven four-byte frames (colour in bytes 1..3) of a blurred pan sampled at
// even rows and columns, moving one enlarged pixel a frame, and the truth at
// the centre frame's instant at the enlarged size; grey (its green) when
// the chroma is to be flat.
struct ArgbRun {
    static constexpr int w = 48, h = 32;
    std::vector<std::vector<uint8_t>> frames;
    qxtest::Image truth;

    explicit ArgbRun(bool flatChroma = false)
    {
        const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
        auto blurred = [&](int x, int y, int c) {
            float s = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    s += photo.at(100 + x + dx, 60 + y + dy, c);
            return s / 4;
        };
        for (int k = 0; k < 7; ++k) {
            std::vector<uint8_t> f(size_t(4) * w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = &f[(size_t(y) * w + x) * 4];
                    p[0] = 200;
                    for (int c = 0; c < 3; ++c)
                        p[1 + c] = uint8_t(std::lround(blurred(2 * x + k, 2 * y, flatChroma ? 1 : c)));
                }
            frames.push_back(std::move(f));
        }
        truth = qxtest::Image(2 * w, 2 * h, 3);
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                for (int c = 0; c < 3; ++c)
                    truth.at(x, y, c) = blurred(x + 3, y, c);
    }
    std::vector<const uint8_t*> pointers() const
    {
        std::vector<const uint8_t*> p;
        for (auto& f : frames)
            p.push_back(f.data());
        return p;
    }
};

const float kWidths[4] = {8, 8, 8, 8};
const float kSelf[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
const int kKeep[2] = {3, 3};
const float kShares[4] = {0.62f, 0.62f, 0.62f, 0.62f};

std::vector<uint8_t> enlarge(const std::vector<const uint8_t*>& frames, float strength, int debugView = 0,
                             int count = 7, const float* shares = kShares, int x = 0, int y = 0)
{
    const int w = ArgbRun::w, h = ArgbRun::h;
    std::vector<uint8_t> dst(size_t(16) * w * h, 9);
    const std::vector<int> steps(7, 4 * w);
    EXPECT_EQ(sr2xEnhanceTileArgb_8u(frames.data(), steps.data(), w, h, count, x, strength, y, w, h, dst.data(),
                                     8 * w, kWidths, kSelf, kKeep, shares, debugView),
              count == 7 && frames[3] && x < w ? 1 : 0);
    return dst;
}

qxtest::Image rgbOf(const std::vector<uint8_t>& argb, int w, int h)
{
    qxtest::Image img(w, h, 3);
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            img.data[size_t(i) * 3 + c] = argb[size_t(i) * 4 + 1 + c];
    return img;
}

TEST(Sr2xEnhanceTileArgb, CloserThanPixelRepetitionAndByteZeroUntouched)
{
    const ArgbRun run;
    ASSERT_FALSE(run.frames.empty());
    qxtest::Image repeated(2 * run.w, 2 * run.h, 3);
    for (int y = 0; y < 2 * run.h; ++y)
        for (int x = 0; x < 2 * run.w; ++x)
            for (int c = 0; c < 3; ++c)
                repeated.at(x, y, c) = run.frames[3][(size_t(y / 2) * run.w + x / 2) * 4 + 1 + c];
    const double bar = qxtest::psnr(repeated, run.truth, 255.0);
    for (float strength : {1.0f, 1.2f}) {
        const std::vector<uint8_t> out = enlarge(run.pointers(), strength);
        EXPECT_GT(qxtest::psnr(rgbOf(out, 2 * run.w, 2 * run.h), run.truth, 255.0), bar + 1.0) << strength;
        for (size_t i = 0; i < out.size(); i += 4)
            ASSERT_EQ(out[i], 9);
    }
    // Half of the excess over 1 remains: 1.1 keeps 1.05, which neither the
    // kernel nor the enhancement takes as sharpening; 1.2 keeps 1.1.
    EXPECT_EQ(enlarge(run.pointers(), 1.1f), enlarge(run.pointers(), 1.0f));
    EXPECT_NE(enlarge(run.pointers(), 1.2f), enlarge(run.pointers(), 1.0f));
}

TEST(Sr2xEnhanceTileArgb, AMissingFrameReadsTheCentreWithoutTemporalShares)
{
    const ArgbRun run;
    std::vector<const uint8_t*> p = run.pointers();
    std::vector<const uint8_t*> standIn = p;
    p[5] = nullptr;
    standIn[5] = standIn[3];
    float shares[4];
    std::copy(kShares, kShares + 4, shares);
    const float none[4] = {0, 0, 0, 0};
    EXPECT_EQ(enlarge(p, 1.2f, 0, 7, shares), enlarge(standIn, 1.2f, 0, 7, none));
    EXPECT_EQ(std::vector<float>(shares, shares + 4), std::vector<float>(kShares, kShares + 4));

    // Refusals write nothing.
    const std::vector<uint8_t> untouched(size_t(16) * run.w * run.h, 9);
    EXPECT_EQ(enlarge(run.pointers(), 1.0f, 0, 6), untouched);
    std::vector<const uint8_t*> noCentre = run.pointers();
    noCentre[3] = nullptr;
    EXPECT_EQ(enlarge(noCentre, 1.0f), untouched);
    EXPECT_EQ(enlarge(run.pointers(), 1.0f, 0, 7, kShares, run.w, 0), untouched);
}

TEST(Sr2xEnhanceTileArgb, ConstantChromaStaysConstant)
{
    const ArgbRun run(true);
    const std::vector<uint8_t> out = enlarge(run.pointers(), 1.2f, 1); // Y, Cb, Cr bytes
    for (int c = 2; c <= 3; ++c)
        for (size_t i = 0; i < out.size(); i += 4)
            ASSERT_EQ(out[i + c], out[c]) << "byte " << c << " of pixel " << i / 4;
}

} // namespace

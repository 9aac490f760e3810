// Two-times zoom with enhancement on packed RGB buffers: the zoom comes closer
// to the full-size truth than pixel repetition, the enhancement starts above
// 1.01 and then always leaves RGB, without it the debug view leaves YCbCr.
#include "frame/video/enhanced2x.h"

#include "fixtures.h"
#include "framePlanes.h"
#include "prim/primColour.h"

#include <gtest/gtest.h>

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

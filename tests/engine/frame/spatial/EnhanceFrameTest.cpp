// The in-place enhancement pipelines: the round trips of inactive calls, the
// elements each member reads and leaves alone, the stage thresholds as
// doubles, flat images staying flat through the padded margins, refused types
// and channel counts, and allocation failures.
#include "frame/spatial/enhanceFrame.h"

#include "frame/core/frameBuffers.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <vector>

using namespace qxframe;

namespace {

// The ten doubles of the three-channel members.
struct Knobs {
    double offset = 1.0, eps = 0.01, sigmaX = 0.0, sigmaY = 0.0, gain = 0.0;
    double chromaSigmaX = 0.0, chromaSigmaY = 0.0, alignSigmaX = 0.0, alignSigmaY = 0.0, alignThreshold = 0.0;
    int shiftX = 0, shiftY = 0;
};

Knobs everyStage()
{
    Knobs k;
    k.offset = 1.3;
    k.sigmaX = k.sigmaY = 1.2;
    k.gain = 2.0;
    k.chromaSigmaX = k.chromaSigmaY = 1.0;
    k.alignSigmaX = k.alignSigmaY = 1.5;
    k.alignThreshold = 0.01;
    k.shiftX = 1;
    k.shiftY = -2;
    return k;
}

int runC3_8u(std::vector<uint8_t>& px, int stride, int w, int h, const Knobs& k)
{
    return enhanceFrameC3_8u(px.data(), stride, stride * w, w, h, k.shiftX, k.shiftY, k.offset, k.eps, k.sigmaX,
                             k.sigmaY, k.gain, k.chromaSigmaX, k.chromaSigmaY, k.alignSigmaX, k.alignSigmaY,
                             k.alignThreshold, 0);
}

template <class T>
std::vector<T> randomSamples(size_t n, unsigned seed, int lo, int hi)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (auto& e : v)
        e = static_cast<T>(d(rng));
    return v;
}

TEST(EnhanceFrameC3, InactiveEightBitRoundTripLowersEighteenValues)
{
    // Every byte value in each of the three channels; the fourth byte marked.
    const int w = 16, h = 16;
    std::vector<uint8_t> px(size_t(4) * w * h);
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c)
            px[4 * i + c] = uint8_t((i + 85 * c) % 256);
        px[4 * i + 3] = uint8_t(255 - i % 256);
    }
    const std::vector<uint8_t> in = px;
    EXPECT_EQ(runC3_8u(px, 4, w, h, Knobs{}), 1);

    std::set<int> lowered;
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int a = in[4 * i + c], b = px[4 * i + c];
            ASSERT_TRUE(b == a || b == a - 1) << a << " became " << b;
            if (b != a)
                lowered.insert(a);
        }
        ASSERT_EQ(px[4 * i + 3], in[4 * i + 3]) << "fourth byte of pixel " << i;
    }
    EXPECT_EQ(lowered.size(), 18u);
    for (int v : {3, 6, 12})
        EXPECT_TRUE(lowered.count(v)) << v;
}

TEST(EnhanceFrameC3, InactiveSixteenBitRoundTripLiftsOnlyTheLowestValue)
{
    const int w = 23, h = 9;
    std::vector<int16_t> px = randomSamples<int16_t>(size_t(3) * w * h, 1, -32768, 32767);
    px[0] = -32768;
    px[1] = -32767;
    px[2] = 32767;
    const std::vector<int16_t> in = px;
    const Knobs k;
    EXPECT_EQ(enhanceFrameC3_16s(px.data(), 6 * w, w, h, 0, 0, k.offset, k.eps, k.sigmaX, k.sigmaY, k.gain,
                                 k.chromaSigmaX, k.chromaSigmaY, k.alignSigmaX, k.alignSigmaY, k.alignThreshold, 0),
              1);
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(px[i], in[i] == -32768 ? -32767 : in[i]) << i;
}

// A stage runs when its single-precision value, widened, is above the
// double threshold: 0.4 widens above 0.4, 0.45 below 0.45.
TEST(EnhanceFrameC3, StageThresholdsCompareWidenedFloats)
{
    const int w = 31, h = 27;
    const std::vector<uint8_t> in = randomSamples<uint8_t>(size_t(3) * w * h, 2, 0, 255);
    std::vector<uint8_t> inactive = in;
    runC3_8u(inactive, 3, w, h, Knobs{});

    struct Case {
        const char* name;
        std::function<void(Knobs&)> set;
        bool lumaChanges, chromaChanges;
    };
    const Case cases[] = {
        {"chroma sigma 0.4", [](Knobs& k) { k.chromaSigmaX = 0.4; }, false, true},
        {"chroma sigma 0.39", [](Knobs& k) { k.chromaSigmaY = 0.39; }, false, false},
        {"luma sigma 0.45", [](Knobs& k) { k.sigmaX = 0.45; }, false, false},
        {"luma sigma 0.46", [](Knobs& k) { k.sigmaX = 0.46; }, true, false},
        {"luma sigma 0.45, offset 1.01",
         [](Knobs& k) {
             k.sigmaX = 0.45;
             k.offset = 1.01;
         },
         true, false},
        {"shift", [](Knobs& k) { k.shiftX = 2; }, false, true},
    };
    for (const Case& c : cases) {
        Knobs k;
        c.set(k);
        std::vector<uint8_t> px = in;
        runC3_8u(px, 3, w, h, k);
        bool luma = false, chroma = false;
        for (size_t i = 0; i < px.size(); ++i)
            (i % 3 == 0 ? luma : chroma) |= px[i] != inactive[i];
        EXPECT_EQ(luma, c.lumaChanges) << c.name;
        EXPECT_EQ(chroma, c.chromaChanges) << c.name;
    }
}

// The members with a replicated margin: a flat image comes back flat at every
// pixel, edges and corners included, however the work planes start out.
template <class T>
bool uniform(const std::vector<T>& px, int elements)
{
    for (size_t i = size_t(elements); i < px.size(); ++i)
        if (px[i] != px[i % size_t(elements)])
            return false;
    return true;
}

template <class T>
std::vector<T> flatPixels(int pixels, const std::vector<int>& values)
{
    std::vector<T> px(size_t(pixels) * values.size());
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = T(values[i % values.size()]);
    return px;
}

TEST(EnhanceFramePadded, FlatImagesStayFlat)
{
    const int w = 19, h = 13;
    const Knobs k = everyStage();
    qxtest::AllocFillScope garbage(0xFF); // NaN in every fresh float

    std::vector<int64_t> wide = flatPixels<int64_t>(w * h, {1 << 20, 1 << 21, 1 << 22});
    EXPECT_EQ(enhanceFrameC3_64s(wide.data(), 24 * w, w, h, k.shiftX, k.shiftY, k.offset, k.eps, k.sigmaX, k.sigmaY,
                                 k.gain, k.chromaSigmaX, k.chromaSigmaY, k.alignSigmaX, k.alignSigmaY,
                                 k.alignThreshold, 0),
              1);
    EXPECT_TRUE(uniform(wide, 3));

    auto argbAndChannel = [&](auto px, int rowBytes, int type) {
        const auto in = px;
        EXPECT_EQ(enhanceFrameArgb(type, px.data(), rowBytes, w, h, k.shiftX, k.shiftY, k.offset, k.eps, k.sigmaX,
                                   k.sigmaY, k.gain, k.chromaSigmaX, k.chromaSigmaY, k.alignSigmaX, k.alignSigmaY,
                                   k.alignThreshold),
                  1);
        EXPECT_TRUE(uniform(px, 4)) << "argb type " << type;
        EXPECT_EQ(px[0], in[0]);
        EXPECT_EQ(enhanceChannel(type, px.data(), 4, rowBytes, w, h, k.offset, k.eps, k.sigmaX, k.sigmaY, k.gain), 1);
        EXPECT_TRUE(uniform(px, 4)) << "channel type " << type;
    };
    argbAndChannel(flatPixels<uint8_t>(w * h, {7, 40, 80, 120}), 4 * w, 0);
    argbAndChannel(flatPixels<uint16_t>(w * h, {7, 4000, 8000, 12000}), 8 * w, 1);
}

// Which elements carry the luma, which the chroma, and which are never
// touched, with the luma enhancer alone active on a noisy image.
TEST(EnhanceFrameLayouts, LumaStageReachesOnlyItsElement)
{
    const int w = 21, h = 17;
    Knobs k;
    k.offset = 1.5;
    k.gain = 3.0;
    k.sigmaX = k.sigmaY = 1.0;
    {
        SCOPED_TRACE("Argb u8: element 1 is the luma, element 0 never written");
        std::vector<uint8_t> px = randomSamples<uint8_t>(size_t(4) * w * h, 3, 0, 255);
        const std::vector<uint8_t> in = px;
        enhanceFrameArgb(0, px.data(), 4 * w, w, h, 0, 0, k.offset, k.eps, k.sigmaX, k.sigmaY, k.gain, 0, 0, 0, 0, 0);
        bool luma = false;
        for (size_t i = 0; i < px.size(); ++i) {
            if (i % 4 == 1)
                luma |= px[i] != in[i];
            else
                ASSERT_EQ(px[i], in[i]) << "element " << i % 4 << " of pixel " << i / 4;
        }
        EXPECT_TRUE(luma);
    }
    for (int channels : {1, 3, 4}) {
        SCOPED_TRACE("channel of " + std::to_string(channels));
        std::vector<uint16_t> px = randomSamples<uint16_t>(size_t(channels) * w * h, 4, 0, 32768);
        const std::vector<uint16_t> in = px;
        enhanceChannel(1, px.data(), channels, 2 * channels * w, w, h, k.offset, k.eps, k.sigmaX, k.sigmaY, k.gain);
        bool first = false;
        for (size_t i = 0; i < px.size(); ++i) {
            ASSERT_LE(px[i], 32768);
            if (i % channels == 0)
                first |= px[i] != in[i];
            else
                ASSERT_EQ(px[i], in[i]) << "element " << i % channels;
        }
        EXPECT_TRUE(first);
    }
}

TEST(EnhanceFrameLayouts, InactiveArgbAndChannelGiveTheirInputBack)
{
    const int w = 16, h = 5;
    std::vector<uint8_t> bytes(size_t(4) * w * h);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    const std::vector<uint8_t> bytesIn = bytes;
    enhanceFrameArgb(0, bytes.data(), 4 * w, w, h, 0, 0, 1.0, 0.01, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(bytes, bytesIn);
    enhanceChannel(0, bytes.data(), 4, 4 * w, w, h, 1.0, 0.01, 0, 0, 0);
    EXPECT_EQ(bytes, bytesIn);

    // 16-bit: the host range comes back whole, samples above it are limited.
    std::vector<uint16_t> words = randomSamples<uint16_t>(size_t(4) * w * h, 5, 0, 32768);
    words[1] = 40000;
    words[5] = 32768;
    std::vector<uint16_t> want = words;
    want[1] = 32768;
    enhanceFrameArgb(1, words.data(), 8 * w, w, h, 0, 0, 1.0, 0.01, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(words, want);
}

TEST(EnhanceFrameViaYuv, SixteenBitOutputStaysBelowTheHostMaximum)
{
    const int w = 12, h = 7;
    std::vector<uint16_t> px(size_t(3) * w * h, 32768);
    for (size_t i = 0; i < px.size(); i += 7)
        px[i] = uint16_t(1000 * (i % 30));
    EXPECT_EQ(enhanceFrameViaYuv(1, px.data(), 3 * w, w, h, 0, 0, 1.2, 0.01, 1.0, 1.0, 1.5, 0.6, 0.6, 0, 0, 0, 0), 1);
    bool top = false;
    for (uint16_t v : px) {
        ASSERT_LE(v, 32767);
        top |= v == 32767;
    }
    EXPECT_TRUE(top);

    // Through YUV and back the inactive 8-bit round trip moves nothing by
    // more than one level.
    std::vector<uint8_t> bytes = randomSamples<uint8_t>(size_t(3) * w * h, 6, 0, 255);
    const std::vector<uint8_t> in = bytes;
    enhanceFrameViaYuv(0, bytes.data(), 3 * w, w, h, 0, 0, 1.0, 0.01, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_NEAR(bytes[i], in[i], 1) << i;
}

TEST(EnhanceFrameRefusals, UnsupportedTypeOrChannelCountLeavesTheBuffer)
{
    std::vector<uint8_t> px = randomSamples<uint8_t>(64, 7, 0, 255);
    const std::vector<uint8_t> in = px;
    EXPECT_EQ(enhanceChannel(0, px.data(), 2, 8, 4, 4, 1.5, 0.01, 1, 1, 2), 0);
    EXPECT_EQ(enhanceChannel(2, px.data(), 1, 4, 4, 4, 1.5, 0.01, 1, 1, 2), 0);
    EXPECT_EQ(enhanceFrameArgb(2, px.data(), 16, 4, 4, 0, 0, 1.5, 0.01, 1, 1, 2, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(px, in);
}

TEST(EnhanceFrameFailures, FailedAllocationLeavesTheImage)
{
    const int w = 20, h = 14;
    const std::vector<uint8_t> in = randomSamples<uint8_t>(size_t(3) * w * h, 8, 0, 255);
    for (int ok = 0;; ++ok) {
        std::vector<uint8_t> px = in;
        bool threw = false;
        {
            qxtest::AllocFailureScope fail(ok);
            try {
                runC3_8u(px, 3, w, h, everyStage());
            } catch (const MemoryException&) {
                threw = true;
            }
        }
        if (!threw)
            break;
        ASSERT_EQ(px, in) << "failure after " << ok << " allocations";
        ASSERT_LT(ok, 200);
    }
}

} // namespace

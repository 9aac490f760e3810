// Plane operations of the frame library's kernels against a scalar reference
// on padded planes: the padding beyond the width must survive.
#include "prim/primColour.h"
#include "prim/primArith8u.h"
#include "prim/primMorph.h"
#include "prim/primPipeline.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using primtest::Plane;

constexpr int kW = 13, kH = 4;

template <class T, class Want>
void expectPlane(const Plane<T>& got, const Plane<T>& before, Want want, const std::string& what)
{
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < got.stride; ++x) {
            const T expected = x < kW ? want(x, y) : before(x, y);
            if (got(x, y) != expected && ++bad < 4)
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << +got(x, y) << " want " << +expected;
        }
}

TEST(PrimFrameKernelOps, OutOfPlace3x3Extremes)
{
    Plane<float> a(kW + 2, kH + 2);
    a.fillRandom(3, -1000, 1000);
    a(5, 2) = 1e30f; // an extreme inside the region reaches its neighbours
    Plane<float> before(kW, kH);
    before.fill(-7.0f);

    // Over the inner region, reading the ring around it; the source is kept.
    const Plane<float> source = a;
    for (bool isMax : {true, false}) {
        Plane<float> e(kW, kH);
        e.fill(-7.0f);
        const int st = isMax ? primMax3x3Filter32f(a.at(1, 1), a.step(), e.at(0, 0), e.step(), {kW, kH})
                             : primMin3x3Filter32f(a.at(1, 1), a.step(), e.at(0, 0), e.step(), {kW, kH});
        ASSERT_EQ(st, primStsNoErr);
        expectPlane(e, before, [&](int x, int y) {
            float v = a(x + 1, y + 1);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    v = isMax ? std::max(v, a(x + i, y + j)) : std::min(v, a(x + i, y + j));
            return v;
        }, isMax ? "max" : "min");
        EXPECT_EQ(a.data, source.data);
    }
}

// The four-element forms draw the sequence a plane of their three elements
// would get; 8-bit and 16-bit samples get the same numbers.
TEST(PrimFrameKernelOps, GaussianNoiseOfPixelsOfFourElements)
{
    constexpr int w = 9, h = 3;
    std::vector<s16> ac4(4 * w * h, 100), c1(3 * w * h, 100);
    std::vector<u8> u8ac4(4 * w * h, 100), u8c1(3 * w * h, 100);
    for (int i = 0; i < 4 * w * h; i += 4)
        ac4[i] = -7, u8ac4[i] = 7;
    unsigned s1 = 42, s2 = 42, s3 = 42, s4 = 42;
    ASSERT_EQ(primAddGaussNoise16sAC4(ac4.data() + 1, 8 * w, {w, h}, 0, 20, &s1), primStsNoErr);
    ASSERT_EQ(primAddGaussNoise16s(c1.data(), 6 * w, {3 * w, h}, 0, 20, &s2), primStsNoErr);
    ASSERT_EQ(primAddGaussNoise8u(u8ac4.data() + 1, 4 * w, {w, h}, 0, 20, &s3), primStsNoErr);
    ASSERT_EQ(primAddGaussNoise8uC1(u8c1.data(), 3 * w, {3 * w, h}, 0, 20, &s4), primStsNoErr);
    EXPECT_EQ(s1, s2);
    int moved = 0;
    for (int p = 0; p < w * h; ++p) {
        EXPECT_EQ(ac4[4 * p], -7);
        EXPECT_EQ(u8ac4[4 * p], 7);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(ac4[4 * p + 1 + c], c1[3 * p + c]) << p;
            ASSERT_EQ(u8ac4[4 * p + 1 + c], c1[3 * p + c]) << p;
            ASSERT_EQ(u8c1[3 * p + c], c1[3 * p + c]) << p;
            moved += c1[3 * p + c] != 100;
        }
    }
    EXPECT_GT(moved, 3 * w * h / 2);

    // Saturation at the 8-bit ends; the low clamp of the first three of four.
    std::vector<u8> ends{0, 255, 0, 255};
    unsigned s5 = 1;
    primAddGaussNoise8uC1(ends.data(), 4, {4, 1}, 0, 200, &s5);
    std::vector<s16> px{-5, -6, 7, -8, -9, 10, -11, 12};
    const s16 zero[3] = {0, 0, 0};
    ASSERT_EQ(primClampLowInPlace16sAC4(zero, px.data(), 16, {2, 1}), primStsNoErr);
    EXPECT_EQ(px, (std::vector<s16>{0, 0, 7, -8, 0, 10, 0, 12}));
}

// Packed pixels to planes and back give what the packed conversions give.
TEST(PrimFrameKernelOps, YuvBetweenPackedPixelsAndPlanes)
{
    Plane<u8> rgb(3 * kW, kH), packed(3 * kW, kH), planes(kW, 3 * kH), back(3 * kW, kH), want(3 * kW, kH);
    rgb.fillRandom(8, 0, 255);
    primRgbToYuv8u(rgb.at(0, 0), rgb.step(), packed.at(0, 0), packed.step(), {kW, kH});
    u8* const p[3] = {planes.at(0, 0), planes.at(0, kH), planes.at(0, 2 * kH)};
    planes.fill(7);
    ASSERT_EQ(primRgbToYuv8uC3P3(rgb.at(0, 0), rgb.step(), p, planes.step(), {kW, kH}), primStsNoErr);
    for (int y = 0; y < kH; ++y)
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(p[c][y * planes.stride + x], packed(3 * x + c, y)) << x << "," << y;
            EXPECT_EQ(p[c][y * planes.stride + kW], 7); // the padding
        }
    primYuvToRgb8u(packed.at(0, 0), packed.step(), want.at(0, 0), want.step(), {kW, kH});
    back.fill(3);
    const u8* const q[3] = {p[0], p[1], p[2]};
    ASSERT_EQ(primYuvToRgb8uP3C3(q, planes.step(), back.at(0, 0), back.step(), {kW, kH}), primStsNoErr);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < 3 * kW; ++x)
            ASSERT_EQ(back(x, y), want(x, y)) << x << "," << y;
        EXPECT_EQ(back(3 * kW, y), 3); // the padding
    }
}

} // namespace

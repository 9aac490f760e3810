// Plane operations of the frame library's kernels against a scalar reference
// on padded planes: the padding beyond the width must survive.
#include "prim/primArith8u.h"
#include "prim/primPlane.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

TEST(PrimFrameKernelOps, InPlaceSumAndAbsoluteDifference8u)
{
    Plane<u8> a(kW, kH), b(kW, kH);
    a.fillRandom(1, 0, 255);
    b.fillRandom(2, 0, 255);
    a(0, 0) = 1, b(0, 0) = 2; // halves at scale factor 1 go to even
    a(1, 0) = 2, b(1, 0) = 3;
    for (int sf : {0, 1}) {
        Plane<u8> d = b;
        ASSERT_EQ(primAddImageInPlace8u(a.at(0, 0), a.step(), d.at(0, 0), d.step(), {kW, kH}, sf), primStsNoErr);
        expectPlane(d, b, [&](int x, int y) { return primtest::roundQuotient<u8>(a(x, y) + b(x, y), 1 << sf); },
                    "add sf " + std::to_string(sf));
    }
    Plane<u8> d(kW, kH);
    d.fill(5);
    const Plane<u8> before = d;
    ASSERT_EQ(primAbsDiff8u(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}), primStsNoErr);
    expectPlane(d, before, [&](int x, int y) { return u8(std::abs(a(x, y) - b(x, y))); }, "absdiff");
    EXPECT_EQ(primAbsDiff8u(nullptr, 1, b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}), primStsNullPtrErr);
}

TEST(PrimFrameKernelOps, FloatDifferenceAndOutOfPlace3x3Extremes)
{
    Plane<float> a(kW + 2, kH + 2), b(kW + 2, kH + 2);
    a.fillRandom(3, -1000, 1000);
    b.fillRandom(4, -1000, 1000);
    a(5, 2) = 1e30f; // an extreme inside the region reaches its neighbours
    Plane<float> d(kW, kH);
    d.fill(-7.0f);
    const Plane<float> before = d;
    ASSERT_EQ(primSubImages32f(a.at(1, 1), a.step(), b.at(1, 1), b.step(), d.at(0, 0), d.step(), {kW, kH}),
              primStsNoErr);
    expectPlane(d, before, [&](int x, int y) { return a(x + 1, y + 1) - b(x + 1, y + 1); }, "sub");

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

} // namespace

// Saturating 8-bit and 16-bit arithmetic with scale factors, the 8-bit
// inversion and the 64-bit vector operations, against scalar references.
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primVec64f.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Two rows of samples with a stride wider than the row, so a loop that ran
// past the width would show in the padding.
struct Rows8 {
    static constexpr int kW = 5, kStep = 8;
    u8 v[2 * kStep];
    Rows8(std::initializer_list<int> values)
    {
        std::fill(std::begin(v), std::end(v), 99);
        int i = 0;
        for (int x : values) {
            v[(i / kW) * kStep + i % kW] = u8(x);
            ++i;
        }
    }
    u8 at(int i) const { return v[(i / kW) * kStep + i % kW]; }
    static constexpr PrimSize size() { return {kW, 2}; }
};

TEST(Prim8u, ArithmeticSaturatesAndRounds)
{
    const Rows8 a{0, 1, 100, 200, 255, 17, 128, 254, 3, 90};
    const Rows8 b{0, 2, 100, 100, 255, 16, 129, 1, 255, 91};

    Rows8 add = a;
    primAddConstInPlace8u(60, add.v, Rows8::kStep, Rows8::size(), 0);
    Rows8 mul = a;
    primMulImageInPlace8u(b.v, Rows8::kStep, mul.v, Rows8::kStep, Rows8::size(), 8);
    Rows8 cmpGt = a, cmpLt = a;
    primCompare8u(a.v, Rows8::kStep, b.v, Rows8::kStep, cmpGt.v, Rows8::kStep, Rows8::size(), primCmpGreater);
    primCompare8u(a.v, Rows8::kStep, b.v, Rows8::kStep, cmpLt.v, Rows8::kStep, Rows8::size(), primCmpLess);
    Rows8 masked = a;
    primCopyMasked8u(b.v, Rows8::kStep, masked.v, Rows8::kStep, Rows8::size(), cmpLt.v, Rows8::kStep);
    Rows8 comp = a;
    primAlphaCompConst8u(a.v, Rows8::kStep, 128, b.v, Rows8::kStep, 200, comp.v, Rows8::kStep, Rows8::size(),
                         primAlphaPlus);
    for (int i = 0; i < 10; ++i) {
        const int x = a.at(i), y = b.at(i);
        EXPECT_EQ(add.at(i), std::min(255, x + 60)) << i;
        const int p = x * y, q = p >> 8, r = p & 255;
        EXPECT_EQ(mul.at(i), std::min(255, q + (r > 128 || (r == 128 && (q & 1))))) << i;
        EXPECT_EQ(cmpGt.at(i), x > y ? 255 : 0) << i;
        EXPECT_EQ(cmpLt.at(i), x < y ? 255 : 0) << i;
        EXPECT_EQ(masked.at(i), x < y ? y : x) << i;
        EXPECT_EQ(comp.at(i), std::min(255L, std::lround(x * 128 / 255.0) + std::lround(y * 200 / 255.0))) << i;
    }
    EXPECT_EQ(add.v[Rows8::kW], 99) << "padding untouched";
    u8 lo = 7, hi = 7;
    EXPECT_EQ(primMin8u(a.v, Rows8::kStep, Rows8::size(), &lo), primStsNoErr);
    EXPECT_EQ(primMax8u(b.v, Rows8::kStep, {4, 2}, &hi), primStsNoErr);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    EXPECT_EQ(primCompare8u(a.v, 8, b.v, 8, cmpGt.v, 8, Rows8::size(), PrimCmpOp(2)), primStsBadArgErr);
    EXPECT_EQ(primAlphaCompConst8u(a.v, 8, 1, b.v, 8, 1, comp.v, 8, Rows8::size(), PrimAlphaRule(0)),
              primStsBadArgErr);
}

TEST(Prim16s, AbsScaleAndNarrowing)
{
    struct Case {
        s16 v, abs, times3Over4;
        u8 narrow;
    };
    // times3Over4: round_even(v * 3 / 4), saturated.
    const Case cases[] = {{-32768, 32767, -24576, 0}, {-3, 3, -2, 0}, {2, 2, 2, 2}, {6, 6, 4, 6},
                          {255, 255, 191, 255}, {300, 300, 225, 255}, {32767, 32767, 24575, 255}};
    for (const Case& c : cases) {
        s16 a = c.v, m = c.v;
        u8 n = 0;
        primAbsInPlace16s(&a, 2, {1, 1});
        primMulConstInPlace16s(3, &m, 2, {1, 1}, 2);
        primConvert16s8u(&c.v, 2, &n, 1, {1, 1});
        EXPECT_EQ(a, c.abs) << c.v;
        EXPECT_EQ(m, c.times3Over4) << c.v;
        EXPECT_EQ(n, c.narrow) << c.v;
    }
    s16 big = 20000;
    primMulConstInPlace16s(4, &big, 2, {1, 1}, 0);
    EXPECT_EQ(big, 32767);
}

TEST(PrimVec64f, ElementwiseOperations)
{
    const std::vector<double> a{1.5, -2.0, 0.0, 1e300}, b{0.5, 4.0, -3.0, 1e-300};
    std::vector<double> r(4);
    ASSERT_EQ(primSubVec64f(a.data(), b.data(), r.data(), 4), primStsNoErr);
    EXPECT_EQ(r, (std::vector<double>{1.0, -6.0, 3.0, 1e300}));
    primAbsVec64f(r.data(), r.data(), 4);
    EXPECT_EQ(r, (std::vector<double>{1.0, 6.0, 3.0, 1e300}));
    primSubVecInPlace64f(b.data(), r.data(), 3);
    EXPECT_EQ(r, (std::vector<double>{0.5, 2.0, 6.0, 1e300}));
    primDivVecInPlace64f(b.data(), r.data(), 3);
    EXPECT_EQ(r, (std::vector<double>{1.0, 0.5, -2.0, 1e300}));

    std::vector<float> f(4);
    ASSERT_EQ(primConvertVec64f32f(std::vector<double>{0.1, -1e40, 1e40, 3.0}.data(), f.data(), 4), primStsNoErr);
    EXPECT_EQ(f, (std::vector<float>{0.1f, -FLT_MAX, FLT_MAX, 3.0f}));
    std::vector<double> d(4);
    primConvertVec32f64f(f.data(), d.data(), 4);
    EXPECT_EQ(d[0], double(0.1f));
    EXPECT_EQ(primSubVec64f(a.data(), b.data(), r.data(), 0), primStsSizeErr);
}

} // namespace

namespace {

using primtest::Plane;
using primtest::roundQuotient;

constexpr int kW = 17, kH = 5;

// Checks dst(x, y) == want(a(x, y), b(x, y)) over the size, and that the row
// padding beyond the width still holds what `before` holds there.
template <class T, class Want>
void expectPlane(const Plane<T>& dst, const Plane<T>& a, const Plane<T>& b, const Plane<T>& before, Want want,
                 const std::string& what)
{
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < dst.stride; ++x) {
            const T expected = x < kW ? want(a(x, y), b(x, y)) : before(x, y);
            if (dst(x, y) != expected && ++bad < 5)
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(dst(x, y)) << " want "
                              << int(expected) << " from " << int(a(x, y)) << ", " << int(b(x, y));
        }
}

template <class T>
T scaled(long long v, int sf)
{
    return roundQuotient<T>(v, 1LL << sf);
}

TEST(PrimArith8u, ImageSumsDifferencesAndProductsWithScaleFactors)
{
    Plane<u8> a(kW, kH), b(kW, kH);
    a.fillRandom(1, 0, 255);
    b.fillRandom(2, 0, 255);
    for (int sf : {0, 1, 3}) {
        Plane<u8> before(kW, kH), d(kW, kH);
        before.fill(9);
        d = before;
        ASSERT_EQ(primAddImages8u(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}, sf),
                  primStsNoErr);
        expectPlane(d, a, b, before, [sf](int x, int y) { return scaled<u8>(x + y, sf); },
                    "add sf " + std::to_string(sf));
        ASSERT_EQ(primSubImages8u(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}, sf),
                  primStsNoErr);
        expectPlane(d, a, b, before, [sf](int x, int y) { return scaled<u8>(std::max(0, x - y), sf); },
                    "sub sf " + std::to_string(sf));
    }

    // The constant is wider than a sample: 256 at scale factor 5 is a gain of 8.
    for (u16 k : {u16(33), u16(256), u16(1000)}) {
        Plane<u8> d = a;
        ASSERT_EQ(primMulConstInPlace8u(k, d.at(0, 0), d.step(), {kW, kH}, 5), primStsNoErr);
        expectPlane(d, a, a, a, [k](int x, int) { return scaled<u8>((long long)x * k, 5); },
                    "mul " + std::to_string(k));
    }
    u8 v[2] = {3, 100};
    primMulConstInPlace8u(256, v, 2, {2, 1}, 5);
    EXPECT_EQ(v[0], 24);
    EXPECT_EQ(v[1], 255);
}

TEST(PrimArith8u, NotInvertsEveryBit)
{
    Plane<u8> a(kW, kH);
    a.fillRandom(3, 0, 255);
    Plane<u8> n = a;
    ASSERT_EQ(primNotInPlace8u(n.at(0, 0), n.step(), {kW, kH}), primStsNoErr);
    expectPlane(n, a, a, a, [](int x, int) { return u8(255 - x); }, "not");
}

TEST(PrimArith16s, ImagesConstantsAndClampsSaturateAndRoundToEven)
{
    Plane<s16> a(kW, kH), b(kW, kH);
    a.fillRandom(5, -32768, 32767);
    b.fillRandom(6, -200, 200);
    a(0, 0) = 3, b(0, 0) = 4;   // 3.5 -> 4 at sf 1
    a(1, 0) = 1, b(1, 0) = 4;   // 2.5 -> 2
    a(2, 0) = -3, b(2, 0) = -4; // -3.5 -> -4
    Plane<s16> before(kW, kH);
    before.fill(1234);
    struct Op {
        const char* name;
        std::function<int(const s16*, int, const s16*, int, s16*, int, int)> run;
        std::function<long long(int, int)> exact;
    };
    const Op ops[] = {
        {"add", [](auto s1, int t1, auto s2, int t2, auto d, int td, int sf) {
             return primAddImages16s(s1, t1, s2, t2, d, td, {kW, kH}, sf); },
         [](int x, int y) { return (long long)x + y; }},
        {"sub", [](auto s1, int t1, auto s2, int t2, auto d, int td, int sf) {
             return primSubImages16s(s1, t1, s2, t2, d, td, {kW, kH}, sf); },
         [](int x, int y) { return (long long)x - y; }},
        {"mul const -7", [](auto s1, int t1, auto, int, auto d, int td, int sf) {
             return primMulConst16s(s1, t1, -7, d, td, {kW, kH}, sf); },
         [](int x, int) { return -7LL * x; }},
        {"add const 301", [](auto s1, int t1, auto, int, auto d, int td, int sf) {
             return primAddConst16s(s1, t1, 301, d, td, {kW, kH}, sf); },
         [](int x, int) { return x + 301LL; }},
    };
    for (const auto& op : ops)
        for (int sf : {0, 1, 3, 8}) {
            Plane<s16> d = before;
            ASSERT_EQ(op.run(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), sf), primStsNoErr);
            const auto want = [&](int x, int y) { return scaled<s16>(op.exact(x, y), sf); };
            expectPlane(d, a, b, before, want, std::string(op.name) + " sf " + std::to_string(sf));
        }

    // The in-place forms agree with the two-plane ones.
    Plane<s16> m = a, c = a, want(kW, kH);
    primMulConstInPlace16s(-7, m.at(0, 0), m.step(), {kW, kH}, 3);
    primMulConst16s(a.at(0, 0), a.step(), -7, want.at(0, 0), want.step(), {kW, kH}, 3);
    primAddConstInPlace16s(301, c.at(0, 0), c.step(), {kW, kH}, 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            EXPECT_EQ(m(x, y), want(x, y));
            EXPECT_EQ(c(x, y), scaled<s16>(a(x, y) + 301LL, 1));
        }

    Plane<s16> lo = a, hi = a;
    primClampLowInPlace16s(-5, lo.at(0, 0), lo.step(), {kW, kH});
    primClampHighInPlace16s(-5, hi.at(0, 0), hi.step(), {kW, kH});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < lo.stride; ++x) {
            const bool in = x < kW;
            EXPECT_EQ(lo(x, y), in ? std::max<s16>(a(x, y), -5) : a(x, y));
            EXPECT_EQ(hi(x, y), in ? std::min<s16>(a(x, y), -5) : a(x, y));
        }
}

} // namespace

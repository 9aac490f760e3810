// Saturating 8-bit and 16-bit arithmetic with scale factors and the 8-bit
// bit operations, against a scalar reference on padded planes.
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

using primtest::Plane;
using primtest::roundQuotient;

// A width of 17 leaves one sample over after a block of 8 or 16, so both block and tail code are
// reached if an operation has them.
constexpr int kW = 17, kH = 5;

// Checks dst(x, y) == want(a(x, y), b(x, y)) over the size, and that the row
// padding beyond the width still holds what `before` holds there.
template <class T, class Want>
void expectPlane(const Plane<T>& dst, const Plane<T>& a, const Plane<T>& b, const Plane<T>& before, Want want,
                 const std::string& what)
{
    // Counts mismatches so that only the first four are printed; the test has failed by then and
    // more lines would add little.
    int bad = 0;
    // Runs to the stride, not the width, to reach the padding. The region is fixed at kW x kH, so
    // planes of another size need a check of their own.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < dst.stride; ++x) {
            const T expected = x < kW ? want(a(x, y), b(x, y)) : before(x, y);
            if (dst(x, y) != expected && ++bad < 5)
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(dst(x, y)) << " want "
                              << int(expected) << " from " << int(a(x, y)) << ", " << int(b(x, y));
        }
}

// Reference for the scale factor: the exact result arrives in 64 bits and is divided by 2^sf in
// one step, so it is rounded only once. For example, 7 at sf 1 is 3.5 and becomes 4.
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
        // The destination starts as a copy of before, so its padding is known. The subtraction
        // below reuses d without a reset, because it overwrites the sums in the region and the
        // padding must still hold 9.
        d = before;
        ASSERT_EQ(primAddImages8u(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}, sf),
                  primStsNoErr);
        expectPlane(d, a, b, before, [sf](int x, int y) { return scaled<u8>(x + y, sf); },
                    "add sf " + std::to_string(sf));
        ASSERT_EQ(primSubImages8u(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}, sf),
                  primStsNoErr);
        // The first image is the minuend, and a negative difference counts as 0: 10 - 20 gives 0
        // at any of these scale factors.
        expectPlane(d, a, b, before, [sf](int x, int y) { return scaled<u8>(std::max(0, x - y), sf); },
                    "sub sf " + std::to_string(sf));
    }

    // The constant is wider than a sample: 256 at scale factor 5 is a gain of 8.
    for (u16 k : {u16(33), u16(256), u16(1000)}) {
        // The gains are 33 / 32, just above 1, then 8, then 1000 / 32 = 31.25. With the last, a
        // sample of 8 gives 250 and samples from 9 up saturate at 255.
        Plane<u8> d = a;
        ASSERT_EQ(primMulConstInPlace8u(k, d.at(0, 0), d.step(), {kW, kH}, 5), primStsNoErr);
        expectPlane(d, a, a, a, [k](int x, int) { return scaled<u8>((long long)x * k, 5); },
                    "mul " + std::to_string(k));
    }
    u8 v[2] = {3, 100};
    // 3 * 256 / 32 = 24 fits, while 100 * 8 = 800 saturates.
    primMulConstInPlace8u(256, v, 2, {2, 1}, 5);
    EXPECT_EQ(v[0], 24);
    EXPECT_EQ(v[1], 255);
}

TEST(PrimArith8u, InPlaceSumOrAndTotal)
{
    Plane<u8> a(kW, kH), b(kW, kH);
    a.fillRandom(11, 0, 255);
    b.fillRandom(12, 0, 255);
    a(0, 0) = 1, b(0, 0) = 2; // halves at scale factor 1 go to even
    // (2 + 3) / 2 = 2.5 must go down to 2, where rounding halves up would give 3. The pair before
    // it, 1.5, goes up to 2 under both rules, so the two together pin the rounding.
    a(1, 0) = 2, b(1, 0) = 3;
    for (int sf : {0, 1, 2, 4}) {
        // The second operand is also the destination, so d starts as b, and b supplies both the
        // expected operand and the expected padding.
        Plane<u8> d = b;
        ASSERT_EQ(primAddImageInPlace8u(a.at(0, 0), a.step(), d.at(0, 0), d.step(), {kW, kH}, sf), primStsNoErr);
        expectPlane(d, a, b, b, [sf](int x, int y) { return scaled<u8>(x + y, sf); }, "add sf " + std::to_string(sf));
    }
    Plane<u8> o = b;
    ASSERT_EQ(primOrImageInPlace8u(a.at(0, 0), a.step(), o.at(0, 0), o.step(), {kW, kH}), primStsNoErr);
    expectPlane(o, a, b, b, [](int x, int y) { return u8(x | y); }, "or");

    // Every sample 255 over a wide plane: the total is exact beyond 2^32.
    const int w = 70000, h = 300;
    // 70000 * 300 samples of 255 add up to 5,355,000,000, above 2^32 = 4,294,967,296, so a 32-bit
    // total would wrap.
    std::vector<u8> full(size_t(w) * h, 255);
    double sum = -1;
    ASSERT_EQ(primSum8u(full.data(), w, {w, h}, &sum), primStsNoErr);
    // The leading 255.0 makes the product a double; in int it would overflow. Doubles hold
    // integers of this size exactly, so equality is a fair test.
    EXPECT_EQ(sum, 255.0 * w * h);
    long long want = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            want += a(x, y);
    ASSERT_EQ(primSum8u(a.at(0, 0), a.step(), {kW, kH}, &sum), primStsNoErr);
    EXPECT_EQ(sum, double(want));
    // An empty size is an error, yet the output is still written: the total left by the previous
    // call must be replaced by 0.
    EXPECT_EQ(primSum8u(a.at(0, 0), a.step(), {0, kH}, &sum), primStsSizeErr);
    EXPECT_EQ(sum, 0.0);
}

TEST(PrimArith8u, NotAndAndWorkBitByBit)
{
    Plane<u8> a(kW, kH), b(kW, kH);
    a.fillRandom(3, 0, 255);
    b.fillRandom(4, 0, 255);
    Plane<u8> n = a;
    ASSERT_EQ(primNotInPlace8u(n.at(0, 0), n.step(), {kW, kH}), primStsNoErr);
    // For an 8-bit sample, 255 - x is the same as flipping its bits: 0 becomes 255 and 5 becomes
    // 250.
    expectPlane(n, a, a, a, [](int x, int) { return u8(255 - x); }, "not");
    Plane<u8> both = b;
    ASSERT_EQ(primAndInPlace8u(a.at(0, 0), a.step(), both.at(0, 0), both.step(), {kW, kH}), primStsNoErr);
    expectPlane(both, a, b, b, [](int x, int y) { return u8(x & y); }, "and");
}

TEST(PrimArith8u, ClampHighLimitsOnlyTheRegion)
{
    Plane<u8> a(kW, kH);
    a.fillRandom(5, 0, 255);
    // Limit 0 clears the region, 255 changes nothing, and 6 lies between the two.
    for (int limit : {0, 6, 255}) {
        Plane<u8> c = a;
        ASSERT_EQ(primClampHighInPlace8u(u8(limit), c.at(0, 0), c.step(), {kW, kH}), primStsNoErr);
        expectPlane(c, a, a, a, [limit](int x, int) { return u8(std::min(x, limit)); },
                    "clamp " + std::to_string(limit));
    }
}

// Pixels of four samples: the image forms treat the fourth sample like the
// others, the constant forms give each sample its own constant, and nothing
// past 4 x width samples of a row changes.
TEST(PrimArith8u, FourSamplePixels)
{
    // The planes are declared in samples, 68 to a row, while the calls below take the size in
    // pixels as {kW, kH}.
    constexpr int n = 4 * kW;
    Plane<u8> a(n, kH), b(n, kH), before(n, kH);
    a.fillRandom(11, 0, 255);
    b.fillRandom(12, 0, 255);
    a(0, 0) = 7, b(0, 0) = 2;  // (7 - 2) / 2 = 2.5 -> 2
    a(1, 0) = 9, b(1, 0) = 2;  // 3.5 -> 4
    a(2, 0) = 1, b(2, 0) = 200; // below 0
    before.fill(9);
    // Unlike expectPlane, this passes coordinates to want instead of sample values, so a reference
    // can select a constant by x % 4. Samples from column 68 on must match outside, the content
    // from before the call.
    auto expectEach = [&](const Plane<u8>& got, const Plane<u8>& outside, auto want, const std::string& what) {
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < got.stride; ++x) {
                const int expected = x < n ? int(want(x, y)) : int(outside(x, y));
                if (got(x, y) != expected && ++bad < 5)
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(got(x, y)) << " want "
                                  << expected;
            }
    };
    for (int sf : {0, 1}) {
        Plane<u8> d = before;
        ASSERT_EQ(primSubImages8uC4(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}, sf),
                  primStsNoErr);
        expectEach(d, before, [&](int x, int y) { return scaled<u8>(std::max(0, a(x, y) - b(x, y)), sf); },
                   "sub sf " + std::to_string(sf));
        // The sum is accumulated into a copy of b, so the samples past the region are compared
        // with b and not with the fill of 9.
        Plane<u8> acc = b;
        ASSERT_EQ(primAddImageInPlace8uC4(a.at(0, 0), a.step(), acc.at(0, 0), acc.step(), {kW, kH}, sf),
                  primStsNoErr);
        expectEach(acc, b, [&](int x, int y) { return scaled<u8>(a(x, y) + b(x, y), sf); },
                   "add sf " + std::to_string(sf));
    }

    // Sample x of a row uses entry x % 4. Subtracting 0 leaves a sample as it is, and subtracting
    // 255 takes any sample to 0.
    const u8 sub[4] = {0, 17, 200, 255};
    // At scale factor 7 the divisor is 128, so the gains are 1, about 1.16, about 1.99 and 0. The
    // third saturates bright samples: 200 * 255 / 128 is about 398 and becomes 255.
    const u8 mul[4] = {128, 149, 255, 0};
    Plane<u8> lowered = a, gained = a;
    ASSERT_EQ(primSubConstInPlace8uC4(sub, lowered.at(0, 0), lowered.step(), {kW, kH}), primStsNoErr);
    ASSERT_EQ(primMulConstInPlace8uC4(mul, gained.at(0, 0), gained.step(), {kW, kH}, 7), primStsNoErr);
    expectEach(lowered, a, [&](int x, int y) { return std::max(0, a(x, y) - sub[x % 4]); }, "sub const");
    expectEach(gained, a, [&](int x, int y) { return scaled<u8>((long long)a(x, y) * mul[x % 4], 7); }, "mul const");
    EXPECT_EQ(primMulConstInPlace8uC4(nullptr, gained.at(0, 0), gained.step(), {kW, kH}, 7), primStsNullPtrErr);
}

TEST(PrimArith8u, AbsoluteDifferenceAndL2Norm)
{
    Plane<u8> a(kW, kH), b(kW, kH), before(kW, kH);
    a.fillRandom(13, 0, 255);
    b.fillRandom(14, 0, 255);
    // The largest difference in both directions. Plain byte subtraction would turn 0 - 255 into 1,
    // while the expected result is 255.
    a(0, 0) = 255, b(0, 0) = 0;
    a(1, 0) = 0, b(1, 0) = 255;
    before.fill(9);
    Plane<u8> d = before;
    ASSERT_EQ(primAbsDiff8u(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}),
              primStsNoErr);
    expectPlane(d, a, b, before, [](int x, int y) { return u8(std::abs(x - y)); }, "abs diff");
    EXPECT_EQ(primAbsDiff8u(nullptr, 1, b.at(0, 0), b.step(), d.at(0, 0), d.step(), {kW, kH}), primStsNullPtrErr);

    // An inner window, so the norm must not read the rows and columns around it.
    long long squares = 0;
    // Columns 2 to 13 and rows 1 to 3, the same 12 x 3 window that the call below describes with
    // its start at (2, 1) and size {kW - 5, kH - 2}. The step remains that of the full plane.
    for (int y = 1; y < kH - 1; ++y)
        for (int x = 2; x < kW - 3; ++x)
            squares += a(x, y) * a(x, y);
    double norm = -1.0;
    ASSERT_EQ(primL2Norm8u(a.at(2, 1), a.step(), {kW - 5, kH - 2}, &norm), primStsNoErr);
    // At most 36 * 255 * 255 = 2,340,900, so the sum is exact in a double and the root can be
    // compared without a tolerance.
    EXPECT_EQ(norm, std::sqrt(double(squares)));
    // As with primSum8u, an empty size returns an error and also sets the result to 0.
    EXPECT_EQ(primL2Norm8u(a.at(0, 0), a.step(), {0, kH}, &norm), primStsSizeErr);
    EXPECT_EQ(norm, 0.0);
}

// The constant subtraction saturates at 0 before it scales, so no negative
// difference rounds back up; the clamp and the maximum touch only the size.
TEST(PrimArith8u, ScaledConstantSubtractionClampAndMaximum)
{
    Plane<u8> a(kW, kH), b(kW, kH);
    a.fillRandom(15, 0, 255);
    b.fillRandom(16, 0, 255);
    a(0, 0) = 10; // (10 - 4) / 4 = 1.5 -> 2
    a(1, 0) = 14; // 2.5 -> 2
    a(2, 0) = 3;  // below the constant
    for (int sf : {0, 2}) {
        Plane<u8> d = a;
        // At scale factor 2, the sample 3 gives 3 - 4 = -1, which is raised to 0 before the
        // division.
        ASSERT_EQ(primSubConstInPlace8u(4, d.at(0, 0), d.step(), {kW, kH}, sf), primStsNoErr);
        expectPlane(d, a, a, a, [sf](int x, int) { return scaled<u8>(std::max(0, x - 4), sf); },
                    "sub const sf " + std::to_string(sf));
    }
    Plane<u8> hi = a, mx = b;
    ASSERT_EQ(primClampHighInPlace8u(100, hi.at(0, 0), hi.step(), {kW, kH}), primStsNoErr);
    expectPlane(hi, a, a, a, [](int x, int) { return u8(std::min(x, 100)); }, "clamp high");
    // The maximum is written into the second plane, so mx starts as b and has to keep b's padding.
    ASSERT_EQ(primMaxEvery8u(a.at(0, 0), a.step(), mx.at(0, 0), mx.step(), {kW, kH}), primStsNoErr);
    expectPlane(mx, a, b, b, [](int x, int y) { return u8(std::max(x, y)); }, "max every");
}

TEST(PrimArith16s, ImagesConstantsAndClampsSaturateAndRoundToEven)
{
    Plane<s16> a(kW, kH), b(kW, kH);
    // The full 16-bit range lets results pass both limits. At scale factor 0, for instance,
    // multiplying by -7 saturates samples beyond 4681 in magnitude: 7 * 4681 = 32767 still fits, 7
    // * 4682 = 32774 does not.
    a.fillRandom(5, -32768, 32767);
    b.fillRandom(6, -200, 200);
    a(0, 0) = 3, b(0, 0) = 4;   // 3.5 -> 4 at sf 1
    a(1, 0) = 1, b(1, 0) = 4;   // 2.5 -> 2
    a(2, 0) = -3, b(2, 0) = -4; // -3.5 -> -4
    Plane<s16> before(kW, kH);
    before.fill(1234);
    // run calls a primitive with both sources, the destination and their byte steps; exact gives
    // the same result unscaled and unsaturated. Rounding and saturation are then applied by scaled
    // alone. Operations with a constant ignore the second source.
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
        // In place, on a copy of the source; the difference keeps its sign.
        {"sub const 301", [](auto s1, int t1, auto, int, auto d, int td, int sf) {
             // The copy must come first, as the subtraction works on what d holds. It covers only
             // the kW x kH region, so d's padding keeps the 1234 fill that the check expects.
             primCopy16(s1, t1, d, td, {kW, kH});
             return primSubConstInPlace16s(301, d, td, {kW, kH}, sf); },
         [](int x, int) { return x - 301LL; }},
    };
    for (const auto& op : ops)
        for (int sf : {0, 1, 3, 8}) {
            Plane<s16> d = before;
            ASSERT_EQ(op.run(a.at(0, 0), a.step(), b.at(0, 0), b.step(), d.at(0, 0), d.step(), sf), primStsNoErr);
            // Scaling has to happen before saturation. At scale factor 8, -7 * -32768 = 229376
            // gives 896; limiting the product to 32767 first would give 128.
            const auto want = [&](int x, int y) { return scaled<s16>(op.exact(x, y), sf); };
            expectPlane(d, a, b, before, want, std::string(op.name) + " sf " + std::to_string(sf));
        }

    // The in-place forms agree with the two-plane ones.
    Plane<s16> m = a, c = a, want(kW, kH);
    // m is compared with the two-plane product at the same constant and scale factor, while c is
    // compared directly with the scalar reference.
    primMulConstInPlace16s(-7, m.at(0, 0), m.step(), {kW, kH}, 3);
    primMulConst16s(a.at(0, 0), a.step(), -7, want.at(0, 0), want.step(), {kW, kH}, 3);
    primAddConstInPlace16s(301, c.at(0, 0), c.step(), {kW, kH}, 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            EXPECT_EQ(m(x, y), want(x, y));
            EXPECT_EQ(c(x, y), scaled<s16>(a(x, y) + 301LL, 1));
        }

    // The same limit of -5 serves both directions: -9 becomes -5 in lo and stays in hi, and 4
    // stays in lo and becomes -5 in hi.
    Plane<s16> lo = a, hi = a;
    primClampLowInPlace16s(-5, lo.at(0, 0), lo.step(), {kW, kH});
    primClampHighInPlace16s(-5, hi.at(0, 0), hi.step(), {kW, kH});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < lo.stride; ++x) {
            const bool in = x < kW;
            // The template argument is needed because a sample and the literal -5 have different
            // types, which std::max cannot deduce to one.
            EXPECT_EQ(lo(x, y), in ? std::max<s16>(a(x, y), -5) : a(x, y));
            EXPECT_EQ(hi(x, y), in ? std::min<s16>(a(x, y), -5) : a(x, y));
        }
}

} // namespace

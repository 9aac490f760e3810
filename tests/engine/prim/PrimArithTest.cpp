/*
 * Compares low-level array routines with expected values worked out in plain C++. The image
 * routines for 8-bit and 16-bit samples are checked for saturation, rounding and respect for the
 * row step. The vector routines are checked for exact results, processed length and a stable index
 * sort. Several tests end with an empty length, a null pointer or an unsupported mode, which must
 * come back as a status code.
 */
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primVec64f.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Two rows of samples with a stride wider than the row, so a loop that ran
// past the width would show in the padding.
struct Rows8 {
    static constexpr int kW = 5, kStep = 8;
    u8 v[2 * kStep];
    // Padding is set to 99 first, then the values go in row by row: value 7 lands at (7 / 5) * 8 +
    // 7 % 5 = 10. The list may hold at most ten values, because the next one would land at offset
    // 16, past the end of the array.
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
    // The final 8 is a power-of-two scale: products are divided by 256.
    primMulImageInPlace8u(b.v, Rows8::kStep, mul.v, Rows8::kStep, Rows8::size(), 8);
    Rows8 cmpGt = a, cmpLt = a;
    primCompare8u(a.v, Rows8::kStep, b.v, Rows8::kStep, cmpGt.v, Rows8::kStep, Rows8::size(), primCmpGreater);
    primCompare8u(a.v, Rows8::kStep, b.v, Rows8::kStep, cmpLt.v, Rows8::kStep, Rows8::size(), primCmpLess);
    Rows8 masked = a;
    // The less-than result serves as the mask, so that compare must run first. Taking b where a <
    // b leaves the larger of the two.
    primCopyMasked8u(b.v, Rows8::kStep, masked.v, Rows8::kStep, Rows8::size(), cmpLt.v, Rows8::kStep);
    Rows8 looked = a;
    u8 table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = u8(255 - i / 2);
    primLut8u(a.v, Rows8::kStep, looked.v, Rows8::kStep, Rows8::size(), table);
    Rows8 comp = a;
    primAlphaCompConst8u(a.v, Rows8::kStep, 128, b.v, Rows8::kStep, 200, comp.v, Rows8::kStep, Rows8::size(),
                         primAlphaPlus);
    for (int i = 0; i < 10; ++i) {
        const int x = a.at(i), y = b.at(i);
        EXPECT_EQ(add.at(i), std::min(255, x + 60)) << i;
        // Expected rounding is to nearest, with ties going to even. 128 * 129 = 16512 is 64 * 256
        // + 128, an exact tie, and stays at 64 because 64 is even. 254 * 1 is past the half and
        // gives 1.
        const int p = x * y, q = p >> 8, r = p & 255;
        EXPECT_EQ(mul.at(i), std::min(255, q + (r > 128 || (r == 128 && (q & 1))))) << i;
        EXPECT_EQ(cmpGt.at(i), x > y ? 255 : 0) << i;
        EXPECT_EQ(cmpLt.at(i), x < y ? 255 : 0) << i;
        EXPECT_EQ(masked.at(i), x < y ? y : x) << i;
        EXPECT_EQ(looked.at(i), 255 - x / 2) << i;
        // The two products are rounded separately before the sum: 100 and 100 give 50 + 78 = 128.
        // 255 and 255 give 128 + 200, limited to 255.
        EXPECT_EQ(comp.at(i), std::min(255L, std::lround(x * 128 / 255.0) + std::lround(y * 200 / 255.0))) << i;
    }
    EXPECT_EQ(add.v[Rows8::kW], 99) << "padding untouched";
    EXPECT_EQ(looked.v[Rows8::kW], 99);
    EXPECT_EQ(primLut8u(a.v, Rows8::kStep, looked.v, Rows8::kStep, Rows8::size(), nullptr), primStsNullPtrErr);
    // Starts from a value that is neither answer, so a call that wrote nothing would be noticed.
    u8 lo = 7, hi = 7;
    EXPECT_EQ(primMin8u(a.v, Rows8::kStep, Rows8::size(), &lo), primStsNoErr);
    // A width of 4 leaves out the 255 at the end of the first row. The 255 found here is the
    // fourth sample of the second row.
    EXPECT_EQ(primMax8u(b.v, Rows8::kStep, {4, 2}, &hi), primStsNoErr);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    EXPECT_EQ(primCompare8u(a.v, 8, b.v, 8, cmpGt.v, 8, Rows8::size(), PrimCmpOp(2)), primStsBadArgErr);
    EXPECT_EQ(primAlphaCompConst8u(a.v, 8, 1, b.v, 8, 1, comp.v, 8, Rows8::size(), PrimAlphaRule(0)),
              primStsBadArgErr);
}

TEST(Prim16s, AbsScaleAndNarrowing)
{
    // Ties go to even: 2 * 3 / 4 = 1.5 becomes 2, and 6 * 3 / 4 = 4.5 becomes 4. For 32767 the
    // product is 98301, which needs more than 16 bits until it is scaled. The absolute value of
    // -32768 does not fit in 16 bits and is limited to 32767.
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
    // With scale 0 nothing brings 80000 back into range, so it saturates.
    s16 big = 20000;
    primMulConstInPlace16s(4, &big, 2, {1, 1}, 0);
    EXPECT_EQ(big, 32767);
}

TEST(PrimVec64f, ConstantsMeanAndDotProduct)
{
    // These values and their results are exact in binary, which allows comparison without a
    // tolerance.
    std::vector<double> v{1.0, -2.0, 4.0, 0.25};
    ASSERT_EQ(primMulConstVec64f(2.0, v.data(), 4), primStsNoErr);
    EXPECT_EQ(v, (std::vector<double>{2.0, -4.0, 8.0, 0.5}));
    primAddConstVec64f(1.0, v.data(), 4);
    EXPECT_EQ(v, (std::vector<double>{3.0, -3.0, 9.0, 1.5}));
    // Length 3 must leave the last element at 1.5.
    primSubConstVec64f(0.5, v.data(), 3);
    EXPECT_EQ(v, (std::vector<double>{2.5, -3.5, 8.5, 1.5}));
    double m = 0, d = 0;
    ASSERT_EQ(primMeanVec64f(v.data(), 4, &m), primStsNoErr);
    EXPECT_EQ(m, 9.0 / 4);
    ASSERT_EQ(primDotProdVec64f(v.data(), v.data(), 4, &d), primStsNoErr);
    EXPECT_EQ(d, 2.5 * 2.5 + 3.5 * 3.5 + 8.5 * 8.5 + 1.5 * 1.5);
    EXPECT_EQ(primMeanVec64f(v.data(), 0, &m), primStsSizeErr);
    EXPECT_EQ(primDotProdVec64f(v.data(), nullptr, 4, &d), primStsNullPtrErr);
}

TEST(PrimVec32s, IndexSortIsStableOverTheWholeRange)
{
    std::mt19937 rng(3);
    for (int len : {1, 2, 7, 5000}) {
        // Few distinct keys, so equal runs are long, and the extremes of the range.
        std::uniform_int_distribution<int> pick(0, 9);
        // Keys include both ends of the int range, negative values, and neighbours around 2048, so
        // neither the sign nor the high bits may be ignored. Zero is listed twice and so drawn
        // twice as often.
        const int keys[10] = {INT32_MIN, -70000, -1, 0, 0, 1, 2047, 2048, 1 << 22, INT32_MAX};
        std::vector<int> v(static_cast<size_t>(len)), index(static_cast<size_t>(len), -1);
        for (int& x : v)
            x = keys[pick(rng)];
        // Reference order: positions sorted by key, where std::stable_sort keeps equal keys in
        // ascending position.
        std::vector<int> want(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i)
            want[size_t(i)] = i;
        std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return v[size_t(a)] < v[size_t(b)]; });
        const std::vector<int> before = v;
        ASSERT_EQ(primSortIndexAscendVec32s(v.data(), index.data(), len), primStsNoErr);
        EXPECT_EQ(index, want) << len;
        // The values are sorted in place too, so they must follow the same permutation as the
        // index.
        for (int i = 0; i < len; ++i)
            ASSERT_EQ(v[size_t(i)], before[size_t(want[size_t(i)])]) << len << " at " << i;
    }
    int one = 5, idx = 0;
    EXPECT_EQ(primSortIndexAscendVec32s(&one, &idx, 0), primStsSizeErr);
}

TEST(PrimVec64f, ElementwiseOperations)
{
    // The last pair lies so far apart that subtracting 1e-300 leaves 1e300 unchanged in double
    // precision.
    const std::vector<double> a{1.5, -2.0, 0.0, 1e300}, b{0.5, 4.0, -3.0, 1e-300};
    std::vector<double> r(4);
    ASSERT_EQ(primSubVec64f(a.data(), b.data(), r.data(), 4), primStsNoErr);
    EXPECT_EQ(r, (std::vector<double>{1.0, -6.0, 3.0, 1e300}));
    primAbsVec64f(r.data(), r.data(), 4);
    EXPECT_EQ(r, (std::vector<double>{1.0, 6.0, 3.0, 1e300}));
    // From here the length is 3. The fourth element must stay as it is, and dividing it by 1e-300
    // would overflow.
    primSubVecInPlace64f(b.data(), r.data(), 3);
    EXPECT_EQ(r, (std::vector<double>{0.5, 2.0, 6.0, 1e300}));
    primDivVecInPlace64f(b.data(), r.data(), 3);
    EXPECT_EQ(r, (std::vector<double>{1.0, 0.5, -2.0, 1e300}));

    std::vector<float> f(4);
    // Doubles beyond the float range are limited to the largest finite float instead of becoming
    // infinite.
    ASSERT_EQ(primConvertVec64f32f(std::vector<double>{0.1, -1e40, 1e40, 3.0}.data(), f.data(), 4), primStsNoErr);
    EXPECT_EQ(f, (std::vector<float>{0.1f, -FLT_MAX, FLT_MAX, 3.0f}));
    std::vector<double> d(4);
    primConvertVec32f64f(f.data(), d.data(), 4);
    // Widening is exact, so the result is the already rounded 0.1f, which differs from the double
    // 0.1.
    EXPECT_EQ(d[0], double(0.1f));
    EXPECT_EQ(primSubVec64f(a.data(), b.data(), r.data(), 0), primStsSizeErr);
}

} // namespace

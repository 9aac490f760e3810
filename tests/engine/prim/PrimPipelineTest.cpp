/*
 * Checks one-dimensional and 3 x 3 medians, Gaussian noise, piecewise linear lookup, scaled
 * conversion, 16-bit statistics and masks, and histograms. Expected values come either from a slow
 * direct computation or from small tables worked by hand. Random inputs use fixed seeds, so a
 * failure repeats. Steps between rows are passed in bytes, and several inputs carry padding that
 * must be neither counted nor changed. The tests share no data; the only process-wide setting they
 * touch is the OpenMP thread count, which the noise test puts back after each single-threaded run.
 */
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The reference median: an even mask is lowered to the next odd one, so 8 acts as 7 and 2 as 1,
// which copies the input. Positions past either end repeat the end sample, so the window holds 2r
// + 1 values even when the mask is longer than the signal.
std::vector<s16> naiveMedian1D(const std::vector<s16>& v, int mask)
{
    if (!(mask & 1))
        --mask;
    const int r = mask / 2, n = int(v.size());
    std::vector<s16> out(n);
    for (int i = 0; i < n; ++i) {
        std::vector<s16> w;
        for (int j = i - r; j <= i + r; ++j)
            w.push_back(v[std::clamp(j, 0, n - 1)]);
        // Only the element of rank r is needed, and nth_element puts it in place without a full
        // sort.
        std::nth_element(w.begin(), w.begin() + r, w.end());
        out[i] = w[r];
    }
    return out;
}

TEST(PrimMedian1D, MatchesTheDefinition)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-300, 300);
    for (int len : {1, 2, 7, 61, 500})
        for (int mask : {1, 2, 3, 8, 41, 121}) {
            std::vector<s16> v(len);
            // Signals longer than 100 get a ramp of 30 per sample on top of the noise. At length
            // 500 it peaks near 14970 + 300, well within 16 bits.
            for (auto& x : v)
                x = s16(d(rng) + (len > 100 ? 30 * (&x - v.data()) : 0));
            std::vector<s16> got(len);
            ASSERT_EQ(primMedianFilter1D16s(v.data(), got.data(), len, mask), primStsNoErr);
            EXPECT_EQ(got, naiveMedian1D(v, mask)) << len << " " << mask;
            // The first window holds r + 1 copies of the first sample among 2r + 1 values, a
            // majority, so the median there is that sample; the same holds at the far end.
            EXPECT_EQ(got.front(), v.front());
            EXPECT_EQ(got.back(), v.back());
        }
}

TEST(PrimMedian3x3, MatchesTheDefinition)
{
    const int w = 13, h = 9;
    std::vector<float> src(size_t(w) * h), dst(size_t(w) * h, -1.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto& v : src)
        v = u(rng);
    const int step = w * 4;
    // Both pointers start at pixel (1, 1) and the size leaves out one pixel on each side, so the 3
    // x 3 window stays within the 13 x 9 plane.
    primMedianFilter32f(src.data() + w + 1, step, dst.data() + w + 1, step, {w - 2, h - 2}, {3, 3});
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            std::vector<float> n;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    n.push_back(src[size_t(y + j) * w + x + i]);
            std::nth_element(n.begin(), n.begin() + 4, n.end());
            EXPECT_EQ(dst[size_t(y) * w + x], n[4]) << x << "," << y;
        }
    // The source lies in [0, 1), so -1 can only be the initial fill: the border was not written.
    EXPECT_EQ(dst[0], -1.0f);
}

TEST(PrimGaussNoise, StatisticsAndRepeatability)
{
    const int w = 301, h = 200;
    std::vector<s16> a(size_t(w) * h, 1000), b = a;
    // Equal seeds for the two runs, one with the default thread count and one with a single
    // thread. Both samples and final seeds must agree, and the seed must have moved on from 77.
    unsigned int s1 = 77, s2 = 77;
    primAddGaussNoise16s(a.data(), w * 2, {w, h}, 0, 328, &s1);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    primAddGaussNoise16s(b.data(), w * 2, {w, h}, 0, 328, &s2);
    omp_set_num_threads(threads);
    EXPECT_EQ(a, b) << "independent of the thread count";
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, 77u);
    double sum = 0, sq = 0;
    for (s16 v : a) {
        sum += v - 1000;
        sq += double(v - 1000) * (v - 1000);
    }
    // The deviation comes from the mean square less the squared mean. With 60200 samples the
    // standard error of the mean is about 328 / 245 = 1.3, which sets the scale of the tolerance
    // below.
    const double n = double(a.size()), mean = sum / n, sd = std::sqrt(sq / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 3.0);
    EXPECT_NEAR(sd, 328.0, 5.0);

    // The float form draws the same numbers, unrounded.
    std::vector<float> f(size_t(w) * h, 1000.0f), g = f;
    unsigned int s4 = 77, s5 = 77;
    ASSERT_EQ(primAddGaussNoise32f(f.data(), w * 4, {w, h}, 0.0f, 328.0f, &s4), primStsNoErr);
    omp_set_num_threads(1);
    primAddGaussNoise32f(g.data(), w * 4, {w, h}, 0.0f, 328.0f, &s5);
    omp_set_num_threads(threads);
    EXPECT_EQ(f, g) << "independent of the thread count";
    // Ending on the same seed as the integer form shows that both advance the generator alike.
    EXPECT_EQ(s4, s1);
    int differ = 0;
    for (size_t i = 0; i < f.size(); ++i)
        differ += std::lround(f[i]) != a[i];
    EXPECT_LT(differ, 5) << "only ties may round apart";

    // 32000 + 5000 is 4233 above the 16-bit maximum, over 400 deviations of 10, so each sample
    // must saturate.
    std::vector<s16> sat(64, 32000);
    unsigned int s3 = 1;
    primAddGaussNoise16s(sat.data(), 128, {64, 1}, 5000, 10, &s3);
    for (s16 v : sat)
        EXPECT_EQ(v, 32767);
}

TEST(PrimLutLinear, IntegerInterpolationAndEmptyIntervals)
{
    // The repeated level 0 makes an empty interval and a jump: values approach -500 from below,
    // and 0 itself starts at 7. The last level, 32768, is beyond any 16-bit sample, so 32767 still
    // falls inside the last interval.
    const int32_t levels[] = {-32768, 0, 0, 10, 32768};
    const int32_t values[] = {-32768, -500, 7, 27, 32768};
    s16 v[] = {-32768, -1, 0, 3, 9, 10, 32767};
    primLutLinearInPlace16s(v, 14, {7, 1}, values, levels, 5);
    EXPECT_EQ(v[0], -32768);
    // The sample is 32767 levels into an interval of 32768 with a rise of 32268; the product over
    // the span truncates to 32267, giving -501.
    EXPECT_EQ(v[1], -32768 + (32767 * (32768 - 500)) / 32768);
    EXPECT_EQ(v[2], 7);          // the empty interval [0, 0) is skipped
    EXPECT_EQ(v[3], 7 + 3 * 20 / 10);
    EXPECT_EQ(v[4], 7 + 9 * 20 / 10);
    EXPECT_EQ(v[5], 27);
    EXPECT_EQ(v[6], 27 + int((32757LL * 32741) / 32758));
}

TEST(PrimLutLinear, RoundingModesOfTheInterpolatedValue)
{
    // Falling from 101 to 94 over 4 levels: 101 - 7 v / 4 = 101, 99.25, 97.5,
    // 95.75; then rising from -10 to -7 over 2 levels: -10, -8.5.
    const int32_t levels[] = {0, 4, 10, 12};
    const int32_t values[] = {101, 94, -10, -7};
    // The modes differ in what they round. primRndZero truncates the increment, so 101 - 1.75
    // gives 100 and -10 + 1.5 gives -9. primRndNear rounds the sum with ties to even, 97.5 to 98
    // and -8.5 to -8. primRndHalfTrunc adds a half and truncates the sum, which turns even an
    // exact -10 into -9.5 and then -9.
    struct Case {
        PrimRoundMode mode;
        s16 want[6];
    } cases[] = {
        {primRndZero, {101, 100, 98, 96, -10, -9}},
        {primRndNear, {101, 99, 98, 96, -10, -8}},
        {primRndHalfTrunc, {101, 99, 98, 96, -9, -8}},
    };
    for (const Case& c : cases) {
        s16 v[] = {0, 1, 2, 3, 10, 11};
        ASSERT_EQ(primLutLinearInPlace16s(v, 12, {6, 1}, values, levels, 4, c.mode), primStsNoErr);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(v[i], c.want[i]) << "mode " << c.mode << ", sample " << i;
    }
    // A mode outside the known ones is refused and the sample stays as it was.
    s16 v = 1;
    EXPECT_EQ(primLutLinearInPlace16s(&v, 2, {1, 1}, values, levels, 4, PrimRoundMode(7)), primStsBadArgErr);
    EXPECT_EQ(v, 1);
}

TEST(PrimConvertScaled, TruncatesOrRoundsAndSaturates)
{
    // The factor 4 applies before rounding: -2.7 becomes -10.8, which truncates to -10 and rounds
    // to -11. The 40000s go far out of range and saturate, and the NaN must give 0.
    const float src[] = {0.5f, -0.5f, 1.5f, 2.5f, -2.7f, 40000.0f, -40000.0f, std::nanf("")};
    struct Case {
        PrimRoundMode mode;
        s16 want[8];
    } cases[] = {
        {primRndZero, {2, -2, 6, 10, -10, 32767, -32768, 0}},
        {primRndNear, {2, -2, 6, 10, -11, 32767, -32768, 0}},
    };
    for (const Case& c : cases) {
        s16 got[8] = {};
        ASSERT_EQ(primConvertScaled32f16s(src, 32, 4.0f, got, 16, {8, 1}, c.mode), primStsNoErr);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], c.want[i]) << c.mode << " " << i;
    }
}

TEST(Prim16s, StatisticsArithmeticAndMasks)
{
    // 5 x 3 samples with one padding sample a row, which must stay out.
    s16 p[3][6] = {{7, -3, 12, 0, 5, -999}, {-32768, 32767, 1, 1, 2, 999}, {4, 4, 4, -1, 9, -999}};
    const int step = 12;
    const PrimSize size{5, 3};
    s16 m = 0;
    double mean = 0;
    ASSERT_EQ(primMin16s(&p[0][0], step, size, &m), primStsNoErr);
    ASSERT_EQ(primMean16s(&p[0][0], step, size, &mean), primStsNoErr);
    EXPECT_EQ(m, -32768);
    EXPECT_DOUBLE_EQ(mean, (7 - 3 + 12 + 0 + 5 - 32768 + 32767 + 1 + 1 + 2 + 4 + 4 + 4 - 1 + 9) / 15.0);

    s16 q[3][6];
    std::memcpy(q, p, sizeof q);
    // The addition is in place: 32767 + 2 stays at 32767, -32768 + 2 gives -32766, and the padding
    // keeps its -999.
    primAddConstInPlace16s(2, &q[0][0], step, size);
    EXPECT_EQ(q[1][1], 32767) << "saturates";
    EXPECT_EQ(q[1][0], -32766);
    EXPECT_EQ(q[0][0], 9);
    EXPECT_EQ(q[0][5], -999);

    u8 less[3][8], greater[3][8];
    ASSERT_EQ(primCompareConst16s(&p[0][0], step, 4, &less[0][0], 8, size, primCmpLess), primStsNoErr);
    ASSERT_EQ(primCompareConst16s(&p[0][0], step, 4, &greater[0][0], 8, size, primCmpGreater), primStsNoErr);
    // The three samples equal to 4 must be 0 in both masks, as both comparisons are strict.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(less[y][x], p[y][x] < 4 ? 255 : 0);
            EXPECT_EQ(greater[y][x], p[y][x] > 4 ? 255 : 0);
        }
    EXPECT_EQ(primCompareConst16s(&p[0][0], step, 4, &less[0][0], 8, size, 2), primStsBadArgErr);

    std::memcpy(q, p, sizeof q);
    ASSERT_EQ(primSetMasked16(-7, &q[0][0], step, size, &less[0][0], 8), primStsNoErr);
    // The test x < 5 comes first so that mask bytes beyond the width, which were never set, are
    // not looked at. Column 5 must still hold the original padding.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(q[y][x], x < 5 && less[y][x] ? -7 : p[y][x]);
}

TEST(Prim16s, HistogramOverGivenLevels)
{
    const int w = 41, h = 17;
    std::vector<s16> v(size_t(w) * h);
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> d(-40, 300);
    for (auto& x : v)
        x = s16(d(rng));
    // The extremes probe the half-open bins: -32768 equals the first level and is counted, while
    // 32767 equals the last level and belongs to no bin.
    v[0] = -32768;
    v[1] = 32767;
    const int32_t levels[] = {-32768, -5, 0, 1, 2, 50, 51, 260, 32767};
    int32_t hist[8];
    ASSERT_EQ(primHistogramRange16s(v.data(), w * 2, {w, h}, hist, levels, 9), primStsNoErr);
    for (int k = 0; k < 8; ++k) {
        const int want = int(std::count_if(v.begin(), v.end(), [&](s16 x) { return x >= levels[k] && x < levels[k + 1]; }));
        EXPECT_EQ(hist[k], want) << k;
    }
    // A single level bounds no interval, so it is refused.
    EXPECT_EQ(primHistogramRange16s(v.data(), w * 2, {w, h}, hist, levels, 1), primStsBadArgErr);
}

} // namespace

namespace {

// Each sample of a four-byte pixel is counted under its own levels, and
// nothing beyond the width of a row is read.
TEST(PrimHistogramEven, FourSamplesEachUnderItsOwnLevels)
{
    const int w = 7, h = 5, step = 4 * w + 5;
    std::vector<u8> px(size_t(step) * h, 0);
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> any(0, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 4 * w; ++x)
            px[size_t(y) * step + x] = u8(any(rng));
    for (int y = 0; y < h; ++y)
        px[size_t(y) * step + 4 * w] = 3; // padding of an odd value

    // Four different layouts: 256 bins one value wide, four bins of 64, two bins over 10..20 split
    // at 15, and a single bin that counts only the value 3.
    const int nLevels[4] = {257, 5, 3, 2}, lower[4] = {0, 0, 10, 3}, upper[4] = {256, 256, 20, 4};
    std::vector<int32_t> hist[4], levels[4];
    int32_t* histPtr[4];
    int32_t* levelPtr[4];
    for (int c = 0; c < 4; ++c) {
        hist[c].assign(size_t(nLevels[c]), -1);
        levels[c].assign(size_t(nLevels[c]), -1);
        histPtr[c] = hist[c].data();
        levelPtr[c] = levels[c].data();
    }
    ASSERT_EQ(primHistogramEven8uC4(px.data(), step, {w, h}, histPtr, levelPtr, nLevels, lower, upper), primStsNoErr);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k + 1 < nLevels[c]; ++k) {
            // Bin k runs from its own boundary up to but not including the next. For the third
            // sample, 10 + 10 * 1 / 2 = 15 separates the two bins.
            const int from = lower[c] + (upper[c] - lower[c]) * k / (nLevels[c] - 1);
            const int to = lower[c] + (upper[c] - lower[c]) * (k + 1) / (nLevels[c] - 1);
            EXPECT_EQ(levels[c][k], from) << c << " " << k;
            int n = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = px[size_t(y) * step + 4 * x + c];
                    n += v >= from && v < to;
                }
            EXPECT_EQ(hist[c][k], n) << "sample " << c << " bin " << k;
        }

    // A refusal of one sample writes no sample's arrays.
    hist[0][0] = -7;
    // Only the third sample is invalid, with one level and so no bin. The marker in the first
    // sample's counts survives only if all four are checked before anything is written.
    const int oneLevel[4] = {257, 5, 1, 2};
    EXPECT_EQ(primHistogramEven8uC4(px.data(), step, {w, h}, histPtr, levelPtr, oneLevel, lower, upper),
              primStsBadArgErr);
    EXPECT_EQ(hist[0][0], -7);
}

} // namespace

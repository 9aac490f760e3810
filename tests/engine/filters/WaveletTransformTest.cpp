/*
 * Tests the wavelet transform from the bottom up: a single band, one analysis and synthesis level,
 * then the whole multi-level transform. A band is a region of samples with a border of 5 around
 * it, and wrapBorder fills that border periodically, so the tests call it after writing samples
 * and before a level reads them. The whole transform is used in a fixed order: setImage on its
 * image band, forward, inverse, then getImage. Return codes are mostly 0 for success and 2 or 4
 * for refusals, while impossible constructor arguments are thrown as an int.
 */
#include "filters/CDTDWT2d.h"

#include "engineErrors.h"
#include "newFailure.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace qxtest;

namespace {

// Fills the region only and leaves the border as it was, so callers that need the border must call
// wrapBorder afterwards.
void fillRandom(CDTDWT2dBand& b, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int y = 0; y < b.regionHeight(); ++y)
        for (int x = 0; x < b.regionWidth(); ++x)
            b.line(y)[x] = u(rng);
}

TEST(WaveletBand, ShapeLoadingAndPeriodicBorder)
{
    const int s16x8[2] = {16, 8}, s15x8[2] = {15, 8};
    // A non-zero second argument makes a subband, half the given size each way: 16 x 8 becomes 8 x
    // 4. The storage adds the border on both sides plus one, so the width is 8 + 2 * 5 + 1 = 19
    // and the height 4 + 10 + 1 = 15.
    CDTDWT2dBand q(s16x8, 3, 5);
    EXPECT_EQ(q.regionWidth(), 8);
    EXPECT_EQ(q.regionHeight(), 4);
    EXPECT_EQ(q.image->width, 19);
    EXPECT_EQ(q.image->height, 15);
    // With 0 as second argument the band keeps the full size, and an odd width is refused by a
    // throw.
    EXPECT_THROW(CDTDWT2dBand(s15x8, 0, 5), int);

    // A 20 x 32 source in a 32 x 32 region repeats with period 20.
    const int s32[2] = {32, 32};
    CDTDWT2dBand b(s32, 0, 5);
    std::vector<float> src(20 * 32);
    for (int i = 0; i < 20 * 32; ++i)
        src[i] = float(i);
    const int s20[2] = {20, 32}, s15[2] = {15, 32};
    // The second argument is the row step in bytes, 20 floats of 4 bytes each.
    ASSERT_EQ(b.setImage(src.data(), 20 * 4, s20), 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 20; x < 32; ++x)
            EXPECT_EQ(b.line(y)[x], b.line(y)[x - 20]);
        // The left border continues the period of the source, not of the region: column -1 holds
        // source column 19, while column 31 of the region holds column 11.
        for (int m = 1; m <= 5; ++m)
            EXPECT_EQ(b.line(y)[-m], src[y * 20 + 20 - m]);
    }
    // The source fills all 32 rows, so vertically the period equals the region height.
    EXPECT_EQ(b.line(-1)[3], b.line(31)[3]);
    EXPECT_EQ(b.setImage(src.data(), 15 * 4, s15), 2);
    // Column 25 is column 5 of the 20-wide source, and row 0 of that source holds its own column
    // numbers.
    EXPECT_EQ(b.line(0)[25], 5.0f); // unchanged

    // A larger source: only the region is copied.
    std::vector<float> big(40 * 40, 7.0f);
    const int s40[2] = {40, 40};
    ASSERT_EQ(b.setImage(big.data(), 40 * 4, s40), 0);
    EXPECT_EQ(b.line(31)[31], 7.0f);

    // The region is smaller than the border, so wrapping has to go round more than once. Row -5 is
    // row 3 and column 8 is column 0, both modulo 4.
    const int s4[2] = {4, 4};
    CDTDWT2dBand t(s4, 0, 5);
    fillRandom(t, 1);
    wrapBorder(&t);
    EXPECT_EQ(t.line(-1)[-1], t.line(3)[3]);
    EXPECT_EQ(t.line(5)[4], t.line(1)[0]);
    EXPECT_EQ(t.line(-5)[8], t.line(3)[0]);
}

TEST(WaveletBand, TransposeAndAdd)
{
    const int a[2] = {8, 4}, bsz[2] = {4, 8};
    CDTDWT2dBand p(a, 0, 5), same(a, 0, 5), q(bsz, 0, 5);
    fillRandom(p, 2);
    wrapBorder(&p);
    // The target has to have the swapped shape; another 8 x 4 band is refused.
    EXPECT_FALSE(p.transposeTo(&same));
    ASSERT_TRUE(p.transposeTo(&q));
    // The ranges cover the border as well, 4 + 5 rows and 8 + 5 columns beyond the origin, so the
    // transposed band needs no wrapping of its own.
    for (int y = -5; y < 9; ++y)
        for (int x = -5; x < 13; ++x)
            EXPECT_EQ(q.line(x)[y], p.line(y)[x]);
    EXPECT_FALSE(p.add(&q));
    fillRandom(same, 3);
    // The sum is taken first because add overwrites p.
    const float before = p.line(2)[3] + same.line(2)[3];
    ASSERT_TRUE(p.add(&same));
    EXPECT_EQ(p.line(2)[3], before);
}

TEST(WaveletLevel, AnalysisThenSynthesisIsExactForEveryTreeAndSet)
{
    const int full[2] = {24, 16};
    // Covers both filter sets, the one for the first level and the one for later levels, with all
    // four pairings of row and column tree.
    for (bool first : {true, false})
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                CDTDWT2dBand src(full, 0, 5), dst(full, 0, 5);
                CDTDWT2dBand ll(full, 1, 5), lh(full, 2, 5), hl(full, 3, 5), hh(full, 4, 5);
                fillRandom(src, 10 + i * 2 + j);
                // The filters have ten taps and reach past the region, so the border must be valid
                // before analysis. The subbands are wrapped below for the same reason before
                // synthesis.
                wrapBorder(&src);
                CDTDWT2dLevel level;
                ASSERT_EQ(level.analyze(first, i, j, &src, &ll, &lh, &hl, &hh), 0);
                for (auto* b : {&ll, &lh, &hl, &hh})
                    wrapBorder(b);
                ASSERT_EQ(level.synthesize(first, i, j, &ll, &lh, &hl, &hh, &dst), 0);
                double worst = 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 24; ++x)
                        worst = std::max(worst, double(std::fabs(dst.line(y)[x] - src.line(y)[x])));
                // The samples lie between -1 and 1, so this bound allows little more than
                // accumulated float rounding.
                EXPECT_LT(worst, 2e-6) << "first " << first << " trees " << i << j;
            }
}

TEST(WaveletLevel, RefusesShapesAndTrees)
{
    const int s12x10[2] = {12, 10}, s12x12[2] = {12, 12};
    CDTDWT2dBand src(s12x10, 0, 5), ll(s12x10, 1, 5), lh(s12x10, 2, 5), hl(s12x10, 3, 5), hh(s12x10, 4, 5);
    CDTDWT2dLevel level;
    // Height 10 is refused with 2, although the 12 x 12 bands below, which differ only in height,
    // are accepted.
    EXPECT_EQ(level.analyze(true, 0, 0, &src, &ll, &lh, &hl, &hh), 2);
    CDTDWT2dBand s2(s12x12, 0, 5), a(s12x12, 1, 5), b(s12x12, 2, 5), c(s12x12, 3, 5), d(s12x12, 4, 5);
    // Trees are numbered 0 and 1. An index on either side of that range gives 4, in analysis and
    // synthesis alike.
    EXPECT_EQ(level.analyze(true, 2, 0, &s2, &a, &b, &c, &d), 4);
    EXPECT_EQ(level.synthesize(false, 0, -1, &a, &b, &c, &d, &s2), 4);
    // hl was made from the 12 x 10 size, so it is 6 x 5 where the other subbands are 6 x 6.
    EXPECT_EQ(level.analyze(true, 0, 0, &s2, &a, &b, &hl, &d), 2); // a subband of another shape
    const float *rl, *rh, *cl, *ch;
    // A refused request also clears the pointers, so no filter from an earlier call can be used by
    // mistake.
    EXPECT_FALSE(CDTDWT2dLevel::analysisFilters(true, 0, 3, &rl, &rh, &cl, &ch));
    EXPECT_EQ(rl, nullptr);
    // Each lowpass filter sums to sqrt(2) with unit energy.
    for (bool first : {true, false})
        for (int t = 0; t < 2; ++t) {
            ASSERT_TRUE(CDTDWT2dLevel::analysisFilters(first, t, t, &rl, &rh, &cl, &ch));
            double sum = 0, energy = 0;
            for (int k = 0; k < 10; ++k)
                sum += rl[k], energy += double(rl[k]) * rl[k];
            EXPECT_NEAR(sum, std::sqrt(2.0), 1e-6);
            EXPECT_NEAR(energy, 1.0, 1e-6);
        }
    // The step objects run the same level with one tree in both directions.
    CDTDWT2dFwdStep fwd(true, true);
    EXPECT_EQ(fwd.border, 5);
    wrapBorder(&s2);
    EXPECT_EQ(fwd.proc(&s2, &a, &b, &c, &d), 0);
    const int s6[2] = {6, 6};
    // This band is 3 x 3 instead of 6 x 6. The step object reports the wrong shape as 4, where
    // analyze returns 2.
    CDTDWT2dBand odd(s6, 1, 5);
    EXPECT_EQ(fwd.proc(&s2, &odd, &b, &c, &d), 4);
}

TEST(WaveletTransform, LevelCountsAndPadding)
{
    const int s[2] = {800, 800}, s801[2] = {801, 800}, small[2] = {100, 64};
    EXPECT_THROW(CDTDWT2d(small, 8), int);
    EXPECT_THROW(CDTDWT2d(small, -1), int);
    // Each side is rounded up to a multiple of 2 << levels. Seven levels give a unit of 256, so
    // 100 and 64 both become 256; four levels give 32, so 100 becomes 128, 64 stays, and 801
    // becomes 26 * 32 = 832.
    CDTDWT2d seven(small, 7);
    EXPECT_EQ(seven.paddedWidth(), 256);
    EXPECT_EQ(seven.paddedHeight(), 256);
    CDTDWT2d four(small, 4);
    EXPECT_EQ(four.paddedWidth(), 128);
    EXPECT_EQ(four.paddedHeight(), 64);
    EXPECT_EQ(CDTDWT2d(s, 4).paddedWidth(), 800);
    EXPECT_EQ(CDTDWT2d(s801, 4).paddedWidth(), 832);
}

// Whichever band guards are damaged, every band goes with the transform and
// 103 is raised once they are all gone.
TEST(WaveletTransform, DamagedGuardsRaise103OnceEveryBandIsReleased)
{
    const int size[2] = {64, 32};
    // Counted before the transform exists, so an equal count at the end proves that nothing it
    // allocated was left behind.
    const long long live = liveNewBlocks();
    auto* t = new CDTDWT2d(size, 2);
    // The damage is spread over the image, two subbands of different levels and the scratch band,
    // so the release cannot stop at the first bad guard.
    for (CDTDWT2dBand* b : {t->image.get(), t->bands[0][1][0][2], t->bands[1][0][1][0], t->scratch.get()})
        b->image->guardRow()[0] = 0.0f;
    EXPECT_EQ(thrownCode([&] { delete t; }), qxerr::GuardRow);
    EXPECT_EQ(liveNewBlocks(), live);
}

// Forward then inverse gives the plane back at every level count.
TEST(WaveletTransform, ReconstructsAtEveryLevelCount)
{
    for (int levels = 0; levels <= 7; ++levels) {
        // The padding unit, from 2 at no levels to 256 at seven. Taking at least this much for
        // each side keeps the sizes multiples of it, so no padding is added and the round trip is
        // exact.
        const int d = 2 << levels;
        const int w = std::max(d, 64), h = std::max(d, 32);
        Image img = ramp(w, h, 0.0f, 1.0f);
        addNoise(img, 0.2f, 40 + levels);
        auto plane = toPlane(img);
        const int size[2] = {w, h};
        CDTDWT2d t(size, levels);
        ASSERT_EQ(t.image->setImage(plane->roi, plane->step, size), 0);
        ASSERT_EQ(t.forward(), 0);
        ASSERT_EQ(t.inverse(false), 0);
        GIMG<float> out(w, h);
        ASSERT_EQ(t.image->getImage(out.roi, out.step, size), 0);
        EXPECT_EQ(compareImages(fromPlane(out), img, 5e-6, 0, 5e-6, "dtcwt_rt"), "") << levels << " levels";
    }
}

TEST(WaveletTransform, SmallerPlaneMatchesAwayFromItsEdges)
{
    const int w = 90, h = 50;
    Image img = checker(w, h, 7, 0.0f, 1.0f);
    auto plane = toPlane(img);
    const int size[2] = {w, h};
    // Three levels pad to multiples of 16, so 90 x 50 becomes 96 x 64 and the added part is filled
    // by repeating the plane.
    CDTDWT2d t(size, 3);
    ASSERT_EQ(t.paddedWidth(), 96);
    ASSERT_EQ(t.image->setImage(plane->roi, plane->step, size), 0);
    ASSERT_EQ(t.forward(), 0);
    ASSERT_EQ(t.inverse(false), 0);
    GIMG<float> out(w, h);
    t.image->getImage(out.roi, out.step, size);
    const Image got = fromPlane(out);
    // The margin of 12 leaves out the pixels near the plane's edges, where the repeated filling
    // disturbs the result.
    EXPECT_LT(rmse(got, img, 12), 1e-5);
}

TEST(WaveletTransform, SubbandsMagnitudeGainsAndNorms)
{
    const int size[2] = {64, 64};
    CDTDWT2d t(size, 3);
    // With three levels, level index 3 addresses the lowpass bands, which have four entries, while
    // levels 0 to 2 have six orientations. The first index past either range, or past the levels,
    // gives a null pointer.
    EXPECT_EQ(t.getSubband(3, 4, true), nullptr);
    EXPECT_EQ(t.getSubband(4, 0, true), nullptr);
    EXPECT_EQ(t.getSubband(0, 6, true), nullptr);
    // The lowpass bands are stored with the last level, here bands[2], under kind 0.
    EXPECT_EQ(t.getSubband(3, 0, false), t.bands[2][0][0][0]->image.get());
    EXPECT_EQ(t.getSubband(3, 3, true), t.bands[2][1][1][0]->image.get());
    GIMG<float>* im3 = t.getSubband(0, 3, false);
    EXPECT_EQ(im3, t.bands[0][1][1][1]->image.get());
    EXPECT_EQ(im3->roiWidth, 32);
    EXPECT_EQ(im3->roiHeight, 32);

    GIMG<float>* re = t.getSubband(0, 3, true);
    // A 3-4-5 triangle: real part 3 and imaginary part 4 give a magnitude of exactly 5.
    primSet32f(3.0f, re->roi, re->step, re->roiSize());
    primSet32f(4.0f, im3->roi, im3->step, im3->roiSize());
    GIMG<float> mag(32, 32);
    EXPECT_EQ(t.magnitude(0, 3, false, &mag), 1);
    EXPECT_EQ(mag.at(7, 9), 5.0f);
    EXPECT_EQ(t.magnitude(0, 3, true, &mag), 1);
    // With the third argument true the same 5 comes out as 8.0425, scaled by 1.6085.
    EXPECT_FLOAT_EQ(mag.at(31, 31), 8.0425f);
    EXPECT_EQ(t.magnitude(0, 7, true, &mag), 0);

    float g[6];
    CDTDWT2d::strengthToGains(0.15f, g);
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ(g[m], CDTDWT2d::gainTable[0][m]);
    CDTDWT2d::strengthToGains(0.25f, g);
    const float want[6] = {0.99125f, 0.9978f, 0.99915f, 1.0018f, 1.0068f, 1.02105f};
    for (int m = 0; m < 6; ++m)
        EXPECT_NEAR(g[m], want[m], 2e-6);
    CDTDWT2d::strengthToGains(1.0f, g);
    EXPECT_EQ(g[0], CDTDWT2d::gainTable[9][0]);
    CDTDWT2d::strengthToGains(5.0f, g);
    EXPECT_EQ(g[2], CDTDWT2d::gainTable[19][2]);

    EXPECT_EQ(t.getNorm(-1, 0, true), 1.0f);
    EXPECT_EQ(t.getNorm(1, 2, false), 0.0f);

    const int s8[2] = {8, 8};
    CDTDWT2dBand a(s8, 1, 5), b(s8, 1, 5);
    fillRandom(a, 5);
    fillRandom(b, 6);
    const float a0 = a.line(1)[2], b0 = b.line(1)[2];
    // Applied twice, sumDiff has to give both bands back, so it is its own inverse up to rounding.
    t.sumDiff(&a, &b);
    t.sumDiff(&a, &b);
    EXPECT_NEAR(a.line(1)[2], a0, 1e-6);
    EXPECT_NEAR(b.line(1)[2], b0, 1e-6);
}

// A plane wave of 0.4 cycles per pixel puts most of its level-0 energy in the
// orientation that matches its direction.
TEST(WaveletTransform, OrientationSelectivity)
{
    const int n = 128;
    const int size[2] = {n, n};
    struct Case {
        double degrees;
        int main, second;
    };
    // Each case names a direction and the orientations expected to rank first and second. Turning
    // 20 degrees into -20 swaps the two, 5 and 0.
    for (Case c : {Case{20, 5, 0}, Case{70, 3, 2}, Case{-20, 0, 5}}) {
        GIMG<float> plane(n, n);
        const double a = c.degrees * M_PI / 180.0, f = 0.4 * 2 * M_PI;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                plane.at(x, y) = float(std::cos(f * (std::cos(a) * x + std::sin(a) * y)));
        CDTDWT2d t(size, 2);
        ASSERT_EQ(t.image->setImage(plane.roi, plane.step, size), 0);
        ASSERT_EQ(t.forward(), 0);
        double e[6], total = 0;
        for (int o = 0; o < 6; ++o) {
            GIMG<float> m(n / 2, n / 2);
            t.magnitude(0, o, false, &m);
            e[o] = 0;
            // The margin of 8 skips the border, because the wave does not fit the plane a whole
            // number of times: at 20 degrees it makes about 48.1 cycles across 128 pixels, so the
            // periodic wrap has a jump.
            for (int y = 8; y < n / 2 - 8; ++y)
                for (int x = 8; x < n / 2 - 8; ++x)
                    e[o] += double(m.at(x, y)) * m.at(x, y);
            total += e[o];
        }
        // The energies are compared as shares of the sum over all six orientations, so the scale
        // of the transform does not matter.
        EXPECT_GT(e[c.main] / total, 0.6) << c.degrees;
        EXPECT_GT(e[c.second] / total, 0.1) << c.degrees;
        EXPECT_LT(e[c.second] / total, 0.35) << c.degrees;
    }
}

} // namespace

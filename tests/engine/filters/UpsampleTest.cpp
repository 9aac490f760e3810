/*
 * Runs the 2x upsampler on small synthetic planes in 8-bit, 16-bit and float form, and on one
 * photograph. Arguments are arrays of plane pointers with a count for sources and outputs and
 * another for guides, then a float setting; a return of 1 means it ran and 0 that it refused.
 * Several tests find the written pixels by filling the output with a sentinel first, which works
 * only if no result can equal that sentinel. The 16-bit tests add the weight table, saturation of
 * large guide differences, the signed form and a forced allocation failure.
 */
#include "filters/CUpSampleQX2X.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace qxtest;

namespace {

template <class T>
std::unique_ptr<GIMG<T>> plane(int w, int h, T fill)
{
    // The caller owns the plane. Tests hand the raw pointer from get() to the upsampler, so the
    // unique_ptr has to stay in scope until the results have been read.
    auto p = std::make_unique<GIMG<T>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = fill;
    return p;
}

// Which destination pixels a call wrote: the sentinel marks the others.
// The block [0, x1] x [0, y1] except row 0 at odd columns and column 0 at odd
// rows.
template <class T>
void expectWritten(const GIMG<T>& d, T sentinel, int x1, int y1)
{
    for (int y = 0; y < d.roiHeight; ++y)
        for (int x = 0; x < d.roiWidth; ++x) {
            // A written pixel that happened to equal the sentinel would count as untouched, so
            // callers pick sources whose weighted means stay clear of it, such as a constant 7
            // against 0.
            bool inside = x <= x1 && y <= y1;
            if ((y == 0 && (x & 1)) || (x == 0 && (y & 1)))
                inside = false;
            EXPECT_EQ(d.at(x, y) != sentinel, inside) << x << "," << y;
        }
}

TEST(CUpSampleQX2X, ExtentsOfTheWrittenBlock)
{
    struct Case {
        int dw, dh, sw, sh, x1, y1;
    };
    // The first output is exactly twice its source, and the block ends at 2 * 100 - 4 = 196 and 2
    // * 75 - 4 = 146. The second is far larger than twice its source, so the source is what limits
    // it: the last sample, 9, lands on 18.
    for (Case c : {Case{200, 150, 100, 75, 196, 146}, Case{100, 100, 10, 10, 18, 18}}) {
        auto src = plane<unsigned char>(c.sw, c.sh, 7);
        auto dst = plane<unsigned char>(c.dw, c.dh, 0);
        // A flat guide gives all neighbours the same weight, and the flat source makes any
        // weighted mean 7, so only the extent is under test here.
        auto guide = plane<unsigned char>(c.dw, c.dh, 100);
        GIMG<unsigned char>* s[1] = {src.get()};
        GIMG<unsigned char>* d[1] = {dst.get()};
        GIMG<unsigned char>* g[1] = {guide.get()};
        ASSERT_EQ(CUpSampleQX2X(s, d, 1, g, 1, 9.0f), 1);
        if (c.sw == 100) {
            expectWritten<unsigned char>(*dst, 0, c.x1, c.y1);
        } else {
            // Coarse samples everywhere up to 18; the interpolated pixels up
            // to 17, the row and column passes stopping at 16.
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    const bool coarse = !(x & 1) && !(y & 1) && x <= 18 && y <= 18;
                    const bool centre = (x & 1) && (y & 1) && x <= 17 && y <= 17;
                    // Row pixels lie between two coarse samples of an even row. Row 18 holds
                    // coarse samples but no row pixels, so (18, 18) is written while (17, 18)
                    // keeps its 0.
                    const bool row = (x & 1) && !(y & 1) && x <= 17 && y >= 2 && y <= 16;
                    const bool col = !(x & 1) && (y & 1) && x >= 2 && x <= 16 && y <= 17;
                    EXPECT_EQ(dst->at(x, y) != 0, coarse || centre || row || col) << x << "," << y;
                }
        }
    }
    // A one-row source writes its coarse row only, as far as the extent rule
    // counts (nine of ten samples into a 20-pixel row).
    auto src = plane<unsigned char>(10, 1, 5);
    auto dst = plane<unsigned char>(20, 8, 0);
    GIMG<unsigned char>* s[1] = {src.get()};
    GIMG<unsigned char>* d[1] = {dst.get()};
    // A null guide array is accepted together with a guide count of 0.
    ASSERT_EQ(CUpSampleQX2X(s, d, 1, nullptr, 0, 9.0f), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(dst->at(x, y) != 0, y == 0 && !(x & 1) && x <= 16) << x << "," << y;
}

TEST(CUpSampleQX2X, CoverageNamesTheWrittenPixels)
{
    struct Case {
        int dw, dh, sw, sh;
    };
    // The sizes mix exact doubles, odd outputs, a single-pixel source, outputs much larger than
    // the source needs and one much smaller than twice the source, so that each side gets to be
    // the limit.
    for (Case c : {Case{10, 10, 5, 5}, Case{11, 7, 6, 4}, Case{13, 12, 7, 6}, Case{4, 4, 2, 2}, Case{3, 5, 2, 3},
                   Case{2, 2, 1, 1}, Case{100, 100, 10, 10}, Case{20, 8, 10, 1}, Case{40, 9, 30, 30}}) {
        auto src = plane<unsigned short>(c.sw, c.sh, 1000);
        auto dst = plane<unsigned short>(c.dw, c.dh, 7);
        auto guide = plane<unsigned short>(c.dw, c.dh, 50);
        GIMG<unsigned short>* s[1] = {src.get()};
        GIMG<unsigned short>* d[1] = {dst.get()};
        GIMG<unsigned short>* g[1] = {guide.get()};
        ASSERT_EQ(CUpSampleQX2X(s, d, 1, g, 1, 1024.0f), 1);
        // The predicted coverage must agree with the real call at each pixel, in both directions:
        // a pixel claimed but left at 7 fails just as one written but not claimed.
        const UpsampleCoverage cover = upsampleCoverage({c.dw, c.dh}, {c.sw, c.sh}, {c.dw, c.dh}, {c.sw, c.sh});
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(dst->at(x, y) != 7, cover.written(x, y))
                    << c.dw << "x" << c.dh << " from " << c.sw << "x" << c.sh << " at " << x << "," << y;
    }
}

TEST(CUpSampleQX2X, RefusesAndWritesNothing)
{
    auto src = plane<float>(8, 8, 1.0f);
    auto dst = plane<float>(16, 16, -1.0f);
    auto small = plane<float>(12, 16, 0.0f);
    GIMG<float>* s[1] = {src.get()};
    GIMG<float>* d[1] = {dst.get()};
    // Serves as a list of five guides, one more than the most any accepted call here would need to
    // exceed the limit, and with a count of 1 as a valid single guide, so that another argument is
    // the one refused.
    GIMG<float>* five[5] = {dst.get(), dst.get(), dst.get(), dst.get(), dst.get()};
    GIMG<float>* tooSmall[1] = {small.get()};
    EXPECT_EQ(CUpSampleQX2X(s, d, 1, five, 5, 9.0f), 0);
    EXPECT_EQ(CUpSampleQX2X(s, d, 1, tooSmall, 1, 9.0f), 0);
    EXPECT_EQ(CUpSampleQX2X(s, d, 1, five, 1, 0.0f), 0);
    // Both s and d hold a single pointer, so the count of 5 has to be refused before any entry
    // past the first is read.
    EXPECT_EQ(CUpSampleQX2X(s, d, 5, five, 1, 9.0f), 0);
    // The first coarse sample would land here as 1, so -1 shows that the refused calls did not get
    // as far as copying.
    EXPECT_EQ(dst->at(0, 0), -1.0f);
}

// Four equal weights: the 8-bit mean of 10, 20, 30, 40 is 25, and 10, 11, 10,
// 11 gives 11 (the sum times the single-precision reciprocal of 1020 is just
// above 10.5).
TEST(CUpSampleQX2X, EightBitMeansRoundThroughTheReciprocal)
{
    // In the second row the sum is 42, and with a weight of 255 apiece 42 * 255 / 1020 is exactly
    // 10.5. The tiny excess in the reciprocal therefore decides between 10 and 11.
    for (auto [a, b, c, d, want] : {std::tuple{10, 20, 30, 40, 25}, std::tuple{10, 11, 10, 11, 11}}) {
        GIMG<unsigned char> src(2, 2), dst(4, 4);
        src.at(0, 0) = (unsigned char)a;
        src.at(0, 1) = (unsigned char)b;
        src.at(1, 0) = (unsigned char)c;
        src.at(1, 1) = (unsigned char)d;
        GIMG<unsigned char>* s[1] = {&src};
        GIMG<unsigned char>* dd[1] = {&dst};
        ASSERT_EQ(CUpSampleQX2X(s, dd, 1, nullptr, 0, 9.0f), 1);
        EXPECT_EQ(dst.at(1, 1), want);
    }
}

// Here w and h are the even working size, while rgb keeps the whole loaded image and may have one
// more column or row. Loops must use w and h, not the size of rgb.
struct Photo {
    int w, h;
    Image rgb;
};

Photo evenPhoto(const std::string& name)
{
    Image img = loadPhoto(name);
    // Clearing the lowest bit rounds down to even, so 451 becomes 450 and 300 stays; the half-size
    // source then doubles to exactly this size.
    Photo p{img.width & ~1, img.height & ~1, Image()};
    p.rgb = img;
    return p;
}

// On a photograph, the coarse samples come back unchanged and the other
// pixels land closer to the true image than bilinear interpolation does.
TEST(CUpSampleQX2X, BeatsBilinearOnAPhotograph)
{
    Photo p = evenPhoto("chelsea.png");
    ASSERT_GT(p.w, 0);
    const int w = p.w, h = p.h, hw = w / 2, hh = h / 2;
    // Variant 0 runs the 8-bit form and variant 1 the float form. Errors are pooled over the three
    // colour channels before the comparison.
    for (int variant = 0; variant < 2; ++variant) {
        double errGuided = 0, errBilinear = 0;
        int count = 0;
        for (int c = 0; c < 3; ++c) {
            auto truth = [&](int x, int y) { return p.rgb.at(x, y, c); };
            GIMG<float> srcF(hw, hh), dstF(w, h);
            GIMG<unsigned char> src8(hw, hh), dst8(w, h);
            for (int y = 0; y < hh; ++y)
                for (int x = 0; x < hw; ++x) {
                    // The source takes every second pixel with no smoothing, so sample (x, y) is
                    // the true pixel (2x, 2y). That is why the even positions can be checked for
                    // exact equality later.
                    srcF.at(x, y) = truth(2 * x, 2 * y);
                    src8.at(x, y) = (unsigned char)truth(2 * x, 2 * y);
                }
            std::unique_ptr<GIMG<float>> gF[3];
            std::unique_ptr<GIMG<unsigned char>> g8[3];
            GIMG<float>* gpF[3];
            GIMG<unsigned char>* gp8[3];
            // All three full-size channels guide each channel's upsampling. The smart pointers own
            // the planes and the raw arrays beside them only pass them to the call.
            for (int g = 0; g < 3; ++g) {
                gF[g] = plane<float>(w, h, 0.0f);
                g8[g] = plane<unsigned char>(w, h, 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        gF[g]->at(x, y) = p.rgb.at(x, y, g);
                        g8[g]->at(x, y) = (unsigned char)p.rgb.at(x, y, g);
                    }
                gpF[g] = gF[g].get();
                gp8[g] = g8[g].get();
            }
            GIMG<float>* sF[1] = {&srcF};
            GIMG<float>* dF[1] = {&dstF};
            GIMG<unsigned char>* s8[1] = {&src8};
            GIMG<unsigned char>* d8[1] = {&dst8};
            ASSERT_EQ(variant ? CUpSampleQX2X(sF, dF, 1, gpF, 3, 9.0f) : CUpSampleQX2X(s8, d8, 1, gp8, 3, 9.0f), 1);
            auto got = [&](int x, int y) { return variant ? dstF.at(x, y) : float(dst8.at(x, y)); };
            // Starting at 2 skips row 0 and column 0, whose odd positions stay unwritten. Stopping
            // short of w - 4 and h - 4 stays inside the written block and keeps the bilinear reads
            // of the next sample inside the source.
            for (int y = 2; y < h - 4; ++y)
                for (int x = 2; x < w - 4; ++x) {
                    if (!(x & 1) && !(y & 1)) {
                        EXPECT_EQ(got(x, y), truth(x, y));
                        continue;
                    }
                    // An odd coordinate falls halfway between two samples: x = 5 gives x0 = 2 and
                    // fx = 0.5, the mean of samples 2 and 3. With both coordinates odd it is the
                    // mean of four.
                    const float x0 = float(x / 2), y0 = float(y / 2), fx = (x & 1) * 0.5f, fy = (y & 1) * 0.5f;
                    auto s = [&](int xx, int yy) { return srcF.at(xx, yy); };
                    const float bil = (1 - fy) * ((1 - fx) * s(int(x0), int(y0)) + fx * s(int(x0) + 1, int(y0))) +
                                      fy * ((1 - fx) * s(int(x0), int(y0) + 1) + fx * s(int(x0) + 1, int(y0) + 1));
                    errGuided += std::pow(got(x, y) - truth(x, y), 2);
                    errBilinear += std::pow(bil - truth(x, y), 2);
                    ++count;
                }
        }
        const double rGuided = std::sqrt(errGuided / count), rBilinear = std::sqrt(errBilinear / count);
        // The guided error has to be at least a tenth lower. Only interpolated pixels are counted,
        // since the copied ones would add zeros to both sides.
        EXPECT_LT(rGuided, 0.9 * rBilinear) << "variant " << variant << ": " << rGuided << " vs " << rBilinear;
    }
}

// ---- 16-bit planes ----------------------------------------------------------

TEST(CUpSampleQX2X16, WeightTable)
{
    std::vector<unsigned short> t(kUpsampleWeights16u);
    upsampleWeights16u(1024.0f, t.data());
    EXPECT_EQ(t[0], 65535);
    // The weight falls exponentially with the difference itself, not its square: at 2048, twice
    // the setting, 65535 / e is 24108.98 and the fraction is dropped. At 4096 it is 65535 / e^2,
    // or 8869.2.
    EXPECT_EQ(t[2048], 24108);
    EXPECT_EQ(t[4096], 8869);
    EXPECT_EQ(t[65535], 1);
    EXPECT_EQ(t[65536], 1);
    // With a floor of 1 the weights cannot sum to 0, so normalising stays defined even when all
    // neighbours differ strongly from the pixel.
    EXPECT_EQ(*std::min_element(t.begin(), t.end()), 1);
}

// A random source into an output of exactly 2w x 2h: the coarse samples land
// on the even positions, and the written set is the block up to 2w - 4, 2h - 4
// less the odd positions of row 0 and column 0.
TEST(CUpSampleQX2X16, WritesExactlyTheListedPositions)
{
    const int w = 9, h = 7;
    auto src = plane<unsigned short>(w, h, 0);
    std::mt19937 rng(4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src->at(x, y) = (unsigned short)(1000 + rng() % 59000);
    auto guide = plane<unsigned short>(2 * w, 2 * h, 0);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            guide->at(x, y) = (unsigned short)(rng() % 65536);
    auto dst = plane<unsigned short>(2 * w, 2 * h, 7);
    GIMG<unsigned short>* s[1] = {src.get()};
    GIMG<unsigned short>* d[1] = {dst.get()};
    GIMG<unsigned short>* g[1] = {guide.get()};
    ASSERT_EQ(CUpSampleQX2X(s, d, 1, g, 1, 1024.0f), 1);
    // For the 9 x 7 source the block ends at (14, 10), so the last source column and row are not
    // copied and the loop below stops at samples 7 and 5.
    expectWritten<unsigned short>(*dst, 7, 2 * w - 4, 2 * h - 4);
    for (int y = 0; y <= h - 2; ++y)
        for (int x = 0; x <= w - 2; ++x)
            EXPECT_EQ(dst->at(2 * x, 2 * y), src->at(x, y)) << x << "," << y;
}

// The centre (1, 1) of a 6 x 6 output from two guides: its upper-left and
// lower-left neighbours differ by more than 65535 in sum, so they weigh 1
// against 65535 for the two equal ones (a wide sigma keeps every other
// weight far above 1).
TEST(CUpSampleQX2X16, SaturatedDifferenceWeighsOne)
{
    auto src = plane<unsigned short>(3, 3, 0);
    src->at(0, 0) = src->at(0, 1) = 60000;
    auto g1 = plane<unsigned short>(6, 6, 65535), g2 = plane<unsigned short>(6, 6, 65535);
    // Against 65535 at the centre, the upper-left difference is 2 * 65535 = 131070 and the
    // lower-left one 65535 + 25535 = 91070. A sum wrapped to 16 bits would make the latter 25534
    // and give it a large weight.
    g1->at(0, 0) = g2->at(0, 0) = 0;
    g1->at(0, 2) = 0;
    g2->at(0, 2) = 40000;
    auto dst = plane<unsigned short>(6, 6, 7);
    GIMG<unsigned short>* s[1] = {src.get()};
    GIMG<unsigned short>* d[1] = {dst.get()};
    GIMG<unsigned short>* g[2] = {g1.get(), g2.get()};
    ASSERT_EQ(CUpSampleQX2X(s, d, 1, g, 2, 1e6f), 1);
    // The weights sum to 1 + 1 + 65535 + 65535 = 131072, so the result is 120000 / 131072 = 0.92,
    // which rounds to 1. Without saturation the two bright neighbours would pull it to tens of
    // thousands.
    EXPECT_EQ(dst->at(1, 1), std::lround(120000.0f * (1.0f / 131072.0f)));
}

// Two sources and two guides: the signed form gives the unsigned results on
// offset data, less 32768, and its sources and guides stay as they were.
TEST(CUpSampleQX2X16, SignedFormIsTheOffsetUnsignedForm)
{
    const int w = 8, h = 6;
    std::mt19937 rng(9);
    std::unique_ptr<GIMG<unsigned short>> su[2], du[2], gu[2];
    std::unique_ptr<GIMG<short>> ss[2], ds[2], gs[2];
    GIMG<unsigned short>*psu[2], *pdu[2], *pgu[2];
    GIMG<short>*pss[2], *pds[2], *pgs[2];
    auto fill = [&](std::unique_ptr<GIMG<unsigned short>>& u, std::unique_ptr<GIMG<short>>& v, int pw, int ph) {
        u = plane<unsigned short>(pw, ph, 0);
        v = plane<short>(pw, ph, 0);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // One draw feeds both planes, so they differ by exactly 32768: 0 pairs with -32768
                // and 65535 with 32767.
                const int r = int(rng() % 65536);
                u->at(x, y) = (unsigned short)r;
                v->at(x, y) = short(r - 32768);
            }
    };
    for (int i = 0; i < 2; ++i) {
        fill(su[i], ss[i], w, h);
        // The outputs start with paired random data too. Pixels that neither call writes then
        // still differ by 32768, and the comparison can cover the whole plane.
        fill(du[i], ds[i], 2 * w, 2 * h);
        fill(gu[i], gs[i], 2 * w, 2 * h);
        psu[i] = su[i].get(), pdu[i] = du[i].get(), pgu[i] = gu[i].get();
        pss[i] = ss[i].get(), pds[i] = ds[i].get(), pgs[i] = gs[i].get();
    }
    // The copies must be taken before the calls, as they are the only record of the signed inputs
    // to compare with afterwards.
    const Image sourcesBefore[2] = {fromPlane(*ss[0]), fromPlane(*ss[1])};
    const Image guidesBefore[2] = {fromPlane(*gs[0]), fromPlane(*gs[1])};
    ASSERT_EQ(CUpSampleQX2X(psu, pdu, 2, pgu, 2, 1024.0f), 1);
    ASSERT_EQ(CUpSampleQX2X(pss, pds, 2, pgs, 2, 1024.0f), 1);
    for (int i = 0; i < 2; ++i) {
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                EXPECT_EQ(int(ds[i]->at(x, y)) + 32768, int(du[i]->at(x, y))) << i << " " << x << "," << y;
        EXPECT_EQ(fromPlane(*ss[i]).data, sourcesBefore[i].data);
        EXPECT_EQ(fromPlane(*gs[i]).data, guidesBefore[i].data);
    }
}

// Refusals and a weight table that cannot be had write nothing.
TEST(CUpSampleQX2X16, RefusalsLeaveTheOutputs)
{
    auto src = plane<short>(4, 4, 100);
    auto dst = plane<short>(8, 8, -5);
    auto guide = plane<short>(8, 8, 0);
    GIMG<short>* s[1] = {src.get()};
    GIMG<short>* d[1] = {dst.get()};
    GIMG<short>* five[5] = {guide.get(), guide.get(), guide.get(), guide.get(), guide.get()};
    EXPECT_EQ(CUpSampleQX2X(s, d, 1, five, 5, 1024.0f), 0);
    EXPECT_EQ(CUpSampleQX2X(s, d, 0, five, 1, 1024.0f), 0);
    // The forced failure stays in effect until it is reset below. The check between is an EXPECT,
    // so a wrong code still lets the reset run and later tests are not affected.
    primSetAllocFailure({0, -1});
    EXPECT_EQ(thrownCode([&] { CUpSampleQX2X(s, d, 1, five, 1, 1024.0f); }), qxerr::Alloc);
    primSetAllocFailure({});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst->at(x, y), -5) << x << "," << y;
    EXPECT_EQ(src->at(0, 0), 100);
}

} // namespace

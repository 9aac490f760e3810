// SUSAN smoothing of 8-bit planes: the classic smoothing and the iterated
// pass against a brute-force per-pixel SUSAN in the published integer
// arithmetic, the driver's refusals and limits, the normalisation, and the
// iterated driver's thresholds, margins, pre-filter and allocation failures.
#include "frame/spatial/susanFilter.h"

#include "core/errors.h"
#include "spatialTestPlanes.h"
#include "susanTestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qxframe;
using namespace spatialtest;
using namespace susantest;

namespace {

// The smoothing table entry from its definition.
int similarity(int k, int t)
{
    // Returning early also keeps t = 0 defined. Equal samples would otherwise compute 0/0, while k
    // != 0 divides to infinity and gives exp(-inf) = 0, so a threshold of 0 counts equal samples
    // only.
    if (k == 0)
        return 100;
    float x = float(k) / float(t);
    x = x * x;
    // The product is narrowed to float before it is truncated, so the rounding happens in that
    // order. With k = 10 and t = 20, x is 0.25, exp(-0.25) is 0.7788 and the entry is 77. The sign
    // of k drops out in the square.
    return int(float(100.0 * std::exp(-double(x))));
}

int distanceWeight(int i, int j, float d)
{
    if (i == 0 && j == 0)
        return 100;
    // Truncation makes far weights exactly 0. With d = 1 a direct neighbour gets 36 and a diagonal
    // one 13, but (2, 2) gives 100 * exp(-8) = 0.03 and so 0. A negative d weighs like its
    // absolute value.
    return int(100.0 * std::exp(double(float(i * i + j * j) / -(d * d))));
}

int median8(const std::vector<int>& v8)
{
    // Sorting needs a copy, as the caller's vector is const. Eight values have no middle one, so
    // the fourth and fifth smallest are averaged, rounding down.
    std::vector<int> v = v8;
    std::sort(v.begin(), v.end());
    return (v[3] + v[4]) >> 1;
}

// The classic smoothing: mirrored border of m, centre left out of both sums,
// median of the 8 neighbours where nothing else is similar.
Bytes classicReference(const Bytes& img, int w, int h, int t, float d, bool flat)
{
    // The 3x3 mask ignores d for its radius. Otherwise d = 2.5 gives trunc(3.75) + 1 = 4.
    const int m = flat ? 1 : int(std::trunc(1.5 * d)) + 1;
    auto at = [&](int x, int y) {
        // The mirror repeats the edge pixel: column -1 reads column 0, -2 reads 1, and w reads w -
        // 1. It reflects once only, so m must not exceed the image's width or height.
        x = x < 0 ? -1 - x : (x >= w ? 2 * w - 1 - x : x);
        y = y < 0 ? -1 - y : (y >= h ? 2 * h - 1 - y : y);
        return int(img[size_t(y) * w + x]);
    };
    Bytes out(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = at(x, y);
            long area = 0, total = 0;
            std::vector<int> ring;
            for (int i = -m; i <= m; ++i)
                for (int j = -m; j <= m; ++j) {
                    if (i == 0 && j == 0)
                        continue;
                    const int p = at(x + j, y + i);
                    const int wgt = (flat ? 1 : distanceWeight(i, j, d)) * similarity(c - p, t);
                    area += wgt;
                    total += long(wgt) * p;
                    // Only the inner 3x3 ring feeds the median, however large the mask is. The
                    // ring is collected whatever the weights are, so it holds 8 values whenever
                    // median8 is called.
                    if (std::abs(i) <= 1 && std::abs(j) <= 1)
                        ring.push_back(p);
                }
            // With non-negative weights the average lies between the smallest and largest sample,
            // so it fits a byte. The division truncates.
            out[size_t(y) * w + x] = u8(area == 0 ? median8(ring) : total / area);
        }
    return out;
}

// One iterated pass over the rectangle: similarity to dst's value, samples of
// src, the centre included; no weight keeps the value.
void passReference(const Bytes& src, Bytes& dst, int w, int x0, int y0, int rw, int rh, int t, float d)
{
    // Unlike the classic smoothing there is no mirroring here, so the caller must keep the
    // rectangle r pixels away from each edge of the plane.
    const int r = std::clamp(int(std::trunc(1.5 * d)) + 1, 1, 6);
    const Bytes before = dst;
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x) {
            const int c = before[size_t(y) * w + x];
            long area = 0, total = 0;
            for (int i = -r; i <= r; ++i)
                for (int j = -r; j <= r; ++j) {
                    // The centre sample comes from src while c comes from dst, so the two can
                    // differ and even the centre can weigh less than the full 100 * 100.
                    const int s = src[size_t(y + i) * w + x + j];
                    const int wgt = distanceWeight(i, j, d) * similarity(c - s, t);
                    area += wgt;
                    total += long(wgt) * s;
                }
            if (area != 0)
                dst[size_t(y) * w + x] = u8(total / area);
        }
}

int smooth(Bytes& img, int w, int h, float d, bool flat, int t, int responseFlag = 0)
{
    // The last four arguments are thinning, mark mode and the corner and edge thresholds, which
    // the other modes use. The plane is smoothed in place.
    return qxsn_8u(img.data(), w, h, 0, responseFlag, 0, d, flat ? 1 : 0, t, 0, 0, 0, 0);
}

TEST(SusanClassic, MatchesTheBruteForceSmoothing)
{
    // The last case makes the median branch run everywhere: with d = 0.3 the radius is 1, and a
    // neighbour's weight is 100 * exp(-11.1), which truncates to 0, so no pixel has any area.
    const struct {
        bool flat;
        float d;
        int t;
    } cases[] = {{true, 1.0f, 12}, {false, 1.0f, 20}, {false, 2.5f, 9}, {false, 0.3f, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flat " << c.flat << ", d " << c.d << ", t " << c.t);
        // Noise around a step, so some pixels find no similar neighbour.
        Bytes img = noisy(23, 17, 7, 0, 40);
        for (int y = 0; y < 17; ++y)
            for (int x = 12; x < 23; ++x)
                img[size_t(y) * 23 + x] += 180;
        // The reference has to be computed first, because smooth overwrites img.
        const Bytes want = classicReference(img, 23, 17, c.t, c.d, c.flat);
        EXPECT_EQ(smooth(img, 23, 17, c.d, c.flat, c.t), 1);
        EXPECT_EQ(img, want);
    }
}

TEST(SusanClassic, UniformOutlierAndTheResponseFlag)
{
    Bytes flatImg(11 * 9, 77);
    EXPECT_EQ(smooth(flatImg, 11, 9, 1.5f, false, 20), 1);
    EXPECT_EQ(flatImg, Bytes(11 * 9, 77));

    // Every neighbour far from the outlier: it takes (p3 + p4) >> 1.
    Bytes img(7 * 7, 60);
    // Sorted, these are 40, 42, 44, 46, 48, 50, 52, 54, so the middle pair is 46 and 48 and the
    // result 47. The background of 60 would show up if pixels beyond the ring entered the median.
    const int ring[8] = {40, 52, 44, 46, 48, 50, 42, 54};
    int i = 0;
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x)
            img[size_t(y) * 7 + x] = u8(x == 3 && y == 3 ? 250 : ring[i++]);
    for (bool flat : {true, false}) {
        Bytes b = img;
        smooth(b, 7, 7, 1.0f, flat, 10);
        EXPECT_EQ(b[3 * 7 + 3], (46 + 48) >> 1) << "flat " << flat;
    }

    // Response flag 2 leaves mode 0 smoothing, as flag 0 does.
    Bytes a = noisy(15, 13, 3), b = a;
    smooth(a, 15, 13, 1.2f, false, 25, 0);
    smooth(b, 15, 13, 1.2f, false, 25, 2);
    EXPECT_EQ(a, b);
    // Guards the comparison above against passing merely because neither call changed its image.
    EXPECT_NE(a, noisy(15, 13, 3));
}

// d decides the radius, trunc(1.5 d) + 1, and the image must exceed twice it;
// d above 15 and radii of 0 or less are refused. t = 0 takes the table's
// limit: only equal neighbours count.
TEST(SusanClassic, DistanceLimitsAndUndefinedThresholds)
{
    // Worked radii: d = 15 gives 23, and 48 exceeds 46; d = 2 gives 4, so 9 pixels pass and 8 do
    // not. d = -1 gives trunc(-1.5) + 1 = 0 and is refused, while -0.6 gives trunc(-0.9) + 1 = 1.
    // The 3x3 mask accepts d = -1 but is still refused above 15.
    const struct {
        int size;
        float d;
        bool flat;
        int t;
        bool smooths;
    } cases[] = {
        {48, 15.0f, false, 20, true}, {48, 15.01f, false, 20, false}, {48, 15.01f, true, 20, false},
        {9, 2.0f, false, 20, true},   {8, 2.0f, false, 20, false},    {12, -1.0f, false, 20, false},
        {12, -0.6f, false, 20, true}, {12, -1.0f, true, 20, true},    {12, 1.0f, false, 0, true},
        {12, 1.0f, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " px, d " << c.d << ", flat " << c.flat << ", t " << c.t);
        const Bytes before = noisy(c.size, c.size, 19, 0, 3);
        Bytes img = before;
        // The return value is 1 for refused cases too, so only the pixels tell whether smoothing
        // took place.
        EXPECT_EQ(smooth(img, c.size, c.size, c.d, c.flat, c.t), 1);
        EXPECT_EQ(img, c.smooths ? classicReference(before, c.size, c.size, c.t, c.d, c.flat) : before);
    }
    // Modes outside 0..2 do nothing.
    Bytes img = noisy(12, 12, 5), before = img;
    for (int mode : {-1, 3})
        EXPECT_EQ(qxsn_8u(img.data(), 12, 12, mode, 0, 0, 1.0f, 0, 20, 0, 0, 0, 0), 1);
    EXPECT_EQ(img, before);
}

TEST(SusanClassic, FailedAllocationThrowsTheCodeAndLeavesTheImage)
{
    for (bool flat : {true, false})
        for (int ok = 0; ok < 3; ++ok) {
            Bytes img = noisy(16, 14, 23), before = img;
            try {
                // The scope ends with the try block, so the reference smoothing below, which
                // allocates vectors of its own, runs outside it.
                qxtest::AllocFailureScope failing(ok);
                smooth(img, 16, 14, 1.5f, flat, 20);
            } catch (int code) {
                EXPECT_EQ(code, qxerr::SusanWork);
            }
            // Either outcome is accepted, a finished smoothing or an untouched image, but never a
            // half-written one. Only a failure at the very first allocation must leave the input.
            EXPECT_TRUE(img == before || img == classicReference(before, 16, 14, 20, 1.5f, flat));
            if (ok == 0) {
                EXPECT_EQ(img, before);
            }
        }
}

TEST(SusanNormalise, MapsTheRangeOntoBytes)
{
    // The middle value is 365 * 255 / 730 = 127.5, so the expected 127 pins truncation rather than
    // rounding.
    const int v[3] = {0, 365, 730};
    u8 out[3] = {9, 9, 9};
    int_to_uchar(v, out, 3);
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0, 127, 255}));

    // The span from lowest to highest int is 2^32 - 1, which int cannot hold, so the scaling must
    // not subtract in int. The minimum is written as a difference because 2147483648 is no int
    // literal.
    const int wide[3] = {-2147483647 - 1, 0, 2147483647};
    int_to_uchar(wide, out, 3);
    EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0, 127, 255}));

    // Equal values give a range of 0, which cannot be divided by; the expected output is all 0.
    // The 9s beforehand show that every byte is written.
    const int same[4] = {5, 5, 5, 5};
    u8 flat[4] = {9, 9, 9, 9};
    int_to_uchar(same, flat, 4);
    EXPECT_EQ(std::vector<u8>(flat, flat + 4), (std::vector<u8>{0, 0, 0, 0}));
    int_to_uchar(same, flat, 0); // nothing to read
}

// ---- iterated smoothing ---------------------------------------------------------

TEST(SusanIterate, PassMatchesTheBruteForcePass)
{
    // By the formula in passReference these distances give the radii 1, 3 and 6, the last being
    // the upper limit. The plane is sized so that a 13x9 rectangle at (r, r) just fits.
    for (float d : {0.5f, 1.4f, 3.4f}) {
        const int r = susan_mask_radius(d);
        const int w = 2 * r + 13, h = 2 * r + 9;
        const Bytes src = noisy(w, h, 31, 60, 120);
        // src and dst hold different noise, so taking the similarity or the samples from the wrong
        // plane would change the result.
        Bytes dst = noisy(w, h, 32, 70, 110), want = dst;
        passReference(src, want, w, r, r, 13, 9, 15, d);
        EXPECT_EQ(susan_smoothing_8uC1(src.data(), dst.data(), w, h, r, r, d, 13, 9, 15), 1) << d;
        EXPECT_EQ(dst, want) << d;
        // The window must fit the plane, and the rectangle keep r from the edges.
        EXPECT_EQ(susan_smoothing_8uC1(src.data(), dst.data(), w, h, r - 1, r, d, 13, 9, 15), 0) << d;
        EXPECT_EQ(dst, want) << d;
    }
}

TEST(SusanIterate, PassesLowerTheThresholdAndAverageTheInput)
{
    const int w = 24, h = 20;
    const Bytes in = noisy(w, h, 41, 80, 140);
    Bytes manual = in;
    // Each pass compares against the result of the one before but still averages the samples of
    // the untouched input. The threshold drops by 3 per pass. Note that d stands before the
    // rectangle's size in this call, but last in susan_iterate_8uC1.
    for (int t : {20, 17, 14})
        susan_smoothing_8uC1(in.data(), manual.data(), w, h, 3, 3, 1.5f, 18, 14, t);
    Bytes iterated = in;
    EXPECT_EQ(susan_iterate_8uC1(iterated.data(), w, h, 3, 3, 18, 14, 20, 3, 0, 1.5f), 1);
    EXPECT_EQ(iterated, manual);

    // A count of 0 must still run one pass, with the same result as a count of 1.
    for (int passes : {0, 1}) {
        Bytes once = in, one = in;
        susan_smoothing_8uC1(in.data(), one.data(), w, h, 3, 3, 1.5f, 18, 14, 20);
        susan_iterate_8uC1(once.data(), w, h, 3, 3, 18, 14, 20, passes, 0, 1.5f);
        EXPECT_EQ(once, one) << passes;
    }

    Bytes uniform(size_t(w) * h, 90);
    susan_iterate_8uC1(uniform.data(), w, h, 3, 3, 18, 14, 20, 4, 1, 1.5f);
    EXPECT_EQ(uniform, Bytes(size_t(w) * h, 90));

    // t = 1 reaches t = 0 after one pass; its table keeps only equal samples.
    Bytes low = in;
    EXPECT_EQ(susan_iterate_8uC1(low.data(), w, h, 3, 3, 18, 14, 1, 3, 1, 1.5f), 1);
}

TEST(SusanIterate, MarginsOfTheRadius)
{
    const int w = 20, h = 18, r = 3; // d = 1.5
    const Bytes in = noisy(w, h, 51);
    // The first four cases each break one margin by a single pixel: with w = 20, a start of 3 and
    // a width of 15 need 3 + 15 + 3 = 21 columns. The largest rectangle that fits is 14x12.
    const struct {
        int x0, y0, rw, rh;
        bool runs;
    } cases[] = {{r - 1, r, 10, 10, false}, {r, r - 1, 10, 10, false}, {r, r, w - 2 * r + 1, 10, false},
                 {r, r, 10, h - 2 * r + 1, false}, {r, r, w - 2 * r, h - 2 * r, true}, {r, r, 10, 10, true}};
    for (const auto& c : cases) {
        Bytes p = in;
        EXPECT_EQ(susan_iterate_8uC1(p.data(), w, h, c.x0, c.y0, c.rw, c.rh, 20, 2, 0, 1.5f), c.runs ? 1 : 0)
            << c.x0 << "," << c.y0 << " " << c.rw << "x" << c.rh;
        if (!c.runs) {
            EXPECT_EQ(p, in);
        }
    }
    Bytes none;
    // The margin sums alone would accept these sizes, since 2 - 12 + 2 = -8 is not above -5, so
    // negative sizes need a check of their own before the empty plane is read.
    EXPECT_EQ(susan_iterate_8uC1(none.data(), -5, -5, 2, 2, -12, -12, 20, 1, 0, 1.0f), 0);
}

TEST(SusanIterate, PreFilterRemovesASpikeBeforeThePasses)
{
    const int w = 15, h = 15;
    Bytes spike(size_t(w) * h, 100);
    spike[7 * w + 7] = 200;
    Bytes kept = spike, removed = spike;
    // Without the pre-filter the spike survives: a difference of 100 at t = 20 weighs 100 *
    // exp(-25), truncated to 0, so only the centre itself counts and the average stays 200.
    susan_iterate_8uC1(kept.data(), w, h, 3, 3, 9, 9, 20, 1, 0, 1.5f);
    susan_iterate_8uC1(removed.data(), w, h, 3, 3, 9, 9, 20, 1, 1, 1.5f);
    EXPECT_EQ(kept[7 * w + 7], 200);
    EXPECT_EQ(removed, Bytes(size_t(w) * h, 100));

    // The directional median: the horizontal median on ties, else the one
    // that departs less from its samples.
    const u8 src[9] = {10, 50, 10, 60, 20, 90, 10, 51, 10};
    u8 dst[9] = {};
    directional_median3_8uC1(src, dst, 3, 3, 1, 1, 1, 1);
    EXPECT_EQ(dst[4], 50); // mh 60: 40 + 0 + 30; mv 50: 30 + 0 + 1
}

TEST(SusanIterate, FailedAllocationThrowsTheCodeAndLeavesThePlane)
{
    const int w = 18, h = 16;
    const Bytes in = noisy(w, h, 61);
    for (int ok = 0; ok < 3; ++ok) {
        Bytes p = in;
        // Opened after p is copied, since that copy allocates as well. Each of the three rounds
        // must throw, so the call has to make at least three allocations.
        qxtest::AllocFailureScope failing(ok);
        try {
            susan_iterate_8uC1(p.data(), w, h, 3, 3, 12, 10, 20, 3, 1, 1.5f);
            ADD_FAILURE() << "no failure after " << ok;
        } catch (int code) {
            EXPECT_EQ(code, qxerr::SusanWork);
        }
        // With three passes and the pre-filter requested, the plane must still equal the input, so
        // no partial result may reach it before the last of these allocations has succeeded.
        EXPECT_EQ(p, in) << ok;
    }
}

} // namespace

// Medians by mode, separable medians, fixed Gaussians and rank filters of the
// frame library against brute-force references, with their mode, band, tie
// and refusal rules.
#include "frame/spatial/medianRankFilters.h"

#include "prim/prim.h"
#include "spatialTestPlanes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qxframe;
using namespace spatialtest;

namespace {

// The median-by-mode result of g: interior by the mode's mask, band as it was.
Grid medianByModeReference(const Grid& g, int mode)
{
    Grid out = g;
    // Modes outside 1 to 4 mean no filtering, so the expected result is the input itself.
    if (mode < 1 || mode > 4)
        return out;
    // Modes 1 and 2 share radius 1, mode 3 has 2 and mode 4 has 3, which gives 3x3, 5x5 and 7x7
    // squares for modes 2 to 4. On a plane narrower or lower than 2r + 1 the loops below don't run
    // and the copy comes back.
    const int r = mode <= 2 ? 1 : mode - 1;
    for (int y = r; y < g.h - r; ++y)
        for (int x = r; x < g.w - r; ++x) {
            if (mode == 1) {
                std::vector<double> v = {g(x, y - 1), g(x - 1, y), g(x, y), g(x + 1, y), g(x, y + 1)};
                std::sort(v.begin(), v.end());
                out(x, y) = v[2];
            } else {
                // Ranks count from 0 at the smallest value, so half the window's count, rounded
                // down, is the middle: 9 / 2 = 4, 25 / 2 = 12, 49 / 2 = 24.
                out(x, y) = rankOf(g, x, y, r, r, (2 * r + 1) * (2 * r + 1) / 2);
            }
        }
    return out;
}

template <class T>
class FrameMedianByMode : public ::testing::Test {};
using IntTypes = ::testing::Types<u8, s16>;
TYPED_TEST_SUITE(FrameMedianByMode, IntTypes);

int medianByMode(PlaneBuffer<u8>& p, int mode, PlaneBuffer<u8>& w) { return medianByMode_8u(p, mode, w); }
int medianByMode(PlaneBuffer<s16>& p, int mode, PlaneBuffer<s16>& w) { return medianByMode_16s(p, mode, w); }
int medianByModeInPlace(PlaneBuffer<u8>& p, int mode) { return medianByModeInPlace_8u(p, mode); }
int medianByModeInPlace(PlaneBuffer<s16>& p, int mode) { return medianByModeInPlace_16s(p, mode); }

TYPED_TEST(FrameMedianByMode, InteriorByModeBandKeptWorkHoldsTheInput)
{
    using T = TypeParam;
    const double lo = sizeof(T) == 2 ? -32768 : 0, hi = sizeof(T) == 2 ? 32767 : 255;
    // Modes 0 and 5 lie just outside the filtering range. They must still return 1 and leave the
    // input in the work plane, with the plane itself unchanged.
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        auto p = randomPlane<T>(19, 14, 51 + mode, lo, hi);
        const Grid in = gridOf(p), want = medianByModeReference(in, mode);
        PlaneBuffer<T> work;
        allocPlane(work, 5, 5); // given the plane's size by the copy
        EXPECT_EQ(medianByMode(p, mode, work), 1);
        EXPECT_EQ(compare(gridOf(p), want), "");
        ASSERT_EQ(work.size, p.size);
        EXPECT_EQ(compare(gridOf(work), in), "");

        auto q = constantPlane<T>(19, 14, 0);
        // The checks above showed that work holds the input, so q starts from the samples p had
        // and the in-place form must reach the same result.
        copyImage(work, q);
        {
            qxtest::AllocFillScope fill(0x5A);
            EXPECT_EQ(medianByModeInPlace(q, mode), 1);
        }
        EXPECT_EQ(compare(gridOf(q), want), "");
    }
}

TEST(FrameMedianByMode, SpikesGoAtModeOneLinesAtModeTwo)
{
    auto p = constantPlane<u8>(9, 9, 50);
    // Under the five-point cross the spike stands alone among four 50s and goes, while a pixel of
    // the column at 200 finds itself and the pixels above and below, three of five, and stays. A
    // 3x3 window on that column holds three 200s against six 50s, so mode 2 removes it.
    p.row(2)[2] = 255;
    for (int y = 0; y < 9; ++y)
        p.row(y)[6] = 200;
    auto q = copyOf(p);
    medianByModeInPlace_8u(p, 1);
    EXPECT_EQ(p.row(2)[2], 50);
    for (int y = 1; y < 8; ++y)
        EXPECT_EQ(p.row(y)[6], 200) << y;
    medianByModeInPlace_8u(q, 2);
    for (int y = 1; y < 8; ++y)
        EXPECT_EQ(q.row(y)[6], 50) << y;
}

TEST(FrameMedianByMode, FloatAndThreePlaneForms)
{
    auto f = randomPlane<float>(13, 11, 61, -40000, 40000);
    // Mode 3 has radius 2, so rows 0 and 10 of this 11-row plane lie in the band. They show that
    // the float form converts to 16 bits there too: 1.4 becomes 1 and 70000 becomes 32767. The 2.5
    // puts a half into the interior.
    f.row(0)[3] = 1.4f;
    f.row(10)[0] = 70000.0f;
    f.row(5)[5] = 2.5f;
    Grid rounded = gridOf(f);
    for (double& v : rounded.v)
        v = store<s16>(v);
    EXPECT_EQ(medianByMode_32f(f, 3), 1);
    EXPECT_EQ(f.row(0)[3], 1.0f);
    EXPECT_EQ(f.row(10)[0], 32767.0f);
    EXPECT_EQ(compare(gridOf(f), medianByModeReference(rounded, 3)), "");

    // Each plane of the float form has its own mode: the cross, the 7x7 window, and 0, which skips
    // the filter but still rounds the samples to 16 bits. The s16 form takes one mode for all
    // three planes.
    const int modes[3] = {1, 4, 0};
    auto yf = randomYuv<float>(15, 12, 62, -100, 100);
    auto ys = randomYuv<s16>(15, 12, 63, -32768, 32767);
    std::vector<Grid> wantF, wantS;
    for (int k = 0; k < 3; ++k) {
        Grid r = gridOf(yf, k);
        for (double& v : r.v)
            v = store<s16>(v);
        wantF.push_back(medianByModeReference(r, modes[k]));
        wantS.push_back(medianByModeReference(gridOf(ys, k), 2));
    }
    EXPECT_EQ(medianByModeYuv3_32f(yf, modes), 1);
    EXPECT_EQ(medianByModeYuv3_16s(ys, 2), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(compare(gridOf(yf, k), wantF[k]), "") << k;
        EXPECT_EQ(compare(gridOf(ys, k), wantS[k]), "") << k;
    }
}

// ---- separable medians ------------------------------------------------------------

// A 1-D median of len taps over the interior at b, reading src, into out.
Grid medianLine(const Grid& src, const Grid& keep, int b, bool vertical, int len)
{
    // The band comes from keep and the samples from src, so a second pass can read the first one's
    // output and still end with the original band. Half of len must not exceed b, or the window
    // would leave the grid.
    Grid out = keep;
    const int r = len / 2;
    for (int y = b; y < src.h - b; ++y)
        for (int x = b; x < src.w - b; ++x) {
            std::vector<double> v;
            for (int i = -r; i <= r; ++i)
                v.push_back(vertical ? src(x, y + i) : src(x + i, y));
            std::sort(v.begin(), v.end());
            out(x, y) = v[size_t(r)];
        }
    return out;
}

TEST(FrameSeparableMedians, TwoPassesEqualBruteForceAndKeepTheBand)
{
    struct Case {
        const char* name;
        bool is16;
        int b;
        bool firstVertical;
        int firstLen, secondLen;
        std::function<int(PlaneBuffer<u8>&, PlaneBuffer<u8>&)> run8;
        std::function<int(PlaneBuffer<s16>&, PlaneBuffer<s16>&)> run16;
    };
    const Case cases[] = {
        {"medianSep5_8u", false, 2, true, 5, 5, medianSep5_8u, nullptr},
        {"medianSep5_16s", true, 2, true, 5, 5, nullptr, medianSep5_16s},
        {"medianSep35_8u", false, 2, true, 3, 5, medianSep35_8u, nullptr},
        {"medianSep35_16s", true, 2, true, 3, 5, nullptr, medianSep35_16s},
        {"medianSep5HV_16s", true, 2, false, 5, 5, nullptr, medianSep5HV_16s},
        {"medianHV3_8u", false, 1, true, 3, 3, medianHV3_8u, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 17, h = 12;
        Grid in(w, h), got(w, h);
        if (c.is16) {
            auto p = randomPlane<s16>(w, h, 71, -32768, 32767);
            // Work starts as noise, so a result that depended on its old content would miss the
            // reference. Here it is also two columns wider than the plane, which is accepted.
            auto work = randomPlane<s16>(w + 2, h, 72, -32768, 32767);
            in = gridOf(p);
            EXPECT_EQ(c.run16(p, work), 1);
            got = gridOf(p);
        } else {
            auto p = randomPlane<u8>(w, h, 73, 0, 255);
            auto work = randomPlane<u8>(w, h, 74, 0, 255);
            in = gridOf(p);
            EXPECT_EQ(c.run8(p, work), 1);
            got = gridOf(p);
        }
        // The work plane's band holds the plane's, so the second pass reads it.
        const Grid mid = medianLine(in, in, c.b, c.firstVertical, c.firstLen);
        // Near the edge the second pass mixes filtered and unfiltered samples: with b = 2 and a
        // horizontal length of 5, column 2 reads columns 0 and 1 of the band, which the first pass
        // left alone.
        const Grid want = medianLine(mid, in, c.b, !c.firstVertical, c.secondLen);
        EXPECT_EQ(compare(got, want), "");
    }
    auto p = randomPlane<u8>(9, 9, 75, 0, 255);
    // One row short of the plane: the call must return 0 before it writes to p.
    auto small = randomPlane<u8>(9, 8, 76, 0, 255);
    const Grid p0 = gridOf(p);
    EXPECT_EQ(medianSep5_8u(p, small), 0);
    EXPECT_EQ(compare(gridOf(p), p0), "");
}

// ---- fixed Gaussians ------------------------------------------------------------

TEST(FrameFixedGaussians, InteriorIntoTheDestinationBandUntouched)
{
    auto src = randomYuv<u8>(15, 11, 81, 0, 255);
    auto d1 = constantPlane<u8>(15, 11, 7), d2 = constantPlane<u8>(15, 11, 7), d3 = constantPlane<u8>(15, 11, 7);
    const Grid seven(15, 11, 7);
    EXPECT_EQ(gauss3x3_8u(src, d1), 1);
    EXPECT_EQ(gauss5x5_8u(src, d2), 1);
    // Given a three-plane source and a one-plane destination, the filter reads plane 0 alone, so
    // d3, made from a copy of that plane, must equal d1.
    auto plane0 = constantPlane<u8>(15, 11, 0);
    for (int y = 0; y < 11; ++y)
        std::copy(src.row(0, y), src.row(0, y) + 15, plane0.row(y));
    EXPECT_EQ(gauss3x3_8u(plane0, d3), 1);
    EXPECT_EQ(compare(gridOf(d1), fixedGaussReference(gridOf(src, 0), seven, 1)), "");
    EXPECT_EQ(compare(gridOf(d2), fixedGaussReference(gridOf(src, 0), seven, 2)), "");
    EXPECT_EQ(compare(gridOf(d3), gridOf(d1)), "");

    auto s16p = randomPlane<s16>(14, 9, 82, -32768, 32767);
    auto d16 = constantPlane<s16>(14, 9, -3);
    EXPECT_EQ(gauss3x3_16s(s16p, d16), 1);
    EXPECT_EQ(compare(gridOf(d16), fixedGaussReference(gridOf(s16p), Grid(14, 9, -3), 1)), "");

    Yuv3Plane<u8> dy;
    allocYuv3(dy, 15, 11);
    setYuv3_8u(9, 9, 9, dy);
    EXPECT_EQ(gauss5x5Yuv3_8u(src, dy), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(compare(gridOf(dy, k), fixedGaussReference(gridOf(src, k), Grid(15, 11, 9), 2)), "") << k;

    auto small = constantPlane<u8>(14, 11, 7);
    EXPECT_EQ(gauss3x3_8u(src, small), 0);
    EXPECT_EQ(compare(gridOf(small), Grid(14, 11, 7)), "");
}

// ---- rank filters -----------------------------------------------------------------

// Band of keep, interior = the k-th rank of src over the rectangle.
Grid rankReference(const Grid& src, const Grid& keep, int rx, int ry, int k)
{
    // Rank 0 is the smallest value and -1 stands for the largest, so k = -1 describes dilation and
    // k = 0 erosion.
    Grid out = keep;
    for (int y = ry; y < src.h - ry; ++y)
        for (int x = rx; x < src.w - rx; ++x)
            out(x, y) = rankOf(src, x, y, rx, ry, k);
    return out;
}

struct Radius {
    int rx, ry;
};
// Radius 0, 0 shrinks the window to one pixel and makes the whole plane interior, so both filters
// must copy the input; 0, 2 works along columns only.
const Radius kRadii[] = {{0, 0}, {1, 1}, {2, 1}, {0, 2}, {3, 3}};

TEST(FrameRankFilters, DilateAndErodeIntoTheWorkPlane)
{
    for (Radius r : kRadii) {
        SCOPED_TRACE(testing::Message() << r.rx << "," << r.ry);
        auto p = randomPlane<u8>(16, 13, 91, 0, 255);
        const Grid in = gridOf(p);
        auto work = randomPlane<u8>(16, 13, 92, 0, 255);
        // These calls return 0 for success, where the medians and Gaussians return 1. Work begins
        // as noise yet must end with the band of p, so the band is written as well as the
        // interior.
        EXPECT_EQ(dilate_8u(p, work, r.rx, r.ry), 0);
        EXPECT_EQ(compare(gridOf(work), rankReference(in, in, r.rx, r.ry, -1)), "");
        EXPECT_EQ(erode_8u(p, work, r.rx, r.ry), 0);
        EXPECT_EQ(compare(gridOf(work), rankReference(in, in, r.rx, r.ry, 0)), "");
        EXPECT_EQ(compare(gridOf(p), in), "");
    }
}

TEST(FrameRankFilters, CloseIsDilationThenErosionAtTheTarget)
{
    for (Radius r : kRadii) {
        // The target is where the top left corner of the interior lands. The interior measures 16
        // - 2 rx by 13 - 2 ry, so 0, 0 and 2 rx, 2 ry are the extreme places at which it still
        // fits.
        for (Point target : {Point(r.rx, r.ry), Point(0, 0), Point(2 * r.rx, 2 * r.ry)}) {
            SCOPED_TRACE(testing::Message() << r.rx << "," << r.ry << " to " << target.x << "," << target.y);
            auto p = randomPlane<u8>(16, 13, 93, 0, 255);
            const Grid in = gridOf(p);
            auto work = randomPlane<u8>(16, 13, 94, 0, 255);
            EXPECT_EQ(closeMorph_8u(p, work, r.rx, r.ry, target.x, target.y), 0);
            const Grid dilated = rankReference(in, in, r.rx, r.ry, -1);
            const Grid closed = rankReference(dilated, in, r.rx, r.ry, 0);
            Grid want = in;
            // With radius 1, 1 and target 0, 0, closed(1, 1) lands at 0, 0 and closed(14, 11) at
            // 13, 10; the last two columns and rows keep the input.
            for (int y = r.ry; y < 13 - r.ry; ++y)
                for (int x = r.rx; x < 16 - r.rx; ++x)
                    want(x - r.rx + target.x, y - r.ry + target.y) = closed(x, y);
            EXPECT_EQ(compare(gridOf(p), want), "");
        }
    }
}

TEST(FrameRankFilters, RefusalsWriteNothing)
{
    auto p = randomPlane<u8>(12, 10, 95, 0, 255);
    auto work = randomPlane<u8>(12, 10, 96, 0, 255);
    auto small = randomPlane<u8>(12, 9, 97, 0, 255);
    const Grid p0 = gridOf(p), w0 = gridOf(work), s0 = gridOf(small);
    // Each entry breaks one bound of the 12x10 plane. Radius 1, 1 leaves a 10x8 interior, so a
    // target x of 3 would end at column 13; radius 2, 1 leaves 8x8, so a target y of 3 would end
    // at row 11. Radius 6 across or 5 down leaves no interior at all, and small lacks one row.
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"close right", [&] { return closeMorph_8u(p, work, 1, 1, 3, 0); }},
        {"close below", [&] { return closeMorph_8u(p, work, 2, 1, 0, 3); }},
        {"close left", [&] { return closeMorph_8u(p, work, 1, 1, -1, 1); }},
        {"close small work", [&] { return closeMorph_8u(p, small, 1, 1, 1, 1); }},
        {"dilate empty interior", [&] { return dilate_8u(p, work, 6, 1); }},
        {"erode empty interior", [&] { return erode_8u(p, work, 1, 5); }},
        {"dilate negative", [&] { return dilate_8u(p, work, -1, 1); }},
        {"dilate small work", [&] { return dilate_8u(p, small, 1, 1); }},
        {"close empty interior", [&] { return closeMorph_8u(p, work, 6, 5, 0, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_NE(c.call(), 0) << c.name;
        EXPECT_EQ(compare(gridOf(p), p0), "") << c.name;
        EXPECT_EQ(compare(gridOf(work), w0), "") << c.name;
        EXPECT_EQ(compare(gridOf(small), s0), "") << c.name;
    }
}

TEST(FrameRankFilters, ToggleContrastSendsPixelsToTheNearerExtreme)
{
    auto run = [](PlaneBuffer<u8>& p, int rx, int ry) {
        PlaneBuffer<u8> mn, mx, mask;
        // The minimum and the mask get just the interior's size, the maximum the size of the whole
        // plane.
        allocPlane(mn, p.size.width - 2 * rx, p.size.height - 2 * ry);
        allocPlane(mx, p.size.width, p.size.height);
        allocPlane(mask, p.size.width - 2 * rx, p.size.height - 2 * ry);
        return toggleContrast_8u(p, rx, ry, mn, mx, mask);
    };
    // Flat and a sharp step stay as they are.
    auto flat = constantPlane<u8>(11, 7, 90);
    EXPECT_EQ(run(flat, 1, 1), 1);
    EXPECT_EQ(compare(gridOf(flat), Grid(11, 7, 90)), "");
    auto step = constantPlane<u8>(12, 7, 20);
    for (int y = 0; y < 7; ++y)
        std::fill(step.row(y) + 6, step.row(y) + 12, 220);
    const Grid step0 = gridOf(step);
    EXPECT_EQ(run(step, 2, 1), 1);
    EXPECT_EQ(compare(gridOf(step), step0), "");

    // A blurred step turns into a step.
    const u8 edge[12] = {20, 20, 20, 20, 50, 110, 150, 180, 180, 180, 180, 180};
    // With rx = 2 the pixel at x = 4 sees 20 to 150, mean 85, and its 50 falls to 20. At x = 5 the
    // window holds 20 to 180, mean 100, and 110 rises to 180. The step therefore forms between
    // columns 4 and 5.
    auto soft = constantPlane<u8>(12, 5, 0);
    for (int y = 0; y < 5; ++y)
        std::copy(edge, edge + 12, soft.row(y));
    EXPECT_EQ(run(soft, 2, 1), 1);
    for (int x = 2; x < 10; ++x)
        EXPECT_EQ(soft.row(2)[x], x < 5 ? 20 : 180) << x;

    // On a linear ramp every pixel equals the mean of its window's extremes,
    // and so goes to the minimum.
    auto ramp = constantPlane<u8>(21, 5, 0);
    // At x = 5 the window holds 40 to 60 and the mean is 50, the pixel's own value; not being
    // greater, it goes to 40.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x)
            ramp.row(y)[x] = u8(10 * x);
    EXPECT_EQ(run(ramp, 1, 1), 1);
    for (int x = 1; x < 20; ++x)
        EXPECT_EQ(ramp.row(2)[x], 10 * (x - 1)) << x;

    // Against brute force on noise, with the tie rule of the rounded mean.
    auto noise = randomPlane<u8>(14, 11, 98, 0, 255);
    const Grid in = gridOf(noise);
    EXPECT_EQ(run(noise, 1, 2), 1);
    Grid want = in;
    for (int y = 2; y < 9; ++y)
        for (int x = 1; x < 13; ++x) {
            const double lo = rankOf(in, x, y, 1, 2, 0), hi = rankOf(in, x, y, 1, 2, -1);
            // The mean is rounded, halves to even, before the comparison, and that changes
            // results: extremes 10 and 17 give 13.5, rounded to 14, so a pixel of 14 is not above
            // it and goes to 10.
            const double mean = std::nearbyint((lo + hi) / 2);
            want(x, y) = in(x, y) > mean ? hi : lo;
        }
    EXPECT_EQ(compare(gridOf(noise), want), "");

    // Result planes smaller than the interior, and an empty interior, are refused.
    auto p = randomPlane<u8>(10, 8, 99, 0, 255);
    const Grid p0 = gridOf(p);
    PlaneBuffer<u8> a, b, c;
    allocPlane(a, 8, 6);
    allocPlane(b, 8, 6);
    // Radius 1, 1 leaves an 8x6 interior of the 10x8 plane, so this one is a row short. With rx =
    // 5 no column is left. Unlike dilation, this filter reports refusal as 0.
    allocPlane(c, 8, 5);
    EXPECT_EQ(toggleContrast_8u(p, 1, 1, a, b, c), 0);
    EXPECT_EQ(toggleContrast_8u(p, 5, 1, a, b, b), 0);
    EXPECT_EQ(compare(gridOf(p), p0), "");
}

// ---- allocation failures ----------------------------------------------------------

TEST(FrameMedianErrors, FailedAllocationsThrowAndLeaveThePlane)
{
    const int modes[3] = {2, 2, 2};
    const struct {
        const char* name;
        // The number of allocations that succeed before one fails; 1 makes the second one fail,
        // after the first has been obtained.
        int okBefore;
        std::function<void(PlaneBuffer<u8>&, PlaneBuffer<float>&, Yuv3Plane<s16>&, Yuv3Plane<float>&)> call;
    } cases[] = {
        {"medianByModeInPlace_8u", 0, [](auto& p, auto&, auto&, auto&) { medianByModeInPlace_8u(p, 2); }},
        {"medianByModeYuv3_16s", 0, [](auto&, auto&, auto& y, auto&) { medianByModeYuv3_16s(y, 2); }},
        {"medianByMode_32f first", 0, [](auto&, auto& f, auto&, auto&) { medianByMode_32f(f, 2); }},
        {"medianByMode_32f second", 1, [](auto&, auto& f, auto&, auto&) { medianByMode_32f(f, 2); }},
        {"medianByModeYuv3_32f second", 1, [&](auto&, auto&, auto&, auto& yf) { medianByModeYuv3_32f(yf, modes); }},
    };
    for (const auto& c : cases) {
        auto p = randomPlane<u8>(11, 9, 101, 0, 255);
        auto f = randomPlane<float>(11, 9, 102, 0, 255);
        auto y = randomYuv<s16>(11, 9, 103, -99, 99);
        auto yf = randomYuv<float>(11, 9, 104, 0, 255);
        const Grid p0 = gridOf(p), f0 = gridOf(f), y0 = gridOf(y, 0), yf0 = gridOf(yf, 0);
        {
            // The planes and their recorded copies exist before this scope opens, so the failure
            // hits the call under test, and it ends before the comparisons.
            qxtest::AllocFailureScope failing(c.okBefore);
            EXPECT_THROW(c.call(p, f, y, yf), MemoryException) << c.name;
        }
        EXPECT_EQ(compare(gridOf(p), p0), "") << c.name;
        EXPECT_EQ(compare(gridOf(f), f0), "") << c.name;
        EXPECT_EQ(compare(gridOf(y, 0), y0), "") << c.name;
        EXPECT_EQ(compare(gridOf(yf, 0), yf0), "") << c.name;
    }
}

// Planes too small for any mask: nothing outside them is read or written (the
// sanitizer build checks) and they come back unchanged.
TEST(FrameMedianErrors, PlanesSmallerThanTheMasks)
{
    // One side of each size is at most 2, so even a 3x3 window has no interior.
    for (Size s : {Size(1, 1), Size(2, 5), Size(6, 2)}) {
        auto p = randomPlane<u8>(s.width, s.height, 105, 0, 255);
        const Grid p0 = gridOf(p);
        // The planes a, b and c are never allocated: the toggle has to refuse on the radius or on
        // their size.
        PlaneBuffer<u8> w, a, b, c;
        allocPlane(w, s.width, s.height);
        for (int mode = 1; mode <= 4; ++mode)
            medianByModeInPlace_8u(p, mode);
        medianSep5_8u(p, w);
        medianHV3_8u(p, w);
        gauss3x3_8u(p, w);
        EXPECT_NE(dilate_8u(p, w, 3, 3), 0);
        EXPECT_EQ(toggleContrast_8u(p, 3, 3, a, b, c), 0);
        EXPECT_EQ(compare(gridOf(p), p0), "");
    }
}

} // namespace

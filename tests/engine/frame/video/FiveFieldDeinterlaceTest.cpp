/*
 * Exercises the deinterlacer that rebuilds the missing lines of a field from five successive
 * fields, mostly once with 8-bit and once with 16-bit samples. A test fills a Fields record with
 * five pictures, sizes its two outputs, sets the parameters and calls run(), then examines the
 * inner window of the current and missing outputs. The pictures come from a photograph moving at a
 * known velocity or from flat colours, so the expected lines can be computed exactly. Further
 * tests check the 16-bit weight curve, the 8-bit pair evaluators, the rounding of the final
 * quotients, independence from the thread count and behaviour when memory runs out.
 */
#include "frame/video/fiveFieldDeinterlace.h"

#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "kernelRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// Top left corner of the window the outputs are judged in. window() takes off twice these amounts,
// so the margin is equal on opposite sides: a 50 x 40 field has a 10 x 12 window from (20, 14).
constexpr int kX0 = 20, kY0 = 14;

// One call's inputs, outputs and parameters. All five fields must be in f before sizeOutputs(),
// run(), window() or interpolated() is used, because each of them reads f.
template <class T>
struct Fields {
    static constexpr bool k8u = std::is_same_v<T, u8>;
    // The 16-bit pictures hold the 8-bit ones times 100, so 255 becomes 25500, which still fits in
    // s16.
    static constexpr double kScale = k8u ? 1.0 : 100.0;
    std::vector<Yuv3Plane<T>> f; // f[2 + t], t = -2..2
    Yuv3Plane<T> current, missing;
    int flag = 0;
    float a = 0.0f, b = 0.0f, c = 0.5f, d = 0.05f;

    const Yuv3Plane<T>& F0() const { return f[2]; }
    Size window() const { return Size(F0().size.width - 40, F0().size.height - 28); }
    // Gives both outputs the current field's size and a flat 77, a known content that a pixel left
    // unwritten would still show. The test with unsized output frees current again afterwards.
    void sizeOutputs()
    {
        freeYuv3(&current);
        freeYuv3(&missing);
        current = flatPicture<T>(F0().size.width, F0().size.height, 77);
        missing = flatPicture<T>(F0().size.width, F0().size.height, 77);
    }
    // The fields are passed outward from the current one, first t = -1 and -2, then t = 1 and 2,
    // which is not their order in f. The discarded branch of if constexpr is not instantiated, so
    // each sample type meets only its own entry point.
    int run()
    {
        if constexpr (k8u)
            return sr_DI5YFieldYCbCr(f[2], f[1], f[0], f[3], f[4], current, missing, flag, a, b, c, d);
        else
            return sr_DI5YFieldYCbCr_16s(f[2], f[1], f[0], f[3], f[4], current, missing, flag, a, b, c, d);
    }
    // The half-line interpolation alone, made by the library's own routine. It is what the missing
    // field should hold wherever no averaging takes place, and the baseline the deinterlacer has
    // to beat.
    Yuv3Plane<T> interpolated() const
    {
        Yuv3Plane<T> m = flatPicture<T>(F0().size.width, F0().size.height, 77);
        if constexpr (k8u)
            interp2xPhaseYuv3_8u(F0(), m, 0, 1);
        else
            interp2xPhaseYuv3_16s(F0(), m, 0, 1);
        return m;
    }
};

// Five fields of a photograph moving (bx, by) field pixels per field period;
// fields one step away take the odd frame rows.
template <class T>
Fields<T> panFields(int w, int h, int bx, int by)
{
    Fields<T> r;
    // t & 1 is 1 for t = -1 as well as for t = 1, so both neighbours take odd frame rows. A field
    // row spans two frame rows, hence the factor 2 on by: with by = 1, row 10 reads photograph row
    // 60 at t = 0, 40 + 20 + 1 - 2 = 59 at t = 1 and 63 at t = -1.
    for (int t = -2; t <= 2; ++t)
        r.f.push_back(pictureOf<T>(w, h, [=](int x, int y, int k) {
            return Fields<T>::kScale * photoAt(150 + x - t * bx, 40 + 2 * y + (t & 1) - 2 * t * by, k);
        }));
    r.sizeOutputs();
    return r;
}

// Empty fixture: the state lives in Fields, and the suite only repeats each typed test for u8 and
// s16.
template <class T>
class FiveFieldDeinterlace : public ::testing::Test {};
using Members = ::testing::Types<u8, s16>;
TYPED_TEST_SUITE(FiveFieldDeinterlace, Members);

// The size limits are approached from both sides: 41 wide or 29 high leaves a window one pixel
// across and is refused with 0, while 42 x 30 leaves 2 x 2 and is accepted with 1.
TYPED_TEST(FiveFieldDeinterlace, RejectedArgumentsLeaveCopiesOfTheCurrentField)
{
    using T = TypeParam;
    struct Case {
        const char* what;
        int w, h, result;
        int resized; // field index of another size: 5 for the missing field, -1 for none
    } cases[] = {
        {"41 wide", 41, 40, 0, -1}, {"29 high", 50, 29, 0, -1},          {"42 x 30", 42, 30, 1, -1},
        {"a field of another size", 50, 40, 0, 4}, {"missing field of another size", 50, 40, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields<T> r = panFields<T>(c.w, c.h, 1, 0);
        r.a = r.b = 4.0f;
        if (c.resized == 5) {
            freeYuv3(&r.missing);
            allocYuv3(r.missing, 3, 3);
        } else if (c.resized >= 0) {
            // Index 4 is the field at t = 2, the last one passed; it becomes one column narrower
            // than the rest.
            freeYuv3(&r.f[size_t(c.resized)]);
            r.f[size_t(c.resized)] = flatPicture<T>(c.w - 1, c.h, 5);
        }
        EXPECT_EQ(r.run(), c.result);
        // An accepted call writes a rebuilt picture, so only the refused cases are compared with
        // the current field.
        if (c.result == 0) {
            EXPECT_EQ(firstDifference(r.current, r.F0()), "");
            EXPECT_EQ(firstDifference(r.missing, r.F0()), "");
        }
    }
}

TYPED_TEST(FiveFieldDeinterlace, StrengthsChooseWhatIsAveraged)
{
    using T = TypeParam;
    struct Case {
        float a, b;
        bool ownAveraged, missingAveraged;
    } cases[] = {
        {0.5f, 0.5f, false, false}, {0.6f, 0.5f, false, true}, {0.5f, 0.6f, false, true},
        {0.89f, 6.0f, false, true}, {0.9f, 6.0f, true, true},  {6.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("a " + std::to_string(c.a) + ", b " + std::to_string(c.b));
        Fields<T> r = panFields<T>(70, 50, 1, 1);
        const Yuv3Plane<T> interp = r.interpolated();
        r.a = c.a;
        r.b = c.b;
        ASSERT_EQ(r.run(), 1);
        const Size win = r.window();
        // The last argument selects the side of the window: false compares the pixels around it,
        // true those within. The surroundings must match in every case, averaged or not.
        EXPECT_EQ(differenceWhere(r.missing, interp, kX0, kY0, win, false), "");
        EXPECT_EQ(differenceWhere(r.current, r.F0(), kX0, kY0, win, false), "");
        // Checked in both directions: without averaging the window must equal its source exactly,
        // and with averaging it must differ somewhere, so a path that silently does nothing fails
        // too.
        EXPECT_EQ(differenceWhere(r.missing, interp, kX0, kY0, win, true).empty(), !c.missingAveraged);
        EXPECT_EQ(differenceWhere(r.current, r.F0(), kX0, kY0, win, true).empty(), !c.ownAveraged);
    }
}

// A weighted mean of equal values is that value whatever the weights, so a sum and weight sum that
// do not belong together would show here. The planes hold 60, 100 and 140, times 100 for s16, so
// mixed-up planes would show as well.
TYPED_TEST(FiveFieldDeinterlace, UniformFieldsGiveUniformWindows)
{
    using T = TypeParam;
    Fields<T> r;
    for (int t = 0; t < 5; ++t)
        r.f.push_back(pictureOf<T>(50, 40, [](int, int, int k) { return Fields<T>::kScale * (60 + 40 * k); }));
    r.sizeOutputs();
    r.a = r.b = 5.0f;
    ASSERT_EQ(r.run(), 1);
    const Size win = r.window();
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < win.height; ++y)
            for (int x = 0; x < win.width; ++x) {
                ASSERT_EQ(double(r.current.row(k, kY0 + y)[kX0 + x]), Fields<T>::kScale * (60 + 40 * k));
                ASSERT_EQ(double(r.missing.row(k, kY0 + y)[kX0 + x]), Fields<T>::kScale * (60 + 40 * k));
            }
}

// The own-line path writes the window alone: an output passed without pixels
// comes back at the field's size with the field around its window.
TYPED_TEST(FiveFieldDeinterlace, OwnLinesIntoAnUnsizedOutput)
{
    using T = TypeParam;
    Fields<T> r = panFields<T>(60, 44, -1, 1);
    freeYuv3(&r.current);
    r.a = r.b = 5.0f;
    ASSERT_EQ(r.run(), 1);
    ASSERT_EQ(r.current.size, r.F0().size);
    EXPECT_EQ(differenceWhere(r.current, r.F0(), kX0, kY0, r.window(), false), "");
}

// Two runs on equal fields differ only in flag. With it set, plane 2 of both windows carries the
// same positive map, while planes 0 and 1 stay as they were.
TYPED_TEST(FiveFieldDeinterlace, WeightMapGoesIntoBothWindows)
{
    using T = TypeParam;
    Fields<T> plain = panFields<T>(60, 44, 1, 0), shown = panFields<T>(60, 44, 1, 0);
    plain.a = plain.b = shown.a = shown.b = 5.0f;
    shown.flag = 1;
    ASSERT_EQ(plain.run(), 1);
    ASSERT_EQ(shown.run(), 1);
    const Size win = plain.window();
    for (int y = 0; y < win.height; ++y)
        for (int x = 0; x < win.width; ++x) {
            const T m = shown.missing.row(2, kY0 + y)[kX0 + x];
            ASSERT_EQ(shown.current.row(2, kY0 + y)[kX0 + x], m);
            ASSERT_GT(m, 0);
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(shown.missing.row(k, kY0 + y)[kX0 + x], plain.missing.row(k, kY0 + y)[kX0 + x]);
                ASSERT_EQ(shown.current.row(k, kY0 + y)[kX0 + x], plain.current.row(k, kY0 + y)[kX0 + x]);
            }
        }
}

// Against the progressive truth of the missing lines: textured pans and a
// still run are rebuilt better than by the half-line interpolation and far
// better than by line doubling. The motion is exact, so every run poses the
// same problem once its velocity is found.
TYPED_TEST(FiveFieldDeinterlace, MissingLinesBeatLineDoublingAndInterpolation)
{
    using T = TypeParam;
    constexpr double kPeak = 255.0 * Fields<T>::kScale;
    struct Case {
        int bx, by;
    } cases[] = {{2, 0}, {-1, 1}, {3, -1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("velocity " + std::to_string(c.bx) + ", " + std::to_string(c.by));
        // The margins are added to the wanted window, so 88 x 60 fields leave 48 x 32 pixels to
        // measure.
        Fields<T> r = panFields<T>(40 + 48, 28 + 32, c.bx, c.by);
        const Yuv3Plane<T> interp = r.interpolated();
        // Both parameters grow with the samples, to 400 and 800 for s16, as does the peak, so one
        // set of decibel limits serves both types.
        r.a = 4.0f * float(Fields<T>::kScale);
        r.b = 8.0f * float(Fields<T>::kScale);
        ASSERT_EQ(r.run(), 1);
        // The current field holds photograph rows 40 + 2y; the added 1 picks the row between two
        // of them, which that field lacks.
        auto truth = [](int x, int y) { return Fields<T>::kScale * photoAt(150 + kX0 + x, 40 + 2 * (kY0 + y) + 1, 0); };
        const Size win = r.window();
        const double di = windowPsnr(r.missing, truth, kX0, kY0, win, kPeak);
        // The current field measured against the missing rows is line doubling: each row stands in
        // for the one below it.
        const double doubled = windowPsnr(r.F0(), truth, kX0, kY0, win, kPeak);
        const double interpolation = windowPsnr(interp, truth, kX0, kY0, win, kPeak);
        // 3 dB means about half the mean squared error of the better baseline, and the 8 dB below
        // about a sixth of that of line doubling.
        EXPECT_GT(di, std::max(doubled, interpolation) + 3.0);
        EXPECT_GT(di, doubled + 8.0);
    }
}

// The interpolation leaves a band of the missing field unwritten; nothing
// the outputs held before the call reaches the window.
TYPED_TEST(FiveFieldDeinterlace, WindowDoesNotDependOnWhatTheOutputsHeld)
{
    using T = TypeParam;
    Fields<T> r = panFields<T>(40 + 48, 28 + 32, 2, 1);
    r.a = 4.0f * float(Fields<T>::kScale);
    r.b = 8.0f * float(Fields<T>::kScale);
    const double peak = 255.0 * Fields<T>::kScale;
    // The two runs start from the extremes of the sample range, so an old pixel that took part in
    // the result would pull it in opposite directions.
    r.missing = flatPicture<T>(r.F0().size.width, r.F0().size.height, peak);
    ASSERT_EQ(r.run(), 1);
    // Moved out before the second fill, which gives r.missing new pixels and leaves the first
    // result intact.
    const Yuv3Plane<T> first = std::move(r.missing);
    r.missing = flatPicture<T>(r.F0().size.width, r.F0().size.height, 0);
    ASSERT_EQ(r.run(), 1);
    const Size win = r.window();
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < win.height; ++y)
            for (int x = 0; x < win.width; ++x)
                ASSERT_EQ(r.missing.row(k, kY0 + y)[kX0 + x], first.row(k, kY0 + y)[kX0 + x])
                    << k << " at " << x << "," << y;
}

// Checks the table points, the straight lines between them and the rounding. From 32 to 384 the
// values at the points follow 32767 exp(-(n / 128)^2): at 64 that is 32767 x 0.7788 = 25519.
TEST(FiveFieldDeinterlace16s, CurveThroughTheListedPoints)
{
    // sigma 128 puts the levels at n: 0, 19, 32, 64, ..., 640, and the last at
    // 32767.
    const int costs[] = {0, 19, 32, 64, 128, 160, 192, 224, 256, 288, 384, 640, 641, 32766, 32767, 10, 96, 208};
    // Between the points: 32767 - 10 * 729 / 19 = 32383.3; 25519 - 32 * 13465 /
    // 64 = 18786.5, to even; 3454 - 16 * 1922 / 32 = 2493.
    const int want[] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1532, 600,
                        207,   4,     0,     0,     0,     0,    32383, 18786, 2493};
    PlaneBuffer<s16> p;
    allocPlane(p, int(std::size(costs)), 1);
    for (size_t i = 0; i < std::size(costs); ++i)
        p.row(0)[i] = s16(costs[i]);
    // Works in place, replacing each cost by its weight, so the row has to be filled with costs
    // again before the next call.
    fiveFieldWeights16s(128.0f, p);
    for (size_t i = 0; i < std::size(costs); ++i)
        EXPECT_EQ(p.row(0)[i], want[i]) << "cost " << costs[i];

    // sigma 0: every cost weighs 0.
    for (size_t i = 0; i < std::size(costs); ++i)
        p.row(0)[i] = s16(costs[i]);
    fiveFieldWeights16s(0.0f, p);
    for (size_t i = 0; i < std::size(costs); ++i)
        EXPECT_EQ(p.row(0)[i], 0) << "cost " << costs[i];
}

// Both evaluators against their pixel formulas, each side at its own offset.
TEST(FiveFieldDeinterlace8u, PairEvaluatorsMatchTheirFormulas)
{
    auto random = [](unsigned seed) {
        Yuv3Plane<u8> p;
        allocYuv3(p, 20, 16);
        fillRandom(p, seed, 0, 255);
        return p;
    };
    auto plane = [](unsigned seed) {
        PlaneBuffer<u8> p;
        allocPlane(p, 20, 16);
        fillRandom(p, seed, 0, 255);
        return p;
    };
    // Each picture has its own seed, so exchanged operands give other values.
    const Yuv3Plane<u8> A = random(1), B = random(2), C = random(3);
    const PlaneBuffer<u8> R = plane(4), S = plane(5), Tm = plane(6);
    // The two sides differ in both vertical offsets, so a swap of dy1 and dy2 is noticed. The 5 x
    // 4 block stays inside the 20 x 16 planes: C is read at columns 10..14 and rows 10..13, B at
    // columns 4..8 and rows 4..7.
    const int x0 = 7, y0 = 6, dx = 3, dy1 = -2, dy2 = 4;
    PlaneBuffer<u8> cost, match;
    Yuv3Plane<u8> value, value2;
    allocPlane(cost, 5, 4);
    allocPlane(match, 5, 4);
    allocYuv3(value, 5, 4);
    allocYuv3(value2, 5, 4);
    // Halves rounded to even: a sum of 3 gives 1 + 1 = 2 for 1.5, and a sum of 5 gives 2 for 2.5.
    auto mean = [](int p, int q) { return (p + q) / 2 + ((p + q) % 4 == 3 ? 1 : 0); };
    evalBidirPairYuv3_8u(A, B, C, x0, y0, dx, dy1, dy2, cost, value);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int X = x0 + x, Y = y0 + y, a = A.row(0, Y)[X];
            // Each side is compared with the current pixel in plane 0 alone, though the value
            // below is averaged in all three planes.
            EXPECT_EQ(cost.row(y)[x], mean(std::abs(C.row(0, Y + dy2)[X + dx] - a), std::abs(B.row(0, Y + dy1)[X - dx] - a)));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(value.row(k, y)[x], mean(C.row(k, Y + dy2)[X + dx], B.row(k, Y + dy1)[X - dx]));
        }
    evalBidirPairMatchYuv3_8u(B, C, R, S, Tm, x0, y0, dx, dy1, dy2, cost, match, value2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int X = x0 + x, Y = y0 + y, r = R.row(Y)[X];
            EXPECT_EQ(match.row(y)[x],
                      std::min(255, std::abs(Tm.row(Y + dy2)[X + dx] - r) + std::abs(S.row(Y + dy1)[X - dx] - r)));
            // Here the cost is the difference between the two sides themselves; the comparison
            // with the current field goes into match, whose sum saturates at 255.
            EXPECT_EQ(cost.row(y)[x], std::abs(C.row(0, Y + dy2)[X + dx] - B.row(0, Y + dy1)[X - dx]));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(value2.row(k, y)[x], mean(C.row(k, Y + dy2)[X + dx], B.row(k, Y + dy1)[X - dx]));
        }
}

// The missing lines are the weighted sum divided by the weight sum, and the
// confidence is (sum 255) / (6 dS), both rounded once. With uniform fields
// every pair has one weight, so each window is a single value formed here in
// the same order; every case lands on a half level or next to one, where a
// product with a reciprocal rounds to the other side.
TEST(FiveFieldDeinterlace8u, QuotientsRoundAsWritten)
{
    // For the first case the cost is 2 x 94 = 188, the weight trunc(255 exp(-(188 / 80)^2)) = 1
    // and dS = 153. The sum is 14 x 153 + 35 x 108 = 5922 and the weight sum 188, so the quotient
    // is exactly 31.5 and rounds to 32.
    struct Case {
        const char* what;
        int current, others;
        float b, d;
    } cases[] = {
        {"mean at 31.5", 14, 108, 80.0f, 0.6f},
        {"mean at 127.5", 110, 204, 80.0f, 0.6f},
        {"mean at 121.5 from above", 139, 45, 80.0f, 0.6f},
        {"confidence at 42.5", 90, 90, 0.0f, 0.0375f},
        {"confidence just above 42.5", 90, 90, 0.0f, 0.0275f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fields<u8> r;
        for (int t = -2; t <= 2; ++t)
            r.f.push_back(flatPicture<u8>(50, 40, t == 0 ? c.current : c.others));
        r.sizeOutputs();
        r.flag = 1;
        r.a = 0.6f;
        r.b = c.b;
        r.d = c.d;
        ASSERT_EQ(r.run(), 1);

        // Every pair costs the match 2 |current - others| and weighs alike.
        const int cost = std::min(255, 2 * std::abs(c.current - c.others));
        // With b at 0 the weight is set to 0 without dividing by b. The confidence cases use this:
        // wsum stays at dS, and the quotient is 255 / 6 = 42.5 but for float rounding.
        const float w =
            c.b > 0.0f ? float(std::trunc(255.0 * std::exp(-std::pow(double(cost) / double(c.b), 2.0)))) : 0.0f;
        // The lower bound keeps dS positive, so neither quotient can divide by zero.
        const float dS = std::fmax(0.00001f, 255.0f * c.d);
        float sum = float(c.current) * dS, wsum = dS;
        // Added pair by pair in float, because a single multiplication by 35 could round
        // differently and move a result off its half level.
        for (int pair = 0; pair < 35; ++pair) {
            wsum += w;
            sum += w * float(c.others);
        }
        const int mean = int(std::nearbyint(sum / wsum));
        const int confidence = int(std::nearbyint(std::fmin(255.0f, wsum * 255.0f / (6.0f * dS))));
        // The first window pixel of the plane that is not v.
        auto firstOther = [&](const Yuv3Plane<u8>& p, int k, int v) {
            const Size win = r.window();
            for (int y = kY0; y < kY0 + win.height; ++y)
                for (int x = kX0; x < kX0 + win.width; ++x)
                    if (p.row(k, y)[x] != v)
                        return std::to_string(+p.row(k, y)[x]) + " at " + std::to_string(x) + "," + std::to_string(y);
            return std::string();
        };
        EXPECT_EQ(firstOther(r.missing, 0, mean), "");
        EXPECT_EQ(firstOther(r.missing, 1, mean), "");
        // With flag set, plane 2 carries the confidence in both outputs, so the mean is checked in
        // planes 0 and 1 only.
        EXPECT_EQ(firstOther(r.missing, 2, confidence), "");
        EXPECT_EQ(firstOther(r.current, 2, confidence), "");
    }
}

TEST(FiveFieldDeinterlace8u, SameOutputAtOneAndSixteenThreads)
{
    Yuv3Plane<u8> firstCurrent, firstMissing;
    // The single-threaded run has to come first, since it supplies the reference; it is copied
    // because r ends with each pass of the loop.
    for (int threads : {1, 16}) {
        Fields<u8> r = panFields<u8>(64, 48, 1, 1);
        r.a = 3.0f;
        r.b = 7.0f;
        withThreads(threads, [&] { EXPECT_EQ(r.run(), 1); });
        if (threads == 1) {
            copyYuv3_8u(r.current, firstCurrent);
            copyYuv3_8u(r.missing, firstMissing);
        } else {
            EXPECT_EQ(firstDifference(r.current, firstCurrent), "");
            EXPECT_EQ(firstDifference(r.missing, firstMissing), "");
        }
    }
}

TYPED_TEST(FiveFieldDeinterlace, AllocationFailureThrowsMemoryException)
{
    using T = TypeParam;
    // The fields are built outside the lambda, so only allocations made during run() are made to
    // fail.
    Fields<T> r = panFields<T>(50, 40, 1, 0);
    r.a = r.b = 5.0f;
    EXPECT_GT(expectEveryAllocationFailureThrows([&] { r.run(); }), 5);
}

} // namespace

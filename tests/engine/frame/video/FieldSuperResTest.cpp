// The field super-resolution kernel in both element types: its arguments and
// early exits, what its outputs hold inside and outside the interior, and
// the quality of the rebuilt field on interlaced runs with known motion.
#include "frame/video/fieldSuperRes.h"

#include "fieldScenes.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qxframe;
using qxtest::Motion;

template <class T>
struct Kernel;
template <>
struct Kernel<u8> {
    static constexpr auto run = fieldSuperRes_8u;
};
template <>
struct Kernel<s16> {
    static constexpr auto run = fieldSuperRes_16s;
};

const qxtest::Image& photo()
{
    static const qxtest::Image img = qxtest::loadPhoto("chelsea.png");
    return img;
}

constexpr int kSentinel = 7;

// Nine fields of one tile and the two outputs, the outputs allocated at the
// tile size and filled with a sentinel.
template <class T>
struct Tile {
    PlaneBuffer<T> f[9];
    PlaneBuffer<T> cur, miss;
    std::vector<T> truth;
    int w, h;

    Tile(int w_, int h_, Motion m, int x0 = 40, int y0 = 30) : w(w_), h(h_)
    {
        const auto run = qxtest::fieldRun<T>(photo(), m, w, h, 0, x0, y0);
        for (int k = 0; k < 9; ++k)
            qxtest::toPlane(run.fields[k], w, h, f[k]);
        truth = run.truth;
        resetOutputs();
    }
    void resetOutputs()
    {
        for (auto* p : {&cur, &miss}) {
            freePlane(p);
            allocPlane(*p, w, h);
            for (int y = 0; y < h; ++y)
                std::fill_n(p->row(y), w, T(kSentinel));
        }
    }
    int run(float s, float p, int K, float b, int weightMap = 0)
    {
        return Kernel<T>::run(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], cur, miss, s, p, K, b,
                              weightMap);
    }
    // The mean of current rows y and y + 1, ties to even.
    int lineAverage(int x, int y) const
    {
        const int s = f[0].row(y)[x] + f[0].row(y + 1)[x];
        const int q = s >> 1;
        return (s & 1) && (q & 1) ? q + 1 : q;
    }
    bool interior(int x, int y) const { return x >= 32 && y >= 32 && x < w - 32 && y < h - 32; }
};

// The driver's parameters: strength 6, prior gain 0.05, K 2, balance 0.62.
constexpr float kStrength = 6.0f, kPrior = 0.05f, kBalance = 0.62f;
constexpr int kLevels = 2;

template <class T>
class FieldSuperRes : public ::testing::Test {};
using Elements = ::testing::Types<u8, s16>;
TYPED_TEST_SUITE(FieldSuperRes, Elements);

TYPED_TEST(FieldSuperRes, RejectsSmallTilesAndLevelCountsWithCopies)
{
    using T = TypeParam;
    struct Case {
        int w, h, K, result;
    };
    const Case cases[] = {
        {65, 80, 2, 0}, {80, 65, 2, 0}, {66, 66, 2, 1}, {80, 80, 0, 0},      {80, 80, 7, 0},
        {80, 80, -1, 0}, {80, 80, 6, 1}, {80, 80, 1, 1}, {80, 80, INT_MIN, 0}, {80, 80, INT_MAX, 0},
    };
    for (const auto& c : cases) {
        Tile<T> t(c.w, c.h, {2, 0});
        EXPECT_EQ(t.run(kStrength, kPrior, c.K, kBalance), c.result) << c.w << "x" << c.h << " K " << c.K;
        EXPECT_EQ(qxtest::firstDifference(t.cur, t.f[0]), "") << c.w << "x" << c.h << " K " << c.K;
        if (c.result == 0) {
            EXPECT_EQ(qxtest::firstDifference(t.miss, t.f[0]), "") << c.w << "x" << c.h << " K " << c.K;
        }
    }
}

// Planes of another size would be read or written out of bounds: the tile is
// refused, and the copies give both outputs the current field's size.
TYPED_TEST(FieldSuperRes, RejectsPlanesOfUnequalSize)
{
    using T = TypeParam;
    struct Case {
        const char* what;
        int plane; // 0..8 an input, 9 the missing-field output
        int dw, dh;
    };
    const Case cases[] = {
        {"previous 3 wider", 3, 1, 0},   {"next 4 shorter", 8, 0, -1}, {"current smaller", 0, -2, -2},
        {"missing output larger", 9, 3, 0}, {"missing output empty", 9, -80, -80},
    };
    for (const auto& c : cases) {
        Tile<T> t(80, 80, {2, 0});
        PlaneBuffer<T>& p = c.plane == 9 ? t.miss : t.f[c.plane];
        PlaneBuffer<T> other;
        allocPlane(other, 80 + c.dw, 80 + c.dh);
        qxtest::fillRandom(other, 3, 0, 255);
        p = std::move(other);
        EXPECT_EQ(t.run(kStrength, kPrior, kLevels, kBalance), 0) << c.what;
        EXPECT_EQ(qxtest::firstDifference(t.cur, t.f[0]), "") << c.what;
        EXPECT_EQ(qxtest::firstDifference(t.miss, t.f[0]), "") << c.what;
    }
}

// Below 0.50001 (and for NaN) the missing field is the line average; row
// H - 1 is never written.
TYPED_TEST(FieldSuperRes, StrengthBelowTheThresholdStopsAfterTheLineAverage)
{
    using T = TypeParam;
    Tile<T> t(80, 72, {2, 0});
    for (float s : {0.5f, 0.0f, -4.0f, std::nanf(""), 0.50001f}) {
        t.resetOutputs();
        ASSERT_EQ(t.run(s, kPrior, kLevels, kBalance), 1) << s;
        EXPECT_EQ(qxtest::firstDifference(t.cur, t.f[0]), "") << s;
        int changed = 0;
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                const int v = t.miss.row(y)[x];
                if (y == t.h - 1)
                    ASSERT_EQ(v, kSentinel) << s << " at " << x;
                else if (v != t.lineAverage(x, y)) {
                    ASSERT_TRUE(s > 0.5f && t.interior(x, y)) << s << " at " << x << "," << y;
                    ++changed;
                }
            }
        if (s > 0.5f) {
            EXPECT_GT(changed, 0) << "0.50001 processes the tile";
        }
    }
}

// The balance limits meet the float widened to double: 0.95f and 0.05f still
// make their kind of candidate, 0.96 and 0.04 do not. Two balances beyond a
// limit give one result; a kind's presence changes it. A NaN balance makes
// no candidate at all, so the fusion returns its prior.
TYPED_TEST(FieldSuperRes, BalanceLimitsAreComparedInDoublePrecision)
{
    using T = TypeParam;
    Tile<T> t(96, 80, {1, 2});
    auto result = [&](float b) {
        t.resetOutputs();
        t.run(kStrength, kPrior, 6, b);
        PlaneBuffer<T> out;
        allocPlane(out, t.w, t.h);
        for (int y = 0; y < t.h; ++y)
            std::copy_n(t.miss.row(y), t.w, out.row(y));
        return out;
    };
    EXPECT_EQ(qxtest::firstDifference(result(0.96f), result(0.99f)), "") << "0.96 makes spatial candidates";
    EXPECT_NE(qxtest::firstDifference(result(0.95f), result(0.96f)), "") << "0.95f makes no spatial candidates";
    EXPECT_EQ(qxtest::firstDifference(result(0.04f), result(0.01f)), "") << "0.04 makes temporal candidates";
    EXPECT_NE(qxtest::firstDifference(result(0.05f), result(0.04f)), "") << "0.05f makes no temporal candidates";

    const PlaneBuffer<T> none = result(std::nanf(""));
    for (int y = 0; y < t.h - 1; ++y)
        for (int x = 0; x < t.w; ++x)
            ASSERT_EQ(none.row(y)[x], t.lineAverage(x, y)) << x << "," << y;
}

TYPED_TEST(FieldSuperRes, UniformFieldsGiveUniformOutputs)
{
    using T = TypeParam;
    for (int v : {0, 77, 255}) {
        Tile<T> t(70, 68, {0, 0});
        for (auto& f : t.f)
            for (int y = 0; y < t.h; ++y)
                std::fill_n(f.row(y), t.w, T(v));
        ASSERT_EQ(t.run(kStrength, kPrior, 6, 0.5f), 1);
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                ASSERT_EQ(t.cur.row(y)[x], v) << x << "," << y;
                ASSERT_EQ(t.miss.row(y)[x], y < t.h - 1 ? v : kSentinel) << x << "," << y;
            }
    }
}

// Both interiors carry one map of mean weights; outside them the outputs
// keep the copy and the line average.
TYPED_TEST(FieldSuperRes, WeightMapFillsBothInteriors)
{
    using T = TypeParam;
    Tile<T> t(90, 76, {2, 0});
    ASSERT_EQ(t.run(kStrength, kPrior, 3, kBalance, 1), 1);
    int lo = INT_MAX, hi = INT_MIN;
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            const int c = t.cur.row(y)[x], m = t.miss.row(y)[x];
            if (t.interior(x, y)) {
                ASSERT_EQ(c, m) << x << "," << y;
                lo = std::min(lo, c), hi = std::max(hi, c);
            } else {
                ASSERT_EQ(c, t.f[0].row(y)[x]) << x << "," << y;
                ASSERT_EQ(m, y < t.h - 1 ? t.lineAverage(x, y) : kSentinel) << x << "," << y;
            }
        }
    // A mean weight never exceeds the weight of a perfect candidate.
    const int perfect = sizeof(T) == 1 ? 255 : 32767;
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, perfect);
    EXPECT_LT(lo, hi);
}

// ---- known motion -------------------------------------------------------------

struct Scores {
    double rebuilt, average, doubled;
};

// PSNR over the interior of the rebuilt field, of the line average and of
// line doubling (the missing line repeats the one above it).
template <class T>
Scores scores(Tile<T>& t)
{
    auto truthAt = [&](int x, int y) { return double(t.truth[size_t(y) * t.w + x]); };
    double se[3] = {0, 0, 0};
    int n = 0;
    for (int y = 32; y < t.h - 32; ++y)
        for (int x = 32; x < t.w - 32; ++x, ++n) {
            const double v[3] = {double(t.miss.row(y)[x]), double(t.lineAverage(x, y)), double(t.f[0].row(y)[x])};
            for (int k = 0; k < 3; ++k)
                se[k] += (v[k] - truthAt(x, y)) * (v[k] - truthAt(x, y));
        }
    auto db = [&](double s) { return s == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * n / s); };
    return {db(se[0]), db(se[1]), db(se[2])};
}

TYPED_TEST(FieldSuperRes, RebuildsMovingFieldsBetterThanLineInterpolation)
{
    using T = TypeParam;
    struct Case {
        const char* what;
        Motion m;
    };
    for (const auto& c : {Case{"static", {0, 0}}, Case{"pan of 2 px per field", {2, 0}},
                          Case{"diagonal pan", {1, 2}}, Case{"pan of 3 px, 2 rows back", {-3, -2}}}) {
        Tile<T> t(128, 112, c.m, 260, 100);
        ASSERT_EQ(t.run(kStrength, kPrior, kLevels, kBalance), 1);
        const Scores s = scores(t);
        if (c.m.dx == 0 && c.m.dy == 0) {
            EXPECT_GT(s.rebuilt, 40.0) << c.what;
        }
        EXPECT_GT(s.rebuilt, s.average + 3.0) << c.what << ": " << s.rebuilt << " dB, line average " << s.average;
        EXPECT_GT(s.rebuilt, s.doubled + 3.0) << c.what << ": " << s.rebuilt << " dB, line doubling " << s.doubled;
    }
}

// The twins read the same 8-bit content alike but weigh candidates through
// different approximations of one Gaussian (a table of bytes, a piecewise
// linear curve), so a fused value may part by one level, never more.
TEST(FieldSuperResTwins, SixteenBitTwinAgreesWithTheEightBitKernel)
{
    for (const Motion m : {Motion{2, 0}, Motion{1, 2}}) {
        Tile<u8> a(112, 96, m);
        Tile<s16> b(112, 96, m);
        ASSERT_EQ(a.run(kStrength, kPrior, kLevels, kBalance), 1);
        ASSERT_EQ(b.run(kStrength, kPrior, kLevels, kBalance), 1);
        int worst = 0;
        for (int y = 0; y < a.h - 1; ++y)
            for (int x = 0; x < a.w; ++x)
                worst = std::max(worst, std::abs(int(a.miss.row(y)[x]) - int(b.miss.row(y)[x])));
        EXPECT_LE(worst, 1) << m.dx << "," << m.dy;
    }
}

// ---- threads and allocation failures ------------------------------------------

TYPED_TEST(FieldSuperRes, ParallelTilesMatchASerialRun)
{
    using T = TypeParam;
    constexpr int kTiles = 6;
    std::vector<std::unique_ptr<Tile<T>>> serial, parallel;
    for (int i = 0; i < kTiles; ++i) {
        serial.push_back(std::make_unique<Tile<T>>(80, 72, Motion{i % 3, i % 2}, 30 + 20 * i, 20 + 7 * i));
        parallel.push_back(std::make_unique<Tile<T>>(80, 72, Motion{i % 3, i % 2}, 30 + 20 * i, 20 + 7 * i));
    }
    for (auto& t : serial)
        t->run(kStrength, kPrior, 3, kBalance, 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
    for (int i = 0; i < kTiles; ++i)
        parallel[i]->run(kStrength, kPrior, 3, kBalance, 0);
    for (int i = 0; i < kTiles; ++i) {
        EXPECT_EQ(qxtest::firstDifference(serial[i]->miss, parallel[i]->miss), "") << i;
        EXPECT_EQ(qxtest::firstDifference(serial[i]->cur, parallel[i]->cur), "") << i;
    }
}

// A failure at each allocation in turn reaches the caller (the leak
// sanitizer checks that the kernel let go of what it had); the first run
// that gets all its allocations matches an undisturbed one.
TYPED_TEST(FieldSuperRes, AllocationFailuresThrowAndReleaseEverything)
{
    using T = TypeParam;
    Tile<T> clean(70, 68, {2, 0});
    clean.run(kStrength, kPrior, 3, kBalance, 1);
    for (int okBefore = 0;; ++okBefore) {
        Tile<T> t(70, 68, {2, 0});
        bool threw = false;
        {
            qxtest::AllocFailureScope fail(okBefore);
            try {
                t.run(kStrength, kPrior, 3, kBalance, 1);
            } catch (const MemoryException&) {
                threw = true;
            }
        }
        if (!threw) {
            EXPECT_GT(okBefore, 10);
            EXPECT_EQ(qxtest::firstDifference(t.miss, clean.miss), "");
            break;
        }
        ASSERT_LT(okBefore, 200);
    }
}

} // namespace

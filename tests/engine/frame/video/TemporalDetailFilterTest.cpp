/*
 * Tests a temporal noise filter on three-plane pictures, with 8-bit and with 16-bit samples. The
 * filter takes 2r + 1 frames, of which frame r is the reference, and averages the detail of each
 * reference pixel with the best-matching shifted pixels of the other frames. Filter<T> hides the
 * two entry points behind one call, and photoRun supplies seeded noisy pans, so each test states
 * its expectation once for both sample types. Most checks look at the inner window, away from a
 * border of kM samples. The longest test rebuilds the filter's result step by step and compares it
 * sample for sample.
 */
#include "frame/video/temporalDetailFilter.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/video/bidirPrediction.h"
#include "frame/video/candidateList.h"
#include "frame/video/motionSearch.h"
#include "kernelRuns.h"
#include "prim/primArith8u.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// Width of the border left out on each side of a frame: W x H frames have a window of W - 16 by H
// - 16 starting at (8, 8). This is why 18 x 18 is the smallest square accepted below and 17 x 17
// is refused.
constexpr int kM = 8;

// The members behind one face: u8 samples as they are, s16 samples 100 times
// larger (so that 1 level of 8 bits is 100 of 16 bits).
template <class T>
struct Filter {
    static constexpr bool k8u = std::is_same_v<T, u8>;
    // Scales both pictures and peak values: level 90 is 90 in bytes and 9000 in 16 bits.
    static constexpr double kScale = k8u ? 1.0 : 100.0;
    // With this width the filter still answers 1 but returns the reference unfiltered, unlike the
    // refusals, which answer 0.
    static constexpr float kMinWidth = k8u ? 0.5f : 64.0f; // just below the threshold
    // The weight of a candidate that matches at cost 0, and the unit in which the self weight
    // counts.
    static constexpr int kFullWeight = k8u ? 255 : 32767;
    static int run(std::vector<Yuv3Plane<T>>& f, int r, Yuv3Plane<T>& out, float width, float self, int keep,
                   int show)
    {
        // The constexpr branch drops the call for the other sample type at compile time, where its
        // plane type would not fit.
        if constexpr (k8u)
            return sr_filt_NFrameYCbCr(f.data(), r, out, width, self, keep, show);
        else
            return sr_filt_NFrameYCbCr_16s(f.data(), r, out, width, self, keep, show);
    }
    static void copy(const Yuv3Plane<T>& a, Yuv3Plane<T>& b)
    {
        if constexpr (k8u)
            copyYuv3_8u(a, b);
        else
            copyYuv3_16s(a, b);
    }
};

// Copies sample by sample through the engine's plane copy, for frames that serve as a record or
// that a later step overwrites.
template <class T>
std::vector<Yuv3Plane<T>> copies(const std::vector<Yuv3Plane<T>>& f)
{
    std::vector<Yuv3Plane<T>> c(f.size());
    for (size_t i = 0; i < f.size(); ++i)
        Filter<T>::copy(f[i], c[i]);
    return c;
}

// 2r + 1 frames of a photograph window moving (vx, vy) per frame, with
// Gaussian noise of sigma (8-bit levels) of its own seed in every frame.
template <class T>
std::vector<Yuv3Plane<T>> photoRun(int w, int h, int r, int vx, int vy, double sigma, unsigned seed = 1)
{
    std::vector<Yuv3Plane<T>> f;
    for (int t = -r; t <= r; ++t) {
        // The seed depends on the frame alone, so a second call with the same arguments repeats
        // the run exactly, while the noise differs between the frames of one run.
        std::mt19937 rng(seed + unsigned(t + r));
        std::normal_distribution<double> noise(0.0, sigma);
        f.push_back(pictureOf<T>(w, h, [&](int x, int y, int k) {
            const double v = photoAt(80 + x + t * vx, 50 + y + t * vy, k) + (sigma > 0 ? noise(rng) : 0.0);
            // Clamped in 8-bit levels before scaling, so the 16-bit pictures stay within 0 to
            // 25500 and clip at the same places as the byte ones.
            return Filter<T>::kScale * std::clamp(v, 0.0, 255.0);
        }));
    }
    return f;
}

template <class T>
class TemporalDetailFilter : public ::testing::Test {};
using Members = ::testing::Types<u8, s16>;
TYPED_TEST_SUITE(TemporalDetailFilter, Members);

TYPED_TEST(TemporalDetailFilter, RejectedArgumentsCopyTheUntouchedReference)
{
    using T = TypeParam;
    using F = Filter<T>;
    // The expected result also picks the width: 0 is a refusal at an ordinary width, 1 is the
    // accepted call at kMinWidth. In every case the output must equal the reference.
    struct Case {
        const char* what;
        int size, r, keep, result;
        bool resized;
    } cases[] = {
        {"no levels", 30, 1, 0, 0, false},          {"thirteen levels", 30, 1, 13, 0, false},
        {"eleven frames", 30, 5, 3, 0, false},       {"17 x 17", 17, 1, 3, 0, false},
        {"unequal frames", 30, 1, 3, 0, true},       {"width below the threshold", 30, 1, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Yuv3Plane<T>> f = photoRun<T>(c.size, c.size, c.r, 1, 0, 3.0);
        // Frame 0 becomes one column wider while the reference keeps its size, so the copy
        // expected below is still well defined.
        if (c.resized) {
            freeYuv3(&f[0]);
            f[0] = flatPicture<T>(c.size + 1, c.size, 9);
        }
        // Taken after the resize, so that it records exactly what the filter is given.
        const auto before = copies(f);
        Yuv3Plane<T> out;
        const float width = c.result ? F::kMinWidth : 300.0f;
        EXPECT_EQ(F::run(f, c.r, out, width, 1.0f, c.keep, 0), c.result);
        EXPECT_EQ(firstDifference(out, f[size_t(c.r)]), "");
        for (size_t j = 0; j < f.size(); ++j)
            EXPECT_EQ(firstDifference(f[j], before[j]), "") << "frame " << j;
    }

    // A negative radius names no frame: nothing is read or written.
    std::vector<Yuv3Plane<T>> f = photoRun<T>(30, 30, 1, 1, 0, 3.0);
    // Two equal pictures of a size no frame has: any write to out, or a new size, shows as a
    // difference from kept.
    Yuv3Plane<T> out = flatPicture<T>(5, 4, 7), kept = flatPicture<T>(5, 4, 7);
    EXPECT_EQ(F::run(f, -1, out, 300.0f, 1.0f, 3, 0), 0);
    EXPECT_EQ(firstDifference(out, kept), "");

    // 18 x 18 leaves a 2 x 2 window: accepted.
    f = photoRun<T>(18, 18, 1, 0, 0, 3.0);
    EXPECT_EQ(F::run(f, 1, out, 300.0f, 1.0f, 3, 0), 1);
    // The output came in as 5 x 4 from the negative radius call, so this also shows that the
    // filter gives it the frames' size.
    EXPECT_EQ(out.size, Size(18, 18));
}

// Without candidates (r = 0), or with no weight at all on a pixel (self
// weight 0 too), the reference comes back through its split within one level
// in the window, also at widths where a level still at the largest cost
// would otherwise weigh something.
TYPED_TEST(TemporalDetailFilter, NoCandidatesGiveBackTheReference)
{
    using T = TypeParam;
    using F = Filter<T>;
    for (float self : {1.0f, 0.0f}) {
        // By the byte formula in weightOf below, a level left at cost 255 would weigh 14 at width
        // 300 (255 exp(-1.7 squared), truncated) and 254 at width 90000. Such empty levels must
        // not pull the result away from the reference.
        for (float width : {300.0f, 90000.0f}) {
            SCOPED_TRACE("self weight " + std::to_string(self) + ", width " + std::to_string(width));
            std::vector<Yuv3Plane<T>> f = photoRun<T>(36, 30, 0, 0, 0, 2.0);
            const auto before = copies(f);
            Yuv3Plane<T> out;
            ASSERT_EQ(F::run(f, 0, out, width, self, 4, 0), 1);
            int worst = 0;
            for (int k = 0; k < 3; ++k)
                for (int y = kM; y < 30 - kM; ++y)
                    for (int x = kM; x < 36 - kM; ++x)
                        worst = std::max(worst, std::abs(int(out.row(k, y)[x]) - int(before[0].row(k, y)[x])));
            EXPECT_LE(worst, 1);
        }
    }
}

// Frames identical to the reference match at displacement (0, 0) with cost 0
// everywhere, so the one level kept weighs fully: with self weight 0 the
// weight map is a fifth of the full weight.
TYPED_TEST(TemporalDetailFilter, IdenticalFramesWeighFully)
{
    using T = TypeParam;
    using F = Filter<T>;
    std::vector<Yuv3Plane<T>> f = photoRun<T>(34, 32, 1, 0, 0, 0.0);
    Yuv3Plane<T> out;
    // One level is kept, and the last argument asks for the weight map, which is read from plane 2
    // of the output.
    ASSERT_EQ(F::run(f, 1, out, F::k8u ? 6.0f : 600.0f, 0.0f, 1, 1), 1);
    // A fifth of the full weight: 51 for bytes, and 6553 (from 6553.4) for 16 bits.
    const int map = int(std::lround(F::kFullWeight * 0.2));
    for (int y = kM; y < 32 - kM; ++y)
        for (int x = kM; x < 34 - kM; ++x)
            ASSERT_EQ(int(out.row(2, y)[x]), map) << x << "," << y;
}

TYPED_TEST(TemporalDetailFilter, StaticNoiseIsLoweredAndFlatStaysFlat)
{
    using T = TypeParam;
    using F = Filter<T>;
    constexpr int W = 64, H = 56;
    const Size win(W - 2 * kM, H - 2 * kM);
    for (auto [vx, vy] : {std::pair{0, 0}, std::pair{2, -1}}) {
        SCOPED_TRACE("motion " + std::to_string(vx) + ", " + std::to_string(vy));
        std::vector<Yuv3Plane<T>> f = photoRun<T>(W, H, 3, vx, vy, 6.0);
        // The same pan without noise; its middle frame is the truth for both measurements.
        const std::vector<Yuv3Plane<T>> clean = photoRun<T>(W, H, 3, vx, vy, 0.0);
        // Takes coordinates counted from the window's corner, hence the added border.
        auto truth = [&](int x, int y) { return double(clean[3].row(0, kM + y)[kM + x]); };
        // The peak is scaled with the samples, so the decibels of both sample types compare. Noise
        // of 6 levels gives about 32.6 dB, clipping aside.
        const double noisy = windowPsnr(f[3], truth, kM, kM, win, 255.0 * F::kScale);
        Yuv3Plane<T> out;
        ASSERT_EQ(F::run(f, 3, out, F::k8u ? 16.0f : 1600.0f, 0.5f, 4, 0), 1);
        const double filtered = windowPsnr(out, truth, kM, kM, win, 255.0 * F::kScale);
        EXPECT_GT(filtered, noisy + 1.5) << noisy << " dB before";
    }

    std::vector<Yuv3Plane<T>> flat(5);
    for (auto& p : flat)
        p = flatPicture<T>(40, 36, 90.0 * F::kScale);
    Yuv3Plane<T> out;
    ASSERT_EQ(F::run(flat, 2, out, F::k8u ? 16.0f : 1600.0f, 0.5f, 4, 0), 1);
    // The window of 40 x 36 is 24 x 20. Equal frames have no detail to average, so the split and
    // its reconstruction must return the level exactly.
    EXPECT_EQ(differenceWhere(out, flatPicture<T>(40, 36, 90.0 * F::kScale), kM, kM, Size(24, 20), true), "");
}

// The fusion and the reconstruction written out per pixel on candidates from
// the filter's own parts (search, split, activity, smoothing, insertion): the
// weights, each sum divided by the weight sum, and the detail put back on the
// smooth part. A self weight of 1 puts many pixels on a half level, where a
// product with the reciprocal of the weight sum rounds the other way.
TYPED_TEST(TemporalDetailFilter, FusionAndReconstructionAsTheirSteps)
{
    using T = TypeParam;
    using F = Filter<T>;
    constexpr bool k8u = F::k8u;
    constexpr int W = 48, H = 40, r = 2, keep = 3;
    const Size win(W - 2 * kM, H - 2 * kM);
    const float width = k8u ? 12.0f : 1200.0f, self = 1.0f;
    const int maxCost = k8u ? 255 : 32767;
    std::vector<Yuv3Plane<T>> f = photoRun<T>(W, H, r, 1, 1, 5.0);
    // The steps below work on this copy, because the split replaces the frames' samples with their
    // detail.
    std::vector<Yuv3Plane<T>> g = copies(f);
    Yuv3Plane<T> out;
    ASSERT_EQ(F::run(f, r, out, width, self, keep, 0), 1);

    // One displacement for each frame; the entries of the reference at index r are not used.
    int dx[2 * r + 1], dy[2 * r + 1];
    Yuv3Plane<T> smooth;
    PlaneBuffer<T> activity, cost, scratch;
    for (PlaneBuffer<T>* p : {&activity, &cost, &scratch})
        allocPlane(*p, win.width, win.height);
    PlaneBuffer<u8> mask;
    allocPlane(mask, win.width, win.height);
    // The levels start empty: at the largest cost and with value 0, so that a better candidate can
    // take their place. The 4 neighbours with 25 shifts each offer 100 candidates for 3 levels.
    std::vector<PlaneBuffer<T>> levelCost(keep);
    std::vector<Yuv3Plane<T>> levelValue(keep);
    for (int i = 0; i < keep; ++i) {
        allocPlane(levelCost[size_t(i)], win.width, win.height);
        for (int y = 0; y < win.height; ++y)
            std::fill_n(levelCost[size_t(i)].row(y), win.width, T(maxCost));
        levelValue[size_t(i)] = flatPicture<T>(win.width, win.height, 0);
    }
    Yuv3Plane<T> candidate = flatPicture<T>(win.width, win.height, 0);
    if constexpr (k8u) {
        // The search has to come before the split, as it matches whole pictures. Afterwards g
        // holds detail and smooth holds the rest, and the activity is taken from the reference's
        // detail.
        blockSearchEachFrameYuv3_8u(g.data(), r, kM, kM, &win, 4, 4, dx, dy);
        highPassFramesYuv3_8u(g.data(), r, smooth, 5.0f);
        PlaneBuffer<u8> t1, t2;
        allocPlane(t1, win.width, win.height);
        allocPlane(t2, win.width, win.height);
        localActivityYuv3_8u(g[r], kM, kM, activity, t1, t2);
        primMulConstInPlace8u(48, activity.data, activity.step, PrimSize{win.width, win.height}, 6);
    } else {
        blockSearchEachFrameYuv3_16s(g.data(), r, kM, kM, &win, 4, 4, dx, dy);
        highPassFramesYuv3_16s(g.data(), r, smooth, 5.0f);
        localActivityYuv3_16s(g[r], kM, kM, activity);
        primMulConstInPlace16s(48, activity.data, activity.step, PrimSize{win.width, win.height}, 6);
    }
    // Saturates to the sample range, 0 to 255 or -32768 to 32767, as each integer step must do to
    // agree with the filter.
    auto sat = [&](long v) { return std::clamp(v, k8u ? 0L : -32768L, long(maxCost)); };
    // Half of a non-negative sum with ties to the even number: 5 gives 2, 7 gives 4.
    auto halfEven = [](long v) { return v / 2 + ((v & 3) == 3 ? 1 : 0); };
    const Yuv3Plane<T>& ref = g[r];
    for (int j = 0; j <= 2 * r; ++j) {
        if (j == r)
            continue;
        for (int ty = -2; ty <= 2; ++ty)
            for (int tx = -2; tx <= 2; ++tx) {
                // The window's corner in frame j, moved by the frame's displacement and then by up
                // to 2 samples each way around it.
                const int px = kM + dx[j] + tx, py = kM + dy[j] + ty;
                for (int y = 0; y < win.height; ++y)
                    for (int x = 0; x < win.width; ++x) {
                        long d[3];
                        for (int k = 0; k < 3; ++k) {
                            const T a = g[size_t(j)].row(k, py + y)[px + x];
                            const long diff = long(a) - long(ref.row(k, kM + y)[kM + x]);
                            // The 16-bit difference is saturated before and after the absolute
                            // value, since the magnitude of -32768 is one too large for the type.
                            d[k] = k8u ? std::labs(diff) : sat(std::labs(sat(diff)));
                            candidate.row(k, y)[x] = a;
                        }
                        // Plane 0 counts in full, planes 1 and 2 by half their sum. Differences
                        // 10, 3 and 4 with activity 5 give 10 + 4 - 5 = 9. The sum is saturated
                        // before the activity comes off: in bytes, 300 becomes 255 first, so
                        // activity 5 leaves 250. A negative cost becomes 0.
                        const long c = sat(d[0] + halfEven(d[1] + d[2])) - long(activity.row(y)[x]);
                        cost.row(y)[x] = T(std::max(0L, c));
                    }
                // Smoothed in place before the insertion, so a candidate is ranked by how well the
                // surroundings match and not by one pixel that agrees by chance.
                guass9Filter(cost, scratch, 3.0f, 3.0f);
                if constexpr (k8u)
                    keepBestCandidatesYuv3_8u(cost, levelCost.data(), candidate, levelValue.data(), keep, mask);
                else
                    keepBestCandidatesYuv3_16s(cost, levelCost.data(), candidate, levelValue.data(), keep, mask);
            }
    }

    // The weight of a cost: the table of width / 2, or the 13-point curve.
    auto weightOf = [&](long c) -> float {
        if constexpr (k8u) {
            // At width 12 a cost of 6 gives q = 1 and the weight 93, truncated from 93.8.
            const double q = double(c) / double(width * 0.5f);
            return float(std::trunc(255.0 * std::exp(-q * q)));
        } else {
            // Knots as multiples of the width, with the weight at each. At width 1200 the cost 900
            // lies halfway between the knots 600 and 1200, so it weighs 25519 - 6732.5 + 0.5 =
            // 18787.
            const double fj[12] = {0.0, 0.15, 0.25, 0.5, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 3.0, 5.0};
            const double vj[13] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1533, 600, 207, 4, 0, 0};
            double lj[13];
            for (int i = 0; i < 12; ++i)
                lj[i] = std::trunc(std::min(double(width) * fj[i], 32767.0));
            lj[12] = 32767;
            for (int i = 0; i < 12; ++i)
                if (lj[i] <= c && c < lj[i + 1])
                    return float(std::trunc(vj[i] + (c - lj[i]) * (vj[i + 1] - vj[i]) / (lj[i + 1] - lj[i]) + 0.5));
            return 0.0f;
        }
    };
    const float sw = self * float(F::kFullWeight);
    std::string first;
    for (int k = 0; k < 3 && first.empty(); ++k)
        for (int y = 0; y < win.height && first.empty(); ++y)
            for (int x = 0; x < win.width && first.empty(); ++x) {
                // The reference's own detail opens both sums, so with self weight 1 the weight sum
                // stays above zero even where the levels weigh nothing. The sums stay in float,
                // since double could round a half level differently.
                float acc = sw * float(ref.row(k, kM + y)[kM + x]), wsum = sw;
                for (int i = 0; i < keep; ++i) {
                    const float w = weightOf(long(levelCost[size_t(i)].row(y)[x]));
                    wsum += w;
                    acc += w * float(levelValue[size_t(i)].row(k, y)[x]);
                }
                const float s = float(smooth.row(k, kM + y)[kM + x]);
                // Byte detail is stored halved around 127, so the mean is doubled and 254 taken
                // off: mean 130 on smooth 100 gives 260 + 100 - 254 = 106. The 16-bit detail is
                // signed and at full size, so it is rounded and added directly.
                const long want = k8u ? sat(long(std::nearbyint(acc * 2.0f / wsum + s - 254.0f)))
                                      : sat(sat(long(std::nearbyint(acc / wsum))) + long(s));
                // The first mismatch fills the string, which ends all three loops and gives one
                // readable message.
                if (long(out.row(k, kM + y)[kM + x]) != want)
                    first = "plane " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                            std::to_string(+out.row(k, kM + y)[kM + x]) + " vs " + std::to_string(want);
            }
    EXPECT_EQ(first, "");
}

TYPED_TEST(TemporalDetailFilter, SameOutputAtOneAndSixteenThreads)
{
    using T = TypeParam;
    using F = Filter<T>;
    Yuv3Plane<T> first;
    // One thread has to come first, because its output is what the run with 16 threads is compared
    // with.
    for (int threads : {1, 16}) {
        // Made anew for each turn; the fixed seed gives both thread counts identical input.
        std::vector<Yuv3Plane<T>> f = photoRun<T>(48, 40, 2, 1, 1, 5.0);
        Yuv3Plane<T> out;
        // The weight map is switched on here, so the comparison covers the weights as well as the
        // filtered planes.
        withThreads(threads, [&] { EXPECT_EQ(F::run(f, 2, out, F::k8u ? 12.0f : 1200.0f, 0.3f, 3, 1), 1); });
        if (threads == 1)
            F::copy(out, first);
        else
            EXPECT_EQ(firstDifference(out, first), "");
    }
}

TYPED_TEST(TemporalDetailFilter, AllocationFailureThrowsMemoryException)
{
    using T = TypeParam;
    using F = Filter<T>;
    EXPECT_GT(expectEveryAllocationFailureThrows([] { return photoRun<T>(30, 28, 1, 1, 0, 3.0); },
                                                 [](std::vector<Yuv3Plane<T>>& f) {
                                                     // Declared inside the callable, so each attempt
                                                     // starts with an empty output and its allocation can
                                                     // be among those that fail.
                                                     Yuv3Plane<T> out;
                                                     F::run(f, 1, out, F::k8u ? 10.0f : 1000.0f, 1.0f, 3, 0);
                                                 }),
              5);
}

} // namespace

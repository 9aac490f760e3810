#include "frame/video/temporalDetailFilter.h"

#include "frame/core/planeOps.h"
#include "kernelRuns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

constexpr int kM = 8;

// The members behind one face: u8 samples as they are, s16 samples 100 times
// larger (so that 1 level of 8 bits is 100 of 16 bits).
template <class T>
struct Filter {
    static constexpr bool k8u = std::is_same_v<T, u8>;
    static constexpr double kScale = k8u ? 1.0 : 100.0;
    static constexpr float kMinWidth = k8u ? 0.5f : 64.0f; // just below the threshold
    static constexpr int kFullWeight = k8u ? 255 : 32767;
    static int run(std::vector<Yuv3Plane<T>>& f, int r, Yuv3Plane<T>& out, float width, float self, int keep,
                   int show)
    {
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
        std::mt19937 rng(seed + unsigned(t + r));
        std::normal_distribution<double> noise(0.0, sigma);
        f.push_back(pictureOf<T>(w, h, [&](int x, int y, int k) {
            const double v = photoAt(80 + x + t * vx, 50 + y + t * vy, k) + (sigma > 0 ? noise(rng) : 0.0);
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
        if (c.resized) {
            freeYuv3(&f[0]);
            f[0] = flatPicture<T>(c.size + 1, c.size, 9);
        }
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
    Yuv3Plane<T> out = flatPicture<T>(5, 4, 7), kept = flatPicture<T>(5, 4, 7);
    EXPECT_EQ(F::run(f, -1, out, 300.0f, 1.0f, 3, 0), 0);
    EXPECT_EQ(firstDifference(out, kept), "");

    // 18 x 18 leaves a 2 x 2 window: accepted.
    f = photoRun<T>(18, 18, 1, 0, 0, 3.0);
    EXPECT_EQ(F::run(f, 1, out, 300.0f, 1.0f, 3, 0), 1);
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
    ASSERT_EQ(F::run(f, 1, out, F::k8u ? 6.0f : 600.0f, 0.0f, 1, 1), 1);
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
        const std::vector<Yuv3Plane<T>> clean = photoRun<T>(W, H, 3, vx, vy, 0.0);
        auto truth = [&](int x, int y) { return double(clean[3].row(0, kM + y)[kM + x]); };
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
    EXPECT_EQ(differenceWhere(out, flatPicture<T>(40, 36, 90.0 * F::kScale), kM, kM, Size(24, 20), true), "");
}

TYPED_TEST(TemporalDetailFilter, SameOutputAtOneAndSixteenThreads)
{
    using T = TypeParam;
    using F = Filter<T>;
    Yuv3Plane<T> first;
    for (int threads : {1, 16}) {
        std::vector<Yuv3Plane<T>> f = photoRun<T>(48, 40, 2, 1, 1, 5.0);
        Yuv3Plane<T> out;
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
                                                     Yuv3Plane<T> out;
                                                     F::run(f, 1, out, F::k8u ? 10.0f : 1000.0f, 1.0f, 3, 0);
                                                 }),
              5);
}

} // namespace

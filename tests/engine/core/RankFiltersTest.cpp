/*
 * Compares the median filter and the morphological toggle with slow reference versions that follow
 * the same steps sample by sample. The median reference works on quantised integers, because
 * quantising changes the result even where no filtering happens. The toggle reference builds the
 * dilated and eroded planes separately and picks between them. Both filters work in place, so
 * snapshot() saves the input beforehand and flattens the planes for comparison.
 */
#include "core/rankFilters.h"
#include "core/errors.h"

#include "core/engine.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using qxtest::fillUniform;

// Copies width samples per row, leaving out any stride padding, so index y * width + x is valid in
// the result.
std::vector<float> snapshot(const GIMG<float>& p)
{
    std::vector<float> v;
    for (int y = 0; y < p.height; ++y)
        v.insert(v.end(), p.row(y), p.row(y) + p.width);
    return v;
}

// Reference median: quantise, take the median of the window (cross or square)
// inside, keep the quantised frame, dequantise.
std::vector<float> referenceMedian(const GIMG<float>& p, int mode, float hi, float lo)
{
    // Maps lo to hi onto 65435 steps centred on zero. With 0 and 1 the ends fall at -32717.5 and
    // 32717.5, leaving about 50 steps to the limits of a short. Input beyond that is clamped: -0.2
    // becomes -32768 and returns as about -0.0008.
    const float s = 65435.0f / (hi - lo), c = (hi + lo) * 0.5f;
    const int W = p.width, H = p.height;
    std::vector<int> q(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            q[size_t(y) * W + x] =
                int(std::clamp(std::nearbyint((p.row(y)[x] + -c) * s), -32768.0f, 32767.0f));
    // Modes 1 and 2 use a cross of that radius and higher ones a full square, with the radius
    // limited to 5, so mode 7 equals mode 5. The windows hold 5, 9, 49, 81 or 121 samples; as the
    // count is odd, the middle element is the exact median.
    const int r = std::min(mode, 5);
    const bool cross = mode <= 2;
    // The frame of width r keeps its own quantised value and is not left at the original float.
    std::vector<int> out = q;
    for (int y = r; y < H - r; ++y)
        for (int x = r; x < W - r; ++x) {
            std::vector<int> win;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (!cross || dx == 0 || dy == 0)
                        win.push_back(q[size_t(y + dy) * W + x + dx]);
            std::sort(win.begin(), win.end());
            out[size_t(y) * W + x] = win[win.size() / 2];
        }
    std::vector<float> f(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        f[i] = float(out[i]) * (1.0f / s) + c;
    return f;
}

TEST(MedianFilter, EveryModeMatchesQuantisedReference)
{
    const int modes[] = {0, 1, 2, 3, 4, 5, 7};
    const int n = int(std::size(modes));
    std::vector<std::unique_ptr<GIMG<float>>> owned;
    std::vector<GIMG<float>*> planes;
    std::vector<std::vector<float>> want;
    for (int i = 0; i < n; ++i) {
        owned.push_back(std::make_unique<GIMG<float>>(27, 23));
        // The range goes beyond 0 to 1 on purpose, so the clamping is tested as well.
        fillUniform(*owned.back(), 100 + i, -0.2f, 1.3f);
        planes.push_back(owned.back().get());
        // Mode 0 leaves the plane untouched, without even the quantising, so it is compared with
        // the raw input. The references are built before the filter overwrites the planes.
        want.push_back(modes[i] == 0 ? snapshot(*owned.back()) : referenceMedian(*owned.back(), modes[i], 1.0f, 0.0f));
    }
    EXPECT_EQ(medianFilter(planes.data(), n, modes, 1.0f, 0.0f), 1);
    for (int i = 0; i < n; ++i) {
        const auto got = snapshot(*planes[i]);
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_FLOAT_EQ(got[k], want[i][k]) << "mode " << modes[i] << " sample " << k;
    }
}

TEST(MedianFilter, OutlierRemovedFrameKeepsValues)
{
    GIMG<float> p(9, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x)
            p.row(y)[x] = 0.3f + 0.001f * (x == 0 || y == 0 || x == 8 || y == 7 ? x + y : 0);
    p.row(4)[4] = 0.95f;
    const auto before = snapshot(p);
    GIMG<float>* planes[1] = {&p};
    const int mode = 1;
    medianFilter(planes, 1, &mode, 1.0f, 0.0f);
    EXPECT_NEAR(p.row(4)[4], 0.3f, 2e-5f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x)
            if (x == 0 || y == 0 || x == 8 || y == 7) {
                // The frame passes through quantising and back, so it may shift by rounding; one
                // step of 1 / 65435 is allowed.
                EXPECT_NEAR(p.row(y)[x], before[size_t(y) * 9 + x], 1.0f / 65435) << x << "," << y;
            }
}

TEST(MedianFilter, AllocationFailureLeavesTheLoopAsOneError)
{
    std::vector<std::unique_ptr<GIMG<float>>> owned;
    std::vector<GIMG<float>*> planes;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<GIMG<float>>(16, 16));
        fillUniform(*owned.back(), i);
        planes.push_back(owned.back().get());
    }
    const int modes[4] = {1, 1, 1, 1};
    // The failure strikes during a call that handles four planes, and the caller must see a single
    // Alloc error. It is disarmed before the check so that the test framework and later tests run
    // normally.
    primSetAllocFailure({1, 0});
    const int code = qxtest::thrownCode([&] { medianFilter(planes.data(), 4, modes, 1.0f, 0.0f); });
    primSetAllocFailure({});
    EXPECT_EQ(code, qxerr::Alloc);
}

// Reference toggle: n passes of a 3x3 max / min on the inner region with the
// frame replicated after each pass.
std::vector<float> referenceExtreme(std::vector<float> v, int W, int H, int n, bool dilate)
{
    for (int k = 0; k < n; ++k) {
        // Each pass reads v and writes o, so a maximum found in this pass does not spread further
        // within it.
        std::vector<float> o = v;
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x) {
                float e = v[size_t(y) * W + x];
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const float s = v[size_t(y + dy) * W + x + dx];
                        e = dilate ? std::max(e, s) : std::min(e, s);
                    }
                o[size_t(y) * W + x] = e;
            }
        // Rows are replicated before columns, and the column loop covers all rows, so a corner
        // ends up with the nearest inner sample: o[0] takes o[1], which already came from row 1.
        for (int x = 0; x < W; ++x) {
            o[x] = o[size_t(W) + x];
            o[size_t(H - 1) * W + x] = o[size_t(H - 2) * W + x];
        }
        for (int y = 0; y < H; ++y) {
            o[size_t(y) * W] = o[size_t(y) * W + 1];
            o[size_t(y) * W + W - 1] = o[size_t(y) * W + W - 2];
        }
        v = o;
    }
    return v;
}

TEST(MorphToggle, MovesToCloserExtreme)
{
    for (int n : {1, 2, 3}) {
        GIMG<float> p(13, 11);
        fillUniform(p, 40 + n);
        const auto in = snapshot(p);
        const auto d = referenceExtreme(in, 13, 11, n, true), e = referenceExtreme(in, 13, 11, n, false);
        EXPECT_EQ(morphToggle_32f(p, n), 1);
        const auto got = snapshot(p);
        // Exact equality is possible because minimum and maximum only select existing samples.
        // With input 0.5, dilation 0.9 and erosion 0.3, the distances are 0.4 and 0.2, so the
        // erosion is taken.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(got[i], (d[i] - in[i] > in[i] - e[i]) ? e[i] : d[i]) << "n " << n << " sample " << i;
    }
}

TEST(MorphToggle, IterationLimitsAndFixedPoints)
{
    GIMG<float> p(9, 7), q(9, 7);
    fillUniform(p, 1);
    const auto in = snapshot(p);
    EXPECT_EQ(morphToggle_32f(p, 0), 1);
    EXPECT_EQ(snapshot(p), in);

    // Iterations stop at 32, so asking for 100 must give the same plane. Both sides exceed the 65
    // samples that 32 passes span, so further passes could still change the result.
    GIMG<float> big(70, 68), capped(70, 68);
    fillUniform(big, 2);
    fillUniform(capped, 2);
    morphToggle_32f(big, 100);
    morphToggle_32f(capped, 32);
    EXPECT_EQ(snapshot(big), snapshot(capped));

    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            q.row(y)[x] = 0.25f;
    morphToggle_32f(q, 3);
    for (float v : snapshot(q))
        EXPECT_EQ(v, 0.25f);

    // A horizontal ramp: dilation and erosion lie equally far, the tie takes the
    // dilation.
    GIMG<float> ramp(20, 12);
    // Multiples of 0.5 are exact in float, which makes the tie exact. At x = 10 with n = 2 the
    // sample is 5, the dilation 6 and the erosion 4, so 6 is expected.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ramp.row(y)[x] = 0.5f * x;
    const int n = 2;
    morphToggle_32f(ramp, n);
    // Skips n + 1 samples on each side, where the replicated frame bends the ramp and the
    // distances are no longer equal.
    for (int y = n + 1; y < 12 - n - 1; ++y)
        for (int x = n + 1; x < 20 - n - 1; ++x)
            EXPECT_EQ(ramp.row(y)[x], 0.5f * (x + n)) << x << "," << y;
}

} // namespace

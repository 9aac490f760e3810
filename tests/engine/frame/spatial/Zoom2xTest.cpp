/*
 * Checks the doubling of three-plane images against slow or hand-composed equivalents. Doubling
 * yields four phase images, numbered k = px + 2 * py; each begins as a kernel estimate, which may
 * then be refined from weighted pixel pairs and, for the half-pixel phases, limited against phase
 * 0. One refinement pass is compared with a pixel-by-pixel version, and the full run with its
 * steps called one by one. Phase 0 must be finished before the others because limiting reads it.
 * Thin templates pick the 8-bit or signed 16-bit function by sample size, so one test body serves
 * both.
 */
#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/zoom2x.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// Entry k holds px = k & 1 and py = k >> 1, the order in which the four outputs are numbered.
constexpr int kPhases[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Smooth gradients, a diagonal edge and seeded noise in all three planes.
template <class T>
void scene(Yuv3Plane<T>& p, int w, int h, int scale, unsigned seed = 5)
{
    // The noise must be in place before the loop, which reads it back and adds the gradients and
    // the edge to it.
    allocYuv3(p, w, h);
    fillRandom(p, seed, 0, 12);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With noise 5 at x = 10, y = 2 in plane 1 this gives 5 + 40 + 30 + 4 + 120 = 199.
                // The edge term applies there because 10 > 2 + 3.
                const int v = p.row(c, y)[x] + 40 + 3 * x + 2 * y * c + (x > y + 3 ? 120 : 0);
                // Clamping comes before scaling, so with scale 128 the largest sample is 255 * 128
                // = 32640, which still fits a signed 16-bit value.
                p.row(c, y)[x] = T(std::min(v, 255) * scale);
            }
}

// Whole images are compared later, including borders that the tested functions leave alone, so
// those pixels need a known value.
template <class T>
void clear(Yuv3Plane<T>& p, int w, int h)
{
    allocYuv3(p, w, h);
    if constexpr (sizeof(T) == 1)
        setYuv3_8u(0, 0, 0, p);
    else
        setYuv3_16s(0, p);
}

// The choice is made at compile time; the branch for the other sample type is discarded and need
// not accept these arguments.
template <class T>
int kernelPhase(const Yuv3Plane<T>& s, Yuv3Plane<T>& d, int px, int py)
{
    if constexpr (sizeof(T) == 1)
        return interp2xPhaseYuv3_8u(s, d, px, py);
    else
        return interp2xPhaseYuv3_16s(s, d, px, py);
}

// p must point to four allocated images in phase order. The 8-bit function takes one argument more
// than the 16-bit one.
template <class T>
int zoom(const Yuv3Plane<T>& s, Yuv3Plane<T>* p, const float* st, const float* wt, int limit)
{
    if constexpr (sizeof(T) == 1)
        return sn2x_8uYUV(s, p[0], p[1], p[2], p[3], st, wt, limit, 7);
    else
        return sn2x_16sYUV(s, p[0], p[1], p[2], p[3], st, wt, limit);
}

template <class T>
int refineOnce(PhaseRefineWork<T>& w, const Yuv3Plane<T>& s, Yuv3Plane<T>& p, int px, int py)
{
    if constexpr (sizeof(T) == 1)
        return refinePhaseYuv3_8u(w, s, p, px, py);
    else
        return refinePhaseYuv3_16s(w, s, p, px, py);
}

// The margin of 6 is the one naiveRefine uses, so limiting covers the same pixels that refinement
// can change.
template <class T>
void limit(Yuv3Plane<T>& p, int px, int py, const Yuv3Plane<T>& q)
{
    if constexpr (sizeof(T) == 1)
        limitPhaseOvershootYuv3_8u(p, px, py, 6, 6, q);
    else
        limitPhaseOvershootYuv3_16s(p, px, py, 6, 6, q);
}

// In the default rounding mode halves go to the even neighbour: avg(1, 2) is 2, and avg(2, 3) is 2
// as well.
int avg(int a, int b) { return int(std::nearbyint((a + b) / 2.0)); }

// One refinement pass written pixel by pixel from its definition.
template <class T>
void naiveRefine(const PhaseRefineWork<T>& w, const Yuv3Plane<T>& s, Yuv3Plane<T>& p, int px, int py)
{
    // Refinement covers the image less 6 pixels on each side, which leaves room for the pair
    // offsets. A 23 by 19 image has 11 by 7 such pixels.
    const int W = s.size.width, H = s.size.height, rw = W - 12, rh = H - 12;
    constexpr int top = sizeof(T) == 1 ? 255 : 32767;
    auto S = [&](int c, int x, int y) { return int(s.row(c, y)[x]); };
    auto P = [&](int c, int x, int y) { return int(p.row(c, y)[x]); };
    // The present estimate takes part in the mean as a sample of weight w0, so both sums start
    // with it.
    std::vector<float> acc[3], wsum(size_t(rw) * rh, w.w0);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x)
                acc[c].push_back(w.w0 * float(P(c, x + 6, y + 6)));
    // The two pixels of a pair lie opposite each other about the wanted position. For phase (1, 0)
    // and offset (2, 1) the partner is (-1, -1), and their midpoint is (0.5, 0).
    const PhasePairs& pairs = phasePairOffsets[px + 2 * py];
    for (int k = 0; k < pairs.count; ++k) {
        const int dx = pairs.offsets[k].dx, dy = pairs.offsets[k].dy;
        std::vector<int> t1(size_t(rw) * rh);
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                const int X = x + 6, Y = y + 6;
                const int a = S(0, X + dx, Y + dy), b = S(0, X + px - dx, Y + py - dy), e = P(0, X, Y);
                // The disagreement averages |a - e| + |b - e| with |a - b|, each step capped at
                // the sample maximum. For a = 100, b = 110, e = 104 it is avg(4 + 6, 10) = 10.
                // Only luma enters, so all three planes share one weight.
                const int sum = std::min(top, std::min(top, std::abs(a - e)) + std::min(top, std::abs(b - e)));
                t1[size_t(y) * rw + x] = avg(sum, std::min(top, std::abs(a - b)));
            }
        if (w.medianMode == 3) {
            // The median reads a copy, otherwise values already filtered would feed their
            // neighbours. The two outermost rows and columns lack a full 5 by 5 window and keep
            // the raw disagreement.
            const std::vector<int> raw = t1;
            for (int y = 2; y < rh - 2; ++y)
                for (int x = 2; x < rw - 2; ++x) {
                    std::vector<int> v;
                    for (int j = -2; j <= 2; ++j)
                        for (int i = -2; i <= 2; ++i)
                            v.push_back(raw[size_t(y + j) * rw + x + i]);
                    // Of 25 sorted values, index 12 is the middle one.
                    std::nth_element(v.begin(), v.begin() + 12, v.end());
                    t1[size_t(y) * rw + x] = v[12];
                }
        }
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                const size_t i = size_t(y) * rw + x;
                float g;
                if constexpr (sizeof(T) == 1) {
                    g = float(w.table[t1[i]]);
                } else {
                    // The 16-bit weight is interpolated linearly between curve points; halfway
                    // between two levels it is the mean of their two values. The search ends only
                    // if some level lies above v, so the levels must cover the whole range of
                    // disagreements.
                    const float v = float(t1[i]);
                    int seg = 0;
                    while (!(v < w.levels[seg + 1]))
                        ++seg;
                    const float* vals = pairWeightCurveValues;
                    g = vals[seg] + (v - w.levels[seg]) * ((vals[seg + 1] - vals[seg]) / (w.levels[seg + 1] - w.levels[seg]));
                }
                wsum[i] += g;
                const int X = x + 6, Y = y + 6;
                for (int c = 0; c < 3; ++c)
                    acc[c][i] += g * float(avg(S(c, X + dx, Y + dy), S(c, X + px - dx, Y + py - dy)));
            }
    }
    // Results are stored only after the last pair, because every pair is judged against the old
    // estimate in p.
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            const size_t i = size_t(y) * rw + x;
            // With no weight at all there is no mean to take; the estimate stays and a division by
            // zero is avoided.
            if (wsum[i] == 0.0f)
                continue;
            // The fast version must match exactly, so the order of the float operations matters:
            // multiplying by the reciprocal can round differently from dividing.
            const float r = 1.0f / wsum[i];
            for (int c = 0; c < 3; ++c)
                p.row(c, y + 6)[x + 6] = T(std::clamp<float>(std::nearbyint(acc[c][i] * r), top == 255 ? 0 : -32768, top));
        }
}

template <class T>
void expectRefineMatchesNaive(int scale)
{
    Yuv3Plane<T> src;
    scene(src, 23, 19, scale);
    PhaseRefineWork<T> work;
    allocPhaseRefineWork(work, src.size);
    // The cases cover the median off and on, and an estimate weight of zero, where the pairs alone
    // decide the result.
    const struct {
        float strength, weight;
        int median;
    } cases[] = {{12.0f, 0.3f, 0}, {30.0f, 0.0f, 3}, {5.0f, 2.0f, 3}};
    for (const auto& c : cases)
        for (const auto& [px, py] : kPhases) {
            // Refinement works in place, so both versions need their own image holding the same
            // kernel estimate.
            Yuv3Plane<T> fast, slow;
            clear(fast, 23, 19);
            clear(slow, 23, 19);
            kernelPhase(src, fast, px, py);
            kernelPhase(src, slow, px, py);
            // The strength is measured in sample units and so grows by 128 along with the 16-bit
            // scene. The work area is reused across cases, so weights, w0 and median mode are all
            // set anew before each pass.
            setPairWeights(work, c.strength * float(sizeof(T) == 1 ? 1 : 128));
            work.w0 = (sizeof(T) == 1 ? 255.0f : 1.0f) * c.weight;
            work.medianMode = c.median;
            ASSERT_EQ(refineOnce(work, src, fast, px, py), 1);
            naiveRefine(work, src, slow, px, py);
            EXPECT_EQ(firstDifference(fast, slow), "")
                << "phase " << px << py << " strength " << c.strength << " weight " << c.weight;
        }
}

TEST(Zoom2xRefine, EqualsThePixelByPixelDefinition)
{
    expectRefineMatchesNaive<u8>(1);
    expectRefineMatchesNaive<s16>(128);
}

TEST(Zoom2xRefine, WeightsAddingUpToZeroKeepTheEstimate)
{
    // Source 100, estimate 50: every pair disagrees by 50, which the table of
    // strength 0.11 weighs 0, and w0 is 0.
    Yuv3Plane<u8> src, phase;
    // A 15 by 14 image has only columns 6 to 8 and rows 6 and 7 to refine; pixel (7, 7), read
    // below, is one of them.
    allocYuv3(src, 15, 14);
    allocYuv3(phase, 15, 14);
    setYuv3_8u(100, 100, 100, src);
    setYuv3_8u(50, 60, 70, phase);
    PhaseRefineWork<u8> work;
    allocPhaseRefineWork(work, src.size);
    // Here a = b = 100 and e = 50, so the disagreement is avg(50 + 50, 0) = 50.
    setPairWeights(work, 0.11f);
    work.w0 = 0.0f;
    ASSERT_EQ(refinePhaseYuv3_8u(work, src, phase, 1, 1), 1);
    EXPECT_EQ(phase.row(0, 7)[7], 50);
    EXPECT_EQ(phase.row(2, 7)[7], 70);
    // Phase offsets are 0 or 1, so px = 2 is refused.
    EXPECT_EQ(refinePhaseYuv3_8u(work, src, phase, 2, 0), 0);
    Yuv3Plane<u8> other;
    allocYuv3(other, 16, 14);
    EXPECT_EQ(refinePhaseYuv3_8u(work, other, phase, 0, 0), 0); // another region
}

TEST(Zoom2xLimit, HalfPixelsStayWithinTheirInPhaseNeighbours)
{
    // Phase (1, 0) between two neighbours of luma 100 with different chroma:
    // above, the second supplies; below, the first.
    Yuv3Plane<u8> q, p;
    allocYuv3(q, 14, 14);
    allocYuv3(p, 14, 14);
    setYuv3_8u(100, 1, 2, q);
    // Both neighbours have luma 100, so only the chroma reveals which one was copied: 1 from the
    // left pixel, 11 from the right.
    q.row(1, 7)[8] = 11, q.row(2, 7)[8] = 12;
    // Luma 120 and 80 lie outside the neighbours' range and are replaced together with their
    // chroma. Luma 100 lies within it, so the pixel keeps its own chroma of 99.
    for (auto [luma, wantU] : {std::pair{120, 11}, std::pair{80, 1}, std::pair{100, 99}}) {
        setYuv3_8u(u8(luma), 99, 99, p);
        limitPhaseOvershootYuv3_8u(p, 1, 0, 6, 6, q);
        EXPECT_EQ(p.row(0, 7)[7], 100) << luma;
        EXPECT_EQ(p.row(1, 7)[7], wantU) << luma;
        // The limited region starts at column 6, so column 5 keeps its overshoot.
        EXPECT_EQ(p.row(0, 7)[5], luma) << "outside the margin";
    }
    // Four neighbours: the first in order wins ties both ways; 16-bit values
    // compare signed.
    Yuv3Plane<s16> q16, p16;
    allocYuv3(q16, 14, 14);
    allocYuv3(p16, 14, 14);
    setYuv3_16s(-50, q16);
    // The four neighbours share luma -50 and carry chroma 0, 10, 20 and 30, so the expected 0
    // identifies the first of them.
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
        q16.row(1, 7 + dy)[7 + dx] = s16(10 * (dx + 2 * dy));
    for (auto [luma, wantU] : {std::pair{-10, 0}, std::pair{-90, 0}}) {
        setYuv3_16s(s16(luma), p16);
        limitPhaseOvershootYuv3_16s(p16, 1, 1, 6, 6, q16);
        EXPECT_EQ(p16.row(0, 7)[7], -50);
        EXPECT_EQ(p16.row(1, 7)[7], wantU);
    }
    // Phase (0, 0) is never limited.
    setYuv3_16s(9000, p16);
    limitPhaseOvershootYuv3_16s(p16, 0, 0, 6, 6, q16);
    EXPECT_EQ(p16.row(0, 7)[7], 9000);
}

template <class T>
void expectZoomOrchestration(int scale)
{
    Yuv3Plane<T> src;
    scene(src, 21, 18, scale);
    // The first two strengths stay unscaled because the threshold of 0.1 is the same for both
    // sample types. Phase 0 therefore keeps its kernel estimate here, while phases 1 to 3 are
    // refined.
    const float strength[4] = {0.1f, 0.11f, 6.0f * scale, 9.0f * scale};
    const float weight[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    for (int limitTwice : {0, 1}) {
        Yuv3Plane<T> out[4], want[4];
        for (int k = 0; k < 4; ++k) {
            clear(out[k], 21, 18);
            clear(want[k], 21, 18);
        }
        ASSERT_EQ(zoom(src, out, strength, weight, limitTwice), 1);
        // The same by hand: strength 0.1 keeps the kernel estimate, anything
        // above is refined twice, the half-pixel phases limited after the
        // first pass (and the second when asked) against the final p00.
        PhaseRefineWork<T> work;
        allocPhaseRefineWork(work, src.size);
        // The loop must start with k = 0, since the later phases are limited against want[0].
        for (int k = 0; k < 4; ++k) {
            const int px = k & 1, py = k >> 1;
            kernelPhase(src, want[k], px, py);
            if (!(strength[k] > 0.1f))
                continue;
            work.w0 = (sizeof(T) == 1 ? 255.0f : 1.0f) * weight[k];
            work.medianMode = k ? 3 : 0;
            setPairWeights(work, strength[k]);
            refineOnce(work, src, want[k], px, py);
            if (k)
                limit(want[k], px, py, want[0]);
            // The second pass uses three quarters of the strength, 9 becoming 6.75. The threshold
            // is tested only once: 0.11 drops to 0.0825 and the pass still runs.
            setPairWeights(work, 0.75f * strength[k]);
            refineOnce(work, src, want[k], px, py);
            if (k && limitTwice)
                limit(want[k], px, py, want[0]);
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(firstDifference(out[k], want[k]), "") << "phase " << k << " limit " << limitTwice;
    }
}

TEST(Zoom2x, RefinesAboveTheStrengthThresholdTwiceAndLimitsHalfPixels)
{
    expectZoomOrchestration<u8>(1);
    expectZoomOrchestration<s16>(128);
}

// Flat luma makes every pair agree fully, so even the narrowest weights
// (strength 0.11) average the noisy chroma; 0.1 is not above the threshold.
TEST(Zoom2x, StrengthOfOneTenthIsNotRefined)
{
    Yuv3Plane<u8> src;
    scene(src, 18, 17, 1);
    // Only luma is flattened; the chroma planes keep their noise, which is what lets averaging
    // show.
    for (int y = 0; y < 17; ++y)
        std::fill_n(src.row(0, y), 18, 100);
    // Zero weight takes the kernel estimate out of the mean, so a refined pixel depends on the
    // pairs alone.
    const float weight[4] = {0, 0, 0, 0};
    for (float s : {0.1f, 0.11f}) {
        const float strength[4] = {s, s, s, s};
        Yuv3Plane<u8> out[4];
        for (auto& o : out)
            clear(o, 18, 17);
        sn2x_8uYUV(src, out[0], out[1], out[2], out[3], strength, weight, 1);
        for (int k = 0; k < 4; ++k) {
            Yuv3Plane<u8> kernel;
            clear(kernel, 18, 17);
            kernelPhase(src, kernel, k & 1, k >> 1);
            // Equality with the kernel estimate is expected for 0.1 and ruled out for 0.11.
            // Comparing floats with == is exact here because s comes from the same literal.
            EXPECT_EQ(firstDifference(out[k], kernel) == "", s == 0.1f) << s << " phase " << k;
        }
    }
}

TEST(Zoom2x, FlatStaysFlatAndTheFramesKeepTheirValues)
{
    Yuv3Plane<u8> flat;
    allocYuv3(flat, 20, 16);
    setYuv3_8u(90, 100, 110, flat);
    const float strength[4] = {5, 5, 5, 5}, weight[4] = {1, 1, 1, 1};
    Yuv3Plane<u8> out[4];
    for (auto& o : out) {
        allocYuv3(o, 20, 16);
        // The fill of 7 occurs in none of the flat planes, so it marks the pixels that were not
        // written.
        setYuv3_8u(7, 7, 7, o);
    }
    ASSERT_EQ(sn2x_8uYUV(flat, out[0], out[1], out[2], out[3], strength, weight, 1), 1);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 20; ++x) {
                    // The kernel leaves a frame 3 pixels wide: of 20 by 16 it writes columns 3 to
                    // 16 and rows 3 to 12.
                    const bool frame = x < 3 || y < 3 || x >= 17 || y >= 13;
                    ASSERT_EQ(out[k].row(c, y)[x], frame ? 7 : 90 + 10 * c) << k << " " << c << " " << x << "," << y;
                }

    // On a busy scene the ring 3 to 6 pixels in keeps the kernel estimate.
    Yuv3Plane<u8> src;
    scene(src, 20, 16, 1);
    const float strong[4] = {20, 20, 20, 20};
    for (auto& o : out)
        setYuv3_8u(7, 7, 7, o);
    sn2x_8uYUV(src, out[0], out[1], out[2], out[3], strong, weight, 1);
    for (int k = 0; k < 4; ++k) {
        Yuv3Plane<u8> kernel;
        allocYuv3(kernel, 20, 16);
        // The comparison image gets the same fill, so the unwritten outer frame matches too.
        setYuv3_8u(7, 7, 7, kernel);
        kernelPhase(src, kernel, k & 1, k >> 1);
        // A refined pixel may happen to equal its estimate, so inside the region one difference
        // per phase is enough.
        bool refinedSomewhere = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                // Six pixels in from each side of 20 by 16 leave columns 6 to 13 and rows 6 to 9.
                const bool inner = x >= 6 && y >= 6 && x < 14 && y < 10;
                if (!inner)
                    ASSERT_EQ(out[k].row(0, y)[x], kernel.row(0, y)[x]) << k << " at " << x << "," << y;
                else
                    refinedSomewhere |= out[k].row(0, y)[x] != kernel.row(0, y)[x];
            }
        EXPECT_TRUE(refinedSomewhere) << k;
    }
}

TEST(Zoom2x, SmallSourcesGetTheKernelEstimateAndSmallOutputsAreRefused)
{
    const float strength[4] = {5, 5, 5, 5}, weight[4] = {1, 1, 1, 1};
    // Width 12 leaves no column between the two margins of 6, and 11 would make the count
    // negative. Both must fall back to the kernel estimate, although the strength of 5 asks for
    // refinement.
    for (int n : {12, 11}) {
        Yuv3Plane<s16> src, out[4], kernel;
        scene(src, n, n + 3, 128);
        for (auto& o : out)
            allocYuv3(o, n, n + 3), setYuv3_16s(3, o);
        EXPECT_NO_THROW(sn2x_16sYUV(src, out[0], out[1], out[2], out[3], strength, weight, 1)) << n;
        for (int k = 0; k < 4; ++k) {
            allocYuv3(kernel, n, n + 3);
            setYuv3_16s(3, kernel);
            kernelPhase(src, kernel, k & 1, k >> 1);
            EXPECT_EQ(firstDifference(out[k], kernel), "") << n << " phase " << k;
            freeYuv3(&kernel);
        }
    }
    Yuv3Plane<u8> src, out[4];
    scene(src, 16, 16, 1);
    for (auto& o : out)
        allocYuv3(o, 16, 16), setYuv3_8u(3, 3, 3, o);
    freeYuv3(&out[3]);
    // The last output is one row short. That the first one still holds 3 shows that all sizes are
    // checked before anything is written.
    allocYuv3(out[3], 16, 15);
    setYuv3_8u(3, 3, 3, out[3]);
    EXPECT_EQ(sn2x_8uYUV(src, out[0], out[1], out[2], out[3], strength, weight, 1), 0);
    EXPECT_EQ(out[0].row(0, 8)[8], 3);

    // A failed work allocation throws after p00 was written.
    for (auto& o : out)
        freeYuv3(&o), allocYuv3(o, 16, 16);
    // Two allocations succeed and the third fails. The scope opens after the outputs are
    // allocated, so those do not count, and strength 5 makes sure that the work area is needed.
    AllocFailureScope failing(2);
    EXPECT_THROW(sn2x_8uYUV(src, out[0], out[1], out[2], out[3], strength, weight, 1), MemoryException);
}

} // namespace

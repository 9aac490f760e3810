/*
 * Checks an edge enhancer for float planes against a slow per-pixel computation and at its limits:
 * sigma thresholds, weight cap, flat input, resize tolerance, planes without an interior and
 * failing allocations. A seeded plane is snapshotted as a Grid, reference() derives base, weight
 * and output from it, and the comparisons return text in which an empty string means agreement.
 * Several tests also read the base, detail and weight that process() leaves in the object, so
 * process() has to run before those reads. composeOutput() is checked as a way to redo the last
 * step from that stored state.
 */
#include "frame/spatial/EnhEdge.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// A ramp, a vertical step and seeded noise: local extremes, ramps and flats.
void scene(PlaneBuffer<float>& p, int w, int h, unsigned seed = 3)
{
    allocPlane(p, w, h);
    // The noise goes in first because the loop below adds the ramp and step to what the plane
    // already holds.
    fillRandom(p, seed, -0.05, 0.05);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.row(y)[x] += 0.02f * x + (x > w / 2 ? 0.4f : 0.0f) + 0.01f * y;
}

using Grid = std::vector<std::vector<float>>;

Grid toGrid(const PlaneBuffer<float>& p)
{
    Grid g(p.size.height, std::vector<float>(p.size.width));
    for (int y = 0; y < p.size.height; ++y)
        std::copy_n(p.row(y), p.size.width, g[y].begin());
    return g;
}

// The enhancement written out pixel by pixel from its one-line definition,
// without a resize: passes blur only for sigmas above 0.4 (as doubles), the
// 3-pixel band of the base and of the blurred range keep their input.
struct Reference {
    // The weight is kept as it is before gain, cap and offset, and the detail is the input minus
    // the base.
    Grid base, detail, weight, out;
};

// The output is (min(gain * weight, cap) + offset) * detail + base. The grid needs at least one
// row, since the width is read from the first.
Reference reference(const Grid& t, float sx, float sy, float eps, float gain, float cap, float offset)
{
    const int h = int(t.size()), w = int(t[0].size());
    // For a 23 x 17 plane this holds for x from 3 to 19 and y from 3 to 13, where a 7-tap kernel
    // fits in both directions.
    auto inner = [&](int x, int y) { return x >= 3 && x < w - 3 && y >= 3 && y < h - 3; };
    // Vertical pass. It reads g and writes r, so no sum picks up an already blurred value. It
    // covers the full width because the horizontal pass later reads three columns to either side.
    auto down = [&](const Grid& g, float s) {
        Grid r = g;
        const float* k = gaussKernel7(s);
        for (int y = 3; y < h - 3; ++y)
            for (int x = 0; x < w; ++x) {
                float a = 0;
                for (int i = 0; i < 7; ++i)
                    a += k[i] * g[y - 3 + i][x];
                r[y][x] = a;
            }
        return r;
    };
    // Horizontal pass over all rows, the top and bottom band included; the inner() test further
    // down discards what it does there.
    auto across = [&](const Grid& g, float s) {
        Grid r = g;
        const float* k = gaussKernel7(s);
        for (int y = 0; y < h; ++y)
            for (int x = 3; x < w - 3; ++x) {
                float a = 0;
                for (int i = 0; i < 7; ++i)
                    a += k[i] * g[y][x - 3 + i];
                r[y][x] = a;
            }
        return r;
    };
    Reference ref;
    // Vertical before horizontal, each pass feeding the next; a skipped pass hands its input on
    // unchanged.
    Grid b = t;
    if (double(sy) > 0.4)
        b = down(b, sy);
    if (double(sx) > 0.4)
        b = across(b, sx);
    // Starting hi and lo from the plane gives the outermost pixels, which the 3x3 search skips, a
    // range and a weight of 0.
    Grid range(h, std::vector<float>(w)), hi = t, lo = t;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    hi[y][x] = std::max(hi[y][x], t[y + j][x + i]);
                    lo[y][x] = std::min(lo[y][x], t[y + j][x + i]);
                }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            range[y][x] = hi[y][x] - lo[y][x];
    // The range is blurred with twice the sigmas and without the threshold, so sigmas of 0.35 that
    // leave the base alone still blur here with 0.7.
    Grid blurred = across(down(range, sy * 2.0f), sx * 2.0f);
    ref.base = ref.detail = ref.weight = ref.out = t;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // In the band the base is the input, so the detail is 0 and no gain or offset can
            // change the output.
            const float base = inner(x, y) ? b[y][x] : t[y][x];
            const float r = inner(x, y) ? blurred[y][x] : range[y][x];
            // The weight is the distance to the nearer local extreme over the range, so a local
            // maximum or minimum gets 0. With hi 0.6, lo 0.2, a pixel of 0.4, a blurred range of
            // 0.4 and eps 0.01 it is 0.2 / 0.41, about 0.49.
            const float wgt = std::min(hi[y][x] - t[y][x], t[y][x] - lo[y][x]) / (r + eps);
            float m = gain * wgt;
            // The cap limits the scaled weight before the offset is added, so the whole factor can
            // reach cap + offset.
            if (cap < 99.0f)
                m = std::min(m, cap);
            ref.base[y][x] = base;
            ref.detail[y][x] = t[y][x] - base;
            ref.weight[y][x] = wgt;
            ref.out[y][x] = (m + offset) * (t[y][x] - base) + base;
        }
    return ref;
}

// Returns the first pixel off by more than tol. The negated <= also reports a NaN, which a plain >
// would let through.
std::string farApart(const PlaneBuffer<float>& got, const Grid& want, double tol)
{
    if (got.size.height != int(want.size()) || got.size.width != int(want[0].size()))
        return "size " + std::to_string(got.size.width) + "x" + std::to_string(got.size.height);
    for (int y = 0; y < got.size.height; ++y)
        for (int x = 0; x < got.size.width; ++x)
            if (!(std::fabs(got.row(y)[x] - want[y][x]) <= tol))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got.row(y)[x]) +
                       " want " + std::to_string(want[y][x]);
    return "";
}

TEST(EnhEdge, AgreesWithThePixelByPixelDefinition)
{
    PlaneBuffer<float> src, dst;
    scene(src, 23, 17);
    const Grid t = toGrid(src);
    const struct {
        float sx, sy, eps, gain, cap, offset;
    } cases[] = {
        {1.5f, 1.5f, 0.01f, 2.0f, 1000.0f, 1.0f},
        {0.4f, 2.2f, 0.001f, 5.0f, 98.5f, 0.5f}, // a float 0.4 is above the double 0.4
        {0.35f, 0.35f, 0.02f, 3.0f, 1.5f, 1.2f}, // no base blur; the range blur still runs
        {3.0f, 0.9f, 1e-5f, 40.0f, 2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // Both scales are 1 because the reference does no resize.
        EnhEdge e(c.sx, c.sy, c.eps, 1.0, 1.0);
        e.gain = c.gain, e.cap = c.cap, e.offset = c.offset;
        ASSERT_EQ(e.process(src, dst), 1);
        const Reference ref = reference(t, c.sx, c.sy, c.eps, c.gain, c.cap, c.offset);
        const std::string what = "sigmas " + std::to_string(c.sx) + "," + std::to_string(c.sy);
        EXPECT_EQ(farApart(dst, ref.out, 1e-5), "") << what;
        EXPECT_EQ(farApart(e.base, ref.base, 1e-6), "") << what;
        EXPECT_EQ(farApart(e.weight, ref.weight, 1e-4), "") << what;
        EXPECT_EQ(e.workSize, Size(23, 17));
    }
}

TEST(EnhEdge, SigmaThresholdsSkipOnlyTheBaseBlur)
{
    PlaneBuffer<float> src, dst;
    scene(src, 21, 15);
    // 0.35 in both directions: the base is the plane itself, detail 0, and
    // the output the plane whatever the gain.
    EnhEdge still(0.35f, 0.35f, 0.01f, 1.0, 1.0);
    // A large gain would expose any detail that is not exactly 0.
    still.gain = 9.0f;
    still.process(src, dst);
    EXPECT_EQ(firstDifference(still.base, src), "");
    EXPECT_EQ(firstDifference(dst, src), "");
    // The weight's range was still blurred (with the kernel for 0.7): it
    // differs from the weight over the raw 3x3 range.
    const Grid t = toGrid(src);
    bool differs = false;
    // These bounds stay inside the 3-pixel band, where the raw range is used and no difference
    // could show.
    for (int y = 4; y < 11; ++y)
        for (int x = 4; x < 17; ++x) {
            float hi = t[y][x], lo = t[y][x];
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    hi = std::max(hi, t[y + j][x + i]), lo = std::min(lo, t[y + j][x + i]);
            const float raw = std::min(hi - t[y][x], t[y][x] - lo) / (hi - lo + 0.01f);
            differs |= std::fabs(still.weight.row(y)[x] - raw) > 1e-3f;
        }
    EXPECT_TRUE(differs);
    // 0.4 blurs: the base is no longer the plane.
    EnhEdge blur(0.4f, 0.35f, 0.01f, 1.0, 1.0);
    blur.process(src, dst);
    EXPECT_NE(firstDifference(blur.base, src), "");
}

// With the settings untouched the output is base plus detail. That is exact in the band, where the
// detail is 0, but may round inside it.
TEST(EnhEdge, DefaultsReproduceThePlaneExactlyInTheBand)
{
    PlaneBuffer<float> src, dst;
    scene(src, 19, 16);
    EnhEdge e(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    e.process(src, dst);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 19; ++x) {
            const bool band = x < 3 || x >= 16 || y < 3 || y >= 13;
            if (band)
                ASSERT_EQ(dst.row(y)[x], src.row(y)[x]) << x << "," << y;
            else
                ASSERT_NEAR(dst.row(y)[x], src.row(y)[x], 1e-6) << x << "," << y;
        }
}

TEST(EnhEdge, CapAppliesOnlyBelow99)
{
    PlaneBuffer<float> src, dst;
    scene(src, 21, 15);
    EnhEdge e(1.5f, 1.5f, 0.001f, 1.0, 1.0);
    // The huge gain drives the scaled weight far past each cap, and the zero offset makes the
    // applied factor the capped weight itself.
    e.gain = 1e6f;
    e.offset = 0.0f;
    for (float cap : {98.5f, 99.0f, 1000.0f}) {
        e.cap = cap;
        e.process(src, dst);
        float largest = 0; // the applied factor, where there is detail to scale
        // The factor is recovered as (output - base) / detail, so tiny details are left out:
        // dividing by them would magnify rounding.
        for (int y = 3; y < 12; ++y)
            for (int x = 3; x < 18; ++x)
                if (std::fabs(e.detail.row(y)[x]) > 1e-3f)
                    largest = std::max(largest, (dst.row(y)[x] - e.base.row(y)[x]) / e.detail.row(y)[x]);
        if (cap < 99.0f)
            EXPECT_NEAR(largest, cap, 1e-2) << cap;
        else
            EXPECT_GT(largest, 1000.0f) << cap;
    }
}

// On a flat plane both extremes equal the pixel, so the weight is 0, the gain has no effect and
// the factor is the offset alone.
TEST(EnhEdge, FlatPlanesGiveBasePlusDetailTimesOffset)
{
    PlaneBuffer<float> flat, dst;
    allocPlane(flat, 12, 10);
    setPlane_32f(0.25f, flat);
    EnhEdge e(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    e.gain = 5.0f;
    e.offset = 3.0f;
    e.eps = 0.0f; // written directly: 1e-5 serves, so no 0 / 0
    e.process(flat, dst);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            ASSERT_EQ(e.weight.row(y)[x], 0.0f) << x << "," << y;
            ASSERT_EQ(dst.row(y)[x], e.base.row(y)[x] + e.detail.row(y)[x] * 3.0f) << x << "," << y;
        }
    // The constructor raises eps to at least 1e-5 and keeps larger values.
    EXPECT_EQ(EnhEdge(1, 1, 0.0f, 1, 1).eps, 1e-5f);
    EXPECT_EQ(EnhEdge(1, 1, 1e-7f, 1, 1).eps, 1e-5f);
    EXPECT_EQ(EnhEdge(1, 1, 0.02f, 1, 1).eps, 0.02f);
}

TEST(EnhEdge, ComposeOutputRepeatsTheLastStepWithNewSettings)
{
    PlaneBuffer<float> src, once, again;
    scene(src, 20, 18);
    EnhEdge e(1.2f, 1.8f, 0.01f, 1.0, 1.0);
    EXPECT_EQ(e.composeOutput(again), 1); // before any process: empty
    EXPECT_EQ(again.size, Size());
    e.process(src, once);
    e.gain = 4.0f, e.cap = 2.5f, e.offset = 0.7f;
    // Composes from the planes of the first process() call; the full run after it supplies the
    // expected result for the same new settings.
    e.composeOutput(again);
    e.process(src, once);
    EXPECT_EQ(firstDifference(once, again), "");
}

TEST(EnhEdge, ScalesResizeOnlyBeyondTheirTolerance)
{
    PlaneBuffer<float> src, plain, out;
    scene(src, 1000, 8);
    EnhEdge one(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    one.gain = 2.0f;
    one.process(src, plain);
    for (double sx : {1.00009, 1.0002}) {
        EnhEdge e(1.5f, 1.5f, 0.01f, sx, 1.0);
        e.gain = 2.0f;
        e.process(src, out);
        EXPECT_EQ(e.workSize, Size(1000, 8)) << sx; // 1000.2 truncates
        // A scale of 1.00009 must match the unscaled result exactly. At 1.0002 the work size is
        // still 1000, yet the output must differ, which shows that the resize ran.
        EXPECT_EQ(firstDifference(out, plain) == "", sx < 1.0001) << sx;
    }
    PlaneBuffer<float> small;
    scene(small, 20, 10);
    // 20 * 1.5 gives 30 columns and 10 * 0.8 gives 8 rows; output and base both take the scaled
    // size.
    EnhEdge grow(1.5f, 1.5f, 0.01f, 1.5, 0.8);
    grow.process(small, out);
    EXPECT_EQ(out.size, Size(30, 8));
    EXPECT_EQ(grow.base.size, Size(30, 8));
}

TEST(EnhEdge, SmallPlanesPassThroughAndFailuresLeaveItUsable)
{
    PlaneBuffer<float> small, dst;
    // At 6 x 6 no coordinate is both at least 3 and below 6 - 3, so the whole plane is band and
    // even a gain of 50 changes nothing.
    scene(small, 6, 6);
    EnhEdge e(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    e.gain = 50.0f;
    ASSERT_EQ(e.process(small, dst), 1);
    EXPECT_EQ(firstDifference(dst, small), "");
    PlaneBuffer<float> composed;
    e.composeOutput(composed);
    EXPECT_EQ(firstDifference(composed, small), "");

    // Every allocation in turn fails; afterwards the object still works and
    // composeOutput never reads a plane it lacks.
    PlaneBuffer<float> src, want;
    scene(src, 16, 12);
    EnhEdge ok(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    ok.gain = 3.0f;
    ok.process(src, want);
    for (int okBefore = 0; okBefore < 9; ++okBefore) {
        EnhEdge f(1.5f, 1.5f, 0.01f, 1.0, 1.0);
        f.gain = 3.0f;
        PlaneBuffer<float> out;
        bool threw = false;
        {
            // The scope closes before the calls below, so they run with allocation working again.
            AllocFailureScope failing(okBefore);
            try {
                f.process(src, out);
            } catch (const MemoryException&) {
                threw = true;
            }
        }
        // Only has to survive whatever state the failed call left; its output is overwritten by
        // the full run that is compared.
        f.composeOutput(out);
        f.process(src, out);
        EXPECT_EQ(firstDifference(out, want), "") << okBefore << (threw ? " threw" : "");
    }
}

} // namespace

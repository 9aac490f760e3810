#include "frame/spatial/enhancePlanes.h"

#include "framePlanes.h"
#include "spatialTestPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qxframe;
using spatialtest::Grid;
using spatialtest::gridOf;

namespace {

using FloatPlane = PlaneBuffer<float>;

// Three planes in the unit range: a luma step with a ramp and noise, and two
// chroma planes of waves and noise around 0.
struct Planes {
    FloatPlane p[3];

    Planes(int w, int h, unsigned seed)
    {
        for (int k = 0; k < 3; ++k) {
            p[k] = spatialtest::randomPlane<float>(w, h, seed + k, -0.03, 0.03);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p[k].row(y)[x] += k == 0 ? float((x < w / 2 ? 0.2 : 0.7) + 0.002 * y)
                                             : float(0.2 * std::sin(0.3 * x + 0.2 * k * y));
        }
    }
    Planes(const Planes& o)
    {
        for (int k = 0; k < 3; ++k)
            copyPlane_32f(o.p[k], p[k]);
    }
    int run(EnhanceParams& params) { return enhancePlanes(params, p[0], p[1], p[2]); }
};

std::string same(const FloatPlane& a, const FloatPlane& b) { return qxtest::firstDifference(a, b); }

// A record whose stages all stay off allocates nothing and changes nothing:
// gain and offset at 1, enhancer sigmas at 0.45 (a float just below it),
// the others at 0.3, no shift.
TEST(EnhancePlanes, InactiveRecordsChangeNothing)
{
    const Planes in(31, 27, 1);
    EnhanceParams params;
    Planes defaults = in;
    {
        qxtest::AllocFailureScope nothing(0);
        EXPECT_EQ(defaults.run(params), 1);
    }
    params.edge.gain = 1.0f;
    params.edge.offset = 1.0f;
    params.edge.sigmaX = params.edge.sigmaY = 0.45f;
    params.chromaSigmaX = params.chromaSigmaY = 0.3f;
    params.realignSigmaX = params.realignSigmaY = 0.3f;
    Planes limits = in;
    {
        qxtest::AllocFailureScope nothing(0);
        EXPECT_EQ(limits.run(params), 1);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(same(defaults.p[k], in.p[k]), "") << k;
        EXPECT_EQ(same(limits.p[k], in.p[k]), "") << k;
    }
}

// Each step switches on alone, on the planes it belongs to: the thresholds
// are the float fields taken to double, so 0.4f (0.40000001) is above 0.4 and
// 0.46f above 0.45.
TEST(EnhancePlanes, StepsSwitchOnTheirOwnPlanes)
{
    struct Case {
        const char* name;
        void (*set)(EnhanceParams&);
        bool changes[3];
    };
    const Case cases[] = {
        {"chroma sigma 0.4f", [](EnhanceParams& q) { q.chromaSigmaX = 0.4f; }, {false, true, true}},
        {"chroma sigma y 0.4f", [](EnhanceParams& q) { q.chromaSigmaY = 0.4f; }, {false, true, true}},
        // A gain of 1 does not switch the enhancer on, but shows when it runs.
        {"edge sigma 0.46f", [](EnhanceParams& q) { q.edge.sigmaX = 0.46f, q.edge.gain = 1.0f; }, {true, false, false}},
        {"edge offset 1.5", [](EnhanceParams& q) { q.edge.sigmaX = q.edge.sigmaY = 0.45f, q.edge.offset = 1.5f; },
         {true, false, false}},
        {"edge gain 2", [](EnhanceParams& q) { q.edge.sigmaX = q.edge.sigmaY = 0.45f, q.edge.gain = 2.0f; },
         {true, false, false}},
        {"edge sigmas 0.45f", [](EnhanceParams& q) { q.edge.sigmaX = q.edge.sigmaY = 0.45f, q.edge.gain = 1.0f; },
         {false, false, false}},
        {"shift", [](EnhanceParams& q) { q.chromaShiftY = 1; }, {false, true, true}},
    };
    const Planes in(33, 29, 2);
    for (const Case& c : cases) {
        EnhanceParams params;
        c.set(params);
        Planes out = in;
        EXPECT_EQ(out.run(params), 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(same(out.p[k], in.p[k]).empty(), !c.changes[k]) << c.name << " plane " << k;
    }
}

// The luma step is the record's own enhancer on plane 0.
TEST(EnhancePlanes, LumaStepIsTheEnhancer)
{
    const Planes in(40, 34, 3);
    EnhanceParams params;
    params.edge.sigmaX = 1.2f;
    params.edge.sigmaY = 0.8f;
    params.edge.gain = 3.0f;
    params.edge.offset = 1.2f;
    Planes out = in;
    ASSERT_EQ(out.run(params), 1);
    EnhEdge alone(1.2f, 0.8f, 0.01f, 1.0, 1.0);
    alone.gain = 3.0f;
    alone.offset = 1.2f;
    FloatPlane want;
    alone.process(in.p[0], want);
    EXPECT_EQ(same(out.p[0], want), "");
}

// (9, -12) is clamped to (7, -7) and stored back; the chroma moves right and
// up, the vacated columns repeating the first column and the vacated rows the
// last row; the luma stays.
TEST(EnhancePlanes, ShiftIsClampedAndStoredBack)
{
    const Planes in(26, 21, 4);
    EnhanceParams params;
    params.chromaShiftX = 9;
    params.chromaShiftY = -12;
    Planes out = in;
    ASSERT_EQ(out.run(params), 1);
    EXPECT_EQ(params.chromaShiftX, 7);
    EXPECT_EQ(params.chromaShiftY, -7);
    EXPECT_EQ(same(out.p[0], in.p[0]), "");
    for (int k = 1; k < 3; ++k)
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 26; ++x)
                ASSERT_EQ(out.p[k].row(y)[x], in.p[k].row(std::clamp(y + 7, 0, 20))[std::clamp(x - 7, 0, 25)])
                    << k << " at " << x << "," << y;
}

// Sigmas (0.5, 0.3) run the realignment with both radii 0: only the centre
// exists (weight 1, not 0 / 0), so the chroma comes back as it was.
TEST(EnhancePlanes, RealignmentWithoutRadiiKeepsTheChroma)
{
    const Planes in(30, 24, 5);
    EnhanceParams params;
    params.realignSigmaX = 0.5f;
    params.realignSigmaY = 0.3f;
    Planes out = in;
    ASSERT_EQ(out.run(params), 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(same(out.p[k], in.p[k]), "") << k;
    // Negative sigmas search nothing either.
    params.realignSigmaX = -3.0f;
    params.realignSigmaY = -0.2f;
    FloatPlane o1, o2;
    EXPECT_EQ(enhanceChromaStage(params, in.p[0], in.p[1], in.p[2], o1, o2), 1);
    EXPECT_EQ(same(o1, in.p[1]), "");
}

// On a flat luma every offset costs the same, so the first one scanned,
// (-rx, -ry), supplies the chroma of the inner window; the band keeps its
// own. With a threshold above the luma detail every pixel is flat.
TEST(EnhancePlanes, EqualCostsTakeTheEarlierOffset)
{
    Planes in(24, 20, 6);
    spatialtest::fillRows(in.p[0], 0);
    struct Case {
        float sx, sy;
        int rx, ry;
    };
    for (const Case c : {Case{0.6f, 0.6f, 1, 1}, Case{2.0f, 0.3f, 2, 0}, Case{0.0f, 10.0f, 0, 6}}) {
        EnhanceParams params;
        params.realignSigmaX = c.sx;
        params.realignSigmaY = c.sy;
        FloatPlane o1, o2;
        ASSERT_EQ(enhanceChromaStage(params, in.p[0], in.p[1], in.p[2], o1, o2), 1);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const bool inner = x >= c.rx && y >= c.ry && x < 24 - c.rx && y < 20 - c.ry;
                const int sx = inner ? x - c.rx : x, sy = inner ? y - c.ry : y;
                ASSERT_EQ(o1.row(y)[x], in.p[1].row(sy)[sx]) << c.rx << "," << c.ry << " at " << x << "," << y;
                ASSERT_EQ(o2.row(y)[x], in.p[2].row(sy)[sx]) << c.rx << "," << c.ry << " at " << x << "," << y;
            }
        params.flatThreshold = 1e-6f;
        ASSERT_EQ(enhanceChromaStage(params, in.p[0], in.p[1], in.p[2], o1, o2), 1);
        EXPECT_EQ(same(o1, in.p[1]), "");
    }
}

// Chroma whose step lies 2 pixels right of the luma's goes back onto it; the
// flat areas keep theirs.
TEST(EnhancePlanes, RealignmentPullsChromaOntoTheLumaEdge)
{
    const int w = 40, h = 12;
    Planes in(w, h, 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            in.p[0].row(y)[x] = x < 20 ? 0.2f : 0.8f;
            in.p[1].row(y)[x] = x < 22 ? -0.1f : 0.1f;
            in.p[2].row(y)[x] = x < 22 ? 0.05f : -0.15f;
        }
    EnhanceParams params;
    params.realignSigmaX = 2.0f;
    params.realignSigmaY = 0.3f;
    params.flatThreshold = 0.02f;
    Planes out = in;
    ASSERT_EQ(out.run(params), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 2; x < w - 2; ++x) {
            ASSERT_EQ(out.p[1].row(y)[x], x < 20 ? -0.1f : 0.1f) << x << "," << y;
            ASSERT_EQ(out.p[2].row(y)[x], x < 20 ? 0.05f : -0.15f) << x << "," << y;
        }
    EXPECT_EQ(same(out.p[0], in.p[0]), "");
}

// Chroma planes of another size than the luma's are not realigned: the stage
// refuses them rather than read past their ends.
TEST(EnhancePlanes, RealignmentRefusesChromaOfAnotherSize)
{
    const Planes in(30, 24, 8);
    const FloatPlane small = spatialtest::randomPlane<float>(20, 24, 9, -0.1, 0.1);
    EnhanceParams params;
    params.realignSigmaX = params.realignSigmaY = 2.0f;
    FloatPlane o1, o2;
    EXPECT_EQ(enhanceChromaStage(params, in.p[0], small, in.p[2], o1, o2), 0);
    EXPECT_EQ(o1.data, nullptr);
    FloatPlane c1 = spatialtest::copyOf(small), c2 = spatialtest::copyOf(small);
    FloatPlane luma = spatialtest::copyOf(in.p[0]);
    EXPECT_EQ(enhancePlanes(params, luma, c1, c2), 1);
    EXPECT_EQ(same(c1, small), "");
}

// Every allocation fails in turn with every step on: MemoryException and
// nothing held (the sanitizer build checks).
TEST(EnhancePlanes, FailedAllocationsThrow)
{
    const Planes in(28, 26, 10);
    const int failures = qxtest::failAllocationsInTurn(
        [&](int) {
            Planes out = in;
            EnhanceParams params;
            params.edge.sigmaX = params.edge.sigmaY = 1.0f;
            params.edge.gain = 2.0f;
            params.chromaSigmaX = 1.0f;
            params.chromaShiftX = 2;
            params.realignSigmaX = params.realignSigmaY = 1.5f;
            params.flatThreshold = 0.01f;
            EXPECT_EQ(out.run(params), 1);
        },
        [](int) {});
    EXPECT_GT(failures, 10);
}

} // namespace

// The 2x super-resolution frame: its tile grid and callback protocol,
// the sharpening threshold, the chroma modes and their refusals, missing
// inputs, threads, allocation failures inside tiles, and an enlargement of a
// pan closer to the full-size truth than bicubic.
#include "frame/video/CFrame2XP.h"

#include "videoGraph.h"

#include "enlargementFixtures.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace qxframe;
using namespace videograph;

namespace {

template <class T>
using SrRig = Rig<T, CFrame2XP<T>>;

// The trivial kernel path (phase strengths below its threshold) unless
// asked: interpolated phases, fast.
template <class T>
void setUp(SrRig<T>& r, Frame2XParams& p, Callback* cb, float phaseStrength = 0.0f)
{
    p.inPhaseStrength = p.halfPhaseStrength = phaseStrength;
    p.blendWeight = 0.62f;
    p.sharpenStrength = 1.0f;
    p.edgeStrength = 1.0f;
    p.candidateRange = 3;
    p.chromaMode = 0;
    r.prepare(&p, cb);
}

TEST(CFrame2XP, TileGridAndOneCallbackAtATime)
{
    struct Case {
        int w, h, tiles;
    };
    for (const Case& c : {Case{1920, 1080, 120}, Case{320, 240, 16}, Case{5, 5, 16}}) {
        SrRig<u8> r(7, c.w, c.h, 1, 2);
        Frame2XParams p;
        Callback cb;
        setUp(r, p, &cb);
        setPlane_8u(7, r.frame.planes[0]);
        EXPECT_EQ(r.frame.computeFrame(), 0);
        EXPECT_EQ(cb.calls, c.tiles) << c.w << " x " << c.h;
        EXPECT_EQ(cb.mostAtOnce, 1);
        // The in-phase samples are the centre's: the tiles covered it all
        // (the windows repeat the row above the last one below it).
        for (int y = 0; y < c.h - 1; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(r.frame.planes[0].row(2 * y)[2 * x], r.in(3).row(y)[x]) << c.w << ": " << x << ", " << y;
    }
}

TEST(CFrame2XP, AStopAnswerSkipsTheRest)
{
    SrRig<u8> r(7, 60, 40, 1, 2);
    Frame2XParams p;
    Callback cb;
    cb.stopAfter = 3;
    cb.stopAt = 5;
    setUp(r, p, &cb);
    setPlane_8u(7, r.frame.planes[0]);
    omp_set_num_threads(1);
    EXPECT_EQ(r.frame.computeFrame(), 5);
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(cb.calls, 3);
    // Tiles of 18 x 12: tiles 0 and 1 ran (columns 0 to 35 of the first tile
    // row), tile 2 did not, and the last row and column were not repeated.
    EXPECT_EQ(r.frame.planes[0].row(0)[0], r.in(3).row(0)[0]);
    EXPECT_EQ(r.frame.planes[0].row(0)[2 * 18], r.in(3).row(0)[18]);
    EXPECT_EQ(r.frame.planes[0].row(0)[2 * 36], 7);
    EXPECT_EQ(r.frame.planes[0].row(79)[5], 7);
}

TEST(CFrame2XP, EdgeSharpeningStartsAbove105)
{
    auto run = [](float edge) {
        SrRig<u8> r(7, 64, 48, 1, 2);
        Frame2XParams p;
        setUp(r, p, nullptr);
        p.edgeStrength = edge;
        EXPECT_EQ(r.frame.computeFrame(), 0);
        return planeValues(r.frame.planes[0]);
    };
    const std::vector<u8> plain = run(1.0f);
    EXPECT_EQ(run(1.05f), plain);
    EXPECT_NE(run(1.06f), plain);
}

TEST(CFrame2XP, ChromaModesAndTheirRefusals)
{
    // Mode 1: the median of inputs 2, 3, 4 at a pixel; the in-phase sample
    // of the enlargement is that median.
    SrRig<u8> r(7, 40, 30, 3, 2);
    Frame2XParams p;
    setUp(r, p, nullptr);
    r.frame.chromaEnabled = 1;
    p.chromaMode = 1;
    const u8 values[3] = {10, 200, 30};
    for (int i = 2; i <= 4; ++i)
        r.in(i, 1).row(5)[5] = values[i - 2];
    EXPECT_EQ(r.frame.computeFrame(), 0);
    EXPECT_EQ(r.frame.planes[1].row(10)[10], 30);
    // Mode 0: the centre's chroma; the half-pixel samples are means.
    p.chromaMode = 0;
    EXPECT_EQ(r.frame.computeFrame(), 0);
    const PlaneBuffer<u8>& c = r.in(3, 2);
    EXPECT_EQ(r.frame.planes[2].row(10)[10], c.row(5)[5]);
    EXPECT_EQ(r.frame.planes[2].row(10)[11], u8(std::nearbyint((c.row(5)[5] + c.row(5)[6]) / 2.0)));
    EXPECT_EQ(r.frame.planes[2].row(59)[79], r.frame.planes[2].row(58)[78]) << "last row and column repeated";

    struct Case {
        const char* name;
        std::function<void(SrRig<u8>&, Frame2XParams&)> spoil;
        int status;
        bool lumaWritten;
    };
    const Case cases[] = {
        {"mode 3", [](SrRig<u8>&, Frame2XParams& q) { q.chromaMode = 3; }, kFrameBadChromaMode, true},
        {"mode 3 without chroma",
         [](SrRig<u8>& s, Frame2XParams& q) {
             q.chromaMode = 3;
             s.frame.chromaEnabled = 0;
         },
         0, true},
        {"median over an input without chroma",
         [](SrRig<u8>& s, Frame2XParams& q) {
             q.chromaMode = 2;
             s.inputs[1].planeCount = 1;
         },
         kFrameBadArgument, true},
        {"count 6", [](SrRig<u8>& s, Frame2XParams&) { s.schedule.count = 6; }, kFrameNeedsSevenInputs, false},
        {"six inputs", [](SrRig<u8>& s, Frame2XParams&) { s.list.count = 6; }, kFrameNeedsSevenInputs, false},
        {"centre missing", [](SrRig<u8>& s, Frame2XParams&) { s.inputs[3].time = -5; }, kFrameNeedsSevenInputs,
         false},
        {"input of another size",
         [](SrRig<u8>& s, Frame2XParams&) {
             freePlane(&s.in(0));
             allocPlane(s.in(0), 39, 30);
         },
         kFrameBadArgument, false},
    };
    for (const Case& k : cases) {
        SrRig<u8> s(7, 40, 30, 3, 2);
        Frame2XParams q;
        setUp(s, q, nullptr);
        s.frame.chromaEnabled = 1;
        for (int pl = 0; pl < 3; ++pl)
            setPlane_8u(9, s.frame.planes[pl]);
        k.spoil(s, q);
        EXPECT_EQ(s.frame.computeFrame(), k.status) << k.name;
        EXPECT_EQ(s.frame.planes[0].row(20)[20] != 9, k.lumaWritten) << k.name;
        if (k.status != 0) {
            EXPECT_EQ(s.frame.planes[1].row(20)[20], 9) << k.name;
        }
    }
}

TEST(CFrame2XP, SameResultAtAnyThreadCountAndTileFailuresComeOut)
{
    auto run = [](int threads) {
        SrRig<s16> r(7, 96, 80, 3, 2);
        Frame2XParams p;
        setUp(r, p, nullptr, 1.0f);
        r.frame.chromaEnabled = 1;
        p.chromaMode = 2;
        p.edgeStrength = 1.2f;
        r.inputs[6].time = kTimeNone; // blend weights turned to 0
        return computedOn(r, threads);
    };
    EXPECT_EQ(run(1), run(16));

    SrRig<u8> r(7, 96, 80, 1, 2);
    Frame2XParams p;
    setUp(r, p, nullptr, 1.0f);
    qxtest::AllocFailureScope fail(5);
    EXPECT_THROW(r.frame.computeFrame(), MemoryException);
}

// Seven frames taken at even rows and columns of a blurred pan: the centre
// enlarged is closer to the full-size truth than its bicubic enlargement.
TEST(CFrame2XP, PanCloserThanBicubic)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    const int w = 96, h = 80;
    const qxtest::EnlargementPan pan = qxtest::enlargementPan(photo, w, h);
    SrRig<u8> r(7, w, h, 1, 2);
    Frame2XParams p;
    setUp(r, p, nullptr);
    p.halfPhaseStrength = p.inPhaseStrength = 8.0f;
    p.candidateRange = 2;
    p.blendWeight = 0.5f;
    auto luma = [](const qxtest::Image& rgb, int x, int y) {
        return u8(std::lround(0.299f * rgb.at(x, y, 0) + 0.587f * rgb.at(x, y, 1) + 0.114f * rgb.at(x, y, 2)));
    };
    for (int i = 0; i < 7; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                r.in(i).row(y)[x] = luma(pan.frames[size_t(i)], x, y);
    ASSERT_EQ(r.frame.computeFrame(), 0);

    const qxtest::Image cubicRgb = qxtest::bicubic2x(pan.frames[3]);
    PlaneBuffer<u8> truth, cubic;
    allocPlane(truth, 2 * w, 2 * h);
    allocPlane(cubic, 2 * w, 2 * h);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            truth.row(y)[x] = luma(pan.truth, x, y);
            cubic.row(y)[x] = luma(cubicRgb, x, y);
        }
    const double got = planePsnr(r.frame.planes[0], truth, 4, 255.0);
    const double bar = planePsnr(cubic, truth, 4, 255.0);
    EXPECT_GT(got, bar + 0.5) << got << " dB against " << bar;
}

} // namespace

// The deinterlacing frame: its tile grid and callback protocol, the field a
// time asks for, missing and refused inputs, the chroma rows, threads,
// allocation failures inside tiles, and pictures closer to the progressive
// truth than line doubling.
#include "frame/video/CFrameDIP.h"

#include "videoGraph.h"

#include <gtest/gtest.h>

#include <string>

using namespace qxframe;
using namespace videograph;

namespace {

template <class T>
using DipRig = Rig<T, CFrameDIP<T>>;

// Line averaging (strength below the kernel's threshold) unless asked.
template <class T>
void setUp(DipRig<T>& r, DeinterlaceParams& p, Callback* cb, float strength = 0.0f)
{
    p.oddFieldFirst = 0;
    p.radius = 2;
    p.strength = strength;
    p.blend = 0.05f;
    p.temporalWeight = 0.62f;
    r.prepare(&p, cb);
}

// Rows of the frame's plane 0 equal to the middle input's, by parity, away
// from the copied border.
template <class T>
std::pair<bool, bool> keptRows(DipRig<T>& r)
{
    bool even = true, odd = true;
    const auto& out = r.frame.planes[0];
    for (int y = 2; y < out.size.height - 2; ++y)
        for (int x = 2; x < out.size.width - 2; ++x)
            if (out.row(y)[x] != r.in(2).row(y)[x])
                (y % 2 ? odd : even) = false;
    return {even, odd};
}

TEST(CFrameDIP, TileGridAndOneCallbackAtATime)
{
    struct Case {
        int w, h, tiles;
    };
    for (const Case& c : {Case{720, 576, 20}, Case{100, 50, 4}, Case{300, 200, 4}}) {
        DipRig<u8> r(5, c.w, c.h, 1, 1);
        DeinterlaceParams p;
        Callback cb;
        setUp(r, p, &cb);
        EXPECT_EQ(r.frame.computeFrame(), 0);
        EXPECT_EQ(cb.calls, c.tiles) << c.w << " x " << c.h;
        EXPECT_EQ(cb.mostAtOnce, 1);
        // Every row of the kept field came through: the tiles covered it.
        EXPECT_TRUE(keptRows(r).first) << c.w << " x " << c.h;
    }
}

TEST(CFrameDIP, TheTimeChoosesTheField)
{
    struct Case {
        int64_t time;
        int fieldFlag, oddFieldFirst;
        bool evenKept;
    };
    const Case cases[] = {
        {3000, 0, 0, true},  {3250, 0, 0, true},  {3750, 0, 0, true}, {3251, 0, 0, false},
        {3749, 0, 0, false}, {3500, 1, 0, true},  {3000, 0, 1, false}, {3500, 0, 1, true},
    };
    for (const Case& c : cases) {
        DipRig<u8> r(5, 100, 50, 1, 1);
        DeinterlaceParams p;
        setUp(r, p, nullptr);
        p.oddFieldFirst = c.oddFieldFirst;
        r.schedule.fieldFlag = c.fieldFlag;
        r.frame.time = c.time;
        ASSERT_EQ(r.frame.computeFrame(), 0);
        const auto [even, odd] = keptRows(r);
        EXPECT_EQ(even, c.evenKept) << c.time << " flag " << c.fieldFlag << " odd first " << c.oddFieldFirst;
        EXPECT_EQ(odd, !c.evenKept) << c.time;
    }
}

TEST(CFrameDIP, RefusalsWriteNothing)
{
    struct Case {
        const char* name;
        std::function<void(DipRig<u8>&)> spoil;
        int status;
    };
    const Case cases[] = {
        {"count 4", [](DipRig<u8>& r) { r.schedule.count = 4; }, kFrameNeedsFiveInputs},
        {"period 0", [](DipRig<u8>& r) { r.schedule.period = 0; }, kFrameNeedsFiveInputs},
        {"four inputs", [](DipRig<u8>& r) { r.list.count = 4; }, kFrameNeedsFiveInputs},
        {"middle missing", [](DipRig<u8>& r) { r.inputs[2].time = kTimeNone; }, kFrameNeedsFiveInputs},
        {"input of another size",
         [](DipRig<u8>& r) {
             freePlane(&r.in(4));
             allocPlane(r.in(4), 98, 50);
         },
         kFrameBadArgument},
        {"middle without chroma", [](DipRig<u8>& r) { r.inputs[2].planeCount = 1; }, kFrameBadArgument},
    };
    for (const Case& c : cases) {
        DipRig<u8> r(5, 100, 50, 3, 1);
        DeinterlaceParams p;
        setUp(r, p, nullptr);
        for (auto& pl : r.frame.planes)
            if (pl.data)
                setPlane_8u(9, pl);
        c.spoil(r);
        EXPECT_EQ(r.frame.computeFrame(), c.status) << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r.frame.planes[k].row(20)[20], 9) << c.name;
    }

    // Another input missing: the picture is still made (without the
    // temporal weight).
    {
        DipRig<u8> m(5, 100, 50, 1, 1);
        DeinterlaceParams q;
        setUp(m, q, nullptr, 6.0f);
        m.inputs[4].time = -5;
        setPlane_8u(9, m.frame.planes[0]);
        EXPECT_EQ(m.frame.computeFrame(), 0);
        EXPECT_TRUE(keptRows(m).first);
    }

    // Through the graph: inputs that cannot be had leave the frame without a
    // result, and it says so.
    DipRig<u8> r(5, 100, 50, 1, 1);
    DeinterlaceParams p;
    setUp(r, p, nullptr);
    for (auto& f : r.inputs) {
        f.time = kTimeNone;
        f.status = kFrameKeepNothing;
    }
    r.frame.time = kTimeNone;
    EXPECT_EQ(evaluateAt(r.frame, 0), kFrameNeedsFiveInputs);
    EXPECT_EQ(r.frame.time, kTimeNone);
}

TEST(CFrameDIP, AStopAnswerSkipsTheTilesButNotTheChroma)
{
    DipRig<u8> r(5, 100, 10, 3, 1);
    DeinterlaceParams p;
    Callback cb;
    cb.stopAfter = 1;
    cb.stopAt = 5;
    setUp(r, p, &cb);
    setPlane_8u(9, r.frame.planes[0]);
    EXPECT_EQ(r.frame.computeFrame(), 5);
    EXPECT_EQ(cb.calls, 1);
    EXPECT_EQ(r.frame.planes[0].row(4)[50], 9) << "no tile ran";
    EXPECT_EQ(r.frame.planes[0].row(0)[50], r.in(2).row(0)[50]) << "the border is copied first";

    // Chroma of a 10-row frame with the even rows kept: rows 1, 3, 5 are
    // means of their neighbours, the others copies.
    for (int c = 1; c <= 2; ++c)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 100; ++x) {
                const PlaneBuffer<u8>& s = r.in(2, c);
                const int want = (y == 1 || y == 3 || y == 5)
                                     ? int(std::nearbyint((s.row(y - 1)[x] + s.row(y + 1)[x]) / 2.0))
                                     : s.row(y)[x];
                ASSERT_EQ(r.frame.planes[c].row(y)[x], want) << "plane " << c << " row " << y;
            }

    // The odd rows kept (a time of the second field): rows 2, 4, 6.
    DipRig<s16> w(5, 100, 10, 3, 1);
    DeinterlaceParams q;
    setUp(w, q, nullptr);
    w.frame.time = 500;
    EXPECT_EQ(w.frame.computeFrame(), 0);
    for (int y = 0; y < 10; ++y) {
        const PlaneBuffer<s16>& s = w.in(2, 1);
        const int want = (y == 2 || y == 4 || y == 6)
                             ? int(std::nearbyint((s.row(y - 1)[7] + s.row(y + 1)[7]) / 2.0))
                             : s.row(y)[7];
        EXPECT_EQ(w.frame.planes[1].row(y)[7], want) << "row " << y;
    }
}

TEST(CFrameDIP, SameResultAtAnyThreadCountAndTileFailuresComeOut)
{
    auto run = [](int threads) {
        DipRig<u8> r(5, 300, 200, 3, 1);
        DeinterlaceParams p;
        setUp(r, p, nullptr, 6.0f);
        return computedOn(r, threads);
    };
    EXPECT_EQ(run(1), run(16));

    DipRig<u8> r(5, 300, 200, 1, 1);
    DeinterlaceParams p;
    setUp(r, p, nullptr, 6.0f);
    qxtest::AllocFailureScope fail(3);
    EXPECT_THROW(r.frame.computeFrame(), MemoryException);
}

// Five frames interlaced from a pan; the middle one at either field's
// instant is closer to the progressive picture of that instant than line
// doubling of its kept field.
template <class T>
void closerThanLineDoubling(double scale)
{
    const qxtest::Image photo = qxtest::loadPhoto("chelsea.png");
    ASSERT_GT(photo.width, 0);
    const int w = 200, h = 160, shift = 1;
    for (int64_t time : {0, 500}) {
        DipRig<T> r(5, w, h, 1, 1);
        DeinterlaceParams p;
        setUp(r, p, nullptr, 6.0f);
        for (int i = 0; i < 5; ++i)
            panPlane(r.in(i), photo, i, shift, true, scale);
        r.frame.time = time;
        ASSERT_EQ(r.frame.computeFrame(), 0);

        const bool second = time == 500;
        PlaneBuffer<T> truth, doubled;
        allocPlane(truth, w, h);
        panPlane(truth, photo, 2, shift, true, scale, true, 4 + (second ? 1 : 0));
        allocPlane(doubled, w, h);
        const int kept = second ? 1 : 0;
        for (int y = 0; y < h; ++y) {
            const int src = std::clamp(y - ((y - kept) & 1), kept, h - 1);
            std::copy_n(r.in(2).row(src), w, doubled.row(y));
        }
        const double peak = 255.0 * scale;
        const double got = planePsnr(r.frame.planes[0], truth, 8, peak);
        const double bar = planePsnr(doubled, truth, 8, peak);
        EXPECT_GT(got, bar + 1.0) << "time " << time << ": " << got << " dB against " << bar;
    }
}

TEST(CFrameDIP, EightBitPanCloserThanLineDoubling) { closerThanLineDoubling<u8>(1.0); }
TEST(CFrameDIP, SixteenBitPanCloserThanLineDoubling) { closerThanLineDoubling<s16>(128.0); }

} // namespace

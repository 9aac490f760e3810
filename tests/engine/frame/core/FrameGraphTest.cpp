/*
 * Exercises frames that compute themselves on request, and the pixel operations on frames made of
 * planes. The graph tests put counting inputs and a fixed schedule under a top frame: evaluateAt
 * asks the schedule for the input times, brings the inputs to those times by reordering or
 * recomputing them, and then computes the top frame, with a failure at any stage ending the path.
 * The remaining tests fill planes with seeded random samples and compare conversion, median and
 * noise results with separately computed references. There a frame's time acts as the seed of its
 * noise.
 */
#include "frame/core/Frame.h"
#include "frame/core/planeOps.h"
#include "prim/primResize.h"

#include "framePlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// A frame whose computation is counted and whose status the test chooses.
class CountingFrame : public Frame {
public:
    explicit CountingFrame(int64_t t = kTimeNone, int64_t tol = 0)
    {
        time = t;
        tolerance = tol;
    }
    // Logs the frame's own time, so the log also shows that evaluateAt stores the requested time
    // before it calls this. An unchanged log means that a held result was served.
    int computeFrame() override
    {
        computedAt.push_back(time);
        return status;
    }
    std::vector<int64_t> computedAt;
    int status = 0;
};

// Times set by the test, the update's status too.
class FixedSchedule : public FrameSchedule {
public:
    // Fills the inherited times and count directly and without a bounds check, so a test must not
    // pass more times than that array holds.
    FixedSchedule(std::initializer_list<int64_t> ts)
    {
        for (int64_t t : ts)
            times[count++] = t;
    }
    int update(int64_t t) override
    {
        asked.push_back(t);
        return status;
    }
    std::vector<int64_t> asked;
    int status = 0;
};

// A frame over a list of inputs.
struct Graph {
    std::vector<CountingFrame> inputs;
    // list.frames points into this vector and its entries point into inputs, so neither vector may
    // grow and a Graph may not be copied once it is built. Evaluation permutes these pointers
    // only: inputs[k] stays the same object, while order() shows the current arrangement.
    std::vector<Frame*> pointers;
    FrameInputList list;
    FixedSchedule schedule;
    CountingFrame top;

    // The range constructor builds each input from one time with the default tolerance of 0, so an
    // input matches a scheduled time exactly or not at all.
    Graph(std::initializer_list<int64_t> inputTimes, std::initializer_list<int64_t> scheduleTimes)
        : inputs(inputTimes.begin(), inputTimes.end()), schedule(scheduleTimes)
    {
        for (auto& f : inputs)
            pointers.push_back(&f);
        list.count = int(pointers.size());
        list.frames = pointers.data();
        top.inputs = &list;
        top.schedule = &schedule;
    }
    std::vector<int64_t> order() const
    {
        std::vector<int64_t> t;
        for (Frame* f : pointers)
            t.push_back(f->time);
        return t;
    }
};

TEST(FrameGraph, HeldResultsServeWithinTheTolerance)
{
    CountingFrame f(100, 2);
    // The tolerance is inclusive: 98 and 102 are both exactly 2 away from 100 and are served,
    // while 103 is 3 away and gets computed.
    for (int64_t t : {98, 100, 102})
        EXPECT_EQ(evaluateAt(f, t), 0) << t;
    EXPECT_TRUE(f.computedAt.empty());
    EXPECT_EQ(evaluateAt(f, 103), 0);
    EXPECT_EQ(f.computedAt, std::vector<int64_t>{103});
    EXPECT_EQ(f.time, 103);

    // A result computed without being kept is computed again at the same time.
    CountingFrame once;
    once.status = kFrameKeepNothing;
    // The caller sees success, yet the time is cleared, so the next request for 7 finds nothing
    // held.
    EXPECT_EQ(evaluateAt(once, 7), 0);
    EXPECT_EQ(once.time, kTimeNone);
    EXPECT_EQ(evaluateAt(once, 7), 0);
    EXPECT_EQ(once.computedAt.size(), 2u);

    // Times far apart compare without overflow.
    CountingFrame far(INT64_MAX, 5);
    // INT64_MAX - INT64_MIN wraps to -1 in 64 bits, which would pass for a distance within the
    // tolerance of 5 and wrongly serve the held result.
    EXPECT_EQ(evaluateAt(far, INT64_MIN), 0);
    EXPECT_EQ(far.computedAt.size(), 1u);
}

TEST(FrameGraph, FailuresLeaveNoTimeAndPassTheirStatus)
{
    {
        Graph g({1, 2}, {1, 2});
        g.schedule.status = 17;
        EXPECT_EQ(evaluateAt(g.top, 5), 17);
        EXPECT_EQ(g.top.time, kTimeNone);
        EXPECT_TRUE(g.top.computedAt.empty());
    }
    {
        // The second input fails; the first keeps what it computed.
        Graph g({kTimeNone, kTimeNone}, {3, 4});
        // Input 0 has already been computed for 3 when input 1 fails for 4. Its result stays
        // usable, while input 1 and top are left without a time.
        g.inputs[1].status = 99;
        EXPECT_EQ(evaluateAt(g.top, 5), 99);
        EXPECT_EQ(g.top.time, kTimeNone);
        EXPECT_EQ(g.inputs[0].time, 3);
        EXPECT_EQ(g.inputs[1].time, kTimeNone);
        EXPECT_TRUE(g.top.computedAt.empty());
    }
    {
        Graph g({3}, {3});
        // The time stored ahead of computeFrame has to be withdrawn on failure, otherwise the next
        // request for 5 would be served from a result that was never made.
        g.top.status = -4;
        EXPECT_EQ(evaluateAt(g.top, 5), -4);
        EXPECT_EQ(g.top.time, kTimeNone);
    }
    {
        // A schedule naming more times than the list holds is refused.
        Graph g({3}, {3, 4});
        EXPECT_EQ(evaluateAt(g.top, 5), kFrameBadArgument);
        EXPECT_EQ(g.top.time, kTimeNone);
        EXPECT_TRUE(g.top.computedAt.empty());
    }
}

TEST(FrameGraph, InputsAreMatchedSwappedAndRecycled)
{
    // 10 and 11 are found by swapping; 5 lies furthest outside 10..12 and is
    // recycled for 12; 9 moves to its place.
    Graph g({9, 10, 11, 5}, {10, 11, 12});
    // Position 0 swaps 9 with 10, giving 10, 9, 11, 5; position 1 swaps 9 with 11, giving 10, 11,
    // 9, 5. Nothing matches 12, and 5 lies 5 below the range where 9 lies only 1 below, so 5 is
    // swapped in and recomputed.
    ASSERT_EQ(evaluateAt(g.top, 100), 0);
    EXPECT_EQ(g.order(), (std::vector<int64_t>{10, 11, 12, 9}));
    EXPECT_EQ(g.inputs[3].computedAt, std::vector<int64_t>{12}); // the frame that held 5
    for (int k : {0, 1, 2})
        EXPECT_TRUE(g.inputs[k].computedAt.empty()) << k;
    EXPECT_EQ(g.top.computedAt, std::vector<int64_t>{100});
    EXPECT_EQ(g.schedule.asked, std::vector<int64_t>{100});

    // A frame without a result is taken at once; the first of equal
    // distances otherwise.
    Graph none({1, 20, kTimeNone, 30}, {5});
    // The frame without a time sits at index 2 and changes places with 1, although 30 lies
    // furthest from 5.
    ASSERT_EQ(evaluateAt(none.top, 0), 0);
    EXPECT_EQ(none.order(), (std::vector<int64_t>{5, 20, 1, 30}));
    Graph ties({4, 8, 2, 8}, {5});
    // 4 is 1 away from 5, while 8, 2 and 8 are each 3 away; the first 8 is recycled and 4 moves to
    // its place.
    ASSERT_EQ(evaluateAt(ties.top, 0), 0);
    EXPECT_EQ(ties.order(), (std::vector<int64_t>{5, 4, 2, 8}));

    // The last position with a stale time and nothing later is evaluated in
    // place.
    Graph last({10, 7}, {10, 11});
    ASSERT_EQ(evaluateAt(last.top, 0), 0);
    EXPECT_EQ(last.order(), (std::vector<int64_t>{10, 11}));
}

TEST(FrameGraph, InvalidateReachesEveryInput)
{
    Graph inner({1, 2}, {1, 2});
    inner.top.time = 3;
    CountingFrame leaf(4);
    std::vector<Frame*> outerFrames{&inner.top, &leaf};
    FrameInputList outerList{2, outerFrames.data()};
    CountingFrame outer(5);
    outer.inputs = &outerList;
    EXPECT_EQ(invalidate(outer), 0);
    // The casts give the braced list a single element type. The frames checked span three levels,
    // from outer through inner.top down to its inputs.
    for (const Frame* f : {static_cast<const Frame*>(&outer), static_cast<const Frame*>(&inner.top),
                           static_cast<const Frame*>(&leaf), static_cast<const Frame*>(&inner.inputs[0]),
                           static_cast<const Frame*>(&inner.inputs[1])})
        EXPECT_EQ(f->time, kTimeNone);
}

// A frame of three planes, nothing to compute.
template <class T>
class PlaneFrame : public CFrameP<T> {
public:
    // Plane k is filled from seed + k, so the planes of one frame differ while two frames built
    // with the same arguments hold the same samples. A test can therefore build a twin as its
    // unmodified reference.
    PlaneFrame(int w, int h, int n = 3, unsigned seed = 1, double lo = 0, double hi = 255)
    {
        for (int k = 0; k < n; ++k) {
            allocPlane(this->planes[k], w, h);
            fillRandom(this->planes[k], seed + k, lo, hi);
        }
        this->planeCount = n;
    }
    int computeFrame() override { return 0; }
};

// Pixels of four elements with a sentinel in every element.
template <class T>
struct Argb {
    int w, h;
    std::vector<T> v;
    // -3 & 0x7f is 125, which both u8 and s16 can hold, so checks of element 0 can recompute the
    // default fill for either type.
    Argb(int w_, int h_, T fill = T(-3 & 0x7f)) : w(w_), h(h_), v(size_t(4) * w_ * h_, fill) {}
    T* data() { return v.data(); }
    int step() const { return 4 * w * int(sizeof(T)); }
    T at(int x, int y, int e) const { return v[(size_t(y) * w + x) * 4 + e]; }
};

// Element e (1..3) of every pixel equals plane k of the expected planes.
template <class T>
std::string elementsDiffer(const Argb<T>& a, const PlaneBuffer<T>* want[3])
{
    // Returns the first mismatch as text, so that a failed comparison with the empty string prints
    // the position; an empty result means equality.
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int k = 0; k < 3; ++k)
                if (a.at(x, y, k + 1) != want[k]->row(y)[x])
                    return std::to_string(x) + "," + std::to_string(y) + " element " + std::to_string(k + 1);
    return "";
}

TEST(FrameConvertArgb, ResizesBySupersamplingOnlyWhenBothFactorsAreSmall)
{
    PlaneFrame<u8> f(640, 480);
    // 320 x 240 halves both axes exactly and is still resized with Lanczos. 300 x 200 gives
    // factors of 0.469 and 0.417 and is supersampled. 300 x 240 gives 0.469 and 0.5, and that
    // single 0.5 is enough to bring Lanczos back.
    for (auto [w, h, interp] : {std::tuple{320, 240, int(primInterLanczos)}, std::tuple{300, 200, int(primInterSuper)},
                                std::tuple{300, 240, int(primInterLanczos)}}) {
        Argb<u8> out(w, h);
        ASSERT_EQ(f.convertARGB(out.data(), out.step(), w, h, false, 0), 0);
        PlaneBuffer<u8> expect[2][3];
        for (int k = 0; k < 3; ++k)
            for (int which = 0; which < 2; ++which) {
                allocPlane(expect[which][k], w, h);
                // Index 0 holds the resize by the kernel that should be chosen, index 1 the resize
                // by the other one. The output must also differ from the second, since kernels
                // with equal results would hide a wrong choice.
                const int kernel = which == 0 ? interp : (interp == primInterSuper ? primInterLanczos : primInterSuper);
                primResize8u(f.planes[k].data, {640, 480}, f.planes[k].step, {0, 0, 640, 480}, expect[which][k].data,
                             expect[which][k].step, {w, h}, double(w) / 640, double(h) / 480, kernel);
            }
        const PlaneBuffer<u8>* chosen[3] = {&expect[0][0], &expect[0][1], &expect[0][2]};
        const PlaneBuffer<u8>* other[3] = {&expect[1][0], &expect[1][1], &expect[1][2]};
        EXPECT_EQ(elementsDiffer(out, chosen), "") << w;
        EXPECT_NE(elementsDiffer(out, other), "") << w;
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 5)
                ASSERT_EQ(out.at(x, y, 0), u8(-3 & 0x7f));
    }
}

TEST(FrameConvertArgb, SameSizeCopiesOrConvertsAndRefusesBadFrames)
{
    PlaneFrame<u8> f(9, 5);
    Argb<u8> copy(9, 5), rgb(9, 5);
    ASSERT_EQ(f.convertARGB(copy.data(), copy.step(), 9, 5, false, 0), 0);
    const PlaneBuffer<u8>* planes[3] = {&f.planes[0], &f.planes[1], &f.planes[2]};
    EXPECT_EQ(elementsDiffer(copy, planes), "");
    ASSERT_EQ(f.convertARGB(rgb.data(), rgb.step(), 9, 5, true, 0), 0);
    EXPECT_NE(rgb.v, copy.v);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(rgb.at(4, y, 0), u8(-3 & 0x7f));

    PlaneFrame<u8> two(9, 5, 2);
    EXPECT_EQ(two.convertARGB(copy.data(), copy.step(), 9, 5, false, 0), kFrameBadArgument);
    EXPECT_EQ(f.convertARGB(copy.data(), copy.step(), 0, 5, false, 0), kFrameBadArgument);
    PlaneFrame<u8> narrowChroma(9, 5);
    // Plane 2 becomes one column narrower than the others. The resizing path and the same-size
    // path must both refuse such a frame before their first write, which the untouched twins of
    // the outputs confirm.
    reallocPlane(narrowChroma.planes[2], 8, 5);
    Argb<u8> big(18, 10), before(18, 10);
    EXPECT_EQ(narrowChroma.convertARGB(big.data(), big.step(), 18, 10, false, 0), kFrameBadArgument);
    EXPECT_EQ(big.v, before.v);
    Argb<u8> same(9, 5), untouched(9, 5);
    EXPECT_EQ(narrowChroma.convertARGB(same.data(), same.step(), 9, 5, false, 4), kFrameBadArgument);
    EXPECT_EQ(same.v, untouched.v);
}

TEST(FrameConvertArgb, GrainFollowsTheTimeAndKeepsElementZero)
{
    PlaneFrame<u8> f(40, 30);
    // Setting f.time selects the grain. The same frame is converted repeatedly, so equal results
    // for equal arguments also show that the grain does not pile up in its planes.
    auto grained = [&](int64_t t, int grain) {
        f.time = t;
        Argb<u8> out(40, 30);
        f.convertARGB(out.data(), out.step(), 40, 30, false, grain);
        return out;
    };
    const Argb<u8> plain = grained(5, 0), a = grained(5, 6), b = grained(5, 6), c = grained(6, 6);
    EXPECT_EQ(a.v, b.v);
    EXPECT_NE(a.v, c.v);
    EXPECT_NE(a.v, plain.v);
    // Only the low 8 bits of the grain count for 8-bit frames.
    EXPECT_EQ(grained(5, 256 + 6).v, a.v);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(a.at(x, y, 0), u8(-3 & 0x7f));
}

TEST(FrameConvertArgb, SixteenBitOutputStaysInRangeAtAnyThreadCount)
{
    // Negative samples, hard edges for the Lanczos overshoot, and grain.
    PlaneFrame<s16> f(300, 200, 3, 4, -2000, 32767);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            f.planes[0].row(y)[x] = (x / 7) % 2 ? 32767 : 0;
    f.time = 77;
    const int before = omp_get_max_threads();
    std::vector<s16> outs[2];
    for (int threads : {1, 16}) {
        omp_set_num_threads(threads);
        // Conversion sets negative samples in the frame's own planes to 0, so each thread count
        // gets a fresh copy and f reaches the later conversions unchanged.
        PlaneFrame<s16> g(300, 200, 3, 4, -2000, 32767);
        for (int k = 0; k < 3; ++k)
            copyPlane_16s(f.planes[k], g.planes[k]);
        g.time = 77;
        Argb<s16> out(450, 330, -5);
        ASSERT_EQ(g.convertARGB(out.data(), out.step(), 450, 330, false, 900), 0);
        for (int y = 0; y < 330; ++y)
            for (int x = 0; x < 450; ++x) {
                ASSERT_EQ(out.at(x, y, 0), -5);
                for (int e = 1; e < 4; ++e)
                    ASSERT_TRUE(out.at(x, y, e) >= 0 && out.at(x, y, e) <= 32767) << x << "," << y;
            }
        // The frame's own negative samples were set to 0.
        for (int y = 0; y < 200; ++y)
            ASSERT_GE(*std::min_element(g.planes[1].row(y), g.planes[1].row(y) + 300), 0);
        outs[threads == 16] = out.v;
    }
    omp_set_num_threads(before);
    // The grain must come out the same however the work is shared: outs[0] comes from 1 thread and
    // outs[1] from 16.
    EXPECT_EQ(outs[0], outs[1]);

    // Without grain, plane 0 is its unsigned Lanczos resize cut at 32767:
    // the overshoot beside each bright stripe stays bright.
    Argb<s16> clean(450, 330);
    ASSERT_EQ(f.convertARGB(clean.data(), clean.step(), 450, 330, false, 0), 0);
    // An unsigned reference keeps the overshoot: 33000 stays 33000 here but would read as -32536
    // in an s16 plane. Plane 0 holds only 0 and 32767, so viewing it as u16 changes no sample.
    PlaneBuffer<u16> wide;
    allocPlane(wide, 450, 330);
    primResize16u(reinterpret_cast<const u16*>(f.planes[0].data), {300, 200}, f.planes[0].step, {0, 0, 300, 200},
                  wide.data, wide.step, {450, 330}, 1.5, 1.65, primInterLanczos);
    int overshoots = 0;
    for (int y = 0; y < 330; ++y)
        for (int x = 0; x < 450; ++x) {
            overshoots += wide.row(y)[x] > 32767;
            ASSERT_EQ(clean.at(x, y, 1), std::min<int>(wide.row(y)[x], 32767)) << x << "," << y;
        }
    // Without a sample beyond 32767 the comparison above would never have reached the cut.
    EXPECT_GT(overshoots, 0);

    // At the planes' size too, the output holds no negative element.
    Argb<s16> same(300, 200);
    ASSERT_EQ(f.convertARGB(same.data(), same.step(), 300, 200, false, 3000), 0);
    for (size_t i = 0; i < same.v.size(); ++i)
        ASSERT_GE(same.v[i], i % 4 == 0 ? -3 : 0);
}

// The median of a constant-even, constant-odd frame: each field on its own
// is flat, the frame as a whole is not.
TEST(FrameMedianPlane, FieldsFilterOnTheirOwn)
{
    PlaneFrame<u8> f(16, 15);
    for (int y = 0; y < 15; ++y)
        std::fill_n(f.planes[1].row(y), 16, y % 2 ? 200 : 10);
    PlaneBuffer<u8> stripes;
    copyPlane_8u(f.planes[1], stripes);
    // In field mode the neighbours above and below have the same parity, so row 4 sees only 10 and
    // nothing changes. Frame mode then mixes 10 and 200 in one window.
    ASSERT_EQ(f.medianPlane(1, 3, 1), 0);
    EXPECT_EQ(firstDifference(f.planes[1], stripes), "");
    ASSERT_EQ(f.medianPlane(1, 3, 0), 0);
    EXPECT_NE(firstDifference(f.planes[1], stripes), "");
    // The outer three pixels keep their values.
    EXPECT_EQ(f.planes[1].row(2)[5], 10);
    EXPECT_EQ(f.planes[1].row(5)[2], 200);

    for (auto [plane, mode] : {std::pair{3, 1}, std::pair{-1, 1}, std::pair{0, 4}, std::pair{0, -1}})
        EXPECT_EQ(f.medianPlane(plane, mode, 0), kFrameBadArgument) << plane << " mode " << mode;
    EXPECT_EQ(f.medianPlane(0, 0, 0), 0);
}

// Frame mode filters rows r .. H - r - 1; field mode steps by two rows from
// row 2r (even) and 2r + 1 (odd), floor((H - 1) / 2) - 2r rows each, the
// neighbours above and below being the same field's rows.
TEST(FrameMedianPlane, CrossesMatchTheirDefinitionOverTheirRegions)
{
    const int w = 13, h = 16;
    for (int field : {0, 1})
        for (int mode : {1, 2}) {
            PlaneFrame<s16> f(w, h, 3, 9 + mode, -500, 500);
            PlaneBuffer<s16> src;
            // The filter works in place, so the expected values must come from a copy taken before
            // the call.
            copyPlane_16s(f.planes[0], src);
            ASSERT_EQ(f.medianPlane(0, mode, field), 0);
            const int r = mode, dy = field ? 2 : 1;
            auto filtered = [&](int y) {
                if (!field)
                    return y >= r && y < h - r;
                // With h = 16 and r = 1 this gives 7 - 2 = 5 rows: 2, 4, 6, 8, 10 for even and 3,
                // 5, 7, 9, 11 for odd. With r = 2 it gives 3 rows each, starting at 4 and 5.
                const int first = 2 * r + (y & 1), rows = (h - 1) / 2 - 2 * r;
                return y >= first && (y - first) / 2 < rows;
            };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int want = src.row(y)[x];
                    if (x >= r && x < w - r && filtered(y)) {
                        // The cross holds the centre and four neighbours per step of d, 5 or 9
                        // values in all, so the count is odd and the middle one is the exact
                        // median.
                        std::vector<int> v{want};
                        for (int d = 1; d <= r; ++d) {
                            v.insert(v.end(), {src.row(y)[x + d], src.row(y)[x - d]});
                            v.insert(v.end(), {src.row(y + d * dy)[x], src.row(y - d * dy)[x]});
                        }
                        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                        want = v[v.size() / 2];
                    }
                    ASSERT_EQ(f.planes[0].row(y)[x], want) << "mode " << mode << " field " << field << " at " << x
                                                           << "," << y;
                }
        }
}

TEST(FrameAddNoisePlane, SeededByTheTime)
{
    PlaneFrame<u8> a(20, 10), b(20, 10);
    a.time = b.time = 41;
    EXPECT_EQ(a.addNoisePlane(2, 5), 0);
    // 256 + 5 has the same low 8 bits as 5, so equal times and equal samples must give equal
    // noise.
    EXPECT_EQ(b.addNoisePlane(2, 256 + 5), 0);
    EXPECT_EQ(firstDifference(a.planes[2], b.planes[2]), "");
    // A twin without noise shows that the two equal planes above were changed at all.
    PlaneFrame<u8> fresh(20, 10);
    EXPECT_NE(firstDifference(a.planes[2], fresh.planes[2]), "");
    EXPECT_EQ(a.addNoisePlane(3, 5), kFrameBadArgument);
    PlaneFrame<s16> s(20, 10, 3, 2, 0, 32767);
    EXPECT_EQ(s.addNoisePlane(0, 300), 0);
}

} // namespace

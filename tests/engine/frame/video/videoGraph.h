// A small evaluation graph for the tests of the concrete video frames: input
// frames that hold planes set by the test, a schedule of evenly spaced times,
// and the frame under test wired to them; plus the luma of a photograph's
// pan, a callback that counts its calls and their overlap, and the frame's
// samples after a run on a given number of threads.
#pragma once

#include "frame/core/Frame.h"
#include "frame/core/planeOps.h"

#include "fixtures.h"
#include "framePlanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace videograph {

using namespace qxframe;

// An input whose planes the test fills; evaluating it keeps them and
// answers `status` (kFrameKeepNothing leaves it without a result).
template <class T>
class HeldFrame : public CFrameP<T> {
public:
    int computeFrame() override { return status; }
    int status = 0;
};

// count times around t, `period` apart, the middle one at t.
class EvenSchedule : public FrameSchedule {
public:
    EvenSchedule(int n, int periodUnits, int flag = 0)
    {
        count = n;
        period = periodUnits;
        fieldFlag = flag;
    }
    int update(int64_t t) override
    {
        const int64_t base = t - t % period;
        for (int i = 0; i < count; ++i)
            times[i] = base + (i - count / 2) * int64_t(period);
        return 0;
    }
};

struct Callback;

template <class T, class F>
struct Rig {
    std::vector<HeldFrame<T>> inputs;
    std::vector<Frame*> pointers;
    FrameInputList list;
    EvenSchedule schedule;
    F frame;

    // n inputs of w x h (and `planes` planes), the frame's planes of
    // scale x that size; input i holds time (100 + i - n / 2) x period, all
    // of them present, and the frame is asked for time 100 x period.
    Rig(int n, int w, int h, int planes, int scale, int period = 1000)
        : inputs(size_t(n)), schedule(n, period)
    {
        for (int i = 0; i < n; ++i) {
            HeldFrame<T>& f = inputs[size_t(i)];
            f.planeCount = planes;
            for (int p = 0; p < planes; ++p)
                allocPlane(f.planes[p], w, h);
            f.time = int64_t(100 + i - n / 2) * period;
            pointers.push_back(&f);
        }
        list.count = n;
        list.frames = pointers.data();
        schedule.update(int64_t(100) * period);
        frame.inputs = &list;
        frame.schedule = &schedule;
        frame.planeCount = planes;
        for (int p = 0; p < planes; ++p)
            allocPlane(frame.planes[p], scale * w, scale * h);
        frame.time = int64_t(100) * period;
    }
    PlaneBuffer<T>& in(int i, int p = 0) { return inputs[size_t(i)].planes[p]; }

    // The frame asks cb before each tile (none when null), and every plane
    // of every input holds seeded noise over the element's range.
    void prepare(void* params, Callback* cb);
};

// Counts the calls, the most that ever ran at once, and answers `stopAt`
// from call number `stopAfter` on (0 before).
struct Callback {
    std::atomic<int> calls{0}, inFlight{0}, mostAtOnce{0};
    int stopAfter = 1 << 30;
    int stopAt = 0;

    static int call(void* user)
    {
        auto* c = static_cast<Callback*>(user);
        const int now = ++c->inFlight;
        int seen = c->mostAtOnce.load();
        while (now > seen && !c->mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int n = ++c->calls;
        --c->inFlight;
        return n >= c->stopAfter ? c->stopAt : 0;
    }
};

template <class T, class F>
void Rig<T, F>::prepare(void* params, Callback* cb)
{
    frame.params = params;
    frame.progress = cb ? &Callback::call : nullptr;
    frame.progressUser = cb;
    for (size_t i = 0; i < inputs.size(); ++i)
        for (int c = 0; c < inputs[i].planeCount; ++c)
            qxtest::fillRandom(in(int(i), c), 10u * unsigned(i) + unsigned(c), 0, sizeof(T) == 1 ? 255 : 32767);
}

// The samples of a plane, row by row.
template <class T>
std::vector<T> planeValues(const PlaneBuffer<T>& p)
{
    std::vector<T> v;
    for (int y = 0; y < p.size.height; ++y)
        v.insert(v.end(), p.row(y), p.row(y) + p.size.width);
    return v;
}

// The rig's frame computed on `threads` threads, which must answer 0, and
// then the samples of every one of its planes in order.
template <class T, class F>
std::vector<T> computedOn(Rig<T, F>& r, int threads)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    EXPECT_EQ(r.frame.computeFrame(), 0);
    omp_set_num_threads(saved);
    std::vector<T> v;
    for (int c = 0; c < r.frame.planeCount; ++c) {
        const std::vector<T> pv = planeValues(r.frame.planes[c]);
        v.insert(v.end(), pv.begin(), pv.end());
    }
    return v;
}

// The luma (0.299, 0.587, 0.114) of the photograph at (x0, y0).
inline double photoLuma(const qxtest::Image& photo, int x, int y)
{
    return 0.299 * photo.at(x, y, 0) + 0.587 * photo.at(x, y, 1) + 0.114 * photo.at(x, y, 2);
}

// Rows of a w x h plane from a pan moving `shift` pixels left per field
// instant: row y at instant (rows of the earlier field at 2 k, of the later
// at 2 k + 1); scale 1 for 8-bit, 128 for 16-bit planes.
template <class T>
void panPlane(PlaneBuffer<T>& p, const qxtest::Image& photo, int k, int shift, bool evenFirst, double scale,
              bool progressiveAt = false, int instant = 0)
{
    for (int y = 0; y < p.size.height; ++y) {
        const bool later = (y % 2 == 1) == evenFirst;
        const int at = progressiveAt ? instant : 2 * k + (later ? 1 : 0);
        for (int x = 0; x < p.size.width; ++x)
            p.row(y)[x] = T(std::lround(photoLuma(photo, x + shift * at, y) * scale));
    }
}

// PSNR of a plane against another over the part `inset` in from every edge.
template <class T>
double planePsnr(const PlaneBuffer<T>& a, const PlaneBuffer<T>& b, int inset, double peak)
{
    double se = 0;
    long n = 0;
    for (int y = inset; y < a.size.height - inset; ++y)
        for (int x = inset; x < a.size.width - inset; ++x, ++n) {
            const double d = double(a.row(y)[x]) - double(b.row(y)[x]);
            se += d * d;
        }
    return 10 * std::log10(peak * peak / std::max(se / std::max(n, 1L), 1e-12));
}

} // namespace videograph

/*
 * Evaluates frames on demand and edits their pixels. evaluateAt returns at once if the held result
 * fits the requested time; otherwise it asks the schedule for input times, brings each input there
 * through bringInput, which calls evaluateAt again, and then computes the frame. The pixel methods
 * of CFrameP are written once as templates and reach the 8-bit and 16-bit primitives through
 * overloaded helpers. A frame's time is both the key of its held result and the seed of its noise.
 */
#include "Frame.h"

#include "core/engine.h"
#include "frameInternal.h"
#include "frameWindows.h"
#include "planeOps.h"
#include "prim/primMorph.h"
#include "prim/primPipeline.h"
#include "prim/primResize.h"

#include <utility>

namespace qxframe {

using namespace detail;

namespace {

using Wide = __int128;

// |a - b| <= tolerance, without overflow at any pair of times.
bool timesMatch(int64_t a, int64_t b, int64_t tolerance)
{
    const Wide d = static_cast<Wide>(a) - b;
    return d >= -static_cast<Wide>(tolerance) && d <= tolerance;
}

// Clearing the time marks the result as not held, so a later request computes it again instead of
// returning what the failure left behind.
int fail(Frame& frame, int status)
{
    frame.time = kTimeNone;
    return status;
}

// Step d of the input walk: the later frame to recycle for position i, the
// first without a result at once, else the one lying furthest outside the
// schedule's window (the first of equals); i itself when nothing later is
// taken.
int recycledPosition(const FrameInputList& in, int i, const FrameSchedule& s)
{
    // Needs at least one scheduled time, which holds because the caller is walking positions below
    // s.count.
    const Wide first = s.times[0], last = s.times[s.count - 1];
    Wide best = kTimeNone;
    int taken = i;
    for (int j = i + 1; j < in.count; ++j) {
        const int64_t tj = in.frames[j]->time;
        if (tj == kTimeNone)
            return j;
        // At most one of the two is positive, and both are negative inside the window. For a
        // window of 100 to 300, time 450 scores 150, 90 scores 10 and 200 scores -100, so 450 is
        // recycled first.
        const Wide before = first - tj, after = tj - last;
        const Wide distance = before > after ? before : after;
        if (distance > best) {
            best = distance;
            taken = j;
        }
    }
    return taken;
}

// Brings input position i to time ti with the frame's tolerance.
int bringInput(FrameInputList& in, int i, int64_t ti, int64_t tolerance, const FrameSchedule& s)
{
    Frame*& c = in.frames[i];
    if (timesMatch(c->time, ti, tolerance))
        return 0;
    // Only later positions are searched, since the earlier ones are already settled. If the inputs
    // hold 0, 10, 20 and the schedule now asks for 10, 20, 30, two swaps bring 10 and 20 forward
    // and only the frame holding 0 is evaluated, at 30.
    for (int j = i + 1; j < in.count; ++j)
        if (timesMatch(in.frames[j]->time, ti, tolerance)) {
            std::swap(c, in.frames[j]);
            return 0;
        }
    // A frame without a result is used where it stands, as nothing is lost by overwriting it.
    if (c->time != kTimeNone)
        std::swap(c, in.frames[recycledPosition(in, i, s)]);
    return evaluateAt(*c, ti);
}

bool inputsReady(const FrameInputList& in, const FrameSchedule& s)
{
    if (s.count < 0 || s.count > kScheduleCapacity || s.count > in.count || (in.count > 0 && !in.frames))
        return false;
    // Checks the whole list, not just the scheduled positions, because the search for a match or a
    // frame to recycle runs to in.count.
    for (int i = 0; i < in.count; ++i)
        if (!in.frames[i])
            return false;
    return true;
}

template <class T>
bool validPlane(const CFrameP<T>& f, int p)
{
    // planeCount is a public field, so the size of the planes array is checked separately.
    return p >= 0 && p < f.planeCount && p < 4;
}

// ---- the element types' primitives -------------------------------------------

void putPlanes(const PlaneBuffer<u8>* const p[3], u8* buffer, int step, int w, int h, bool convert)
{
    // Gets storage only for a conversion; otherwise it is passed on empty.
    Yuv3Plane<u8> work;
    if (convert)
        allocYuv3(work, w, h);
    putPlanesToArgb_8u(*p[0], *p[1], *p[2], 0, 0, buffer, step, w, h, 0, 0, w, h, convert ? 1 : 0, work);
}

void putPlanes(const PlaneBuffer<s16>* const p[3], s16* buffer, int step, int w, int h, bool convert)
{
    Yuv3Plane<s16> work;
    if (convert)
        allocYuv3(work, w, h);
    putPlanesToArgb_16s(*p[0], *p[1], *p[2], 0, 0, buffer, step, w, h, 0, 0, w, h, convert ? 1 : 0, work);
}

void resizePlane(PlaneBuffer<u8>& src, Size region, PlaneBuffer<u8>& dst, double fx, double fy, int interpolation)
{
    primResize8u(src.data, primSize(src.size), src.step, PrimRect{0, 0, region.width, region.height}, dst.data,
                 dst.step, primSize(dst.size), fx, fy, interpolation);
}

// Resized as unsigned samples once the negative ones are 0, so the range
// 0..32767 reads the same either way; the kernels' overshoot is cut at 32767.
void resizePlane(PlaneBuffer<s16>& src, Size region, PlaneBuffer<s16>& dst, double fx, double fy, int interpolation)
{
    // Without this, a sample of -1 would be read as 65535 by the unsigned resize. It changes the
    // source plane itself.
    primClampLowInPlace16s(0, src.data, src.step, primSize(region));
    primResize16u(reinterpret_cast<const u16*>(src.data), primSize(src.size), src.step,
                  PrimRect{0, 0, region.width, region.height}, reinterpret_cast<u16*>(dst.data), dst.step,
                  primSize(dst.size), fx, fy, interpolation);
    // A result of 40000 would otherwise turn into -25536 when read as a signed sample again.
    primClampHighInPlace16u(32767, reinterpret_cast<u16*>(dst.data), dst.step, primSize(dst.size));
}

void addGrain(u8* buffer, int step, PrimSize size, int grain, unsigned seed)
{
    // Starts at element 1 to leave element 0 of each pixel alone. The cast keeps the low 8 bits,
    // so a grain of 300 acts as 44. The seed is a local copy, so nothing written through the
    // pointer reaches the caller.
    primAddGaussNoise8u(buffer + 1, step, size, 0, static_cast<u8>(grain), &seed);
}

void addGrain(s16* buffer, int step, PrimSize size, int grain, unsigned seed)
{
    primAddGaussNoise16sAC4(buffer + 1, step, size, 0, static_cast<s16>(grain), &seed);
}

// Unsigned samples cannot be negative; the empty overload lets convertARGB make the same call for
// both types.
void clearNegatives(u8*, int, PrimSize) {}

void clearNegatives(s16* buffer, int step, PrimSize size)
{
    const s16 zero[3] = {0, 0, 0};
    primClampLowInPlace16sAC4(zero, buffer + 1, step, size);
}

void addNoise(PlaneBuffer<u8>& p, int stdDev, unsigned seed)
{
    primAddGaussNoise8uC1(p.data, p.step, primSize(p.size), 0, static_cast<u8>(stdDev), &seed);
}

void addNoise(PlaneBuffer<s16>& p, int stdDev, unsigned seed)
{
    primAddGaussNoise16s(p.data, p.step, primSize(p.size), 0, static_cast<s16>(stdDev), &seed);
}

int copyPlane(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { return copyPlane_8u(s, d); }
int copyPlane(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { return copyPlane_16s(s, d); }

int medianCross(const u8* s, int ss, u8* d, int ds, PrimSize z, int mask)
{
    return primMedianCross8u(s, ss, d, ds, z, mask);
}
int medianCross(const s16* s, int ss, s16* d, int ds, PrimSize z, int mask)
{
    return primMedianCross16s(s, ss, d, ds, z, mask);
}
int medianSquare(const u8* s, int ss, u8* d, int ds, PrimSize z, PrimSize mask, PrimSize anchor)
{
    return primMedianFilter8u(s, ss, d, ds, z, mask, anchor);
}
int medianSquare(const s16* s, int ss, s16* d, int ds, PrimSize z, PrimSize mask, PrimSize anchor)
{
    return primMedianFilter16s(s, ss, d, ds, z, mask, anchor);
}

// The median of `mode` over a region of the source's rows, read from the
// copy and written into the plane at the same place; rowStep may be twice the
// plane's step, so that one field's rows count as adjacent.
template <class T>
void medianRegion(const PlaneBuffer<T>& copy, PlaneBuffer<T>& plane, int mode, int x, int y, int w, int h,
                  int rowFactor)
{
    // A plane too small to hold a full window is left as it is.
    if (w <= 0 || h <= 0)
        return;
    const T* s = pixelAt(copy.data, copy.step, x, y);
    T* d = pixelAt(plane.data, plane.step, x, y);
    // With a factor of 2 the step skips the other field's rows.
    const int ss = copy.step * rowFactor, ds = plane.step * rowFactor;
    const PrimSize z{w, h};
    if (mode == 1)
        medianCross(s, ss, d, ds, z, 33);
    else if (mode == 2)
        medianCross(s, ss, d, ds, z, 55);
    else
        medianSquare(s, ss, d, ds, z, PrimSize{7, 7}, PrimSize{3, 3});
}

} // namespace

int evaluateAt(Frame& frame, int64_t t)
{
    if (timesMatch(t, frame.time, frame.tolerance))
        return 0;
    // Set before computing, because computeFrame may read it, for instance as a noise seed. Each
    // failure below clears it again.
    frame.time = t;
    int s = 0;
    // A frame lacking either an input list or a schedule computes directly, without bringing any
    // inputs to a time.
    if (!frame.inputs || !frame.schedule) {
        s = frame.computeFrame();
    } else {
        FrameSchedule& sched = *frame.schedule;
        FrameInputList& in = *frame.inputs;
        if ((s = sched.update(t)) != 0)
            return fail(frame, s);
        // Count and times are read afresh at every position.
        for (int i = 0; i < sched.count; ++i) {
            // Repeated for each position because evaluating an input runs other frames' code,
            // which may have changed the list or the schedule; it guards the indexing that
            // follows.
            if (!inputsReady(in, sched))
                return fail(frame, kFrameBadArgument);
            if ((s = bringInput(in, i, sched.times[i], frame.tolerance, sched)) != 0)
                return fail(frame, s);
        }
        // Covers changes made by the last input, and a negative count, for which the loop never
        // runs.
        if (!inputsReady(in, sched))
            return fail(frame, kFrameBadArgument);
        s = frame.computeFrame();
    }
    if (s == 0)
        return 0;
    // A result not to be kept is reported as 0, yet its time is cleared, so the next request for
    // the same time computes again.
    return fail(frame, s == kFrameKeepNothing ? 0 : s);
}

int invalidate(Frame& frame)
{
    frame.time = kTimeNone;
    // Walks every listed input, including those beyond the schedule's count. A frame reachable by
    // several paths is visited once for each.
    if (FrameInputList* in = frame.inputs; in && in->frames)
        for (int i = 0; i < in->count; ++i)
            if (in->frames[i])
                invalidate(*in->frames[i]);
    return 0;
}

template <class T>
int CFrameP<T>::convertARGB(T* buffer, int step, int width, int height, bool convert, int grain)
{
    const Size size0 = planes[0].size;
    if (planeCount < 3 || width <= 0 || height <= 0 || size0.width <= 0 || size0.height <= 0 ||
        !covers(planes[1].size, size0) || !covers(planes[2].size, size0))
        return kFrameBadArgument;
    const PrimSize out{width, height};
    if (Size(width, height) == size0) {
        const PlaneBuffer<T>* const p[3] = {&planes[0], &planes[1], &planes[2]};
        putPlanes(p, buffer, step, width, height, convert);
    } else {
        const double fx = static_cast<double>(width) / size0.width;
        const double fy = static_cast<double>(height) / size0.height;
        // Both factors must be small: 1920 x 1080 to 640 x 360 gives 0.33 and supersamples, while
        // 960 x 540 gives 0.5 and uses Lanczos.
        const int interpolation = fx < 0.49 && fy < 0.49 ? primInterSuper : primInterLanczos;
        PlaneBuffer<T> work[3];
        for (auto& w : work)
            allocPlane(w, width, height);
        // An exception may not leave the body of an OpenMP loop, so it is carried out and raised
        // again after the loop.
        qx::ErrorCarrier errors;
#pragma omp parallel for schedule(static, 1) default(none) shared(errors, work, size0, fx, fy, interpolation)
        for (int k = 0; k < 3; ++k)
            errors.run([&] { resizePlane(planes[k], size0, work[k], fx, fy, interpolation); });
        errors.rethrow();
        const PlaneBuffer<T>* const p[3] = {&work[0], &work[1], &work[2]};
        putPlanes(p, buffer, step, width, height, convert);
    }
    if (grain != 0)
        addGrain(buffer, step, out, grain, static_cast<unsigned>(time));
    // Comes after the grain, since noise can push a dark 16-bit sample below 0.
    clearNegatives(buffer, step, out);
    return 0;
}

template <class T>
int CFrameP<T>::medianPlane(int plane, int mode, int fieldFlag)
{
    if (!validPlane(*this, plane))
        return kFrameBadArgument;
    // Tested after the plane index, so a bad index is refused even when there is nothing to
    // filter.
    if (mode == 0)
        return 0;
    if (mode < 0 || mode > 3)
        return kFrameBadArgument;
    PlaneBuffer<T>& p = planes[plane];
    // The filter reads from this copy, so pixels already filtered do not feed their neighbours'
    // medians.
    PlaneBuffer<T> copy;
    copyPlane(p, copy);
    // The mode number is also the reach of its window: 1 for 3x3, 2 for 5x5, 3 for 7x7.
    const int r = mode, w = p.size.width - 2 * r, h = p.size.height;
    if (fieldFlag == 0) {
        medianRegion(copy, p, mode, r, r, w, h - 2 * r, 1);
    } else {
        // Rows per field. With h = 480 and r = 1 this is 239 - 2 = 237, covering image rows 2 to
        // 474 and 3 to 475; their windows reach rows 0 to 477 and stay inside the plane.
        const int fieldRows = (h - 1) / 2 - 2 * r;
        medianRegion(copy, p, mode, r, 2 * r, w, fieldRows, 2);
        medianRegion(copy, p, mode, r, 2 * r + 1, w, fieldRows, 2);
    }
    return 0;
}

template <class T>
int CFrameP<T>::addNoisePlane(int plane, int stdDev)
{
    if (!validPlane(*this, plane))
        return kFrameBadArgument;
    addNoise(planes[plane], stdDev, static_cast<unsigned>(time));
    return 0;
}

// The member definitions exist only here, so another element type needs its own line as well as
// overloads of the helpers above.
template class CFrameP<u8>;
template class CFrameP<s16>;

} // namespace qxframe

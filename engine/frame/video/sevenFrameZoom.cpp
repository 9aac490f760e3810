/*
 * Doubles the resolution of the middle of seven frames by refining four interpolated phase planes
 * with motion-compensated predictions. The entry function checks sizes, interpolates the four
 * phases and builds one Zoom, which finds a single velocity for the window and holds the slots and
 * work planes the phases share. For a phase, zoomCandidates turns that velocity into frame pairs
 * and displacements, the pairs are scored and offered to the slots, and the slots are fused into
 * the output. Phases run in ascending order because (1,0) and (0,1) read the still unfused (1,1)
 * plane.
 */
#include "sevenFrameZoom.h"

#include "bidirSlots.h"
#include "motionSearch.h"

#include "blockOps.h"
#include "frame/core/interp2x.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/medianRankFilters.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qxframe {

namespace {

using bidir::Vec2;

constexpr int kMid = 3;
// The window is inset by this much on each side, so a block displaced by up to 22 columns or 18
// rows still lies inside the frame.
constexpr int kX0 = 22, kY0 = 18;
constexpr float kMinStartWeight = 0.000001f;
// Compared in double: 0.51f is stored slightly below 0.51, so a strength given as 0.51f leaves its
// phase unprocessed.
constexpr double kMinStrength = 0.51;

// A fractional velocity hypothesis along one axis: the check pair at
// e1 v - k1 (later frame r + e1, the earlier one opposite), the source pair at
// e2 v + k2 (frame r + e2) and 1 - (e2 v + k2) (frame r - e2), so that both
// source samples show the content of the half-pixel position.
struct FractionalCase {
    int e1, k1, e2, k2;
};
// With v = 4 the first case reads sources at +3 and -2, 2.5 either side of the half-pixel
// position, and checks at +5 and -5 over two frames, again 2.5 per frame. In the second row the
// check is rounded: 3.25 per frame over three frames is 9.75, read at 10. Phase 3 relies on the
// first four entries sharing one pair of frame distances and the last four another.
constexpr FractionalCase kFractional[8] = {
    {2, 3, 1, -1}, {2, 1, 1, 0}, {2, -1, 1, 1}, {2, -3, 1, 2}, // v - 1.5, v - 0.5, v + 0.5, v + 1.5
    {3, 2, 2, -1}, {3, 1, 2, 0}, {3, -1, 2, 1}, {3, -2, 2, 2}, // v - 0.75, v - 0.25, v + 0.25, v + 0.75
};

// The displacements of one axis of a half-pixel candidate.
struct Axis {
    int checkLater;
    int sourceLater;
    int sourceEarlier;
};

Axis fractionalAxis(int v, const FractionalCase& c)
{
    const int later = c.e2 * v + c.k2;
    return {c.e1 * v - c.k1, later, 1 - later};
}

Axis wholeAxis(int v, int e1, int e2) { return {e1 * v, e2 * v, -e2 * v}; }

// Both axes must have been built with this e1 and e2, since a candidate has one check pair and one
// source pair of frames.
ZoomCandidate halfPixelCandidate(Axis x, Axis y, int e1, int e2)
{
    ZoomCandidate c;
    c.e1 = e1;
    c.e2 = e2;
    c.checkLaterX = x.checkLater;
    c.checkLaterY = y.checkLater;
    c.sourceEarlierX = x.sourceEarlier;
    c.sourceEarlierY = y.sourceEarlier;
    c.sourceLaterX = x.sourceLater;
    c.sourceLaterY = y.sourceLater;
    return c;
}

class Zoom {
public:
    Zoom(const Yuv3Plane<u8>* frames, Yuv3Plane<u8>* const outs[4], Size window, int n, bool debug)
        : f_(frames), outs_(outs), win_(window), debug_(debug), w_(window)
    {
        linearMotionSearchYuv3_8u(f_, kMid, kX0, kY0, &win_, 4, 3, &v_.x, &v_.y);
        slots_.emplace(win_, kX0, kY0, n);
    }

    // The allowance comes first, as it uses the cost and work planes for scratch that the
    // candidates then overwrite. The slots are shared by the phases, so their costs are reset
    // before new candidates arrive.
    void phase(int k, float strength, float startWeight)
    {
        if (k > 0)
            allowance(k, strength);
        slots_->resetCosts();
        ZoomCandidate list[kMaxZoomCandidates];
        const int count = zoomCandidates(k, v_.x, v_.y, list);
        for (int i = 0; i < count; ++i)
            candidate(k, list[i]);
        slots_->fuse(strength, startWeight, *outs_[k], debug_ && k == 3 ? &w_.debugMap : nullptr);
    }

    void showDebugMap()
    {
        for (int k = 0; k < 4; ++k)
            bidir::showDebugMap(w_.debugMap, kX0, kY0, *outs_[k]);
    }

private:
    const Yuv3Plane<u8>& frame(int offset) const { return f_[kMid + offset]; }

    void candidate(int k, const ZoomCandidate& c)
    {
        const Vec2 earlier{c.sourceEarlierX, c.sourceEarlierY}, later{c.sourceLaterX, c.sourceLaterY};
        // Phase (0,0) has no check pair and goes straight to its source pair. In either branch the
        // output still holds the interpolation, because fusing waits until the last candidate is
        // kept.
        if (k == 0) {
            bidirPredictYuv3_8u(*outs_[0], frame(-c.e2), frame(c.e2), kX0, kY0, earlier.x, earlier.y, later.x,
                                later.y, w_.cost, w_.prediction);
        } else {
            bidir::halfPixelCandidate(frame(0), frame(-c.e1), frame(c.e1), Vec2{-c.checkLaterX, -c.checkLaterY},
                                      Vec2{c.checkLaterX, c.checkLaterY}, *outs_[k], frame(-c.e2), frame(c.e2),
                                      earlier, later, kX0, kY0, w_);
        }
        medianHV3_8u(w_.cost, w_.work);
        slots_->keep(w_.cost, w_.prediction, w_.work);
    }

    // How far the phase's interpolated sample already departs from its
    // nearest whole-pixel neighbours: a prediction that departs no further
    // still counts as a match. out11 holds the single-frame phase (1,1) here,
    // since that phase is fused last.
    void allowance(int k, float strength)
    {
        const Yuv3Plane<u8>& R = frame(0);
        const Yuv3Plane<u8>& Q = *outs_[3];
        struct Tap {
            const Yuv3Plane<u8>* pic;
            int dx, dy;
        };
        // Phase (1,0) lies between R at 0 and +1 across, and between Q half a line below and, one
        // row up, half a line above; (0,1) is the same with the axes swapped. Phase (1,1) has four
        // reference pixels at its corners.
        const Tap taps[3][4] = {
            {{&R, 0, 0}, {&R, 1, 0}, {&Q, 0, 0}, {&Q, 0, -1}},
            {{&R, 0, 0}, {&R, 0, 1}, {&Q, 0, 0}, {&Q, -1, 0}},
            {{&R, 0, 0}, {&R, 1, 0}, {&R, 0, 1}, {&R, 1, 1}},
        };
        const Tap* t = taps[k - 1];
        const Block<const u8> P = blockAt(*static_cast<const Yuv3Plane<u8>*>(outs_[k]), 0, kX0, kY0, win_);
        auto tap = [&](int i) { return blockAt(*t[i].pic, 0, kX0 + t[i].dx, kY0 + t[i].dy, win_); };
        const Block<u8> a = blockAt(w_.allowance, 0, 0, win_), b = blockAt(w_.cost, 0, 0, win_),
                        w = blockAt(w_.work, 0, 0, win_);
        // Saturating sums keep the bytes from wrapping. Differences of 10, 20, 4 and 6 give 30 and
        // 10, whose mean is 20, so the result is half the sum of the four differences unless a sum
        // clips at 255.
        blockDiff<u8>(tap(0), P, a, win_);
        blockDiff<u8>(tap(1), P, w, win_);
        blockAddSat<u8>(a, w, a, win_);
        blockDiff<u8>(tap(2), P, b, win_);
        blockDiff<u8>(tap(3), P, w, win_);
        blockAddSat<u8>(b, w, b, win_);
        blockMean<u8>(a, b, a, win_);
        primSubConstInPlace8u(bidir::allowanceOffset(strength), a.data, a.step, detail::primSize(win_));
        copyPlane_8u(w_.allowance, w_.smoothedAllowance);
        guass9Filter(w_.smoothedAllowance, w_.work, 2.5f, 2.5f);
    }

    const Yuv3Plane<u8>* f_;
    Yuv3Plane<u8>* const* outs_;
    Size win_;
    bool debug_;
    bidir::WorkPlanes w_;
    Vec2 v_;
    std::optional<bidir::Slots> slots_;
};

} // namespace

int zoomCandidates(int phase, int vx, int vy, ZoomCandidate out[kMaxZoomCandidates])
{
    int count = 0;
    switch (phase) {
    case 0:
        // Offsets are not scaled by the distance, so at d = 2 they step the velocity by half a
        // pixel: vx = 3 and c = -1 read +5 and -5, or 2.5 per frame. Two distances with 25 offsets
        // fill the 50 entries.
        for (int d = 1; d < kMid; ++d)
            for (int e = -2; e <= 2; ++e)
                for (int c = -2; c <= 2; ++c) {
                    ZoomCandidate& z = out[count++];
                    z = ZoomCandidate();
                    z.e2 = d;
                    z.sourceLaterX = d * vx + c;
                    z.sourceLaterY = d * vy + e;
                    z.sourceEarlierX = -z.sourceLaterX;
                    z.sourceEarlierY = -z.sourceLaterY;
                }
        break;
    case 1:
        for (int o = -2; o <= 2; ++o)
            for (const FractionalCase& c : kFractional)
                out[count++] = halfPixelCandidate(fractionalAxis(vx, c), wholeAxis(vy + o, c.e1, c.e2), c.e1, c.e2);
        break;
    case 2:
        for (int o = -2; o <= 2; ++o)
            for (const FractionalCase& c : kFractional)
                out[count++] = halfPixelCandidate(wholeAxis(vx + o, c.e1, c.e2), fractionalAxis(vy, c), c.e1, c.e2);
        break;
    case 3:
        // Both axes of a candidate share the pairs, so the cases go in two
        // blocks of equal frame distances.
        for (int first : {0, 4})
            for (int h = first; h < first + 4; ++h)
                for (int v = first; v < first + 4; ++v)
                    out[count++] = halfPixelCandidate(fractionalAxis(vx, kFractional[h]),
                                                      fractionalAxis(vy, kFractional[v]), kFractional[h].e1,
                                                      kFractional[h].e2);
        break;
    default:
        break;
    }
    return count;
}

int sr_2X_7YFrameYCbCr(const Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out00, Yuv3Plane<u8>& out10,
                       Yuv3Plane<u8>& out01, Yuv3Plane<u8>& out11, const float s[4], const float q[4], int n,
                       int debug)
{
    Yuv3Plane<u8>* const outs[4] = {&out00, &out10, &out01, &out11};
    const Yuv3Plane<u8>& ref = frames[kMid];
    const Size size = ref.size;
    const Size window(size.width - 2 * kX0, size.height - 2 * kY0);
    bool valid = r == kMid && window.width >= 2 && window.height >= 2 && n >= 1 && n <= 8;
    for (int j = 0; j < 2 * kMid + 1; ++j)
        valid = valid && frames[j].size == size;
    for (const Yuv3Plane<u8>* o : outs)
        valid = valid && o->size == size;
    if (!valid) {
        for (Yuv3Plane<u8>* o : outs)
            copyYuv3_8u(ref, *o);
        return 0;
    }

    float startWeight[4];
    for (int k = 0; k < 4; ++k)
        startWeight[k] = bidir::startWeight(q[k], kMinStartWeight);
    for (int k = 0; k < 4; ++k)
        interp2xPhaseYuv3_8u(ref, *outs[k], k & 1, k >> 1);
    // Returns before the motion search and the work planes are paid for. A NaN strength does not
    // count as small here, but it also fails the comparison in the loop below, so its phase keeps
    // the interpolation.
    if (std::all_of(s, s + 4, [](float v) { return double(v) < kMinStrength; }))
        return 1;

    Zoom zoom(frames, outs, window, n, debug != 0);
    for (int k = 0; k < 4; ++k)
        if (double(s[k]) > kMinStrength)
            zoom.phase(k, s[k], startWeight[k]);
    // Waits for the last phase, since the map comes from phase 3 and overwrites output samples
    // that the fusions start from.
    if (debug)
        zoom.showDebugMap();
    return 1;
}

} // namespace qxframe

// What the seven-frame zoom and the nine-field deinterlacer share: the
// per-pixel slots of the best bidirectional predictions of a window, the
// half-pixel candidate that checks a pair of pictures at whole-pixel
// positions before it predicts from another pair, and the fusion of the slots
// with the start value of the window.
#pragma once

#include "bidirPrediction.h"
#include "candidateList.h"

#include "frame/core/frameInternal.h"
#include "frame/core/planeOps.h"
#include "prim/primArith8u.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>

namespace qxframe::bidir {

struct Vec2 {
    int x = 0;
    int y = 0;
};

// The n slots of a window at (x0, y0) of the output. The slot predictions
// start at 0 rather than as allocated, and a slot still at cost 255 weighs 0
// in the fusion, so neither a fresh nor a stale prediction reaches an output.
class Slots {
public:
    Slots(Size window, int x0, int y0, int n) : n_(n)
    {
        initCandidateListYuv3_8u(list_, window.width, window.height, x0, y0, n, 0, 0);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < 3; ++k)
                primSet8u(0, list_.value[j].plane[k], list_.value[j].step, detail::primSize(window));
    }

    // A new pass: every slot empty again, its prediction left as it was.
    void resetCosts()
    {
        for (int j = 0; j < n_; ++j)
            setPlane_8u(255, list_.cost[j]);
    }

    void keep(const PlaneBuffer<u8>& cost, const Yuv3Plane<u8>& prediction, PlaneBuffer<u8>& mask)
    {
        keepBestCandidatesYuv3_8u(cost, list_.cost, prediction, list_.value, n_, mask);
    }

    // The window of out becomes (w out + sum of T[cost] prediction) / (w +
    // sum of T[cost]) with T the Gaussian table of the strength; debugMap, when
    // given, receives half the weight sum, rounded and saturated. The fusion
    // takes its prior as a self weight s and weighs it 255 s; the start weight
    // w = max(255 q, floor) survives w / 255 and back bit for bit for every
    // float q and both floors (checked over all floats), so the prior weighs
    // exactly w.
    void fuse(float strength, float startWeight, Yuv3Plane<u8>& out, PlaneBuffer<u8>* debugMap)
    {
        fuseCandidatesYuv3_8u(list_, strength, startWeight / 255.0f, out, nullptr, 0, n_ - 1);
        if (debugMap) {
            const PrimSize s = detail::primSize(list_.width, list_.height);
            primMulConst32f(list_.weightSum.data, list_.weightSum.step, 0.5f, list_.floatScratch.data,
                            list_.floatScratch.step, s);
            primConvert32f8u(list_.floatScratch.data, list_.floatScratch.step, debugMap->data, debugMap->step, s);
        }
    }

private:
    CandidateListYuv3<u8> list_;
    int n_;
};

// max(255 q, floor) in single precision; a NaN q takes the floor.
inline float startWeight(float q, float floor) { return std::fmax(255.0f * q, floor); }

// The allowance offset of a strength: the low byte of trunc(s + 0.4); 0 when
// that is not finite.
inline u8 allowanceOffset(float strength)
{
    const double t = std::trunc(double(strength) + 0.4);
    return std::isfinite(t) ? static_cast<u8>(static_cast<long long>(std::fmod(t, 256.0)) & 0xFF) : u8(0);
}

// The planes of the window that a kernel's candidates pass through: the
// prediction and cost of the candidate in hand, a scratch plane, and the
// allowance of the half-pixel candidates with its smoothed copy; the debug
// map starts at 0, so that it shows nothing where nothing was written.
struct WorkPlanes {
    explicit WorkPlanes(Size window)
    {
        allocYuv3(prediction, window.width, window.height);
        for (PlaneBuffer<u8>* p : {&cost, &work, &allowance, &smoothedAllowance, &debugMap})
            allocPlane(*p, window.width, window.height);
        setPlane_8u(0, debugMap);
    }

    Yuv3Plane<u8> prediction;
    PlaneBuffer<u8> cost, work, allowance, smoothedAllowance, debugMap;
};

// A half-pixel candidate of the window at (x0, y0): the check pair (earlier
// displaced by a, later by b) against the whole-pixel picture R, its error
// averaged with the row below and lowered by the smoothed allowance; then the
// source pair (a', b') against the phase's start value P, lowered by the
// allowance. w.cost receives the result, w.prediction the source pair's mean.
inline void halfPixelCandidate(const Yuv3Plane<u8>& R, const Yuv3Plane<u8>& checkEarlier,
                               const Yuv3Plane<u8>& checkLater, Vec2 a, Vec2 b, const Yuv3Plane<u8>& P,
                               const Yuv3Plane<u8>& sourceEarlier, const Yuv3Plane<u8>& sourceLater, Vec2 a2,
                               Vec2 b2, int x0, int y0, WorkPlanes& w)
{
    bidirErrorRowAvg_8u(R, checkEarlier, checkLater, x0, y0, a.x, a.y, b.x, b.y, w.cost, w.work);
    primSubImageInPlace8u(w.smoothedAllowance.data, w.smoothedAllowance.step, w.cost.data, w.cost.step,
                          detail::primSize(w.cost.size));
    bidirPredictAccumYuv3_8u(P, sourceEarlier, sourceLater, x0, y0, a2.x, a2.y, b2.x, b2.y, w.cost, w.allowance,
                             w.prediction);
}

// The interior window of plane 2 of out at (x0, y0) takes the debug map.
inline void showDebugMap(const PlaneBuffer<u8>& map, int x0, int y0, Yuv3Plane<u8>& out)
{
    primCopy8u(map.data, map.step, detail::pixelAt(out.plane[2], out.step, x0, y0), out.step,
               detail::primSize(map.size));
}

} // namespace qxframe::bidir

/*
 * Builds the four phase planes of a 2x zoom from one source image. The zoom template interpolates
 * p00 first, then the other phases in turn, and refines those whose strength is high enough, with
 * setPairWeights preparing the weights before each refine pass. Inside refine, agreement,
 * medianOfAgreement, pairWeight and accumulatePair hand results on through t1, t2 and scratch of
 * one PhaseRefineWork, so their order is fixed. Overloads on the element type let the same
 * templates serve 8-bit and 16-bit data, and limitOvershoot compares the half-pixel phases with
 * the finished p00.
 */
#include "zoom2x.h"

#include "frame/core/frameInternal.h"
#include "frame/core/interp2x.h"
#include "frame/core/pixelOps.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/medianRankFilters.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <cmath>

namespace qxframe {

using namespace detail;

namespace {

// One offset stands for both ends of a pair: {1, -3} also reads (-1, 3). Listing the mirrored
// offset as well would count that pair twice.
constexpr PairOffset kPairs00[16] = {{0, -1}, {1, -3}, {1, -2}, {1, -1}, {1, 0},  {1, 1},  {1, 2},  {1, 3},
                                     {2, -3}, {2, -1}, {2, 1},  {2, 3},  {3, -2}, {3, -1}, {3, 1},  {3, 2}};
// Mirrored about x + 1/2: {1, 0} pairs with (0, 0), and {4, 1} with (-3, -1).
constexpr PairOffset kPairs10[15] = {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1},  {1, 2}, {1, 3}, {2, -3},
                                     {2, -1}, {2, 1},  {2, 3},  {3, -1}, {3, 1}, {4, -1}, {4, 1}};
constexpr PairOffset kPairs01[15] = {{0, 0},  {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                                     {1, 4},  {2, -1}, {2, 0},  {2, 1},  {2, 2}, {3, 0}, {3, 1}};
// Mirrored about the centre of four pixels: {1, 1} pairs with (0, 0), {1, 0} with (0, 1).
constexpr PairOffset kPairs11[18] = {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, -2},
                                     {2, 0},  {2, 1},  {2, 3},  {3, -1}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}};

// The offsets and their mirrors reach from -3 to 4, so a margin of 6 keeps the pair reads inside
// the source. Longer offsets would have to stay within it.
constexpr int kMargin = PhaseRefineWork<u8>::kMargin;
constexpr int kMedianBoth = 3;

bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

// Zero or negative for sources of 12 pixels or fewer, so callers test both dimensions before using
// the result.
Size regionOf(Size source) { return Size(source.width - 2 * kMargin, source.height - 2 * kMargin); }

// ---- the element types' plane operations --------------------------------------

// t1 = avg(min(max, |a - p| + |b - p|), |a - b|), with the saturating sums of
// each element type.
void agreement(const u8* a, const u8* b, int sStep, const u8* p, int pStep, PhaseRefineWork<u8>& w, PrimSize z)
{
    // Small when p lies between two similar samples. With a = 100, b = 110, p = 104 the sum 4 + 6
    // and the difference 10 average to 10; with p = 130 the sum is 50 and the result 30. t2 is
    // reused for |a - b| only once its first content is in t1.
    primAbsDiff8u(a, sStep, p, pStep, w.t1.data, w.t1.step, z);
    primAbsDiff8u(b, sStep, p, pStep, w.t2.data, w.t2.step, z);
    primAddImageInPlace8u(w.t2.data, w.t2.step, w.t1.data, w.t1.step, z, 0);
    primAbsDiff8u(a, sStep, b, sStep, w.t2.data, w.t2.step, z);
    primAddImageInPlace8u(w.t2.data, w.t2.step, w.t1.data, w.t1.step, z, 1);
}

void agreement(const s16* a, const s16* b, int sStep, const s16* p, int pStep, PhaseRefineWork<s16>& w, PrimSize z)
{
    auto absDiff = [&](const s16* x, int xs, const s16* y, int ys, PlaneBuffer<s16>& d) {
        primSubImages16s(x, xs, y, ys, d.data, d.step, z, 0);
        primAbsInPlace16s(d.data, d.step, z);
    };
    // Same steps as the 8-bit version, with each absolute difference made by a subtraction and an
    // in-place absolute value.
    absDiff(p, pStep, a, sStep, w.t1);
    absDiff(p, pStep, b, sStep, w.t2);
    primAddImageInPlace16s(w.t2.data, w.t2.step, w.t1.data, w.t1.step, z, 0);
    absDiff(a, sStep, b, sStep, w.t2);
    primAddImageInPlace16s(w.t2.data, w.t2.step, w.t1.data, w.t1.step, z, 1);
}

// t2 is free here, since agreement has already added its last content to t1. pairWeight reads t1
// next.
void medianOfAgreement(PhaseRefineWork<u8>& w) { medianByMode_8u(w.t1, w.medianMode, w.t2); }
void medianOfAgreement(PhaseRefineWork<s16>& w) { medianByMode_16s(w.t1, w.medianMode, w.t2); }

// scratch = the pair weight g of the agreement in t1.
void pairWeight(PhaseRefineWork<u8>& w)
{
    const Size z = w.region;
    // The weight bytes must stay in t2 until the three channels are accumulated; scratch gets the
    // same weights as floats for weightSum.
    applyLut_8u(w.t1.data, w.t1.step, w.t2.data, w.t2.step, &z, w.table);
    convertPlane_8u32f(w.t2, w.scratch);
}

void pairWeight(PhaseRefineWork<s16>& w)
{
    convertPlane_16s32f(w.t1, w.scratch);
    // Interpolates between the 13 scaled levels, so the weights run from 1 downwards, not from 254
    // as in the byte table.
    primLutLinearInPlace32f(w.scratch.data, w.scratch.step, primSize(w.region), pairWeightCurveValues, w.levels, 13);
}

// acc += g x avg(a, b); the 8-bit weight bytes are still in t2.
void accumulatePair(const u8* a, const u8* b, int sStep, float* acc, int accStep, PhaseRefineWork<u8>& w, PrimSize z)
{
    // Overwrites the agreement in t1, which is no longer needed once the weights exist. The scale
    // of 1 halves the sum.
    primAddImages8u(a, sStep, b, sStep, w.t1.data, w.t1.step, z, 1);
    primAccumProduct8u32f(w.t2.data, w.t2.step, w.t1.data, w.t1.step, acc, accStep, z);
}

void accumulatePair(const s16* a, const s16* b, int sStep, float* acc, int accStep, PhaseRefineWork<s16>& w,
                    PrimSize z)
{
    // The weights sit in scratch here, so the pair mean goes through t2 and scratch2 and leaves
    // them intact for the next channel.
    primAddImages16s(a, sStep, b, sStep, w.t2.data, w.t2.step, z, 1);
    convertPlane_16s32f(w.t2, w.scratch2);
    primAccumProduct32f(w.scratch.data, w.scratch.step, w.scratch2.data, w.scratch2.step, acc, accStep, z);
}

void toFloat(const u8* s, int ss, float* d, int ds, PrimSize z) { primConvert8u32f(s, ss, d, ds, z); }
void toFloat(const s16* s, int ss, float* d, int ds, PrimSize z) { primConvert16s32f(s, ss, d, ds, z); }
void fromFloat(const float* s, int ss, u8* d, int ds, PrimSize z) { primConvert32f8u(s, ss, d, ds, z); }
void fromFloat(const float* s, int ss, s16* d, int ds, PrimSize z) { primConvert32f16s(s, ss, d, ds, z); }
void copyWhere(const u8* s, int ss, u8* d, int ds, PrimSize z, const PlaneBuffer<u8>& m)
{
    primCopyMasked8u(s, ss, d, ds, z, m.data, m.step);
}
void copyWhere(const s16* s, int ss, s16* d, int ds, PrimSize z, const PlaneBuffer<u8>& m)
{
    primCopyMasked16(s, ss, d, ds, z, m.data, m.step);
}

// Gathers w0 times the estimate plus the weighted pair means in acc, then divides by the summed
// weights. The phase plane is not written until the pair loop ends, so the pairs are judged
// against the same estimate. For example, estimate 100 with w0 = 1 and one pair of mean 110 and
// weight 93 gives 10330 / 94, about 109.9.
template <class T>
int refine(PhaseRefineWork<T>& w, const Yuv3Plane<T>& src, Yuv3Plane<T>& phase, int px, int py)
{
    const Size region = regionOf(src.size);
    // The acc test also catches a work object whose region was set but whose planes were not
    // allocated.
    if (!validPhase(px, py) || !(w.region == region) || region.width <= 0 || region.height <= 0 ||
        !(w.acc.size == region) || !covers(phase.size, src.size))
        return 0;
    const PrimSize z = primSize(region);
    auto at = [&](const T* plane, int step, int dx, int dy) { return pixelAt(plane, step, kMargin + dx, kMargin + dy); };
    T* p[3];
    for (int c = 0; c < 3; ++c) {
        p[c] = pixelAt(phase.plane[c], phase.step, kMargin, kMargin);
        toFloat(p[c], phase.step, w.acc.plane[c], w.acc.step, z);
        primMulConstInPlace32f(w.w0, w.acc.plane[c], w.acc.step, z);
    }
    // The estimate enters with weight w0, so the sum has to start at w0 to match acc.
    setPlane_32f(w.w0, w.weightSum);

    const PhasePairs& pairs = phasePairOffsets[px + 2 * py];
    for (int k = 0; k < pairs.count; ++k) {
        const int dx = pairs.offsets[k].dx, dy = pairs.offsets[k].dy;
        const T* a[3];
        const T* b[3];
        // The two samples mirror each other about the phase position: for phase (1, 0) and offset
        // (2, 1), b is at (-1, -1) and the midpoint at (0.5, 0).
        for (int c = 0; c < 3; ++c) {
            a[c] = at(src.plane[c], src.step, dx, dy);
            b[c] = at(src.plane[c], src.step, px - dx, py - dy);
        }
        agreement(a[0], b[0], src.step, p[0], phase.step, w, z);
        if (w.medianMode == kMedianBoth)
            medianOfAgreement(w);
        pairWeight(w);
        primAddImageInPlace32f(w.scratch.data, w.scratch.step, w.weightSum.data, w.weightSum.step, z);
        for (int c = 0; c < 3; ++c)
            accumulatePair(a[c], b[c], src.step, w.acc.plane[c], w.acc.step, w, z);
    }

    // The weighted mean where the weights add up to something; elsewhere the
    // estimate stays, rather than 0 / 0.
    primAbs32f(w.weightSum.data, w.weightSum.step, w.scratch.data, w.scratch.step, z);
    // The absolute value lets a negative sum count as usable too; only a sum of exactly 0 is
    // masked out.
    primCompareConst32f(w.scratch.data, w.scratch.step, 0.0f, w.mask.data, w.mask.step, z, primCmpGreater);
    // scratch becomes 1 / weightSum, one division shared by three channels. Where the sum is 0 the
    // quotient is meaningless, and the mask keeps it out of the phase plane.
    setPlane_32f(1.0f, w.scratch);
    primDivImageInPlace32f(w.weightSum.data, w.weightSum.step, w.scratch.data, w.scratch.step, z);
    for (int c = 0; c < 3; ++c) {
        primMulImageInPlace32f(w.scratch.data, w.scratch.step, w.acc.plane[c], w.acc.step, z);
        fromFloat(w.acc.plane[c], w.acc.step, w.t1.data, w.t1.step, z);
        copyWhere(w.t1.data, w.t1.step, p[c], phase.step, z, w.mask);
    }
    return 1;
}

template <class T>
void limitOvershoot(Yuv3Plane<T>& phase, int px, int py, int marginX, int marginY, const Yuv3Plane<T>& q)
{
    if (!validPhase(px, py) || (px == 0 && py == 0))
        return;
    // Neighbours (i, j), then (i + 1, j), (i, j + 1), (i + 1, j + 1) as the
    // phase has them.
    int n = 0, ox[4], oy[4];
    // Fills 2 entries for a phase with one half-pixel axis and 4 for (1, 1), x running fastest.
    for (int b = 0; b <= py; ++b)
        for (int a = 0; a <= px; ++a)
            ox[n] = a, oy[n++] = b;
    // Negative margins count as 0. The 64-bit arithmetic keeps large margins from overflowing, and
    // a margin beyond the plane just leaves the loops empty.
    const int64_t mx = std::max(marginX, 0), my = std::max(marginY, 0);
    // The neighbour at i + px must exist: with px = 1 and a reference 640 wide, i stops at 638.
    const int64_t i1 = std::min<int64_t>(phase.size.width - mx, q.size.width - px);
    const int64_t j1 = std::min<int64_t>(phase.size.height - my, q.size.height - py);
    for (int64_t j = my; j < j1; ++j)
        for (int64_t i = mx; i < i1; ++i) {
            const T p = phase.row(0, static_cast<int>(j))[i];
            int hi = 0, lo = 0;
            T hiY = q.row(0, static_cast<int>(j) + oy[0])[i + ox[0]], loY = hiY;
            for (int k = 1; k < n; ++k) {
                const T v = q.row(0, static_cast<int>(j) + oy[k])[i + ox[k]];
                // Of two neighbours the second wins a tie for the largest.
                if (v > hiY || (n == 2 && v == hiY))
                    hi = k, hiY = v;
                if (v < loY)
                    lo = k, loY = v;
            }
            // With neighbour lumas 100 and 120, p = 130 takes the second neighbour, p = 90 the
            // first, and p = 110 stays.
            const int take = p > hiY ? hi : (p < loY ? lo : -1);
            if (take < 0)
                continue;
            // Copies the three channels from one neighbour, so chroma still belongs to the luma it
            // came with.
            for (int c = 0; c < 3; ++c)
                phase.row(c, static_cast<int>(j))[i] = q.row(c, static_cast<int>(j) + oy[take])[i + ox[take]];
        }
}

int interpKernel(const Yuv3Plane<u8>& s, Yuv3Plane<u8>& d, int px, int py) { return interp2xPhaseYuv3_8u(s, d, px, py); }
int interpKernel(const Yuv3Plane<s16>& s, Yuv3Plane<s16>& d, int px, int py)
{
    return interp2xPhaseYuv3_16s(s, d, px, py);
}

template <class T>
int zoom(const Yuv3Plane<T>& src, Yuv3Plane<T>* const p[4], const float strength[4], const float weight[4],
         int limitAfterSecondPass)
{
    // Checks the four outputs before the first write, so a refusal leaves them untouched.
    for (int k = 0; k < 4; ++k)
        if (!covers(p[k]->size, src.size))
            return 0;
    // p00 is the reference of limitOvershoot, so it is interpolated and refined before the other
    // phases need it.
    interpKernel(src, *p[0], 0, 0);
    const Size region = regionOf(src.size);
    const bool refined = region.width > 0 && region.height > 0;
    PhaseRefineWork<T> work;
    if (refined)
        allocPhaseRefineWork(work, src.size);
    for (int k = 0; k < 4; ++k) {
        const int px = k & 1, py = k >> 1;
        if (k != 0)
            interpKernel(src, *p[k], px, py);
        // Written as a negation so that a NaN strength is skipped too. It also keeps strengths
        // near 0 away from the division in setPairWeights.
        if (!refined || !(strength[k] > 0.1f))
            continue;
        // Byte weights peak at 254 and float weights at 1, so the factor of 255 gives the estimate
        // about the same share in both.
        work.w0 = sizeof(T) == 1 ? 255.0f * weight[k] : weight[k];
        work.medianMode = k == 0 ? 0 : kMedianBoth;
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass measures agreement against the first pass's result with a narrower
            // curve: strength 20 becomes 15, and an agreement of 20 drops from a weight of about
            // 0.37 to 0.17.
            setPairWeights(work, pass == 0 ? strength[k] : 0.75f * strength[k]);
            refine(work, src, *p[k], px, py);
            if (k != 0 && (pass == 0 || limitAfterSecondPass))
                limitOvershoot(*p[k], px, py, kMargin, kMargin, *p[0]);
        }
    }
    return 1;
}

} // namespace

// Indexed by px + 2 * py. The counts must match the array lengths, because refine trusts them.
const PhasePairs phasePairOffsets[4] = {{16, kPairs00}, {15, kPairs10}, {15, kPairs01}, {18, kPairs11}};

// Levels must ascend and pair up with the values below. Halfway between 0.5 and 1.0 the
// interpolated weight is about 0.573, against 0.570 for the exact curve. The huge last level keeps
// large agreements inside the table.
const float pairWeightCurveLevels[13] = {0.0f,  0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f,
                                         1.75f, 2.0f,  2.25f, 3.0f, 5.0f, 1e30f};
const float pairWeightCurveValues[13] = {1.0f,       0.97775f,   0.93941f,    0.7788f,     0.36788f,
                                         0.20961f,   0.1054f,    0.046771f,   0.018316f,   0.0063297f,
                                         0.00012341f, 1.3888e-11f, 1e-30f};

template <class T>
void allocPhaseRefineWork(PhaseRefineWork<T>& w, Size source)
{
    const Size r = regionOf(source);
    // Set even when the region is empty; refine then refuses the work object by its dimensions.
    w.region = r;
    if (r.width <= 0 || r.height <= 0)
        return;
    allocYuv3(w.acc, r.width, r.height);
    allocPlane(w.weightSum, r.width, r.height);
    allocPlane(w.scratch, r.width, r.height);
    if constexpr (sizeof(T) == 2)
        allocPlane(w.scratch2, r.width, r.height);
    allocPlane(w.t1, r.width, r.height);
    allocPlane(w.t2, r.width, r.height);
    allocPlane(w.mask, r.width, r.height);
}

template void allocPhaseRefineWork<u8>(PhaseRefineWork<u8>&, Size);
template void allocPhaseRefineWork<s16>(PhaseRefineWork<s16>&, Size);

void setPairWeights(PhaseRefineWork<u8>& w, float s)
{
    // s must be above 0. With s = 10, entry 0 is 254, entry 10 is 93, entry 23 is 1 and entries
    // from 24 on are 0, so pairs that disagree by more than about 2.35 times s add nothing.
    for (int i = 0; i < 256; ++i) {
        const double v = i / static_cast<double>(s);
        w.table[i] = static_cast<u8>(std::trunc(std::exp(-v * v) * 254.999));
    }
}

void setPairWeights(PhaseRefineWork<s16>& w, float s)
{
    for (int k = 0; k < 12; ++k)
        w.levels[k] = pairWeightCurveLevels[k] * s;
    w.levels[12] = pairWeightCurveLevels[12];
}

int refinePhaseYuv3_8u(PhaseRefineWork<u8>& work, const Yuv3Plane<u8>& src, Yuv3Plane<u8>& phase, int px, int py)
{
    return refine(work, src, phase, px, py);
}

int refinePhaseYuv3_16s(PhaseRefineWork<s16>& work, const Yuv3Plane<s16>& src, Yuv3Plane<s16>& phase, int px,
                        int py)
{
    return refine(work, src, phase, px, py);
}

void limitPhaseOvershootYuv3_8u(Yuv3Plane<u8>& phase, int px, int py, int marginX, int marginY,
                                const Yuv3Plane<u8>& reference)
{
    limitOvershoot(phase, px, py, marginX, marginY, reference);
}

void limitPhaseOvershootYuv3_16s(Yuv3Plane<s16>& phase, int px, int py, int marginX, int marginY,
                                 const Yuv3Plane<s16>& reference)
{
    limitOvershoot(phase, px, py, marginX, marginY, reference);
}

int sn2x_8uYUV(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& p00, Yuv3Plane<u8>& p10, Yuv3Plane<u8>& p01,
               Yuv3Plane<u8>& p11, const float strength[4], const float weight[4], int limitAfterSecondPass, int)
{
    // This order must match k = px + 2 * py in zoom, which also picks strength[k] and weight[k].
    Yuv3Plane<u8>* const p[4] = {&p00, &p10, &p01, &p11};
    return zoom(src, p, strength, weight, limitAfterSecondPass);
}

int sn2x_16sYUV(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& p00, Yuv3Plane<s16>& p10, Yuv3Plane<s16>& p01,
                Yuv3Plane<s16>& p11, const float strength[4], const float weight[4], int limitAfterSecondPass, int)
{
    Yuv3Plane<s16>* const p[4] = {&p00, &p10, &p01, &p11};
    return zoom(src, p, strength, weight, limitAfterSecondPass);
}

} // namespace qxframe

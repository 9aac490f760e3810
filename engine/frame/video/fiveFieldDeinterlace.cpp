/*
 * Rebuilds the missing lines of an interlaced Y/Cb/Cr picture, and optionally refilters the lines
 * it has, by averaging motion-shifted pairs of pixels from earlier and later fields. Both sample
 * types run through one template, deinterlace, while Member<T> supplies the primitives, limits and
 * weight curve that differ. The order of steps matters: `missing` first holds the half-line
 * interpolation, which feeds the smoothed planes, the velocity search, the allowance and the
 * prior, and is then overwritten with the result. Each pair passes from an evaluator through a
 * median and the weight curve into WeightedMean, whose buffers serve both passes in turn.
 */
#include "fiveFieldDeinterlace.h"

#include "blockOps.h"
#include "candidateList.h"
#include "motionSearch.h"
#include "videoElements.h"
#include "weightCurve16s.h"

#include "frame/core/frameInternal.h"
#include "frame/core/interp2x.h"
#include "frame/core/pixelOps.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/medianRankFilters.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qxframe {

namespace {

// Inset of the averaged window, which has to hold every displaced read. The widest reach is 2 *
// (v.dx + 3) columns and 2 * v.dy + 1 rows, so velocities up to 7 columns and 6 rows stay inside
// the picture. Widening the loops over j or r needs a larger inset.
constexpr int kX0 = 20, kY0 = 14;
// Floor of both priors. It keeps the weight sum, which is a divisor, above zero even where every
// pair weighs nothing.
constexpr float kMinPriorWeight = 0.00001f;
constexpr double kMinStrength = 0.6;
constexpr float kOwnLineStrength = 0.9f;
constexpr float kSmoothSigma = 2.5f;

// What tells the two members apart.
template <class T>
struct Member;

template <>
struct Member<u8> : VideoElement<u8> {
    // Without the cap, strong vertical detail would excuse any disagreement within a pair. The
    // 16-bit cap is the same limit on its scale: 6 * 128 = 768.
    static constexpr u8 kAllowanceCap = 6;
    // Inset of the search window. Fields two steps away are read at twice the tried velocity, so
    // 14 and 8 allow at most 7 columns and 4 rows per step; the 16-bit insets of 10 and 6 allow 5
    // and 3.
    static constexpr int kSearchX0 = 14, kSearchY0 = 8;

    static void interpolate(const Yuv3Plane<u8>& s, Yuv3Plane<u8>& d) { interp2xPhaseYuv3_8u(s, d, 0, 1); }
    // Unsigned samples cannot be negative, so only the 16-bit member has something to clamp.
    static void clampSmoothed(PlaneBuffer<u8>&) {}
    // (a + b) / 16 rounded, at most the cap, into a.
    static void allowance(PlaneBuffer<u8>& a, const PlaneBuffer<u8>& b)
    {
        const PrimSize s = detail::primSize(a.size);
        primAddImages8u(a.data, a.step, b.data, b.step, a.data, a.step, s, 4);
        primClampHighInPlace8u(kAllowanceCap, a.data, a.step, s);
    }
    static void median(PlaneBuffer<u8>& p, PlaneBuffer<u8>& work) { medianSep5_8u(p, work); }
    static void accumulate(const PlaneBuffer<u8>& w, const PlaneBuffer<float>&, const u8* v, int vStep, float* acc,
                           int accStep, PlaneBuffer<float>&, PrimSize s)
    {
        // Multiplies the integer weights directly, so the float weights and the scratch plane go
        // unused. The 35 pairs of the longer pass add at most 35 * 255 * 255 = 2275875, which a
        // float still holds exactly.
        primAccumProduct8u32f(w.data, w.step, v, vStep, acc, accStep, s);
    }

    // trunc(255 exp(-(k / sigma)^2)), all 0 for a sigma of 0 or NaN.
    class Weights {
    public:
        // One entry per possible cost. For a sigma of 10, cost 0 gives 255, cost 10 gives 93, cost
        // 23 gives 1 and cost 24 gives 0: truncation drops distant pairs from the mean altogether.
        explicit Weights(float sigma) { gaussWeightTable_8u(sigma, table_); }
        void apply(PlaneBuffer<u8>& p) const { applyLut_8u(p.data, p.step, p.data, p.step, &p.size, table_); }

    private:
        u8 table_[256];
    };
};

template <>
struct Member<s16> : VideoElement<s16> {
    static constexpr s16 kAllowanceCap = 768;
    static constexpr int kSearchX0 = 10, kSearchY0 = 6;

    static void interpolate(const Yuv3Plane<s16>& s, Yuv3Plane<s16>& d) { interp2xPhaseYuv3_16s(s, d, 0, 1); }
    static void clampSmoothed(PlaneBuffer<s16>& p)
    {
        primClampLowInPlace16s(0, p.data, p.step, detail::primSize(p.size));
    }
    static void allowance(PlaneBuffer<s16>& a, const PlaneBuffer<s16>& b)
    {
        const PrimSize s = detail::primSize(a.size);
        primAddImages16s(a.data, a.step, b.data, b.step, a.data, a.step, s, 4);
        primClampHighInPlace16s(kAllowanceCap, a.data, a.step, s);
    }
    static void median(PlaneBuffer<s16>& p, PlaneBuffer<s16>& work) { medianSep5HV_16s(p, work); }
    static void accumulate(const PlaneBuffer<s16>&, const PlaneBuffer<float>& wf, const s16* v, int vStep,
                           float* acc, int accStep, PlaneBuffer<float>& scratch, PrimSize s)
    {
        // The float product needs both factors as floats. The weights were converted once by
        // WeightedMean::add, while the values are converted here for each plane, overwriting
        // scratch.
        primConvert16s32f(v, vStep, scratch.data, scratch.step, s);
        primAccumProduct32f(wf.data, wf.step, scratch.data, scratch.step, acc, accStep, s);
    }

    // 32767 exp(-t^2) at t = n / 128 (0.15 at n = 19), levels n sigma / 128,
    // rounded to nearest.
    class Weights {
    public:
        explicit Weights(float sigma) : curve_(curve(sigma)) {}
        void apply(PlaneBuffer<s16>& p) const { curve_.apply(p); }

    private:
        static WeightCurve16s curve(float sigma)
        {
            // Knots in units of sigma / 128. For a sigma of 1280 they fall at costs 0, 190, 320,
            // 640, 1280 and so on, so the weight is 12054 (32767 / e) at one sigma and reaches 0
            // at five sigma, cost 6400.
            static constexpr int kN[WeightCurve16s::kPoints - 1] = {0,   19,  32,  64,  128, 160,
                                                                    192, 224, 256, 288, 384, 640};
            static constexpr int32_t kValues[WeightCurve16s::kPoints] = {32767, 32038, 30782, 25519, 12054,
                                                                         6868,  3454,  1532,  600,   207,
                                                                         4,     0,     0};
            // Levels are truncated to integers, so neighbouring knots can coincide when sigma is
            // small: a sigma of 1 puts the first four at 0.
            int32_t levels[WeightCurve16s::kPoints];
            for (int k = 0; k < WeightCurve16s::kPoints - 1; ++k)
                levels[k] = level(float(kN[k]) * sigma / 128.0f);
            // The closing knot lies near 256 sigma and is clamped to 32767, which it reaches for
            // any sigma from 128 up.
            levels[WeightCurve16s::kPoints - 1] = level(32767.0f * sigma / 128.0f);
            return WeightCurve16s(levels, kValues, primRndNear);
        }
        // trunc(min(32767, v)), kept inside the 16-bit range; NaN counts as 0.
        static int32_t level(float v) { return v == v ? static_cast<int32_t>(std::clamp(v, -32768.0f, 32767.0f)) : 0; }
        WeightCurve16s curve_;
    };
};

template <class T>
void evalPair(const Yuv3Plane<T>& A, const Yuv3Plane<T>& B, const Yuv3Plane<T>& C, int x0, int y0, int dx, int dyB,
              int dyC, PlaneBuffer<T>& cost, Yuv3Plane<T>& value)
{
    const Size s = cost.size;
    const Block<T> c = blockAt(cost, 0, 0, s), v0 = blockAt(value, 0, 0, 0, s);
    const Block<const T> a = blockAt(A, 0, x0, y0, s);
    // The cost plane and plane 0 of value hold the two differences until their mean is formed.
    // With A = 100, C = 104 and B = 98 the differences are 4 and 2, the cost 3 and the value 101.
    blockDiff<T>(blockAt(C, 0, x0 + dx, y0 + dyC, s), a, c, s);
    blockDiff<T>(blockAt(B, 0, x0 - dx, y0 + dyB, s), a, v0, s);
    blockMean<T>(c, v0, c, s);
    // Has to come last, because it overwrites the difference kept in plane 0 of value.
    for (int k = 0; k < 3; ++k)
        blockMean<T>(blockAt(C, k, x0 + dx, y0 + dyC, s), blockAt(B, k, x0 - dx, y0 + dyB, s),
                     blockAt(value, k, 0, 0, s), s);
}

// Judges a pair twice: the raw fields P and Q against each other (cost), and the smoothed planes S
// and Tm against the reference R (match). The two stay in separate planes because the caller
// lowers and filters the cost before adding the match.
template <class T>
void evalPairMatch(const Yuv3Plane<T>& P, const Yuv3Plane<T>& Q, const PlaneBuffer<T>& R, const PlaneBuffer<T>& S,
                   const PlaneBuffer<T>& Tm, int x0, int y0, int dx, int dyS, int dyT, PlaneBuffer<T>& cost,
                   PlaneBuffer<T>& match, Yuv3Plane<T>& value)
{
    const Size s = cost.size;
    const Block<T> m = blockAt(match, 0, 0, s), v0 = blockAt(value, 0, 0, 0, s);
    const Block<const T> r = blockAt(R, x0, y0, s);
    blockDiff<T>(blockAt(Tm, x0 + dx, y0 + dyT, s), r, m, s);
    blockDiff<T>(blockAt(S, x0 - dx, y0 + dyS, s), r, v0, s);
    // Saturates, since two 8-bit differences can add up to 510. With R = 100, Tm = 104 and S = 97
    // the match is 7.
    blockAddSat<T>(m, v0, m, s);
    blockDiff<T>(blockAt(Q, 0, x0 + dx, y0 + dyT, s), blockAt(P, 0, x0 - dx, y0 + dyS, s), blockAt(cost, 0, 0, s),
                 s);
    for (int k = 0; k < 3; ++k)
        blockMean<T>(blockAt(Q, k, x0 + dx, y0 + dyT, s), blockAt(P, k, x0 - dx, y0 + dyS, s),
                     blockAt(value, k, 0, 0, s), s);
}

// The prior times the start picture's window, then pairs weighted in, then
// the quotient written back over the window.
template <class T>
class WeightedMean {
public:
    // The sums cover the window alone and start at (0, 0), whereas pictures are addressed through
    // windowOf at (kX0, kY0).
    WeightedMean(Size window) : s_(detail::primSize(window))
    {
        allocYuv3(acc_, window.width, window.height);
        allocPlane(wsum_, window.width, window.height);
        allocPlane(wf_, window.width, window.height);
        allocPlane(scratch_, window.width, window.height);
    }

    // Resets both sums, so one object can serve several passes. Call it before add, and take the
    // confidence of a pass before starting the next.
    void start(const Yuv3Plane<T>& pic, float prior)
    {
        for (int k = 0; k < 3; ++k) {
            Member<T>::toFloat(windowOf(pic, k), pic.step, acc_.plane[k], acc_.step, s_);
            primMulConstInPlace32f(prior, acc_.plane[k], acc_.step, s_);
        }
        primSet32f(prior, wsum_.data, wsum_.step, s_);
    }

    void add(const PlaneBuffer<T>& weight, const Yuv3Plane<T>& value)
    {
        // Converted before the loop because the weight sum and the 16-bit accumulate both read
        // wf_. All three planes share the one weight, which comes from luma alone.
        Member<T>::toFloat(weight.data, weight.step, wf_.data, wf_.step, s_);
        primAddImageInPlace32f(wf_.data, wf_.step, wsum_.data, wsum_.step, s_);
        for (int k = 0; k < 3; ++k)
            Member<T>::accumulate(weight, wf_, value.plane[k], value.step, acc_.plane[k], acc_.step, scratch_, s_);
    }

    // The prior is positive, so the weight sum is too. Each sum is divided
    // by it: a product with its reciprocal can land a half level on the
    // other side.
    void finish(Yuv3Plane<T>& out)
    {
        // For example, a prior of 25.5 on 100 and one pair of weight 255 on 120 give (2550 +
        // 30600) / 280.5, about 118. The weight sum is left intact for confidence.
        for (int k = 0; k < 3; ++k) {
            primDivImageInPlace32f(wsum_.data, wsum_.step, acc_.plane[k], acc_.step, s_);
            Member<T>::fromFloat(acc_.plane[k], acc_.step, windowOf(out, k), out.step, s_);
        }
    }

    // min(full, (sum full) / (6 prior)), rounded; in that order, since the
    // quotient of a lone prior is a half level (full / 6 in 8 bits).
    void confidence(float prior, PlaneBuffer<T>& map)
    {
        // The scale is relative to the prior: with a prior of 255, that prior and five perfect
        // 8-bit pairs sum to 1530 and map to 255. A smaller prior reaches full scale sooner. wf_
        // and scratch_ are overwritten, wsum_ is not.
        primMulConst32f(wsum_.data, wsum_.step, Member<T>::kFullWeight, scratch_.data, scratch_.step, s_);
        primSet32f(6.0f * prior, wf_.data, wf_.step, s_);
        primDivImageInPlace32f(wf_.data, wf_.step, scratch_.data, scratch_.step, s_);
        Member<T>::fromFloat(scratch_.data, scratch_.step, map.data, map.step, s_);
    }

private:
    static T* windowOf(Yuv3Plane<T>& p, int k) { return detail::pixelAt(p.plane[k], p.step, kX0, kY0); }
    static const T* windowOf(const Yuv3Plane<T>& p, int k) { return detail::pixelAt(p.plane[k], p.step, kX0, kY0); }

    PrimSize s_;
    Yuv3Plane<float> acc_;
    PlaneBuffer<float> wsum_, wf_, scratch_;
};

// With `around`, the picture is the missing field as the interpolation left
// it: written only where its kernel fits. The rows and columns it leaves are
// the caller's memory, and the 16-bit search window's blur reaches into the
// bottom ones, so they are taken from `around` (the current field).
template <class T>
PlaneBuffer<T> smoothedLuma(const Yuv3Plane<T>& f, PlaneBuffer<T>& work, const Yuv3Plane<T>* around = nullptr)
{
    PlaneBuffer<T> g;
    allocPlane(g, f.size.width, f.size.height);
    if (around) {
        const int b = kPhaseBand2x;
        const Size written(f.size.width - 2 * b, f.size.height - 2 * b);
        // Whole plane first, interior second: the other order would replace the interpolated
        // pixels with the current field.
        blockCopy<T>(blockAt(*around, 0, 0, 0, f.size), blockAt(g, 0, 0, f.size), f.size);
        blockCopy<T>(blockAt(f, 0, b, b, written), blockAt(g, b, b, written), written);
    } else {
        blockCopy<T>(blockAt(f, 0, 0, 0, f.size), blockAt(g, 0, 0, f.size), f.size);
    }
    // Filters the private copy, so the field itself stays unchanged.
    guass9Filter(g, work, kSmoothSigma, kSmoothSigma);
    Member<T>::clampSmoothed(g);
    return g;
}

template <class T>
int deinterlace(const Yuv3Plane<T>& F0, const Yuv3Plane<T>& P1, const Yuv3Plane<T>& P2, const Yuv3Plane<T>& N1,
                const Yuv3Plane<T>& N2, Yuv3Plane<T>& current, Yuv3Plane<T>& missing, int weightMapFlag, float a,
                float b, float c, float d)
{
    using M = Member<T>;
    const Size size = F0.size;
    const Size win(size.width - 2 * kX0, size.height - 2 * kY0);
    // The insets make the smallest accepted field 42 x 30. The size of missing is tested because
    // its planes are written and read as they are, while current gets its size from the copy.
    bool valid = win.width >= 2 && win.height >= 2 && missing.size == size;
    for (const Yuv3Plane<T>* f : {&P1, &P2, &N1, &N2})
        valid = valid && f->size == size;
    if (!valid) {
        M::copy(F0, current);
        M::copy(F0, missing);
        return 0;
    }

    // From here until mean.finish(missing), `missing` is an input: the smoothing, the allowance
    // and the prior all read the interpolation from it.
    M::interpolate(F0, missing);
    // The current field first, so that the own-line path, which writes its
    // window alone, leaves the field's own values around it.
    M::copy(F0, current);
    // Both strengths must be low to stop here. A NaN compares false and so goes on, though a NaN
    // in `a` later skips the own-line pass.
    if (double(a) < kMinStrength && double(b) < kMinStrength)
        return 1;

    // In 8 bits c = 0.1 gives a prior of 25.5. For c = 0 the floor applies, so the original pixel
    // counts only where practically no pair has weight; fmax also turns a NaN into the floor.
    const float priorOwn = std::fmax(kMinPriorWeight, M::kFullWeight * c);
    const float priorMissing = std::fmax(kMinPriorWeight, M::kFullWeight * d);

    PlaneBuffer<T> G0, GI, GP1, GP2, GN1, GN2;
    {
        PlaneBuffer<T> work;
        allocPlane(work, size.width, size.height);
        G0 = smoothedLuma(F0, work);
        GI = smoothedLuma(missing, work, &F0);
        GP1 = smoothedLuma(P1, work);
        GP2 = smoothedLuma(P2, work);
        GN1 = smoothedLuma(N1, work);
        GN2 = smoothedLuma(N2, work);
    }

    const Size searchWin(size.width - 2 * M::kSearchX0, size.height - 2 * M::kSearchY0);
    // Each comparison pairs fields of like parity: the interpolated lines with the fields one step
    // away, the current lines with those two steps away at twice the shift. For (2, 1), P1 is read
    // at (x - 2, y - 1) and N2 at (x + 4, y + 2).
    const MotionVector v = gridDiagonalSearch(4, 2, [&](int vx, int vy) {
        const int x = M::kSearchX0, y = M::kSearchY0;
        return lumaL1Diff(GI, x, y, GP1, x - vx, y - vy, searchWin) + lumaL1Diff(GI, x, y, GN1, x + vx, y + vy, searchWin) +
               lumaL1Diff(G0, x, y, GP2, x - 2 * vx, y - 2 * vy, searchWin) +
               lumaL1Diff(G0, x, y, GN2, x + 2 * vx, y + 2 * vy, searchWin);
    });

    PlaneBuffer<T> allowance, cost, match, weight, confidence;
    Yuv3Plane<T> value;
    for (PlaneBuffer<T>* p : {&allowance, &cost, &match, &weight, &confidence})
        allocPlane(*p, win.width, win.height);
    allocYuv3(value, win.width, win.height);
    WeightedMean<T> mean(win);

    // How far the interpolation lies from the lines above and below it, in
    // sixteenths, capped: a pair may miss the interpolation by that much.
    {
        const Block<const T> I = blockAt(missing, 0, kX0, kY0, win);
        blockDiff<T>(blockAt(F0, 0, kX0, kY0, win), I, blockAt(allowance, 0, 0, win), win);
        // The cost plane is free until the first pair is evaluated, so it holds the second
        // difference. Lines of 76 and 124 around an interpolated 100 give (24 + 24) / 16 = 3.
        blockDiff<T>(blockAt(F0, 0, kX0, kY0 + 1, win), I, blockAt(cost, 0, 0, win), win);
        M::allowance(allowance, cost);
    }

    {
        const typename M::Weights wb(b);
        mean.start(missing, priorMissing);
        for (int j = -3; j <= 3; ++j)
            for (int r = -2; r <= 2; ++r) {
                // Even r takes the fields one step away, whose rows coincide with the missing
                // ones, at v.dy - 1, v.dy and v.dy + 1. Odd r takes the fields two steps away.
                // That makes 21 and 14 pairs.
                if (r % 2 == 0) {
                    const int m = r / 2, dx = v.dx + j;
                    evalPairMatch(P1, N1, GI, GP1, GN1, kX0, kY0, dx, -(v.dy + m), v.dy + m, cost, match, value);
                } else {
                    const int dx = 2 * (v.dx + j);
                    // Row y of the missing field lies at y + 1/2 in the rows of P2 and N2, so the
                    // two offsets must add up to 1 to stay symmetric about it. With v.dy = 1, r =
                    // -1 reads rows y + 2 and y - 1, and r = 1 reads y + 3 and y - 2.
                    const int dyT = r < 0 ? 2 * v.dy : 2 * v.dy + 1, dyS = r < 0 ? 1 - 2 * v.dy : -2 * v.dy;
                    evalPairMatch(P2, N2, GI, GP2, GN2, kX0, kY0, dx, dyS, dyT, cost, match, value);
                }
                // cost = max(0, cost - allowance), median, + match
                blockSubClamp0<T>(blockAt(cost, 0, 0, win), blockAt(allowance, 0, 0, win), blockAt(cost, 0, 0, win),
                                  win);
                // The weight plane is only scratch here and is filled afterwards. The median
                // removes isolated costs, so a single chance agreement does not win a large
                // weight. In a flat area a difference of 9, an allowance of 3 and a match of 4
                // give a final cost of 10.
                M::median(cost, weight);
                blockAddSat<T>(blockAt(cost, 0, 0, win), blockAt(match, 0, 0, win), blockAt(cost, 0, 0, win), win);
                blockCopy<T>(blockAt(cost, 0, 0, win), blockAt(weight, 0, 0, win), win);
                wb.apply(weight);
                mean.add(weight, value);
            }
        mean.finish(missing);
        // Taken now because the own-line pass restarts the weight sum; the map is kept for both
        // outputs.
        mean.confidence(priorMissing, confidence);
    }
    // Must follow mean.finish, which writes plane 2 of the same window.
    if (weightMapFlag)
        blockCopy<T>(blockAt(confidence, 0, 0, win), blockAt(missing, 2, kX0, kY0, win), win);

    // Below this strength, or for NaN, current stays the plain copy of F0.
    if (a >= kOwnLineStrength) {
        const typename M::Weights wa(a);
        mean.start(F0, priorOwn);
        for (int j = -3; j <= 3; ++j)
            for (int r = -1; r <= 1; ++r) {
                // The reference is now a real line, so there is no allowance and no smoothed
                // match. Rows of P1 and N1 lie half a row below those of F0, so their offsets add
                // up to -1 or 1: with v.dy = 1, r = -1 reads row y - 1 of P1 and row y of N1, at y
                // - 1/2 and y + 1/2.
                const int dx = v.dx + j;
                if (r == -1)
                    evalPair(F0, P1, N1, kX0, kY0, dx, -v.dy, v.dy - 1, cost, value);
                else if (r == 0)
                    evalPair(F0, P2, N2, kX0, kY0, 2 * dx, -2 * v.dy, 2 * v.dy, cost, value);
                else
                    evalPair(F0, P1, N1, kX0, kY0, dx, -v.dy - 1, v.dy, cost, value);
                M::median(cost, weight);
                blockCopy<T>(blockAt(cost, 0, 0, win), blockAt(weight, 0, 0, win), win);
                wa.apply(weight);
                mean.add(weight, value);
            }
        mean.finish(current);
    }
    // Written after the own-line pass, whose finish would otherwise replace the map with filtered
    // chroma.
    if (weightMapFlag)
        blockCopy<T>(blockAt(confidence, 0, 0, win), blockAt(current, 2, kX0, kY0, win), win);
    return 1;
}

} // namespace

int sr_DI5YFieldYCbCr(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>& P1, const Yuv3Plane<u8>& P2,
                      const Yuv3Plane<u8>& N1, const Yuv3Plane<u8>& N2, Yuv3Plane<u8>& currentOut,
                      Yuv3Plane<u8>& missingOut, int weightMapFlag, float a, float b, float c, float d)
{
    return deinterlace(F0, P1, P2, N1, N2, currentOut, missingOut, weightMapFlag, a, b, c, d);
}

int sr_DI5YFieldYCbCr_16s(const Yuv3Plane<s16>& F0, const Yuv3Plane<s16>& P1, const Yuv3Plane<s16>& P2,
                          const Yuv3Plane<s16>& N1, const Yuv3Plane<s16>& N2, Yuv3Plane<s16>& currentOut,
                          Yuv3Plane<s16>& missingOut, int weightMapFlag, float a, float b, float c, float d)
{
    return deinterlace(F0, P1, P2, N1, N2, currentOut, missingOut, weightMapFlag, a, b, c, d);
}

// The evaluators do no bounds checks, and cost alone sets the size of the work, so value must be
// at least as large.
void evalBidirPairYuv3_8u(const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& C, int x0, int y0,
                          int dx, int dyB, int dyC, PlaneBuffer<u8>& cost, Yuv3Plane<u8>& value)
{
    evalPair(A, B, C, x0, y0, dx, dyB, dyC, cost, value);
}

void evalBidirPairYuv3_16s(const Yuv3Plane<s16>& A, const Yuv3Plane<s16>& B, const Yuv3Plane<s16>& C, int x0, int y0,
                           int dx, int dyB, int dyC, PlaneBuffer<s16>& cost, Yuv3Plane<s16>& value)
{
    evalPair(A, B, C, x0, y0, dx, dyB, dyC, cost, value);
}

void evalBidirPairMatchYuv3_8u(const Yuv3Plane<u8>& P, const Yuv3Plane<u8>& Q, const PlaneBuffer<u8>& R,
                               const PlaneBuffer<u8>& S, const PlaneBuffer<u8>& T, int x0, int y0, int dx, int dyS,
                               int dyT, PlaneBuffer<u8>& cost, PlaneBuffer<u8>& match, Yuv3Plane<u8>& value)
{
    evalPairMatch(P, Q, R, S, T, x0, y0, dx, dyS, dyT, cost, match, value);
}

void evalBidirPairMatchYuv3_16s(const Yuv3Plane<s16>& P, const Yuv3Plane<s16>& Q, const PlaneBuffer<s16>& R,
                                const PlaneBuffer<s16>& S, const PlaneBuffer<s16>& T, int x0, int y0, int dx, int dyS,
                                int dyT, PlaneBuffer<s16>& cost, PlaneBuffer<s16>& match, Yuv3Plane<s16>& value)
{
    evalPairMatch(P, Q, R, S, T, x0, y0, dx, dyS, dyT, cost, match, value);
}

// Builds the curve anew on each call and overwrites the costs with their weights.
void fiveFieldWeights16s(float sigma, PlaneBuffer<s16>& costs) { Member<s16>::Weights(sigma).apply(costs); }

} // namespace qxframe

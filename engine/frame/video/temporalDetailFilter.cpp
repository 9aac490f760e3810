/*
 * Denoises the detail of a reference frame by fusing it with matching detail from its neighbours.
 * Both entry points run one template, filter, which takes its type-dependent steps from Member<T>.
 * Displacements are searched on the original frames, which are then overwritten by their detail
 * images; shifted neighbours compete per pixel for a fixed number of levels, and the survivors are
 * averaged by weight and put back onto the smooth part. The candidate list also lends its mask and
 * float planes to the fusion, so matching must be finished before the fusion starts.
 */
#include "temporalDetailFilter.h"

#include "bidirPrediction.h"
#include "blockOps.h"
#include "candidateList.h"
#include "motionSearch.h"
#include "videoElements.h"
#include "weightCurve16s.h"

#include "frame/core/frameInternal.h"
#include "frame/core/pixelOps.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qxframe {

namespace {

// The window is moved by a frame's displacement plus up to 2 pixels, so displacements of up to 6
// keep the reads inside the plane.
constexpr int kMargin = 8;
constexpr int kMaxRadius = 4;
constexpr int kMaxKeep = 12;
constexpr float kDetailSigma = 5.0f;
constexpr float kCostSigma = 3.0f;

// What tells the two members apart.
template <class T>
struct Member;

template <>
struct Member<u8> : VideoElement<u8> {
    static constexpr float kMinWidth = 0.50001f;

    static void search(const Yuv3Plane<u8>* f, int r, const Size* win, int* dx, int* dy)
    {
        blockSearchEachFrameYuv3_8u(f, r, kMargin, kMargin, win, 4, 4, dx, dy);
    }
    // (frame - blur) / 2 + 127, saturated.
    static void highPass(Yuv3Plane<u8>* f, int r, Yuv3Plane<u8>& smooth)
    {
        highPassFramesYuv3_8u(f, r, smooth, kDetailSigma);
    }
    static void activity(const Yuv3Plane<u8>& detail, PlaneBuffer<u8>& out, PlaneBuffer<u8>& t1, PlaneBuffer<u8>& t2)
    {
        localActivityYuv3_8u(detail, kMargin, kMargin, out, t1, t2);
    }
    // Three quarters of the value, as 48 / 2^6: an activity of 100 becomes 75.
    static void mulConst48By64(PlaneBuffer<u8>& p)
    {
        primMulConstInPlace8u(48, p.data, p.step, detail::primSize(p.size), 6);
    }
    static void keepBest(const PlaneBuffer<u8>& cost, CandidateListYuv3<u8>& l, const Yuv3Plane<u8>& candidate,
                         int keep)
    {
        keepBestCandidatesYuv3_8u(cost, l.cost, candidate, l.value, keep, l.mask);
    }

    // The Gaussian table of width w / 2, and 0 for a level still at the
    // largest cost, which no candidate reached.
    class Weights {
    public:
        explicit Weights(float width)
        {
            gaussWeightTable_8u(width * 0.5f, table_);
            // A real match whose cost saturated at 255 is indistinguishable from an empty level
            // and drops out as well.
            table_[255] = 0;
        }
        void apply(PlaneBuffer<u8>& p) const
        {
            applyLut_8u(p.data, p.step, p.data, p.step, &p.size, table_);
        }

    private:
        u8 table_[256];
    };

    // out = round(2 fused + smooth - 254): smooth + 2 (fused - 127), the
    // inverse of the split, formed from the unrounded fused detail.
    static void reconstruct(float* fused, int fusedStep, float* scratch, int scratchStep, const u8* smooth,
                            int smoothStep, u8* out, int outStep, PrimSize s)
    {
        // Doubling before the rounding keeps the half levels. With fused 130.3 and smooth 100 the
        // sum is 260.6 + 100 - 254 = 106.6, stored as 107; rounding the detail to 130 first would
        // give 106. Both float planes are overwritten on the way.
        primMulConstInPlace32f(2.0f, fused, fusedStep, s);
        primConvert8u32f(smooth, smoothStep, scratch, scratchStep, s);
        primAddImageInPlace32f(scratch, scratchStep, fused, fusedStep, s);
        primAddConst32f(fused, fusedStep, -254.0f, fused, fusedStep, s);
        primConvert32f8u(fused, fusedStep, out, outStep, s);
    }
};

template <>
struct Member<s16> : VideoElement<s16> {
    // The 8-bit limit times 128: 0.50001 * 128 = 64.00128.
    static constexpr float kMinWidth = 64.00128f;

    static void search(const Yuv3Plane<s16>* f, int r, const Size* win, int* dx, int* dy)
    {
        blockSearchEachFrameYuv3_16s(f, r, kMargin, kMargin, win, 4, 4, dx, dy);
    }
    static void highPass(Yuv3Plane<s16>* f, int r, Yuv3Plane<s16>& smooth)
    {
        highPassFramesYuv3_16s(f, r, smooth, kDetailSigma);
    }
    // The two work planes are there to match the 8-bit signature; this form leaves them untouched.
    static void activity(const Yuv3Plane<s16>& detail, PlaneBuffer<s16>& out, PlaneBuffer<s16>&, PlaneBuffer<s16>&)
    {
        localActivityYuv3_16s(detail, kMargin, kMargin, out);
    }
    static void mulConst48By64(PlaneBuffer<s16>& p)
    {
        primMulConstInPlace16s(48, p.data, p.step, detail::primSize(p.size), 6);
    }
    static void keepBest(const PlaneBuffer<s16>& cost, CandidateListYuv3<s16>& l, const Yuv3Plane<s16>& candidate,
                         int keep)
    {
        keepBestCandidatesYuv3_16s(cost, l.cost, candidate, l.value, keep, l.mask);
    }

    // 32767 exp(-F^2) at levels weightWidth F, half up; the largest cost,
    // which no candidate reached, weighs 0.
    class Weights {
    public:
        explicit Weights(float width) : curve_(curve(width)) {}
        void apply(PlaneBuffer<s16>& p) const { curve_.apply(p); }

    private:
        // Entry j belongs to factor kF[j] below: at F = 0.5, exp(-0.25) is 0.7788, and 32767 times
        // that gives 25519. The thirteenth entry belongs to the largest cost. A change to one
        // table needs the same change in the other.
        static constexpr int32_t kValues[WeightCurve16s::kPoints] = {32767, 32038, 30782, 25519, 12054, 6868, 3454,
                                                                     1533,  600,   207,   4,     0,     0};
        static WeightCurve16s curve(float width)
        {
            static constexpr double kF[WeightCurve16s::kPoints - 1] = {0.0,  0.15, 0.25, 0.5, 1.0, 1.25,
                                                                       1.5,  1.75, 2.0,  2.25, 3.0, 5.0};
            int32_t levels[WeightCurve16s::kPoints];
            // A width of 1000 puts the weight 25519 at cost 500. The minimum keeps wide curves
            // within the cost range: at width 10000 the factor 5.0 would ask for 50000 and stops
            // at 32767.
            for (int j = 0; j < WeightCurve16s::kPoints - 1; ++j)
                levels[j] = static_cast<int32_t>(std::trunc(std::min(double(width) * kF[j], 32767.0)));
            levels[WeightCurve16s::kPoints - 1] = 32767;
            return WeightCurve16s(levels, kValues, primRndHalfTrunc);
        }
        WeightCurve16s curve_;
    };

    // out = round(fused), then + smooth, each saturated.
    static void reconstruct(float* fused, int fusedStep, float*, int, const s16* smooth, int smoothStep, s16* out,
                            int outStep, PrimSize s)
    {
        // The 16-bit detail carries no offset and no halving, so adding the smooth part undoes the
        // split. The smooth part is whole-numbered, so rounding first loses nothing and no float
        // scratch is needed.
        primConvert32f16s(fused, fusedStep, out, outStep, s);
        primAddImageInPlace16s(smooth, smoothStep, out, outStep, s, 0);
    }
};

// One name for both element types, so that the template can clear planes without branching on T.
inline void primSet(u8 v, u8* d, int step, PrimSize s) { primSet8u(v, d, step, s); }
inline void primSet(s16 v, s16* d, int step, PrimSize s) { primSet16(v, d, step, s); }

// First sample of the filtered window in plane k of a full-size frame. Candidate, cost and weight
// planes have the window's own size and start at (0, 0) instead.
template <class T>
T* windowOf(Yuv3Plane<T>& p, int k) { return detail::pixelAt(p.plane[k], p.step, kMargin, kMargin); }
template <class T>
const T* windowOf(const Yuv3Plane<T>& p, int k) { return detail::pixelAt(p.plane[k], p.step, kMargin, kMargin); }

template <class T>
int filter(Yuv3Plane<T>* frames, int r, Yuv3Plane<T>& out, float weightWidth, float selfWeight, int keep,
           int showWeights)
{
    using M = Member<T>;
    // A negative radius names no reference, so nothing is copied.
    if (r < 0)
        return 0;
    // Read before the upper limit on r is tested, because a refusal still copies the reference;
    // frames[r] must exist even for r above 4.
    const Yuv3Plane<T>& ref = frames[r];
    const Size win(ref.size.width - 2 * kMargin, ref.size.height - 2 * kMargin);
    // The radius is tested ahead of sameSizes, which walks 2r + 1 frames, so a refused radius
    // never starts that walk.
    if (r > kMaxRadius || !sameSizes(frames, r) || win.width < 2 || win.height < 2 || keep < 1 || keep > kMaxKeep) {
        M::copy(ref, out);
        return 0;
    }
    // Written as a negated comparison so that NaN, for which >= is false, also ends in the plain
    // copy. The frames are still untouched here.
    if (!(weightWidth >= M::kMinWidth)) {
        M::copy(ref, out);
        return 1;
    }

    const PrimSize s = detail::primSize(win);
    CandidateListYuv3<T> levels;
    if constexpr (std::is_same_v<T, u8>)
        initCandidateListYuv3_8u(levels, win.width, win.height, kMargin, kMargin, keep, 0, 0);
    else
        initCandidateListYuv3_16s(levels, win.width, win.height, kMargin, kMargin, keep, 0, 0);
    // The levels start at the largest cost, which weighs 0; their candidates
    // start at 0 rather than as allocated all the same.
    for (int i = 0; i < keep; ++i)
        for (int k = 0; k < 3; ++k)
            primSet(T(0), levels.value[i].plane[k], levels.value[i].step, s);
    Yuv3Plane<T> candidate, smooth;
    PlaneBuffer<T> dU, dV, cost, activity, weightMap;
    allocYuv3(candidate, win.width, win.height);
    for (PlaneBuffer<T>* p : {&dU, &dV, &cost, &activity, &weightMap})
        allocPlane(*p, win.width, win.height);

    // Indexed by frame number, with room for the 9 frames of the largest radius.
    int dx[2 * kMaxRadius + 1] = {}, dy[2 * kMaxRadius + 1] = {};
    // The search needs the pictures themselves, and the next call replaces them by their detail.
    // From then on ref and frames[f] both name detail images.
    M::search(frames, r, &win, dx, dy);
    M::highPass(frames, r, smooth);
    // Here out becomes the reference's detail, which later supplies the self-weighted term and the
    // fallback for pixels without weight. Its band is not written again.
    M::copy(ref, out);
    // dU and dV are lent as scratch; the first candidate overwrites them.
    M::activity(out, activity, dU, dV);
    M::mulConst48By64(activity);

    for (int f = 0; f <= 2 * r; ++f) {
        if (f == r)
            continue;
        // Tries 25 shifts around the frame's displacement, so radius 4 yields 8 * 25 = 200
        // candidates competing for the same keep levels. Several shifts of one frame may survive
        // at a pixel.
        for (int ty = -2; ty <= 2; ++ty)
            for (int tx = -2; tx <= 2; ++tx) {
                const int px = kMargin + dx[f] + tx, py = kMargin + dy[f] + ty;
                const Yuv3Plane<T>& src = frames[f];
                // The cost is the luma difference plus the mean of the two chroma differences,
                // less the scaled activity, floored at 0. Luma 20 with chroma 6 and 10 gives 28;
                // an activity of 16 was scaled to 12, which leaves 16.
                blockDiff<T>(blockAt(src, 0, px, py, win), blockAt(ref, 0, kMargin, kMargin, win),
                             blockAt(cost, 0, 0, win), win);
                blockDiff<T>(blockAt(src, 1, px, py, win), blockAt(ref, 1, kMargin, kMargin, win),
                             blockAt(dU, 0, 0, win), win);
                blockDiff<T>(blockAt(src, 2, px, py, win), blockAt(ref, 2, kMargin, kMargin, win),
                             blockAt(dV, 0, 0, win), win);
                blockMean<T>(blockAt(dU, 0, 0, win), blockAt(dV, 0, 0, win), blockAt(dU, 0, 0, win), win);
                blockAddSat<T>(blockAt(cost, 0, 0, win), blockAt(dU, 0, 0, win), blockAt(cost, 0, 0, win), win);
                blockSubClamp0<T>(blockAt(cost, 0, 0, win), blockAt(activity, 0, 0, win), blockAt(cost, 0, 0, win),
                                  win);
                // Smoothing makes a pixel's cost speak for its neighbourhood, so a chance match of
                // a single sample does not win. It comes after the subtraction, so the forgiven
                // part is spread along with the rest.
                guass9Filter(cost, levels.work, kCostSigma, kCostSigma);
                for (int k = 0; k < 3; ++k)
                    blockCopy<T>(blockAt(src, k, px, py, win), blockAt(candidate, k, 0, 0, win), win);
                M::keepBest(cost, levels, candidate, keep);
            }
    }

    // acc = sw detail + sum of w_i candidate_i, wsum = sw + sum of w_i.
    const typename M::Weights weights(weightWidth);
    // Brings the caller's factor to the scale of the level weights: 0.5 becomes 127.5 for 8-bit
    // samples and 16383.5 for 16-bit ones.
    const float sw = selfWeight * M::kFullWeight;
    Yuv3Plane<float>& acc = levels.accum;
    PlaneBuffer<float>&wsum = levels.weightSum, &wf = levels.levelWeight, &scratch = levels.floatScratch;
    for (int k = 0; k < 3; ++k) {
        M::toFloat(windowOf(out, k), out.step, acc.plane[k], acc.step, s);
        primMulConstInPlace32f(sw, acc.plane[k], acc.step, s);
    }
    primSet32f(sw, wsum.data, wsum.step, s);
    for (int i = 0; i < keep; ++i) {
        // The curve is applied in place, so it works on a copy and the level's cost stays as it
        // was.
        blockCopy<T>(blockAt(levels.cost[i], 0, 0, win), blockAt(weightMap, 0, 0, win), win);
        weights.apply(weightMap);
        M::toFloat(weightMap.data, weightMap.step, wf.data, wf.step, s);
        primAddImageInPlace32f(wf.data, wf.step, wsum.data, wsum.step, s);
        const Yuv3Plane<T>& value = levels.value[i];
        for (int k = 0; k < 3; ++k) {
            // Both branches add weight times value to the sum; the 16-bit one multiplies in float
            // and first converts the value into scratch.
            if constexpr (std::is_same_v<T, u8>) {
                primAccumProduct8u32f(weightMap.data, weightMap.step, value.plane[k], value.step, acc.plane[k],
                                      acc.step, s);
            } else {
                M::toFloat(value.plane[k], value.step, scratch.data, scratch.step, s);
                primAccumProduct32f(wf.data, wf.step, scratch.data, scratch.step, acc.plane[k], acc.step, s);
            }
        }
    }

    // With selfWeight 1 and four perfect 8-bit matches, the sum 5 * 255 maps to 255; larger sums
    // saturate. It goes through scratch because wsum is still needed as the divisor.
    primMulConst32f(wsum.data, wsum.step, 0.2f, scratch.data, scratch.step, s);
    M::fromFloat(scratch.data, scratch.step, weightMap.data, weightMap.step, s);

    // The fused detail is each sum divided by the weight sum: a product with
    // its reciprocal can land a half level on the other side. Where no weight
    // fell at all the quotient is undefined; those pixels keep the
    // reference's own detail.
    primCompareConst32f(wsum.data, wsum.step, 0.0f, levels.mask.data, levels.mask.step, s, primCmpGreater);
    for (int k = 0; k < 3; ++k) {
        // Pixels with a zero sum get a meaningless quotient here. It never reaches out, because
        // scratch is loaded with the reference's detail and the masked copy replaces just the
        // pixels that had weight. The plane of acc then serves as scratch for the reconstruction.
        primDivImageInPlace32f(wsum.data, wsum.step, acc.plane[k], acc.step, s);
        M::toFloat(windowOf(out, k), out.step, scratch.data, scratch.step, s);
        primCopyMasked32(acc.plane[k], acc.step, scratch.data, scratch.step, s, levels.mask.data, levels.mask.step);
        M::reconstruct(scratch.data, scratch.step, acc.plane[k], acc.step, windowOf(smooth, k), smooth.step,
                       windowOf(out, k), out.step, s);
    }
    // Has to follow the loop, whose last pass writes plane 2 of the same window.
    if (showWeights)
        blockCopy<T>(blockAt(weightMap, 0, 0, win), blockAt(out, 2, kMargin, kMargin, win), win);
    return 1;
}

} // namespace

int sr_filt_NFrameYCbCr(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth, float selfWeight,
                        int keepCount, int showWeights)
{
    return filter(frames, r, out, weightWidth, selfWeight, keepCount, showWeights);
}

int sr_filt_NFrameYCbCr_16s(Yuv3Plane<s16>* frames, int r, Yuv3Plane<s16>& out, float weightWidth,
                            float selfWeight, int keepCount, int showWeights)
{
    return filter(frames, r, out, weightWidth, selfWeight, keepCount, showWeights);
}

} // namespace qxframe

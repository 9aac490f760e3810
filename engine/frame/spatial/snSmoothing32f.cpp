/*
 * Smooths a rectangle of float planes by adding up, offset by offset, a weight plane and weighted
 * sample planes, then dividing one by the other. Each smoothing function checks its arguments,
 * builds the similarity knots and the offset list, and allocates its planes before the bands run.
 * The reference is written only after all sums are complete, because it may also be one of the
 * frames being read. Where too little weight was gathered, a mask keeps the quotient out of the
 * reference.
 */
#include "snSmoothing.h"

#include "medianRankFilters.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"
#include "snSmoothingSupport.h"
#include "susanFilter.h"

namespace qxframe {

const float snThresholdScale[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
// Entry k belongs to knot k, so both tables must change together: scale 1.0 pairs with exp(-1) =
// 0.36788. Values between knots are interpolated linearly, so a difference of 0.75 t gives about
// 0.5733, halfway between 0.7788 and 0.36788.
const float snSimilarityValues[13] = {1.0f,      0.97775f,  0.93941f,    0.7788f,     0.36788f,
                                      0.20961f,  0.1054f,   0.046771f,   0.018316f,   0.0063297f,
                                      0.00012341f, 1.3888e-11f, 1e-20f};

namespace {

using sn::BandScratch;
using sn::Offset;
using spatial::at;
using spatial::BorrowedPlane;

// The smallest threshold whose knots stay apart and whose slopes stay finite
// in single precision; thresholds from 0 up to it take its curve, which is
// the t -> 0 limit to within float resolution.
constexpr float kSmallestThreshold = 1e-30f;

// Must equal the length of snSimilarityValues and of the levels that snSimilarityKnots fills.
constexpr int kKnots = 13;

// Wraps the array so that knotsOf can return it by value.
struct Knots {
    float levels[kKnots];
};

// dst = g(|frame - reference|) w over z.
void similarity(const float* frame, int frameStep, const float* ref, int refStep, const Knots& g, float w,
                PlaneBuffer<float>& dst, PrimSize z)
{
    // dst holds the difference, then its similarity, then the weighted similarity, all in place. A
    // difference equal to the threshold with w = 0.5 ends as 0.18394.
    primAbsDiff32f(frame, frameStep, ref, refStep, dst.data, dst.step, z);
    primLutLinearInPlace32f(dst.data, dst.step, z, snSimilarityValues, g.levels, kKnots);
    primMulConstInPlace32f(w, dst.data, dst.step, z);
}

// c = the product of the three planes' similarities, plane k with the knots
// g[k] and the weight w[k]; through the plane term.
void jointSimilarity(const float* const* s, int sStep, const float* const* ref, int refStep, const Knots* const (&g)[3],
                     const float (&w)[3], PlaneBuffer<float>& c, PlaneBuffer<float>& term, PrimSize z)
{
    // Plane 0 goes straight into c, and the others are multiplied in through term. The weights
    // multiply too: three equal planes with weights of 0.5 give 0.125, not 0.5.
    similarity(s[0], sStep, ref[0], refStep, *g[0], w[0], c, z);
    for (int k = 1; k < 3; ++k) {
        similarity(s[k], sStep, ref[k], refStep, *g[k], w[k], term, z);
        primMulImageInPlace32f(term.data, term.step, c.data, c.step, z);
    }
}

// result where mask is set, inside the rectangle of the reference plane.
void writeMasked(const PlaneBuffer<float>& result, const PlaneBuffer<u8>& mask, float* ref, int refStep, const Rect& rect)
{
    // The result and mask start at their own origin, while the reference is entered at the
    // rectangle's corner.
    primCopyMasked32(result.data, result.step, detail::pixelAt(ref, refStep, rect.x, rect.y), refStep,
                     detail::primSize(result.size), mask.data, mask.step);
}

// The end of the three-plane members: without a centre offset the reference
// is first median-filtered (mode 2 on every plane), then each plane
// takes its weighted mean where its mask says it gathered weight.
void finishYuv3(const PlaneBuffer<float>* const sums[3], const PlaneBuffer<u8>* const masks[3],
                Yuv3Plane<float>& reference, const Rect& rect, int centre)
{
    // The median must come before the masked writes, or it would filter the fresh means. It cannot
    // disturb the sums, which are already complete.
    if (centre == 0) {
        const int modes[3] = {2, 2, 2};
        medianByModeYuv3_32f(reference, modes);
    }
    for (int k = 0; k < 3; ++k)
        writeMasked(*sums[k], *masks[k], reference.plane[k], reference.step, rect);
}

// The comparison is strict and needs the weight sums themselves, so W must not have been
// overwritten by the division. The small starting values given to W lie below the limit and do not
// count as weight.
void gathered(const PlaneBuffer<float>& W, PlaneBuffer<u8>& mask)
{
    primCompareConst32f(W.data, W.step, sn::kNoWeight, mask.data, mask.step, detail::primSize(W.size),
                        primCmpGreater);
}

Knots knotsOf(float t)
{
    Knots g;
    snSimilarityKnots(t, g.levels);
    return g;
}

} // namespace

void snSimilarityKnots(float t, float levels[13])
{
    // A threshold of 0 would put the first twelve knots all at 0. With 1e-30 they run from 0 to
    // 5e-30, so equal pixels get 1 and practically any other difference falls on the tail.
    const float s = (t >= 0.0f && t < kSmallestThreshold) ? kSmallestThreshold : t;
    for (int k = 0; k < 12; ++k)
        levels[k] = snThresholdScale[k] * s;
    // The last knot does not scale with t, so the knots ascend only while 5 t stays below 1e20.
    levels[12] = 1e20f;
}

int snSmoothing_32fFn(const PlaneBuffer<float>* const* frames, int frameCount, PlaneBuffer<float>& reference,
                      Rect rect, const float* weights, int centre, float t, float sigma)
{
    const int r = sn::acceptedRadius(frames, frameCount, reference, rect, &sigma, 1);
    if (r < 0)
        return 0;
    const Knots g = knotsOf(t);
    const sn::Offsets offsets(frameCount, weights, centre, &sigma, 1, r, false);
    const Size rs(rect.width, rect.height);
    PlaneBuffer<float> A, W;
    PlaneBuffer<u8> mask;
    // Equal tiny starting values make a pixel without any weight divide to 1 instead of 0 by 0;
    // the mask then leaves it out.
    sn::allocRect(A, rs, 1e-20f);
    sn::allocRect(W, rs, 1e-20f);
    allocPlane(mask, rs.width, rs.height);
    std::vector<BandScratch> scratch = sn::bandScratch(rs, 0, 1);

    sn::forOffsetBands(offsets, frames, reference, rect, scratch,
                       [&](const Offset& o, const float* s, int sStep, const float* ref, int refStep,
                           int y, PrimSize z, BandScratch& set) {
        // The similarity call overwrites this scratch plane at every offset, so it needs no
        // clearing.
        PlaneBuffer<float>& c = set.f[0];
        similarity(s, sStep, ref, refStep, g, o.w[0], c, z);
        // Both sums must use the same c for their quotient to be a mean: samples 10 and 16 with
        // weights 1 and 0.5 give 18 / 1.5 = 12.
        primAddImageInPlace32f(c.data, c.step, W.row(y), W.step, z);
        primAccumProduct32f(c.data, c.step, s, sStep, A.row(y), A.step, z);
    });

    const PrimSize z = detail::primSize(rs);
    // The mean replaces the sum in A, while W keeps the weights for the mask.
    primDivImageInPlace32f(W.data, W.step, A.data, A.step, z);
    gathered(W, mask);
    if (centre == 0)
        medianByMode_32f(reference, 2);
    writeMasked(A, mask, reference.data, reference.step, rect);
    return 1;
}

int snSmoothing_32fYUVFn(const Yuv3Plane<float>* const* frames, int frameCount, Yuv3Plane<float>& reference,
                         Rect rect, const float thresholds[2], const float sigmas[2], const float* weights,
                         int centre)
{
    const int r = sn::acceptedRadius(frames, frameCount, reference, rect, sigmas, 2);
    if (r < 0)
        return 0;
    const Knots gY = knotsOf(thresholds[0]), gC = knotsOf(thresholds[1]);
    // The luma difference also counts in the chroma weight. It is judged by the luma knots only
    // when the luma sigma is the larger; equal sigmas take the chroma knots.
    const Knots& gT = sigmas[0] > sigmas[1] ? gY : gC;
    const Knots* const chromaKnots[3] = {&gT, &gC, &gC};
    const sn::Offsets offsets(frameCount, weights, centre, sigmas, 2, r, false);
    const Size rs(rect.width, rect.height);
    PlaneBuffer<float> AY, AU, AV, WY, WC, F;
    PlaneBuffer<u8> maskY, maskC;
    for (PlaneBuffer<float>* p : {&AY, &AU, &AV, &WY, &WC})
        sn::allocRect(*p, rs, 0.0f);
    allocPlane(F, rs.width, rs.height);
    allocPlane(maskY, rs.width, rs.height);
    allocPlane(maskC, rs.width, rs.height);
    std::vector<BandScratch> scratch = sn::bandScratch(rs, 0, 2);

    sn::forOffsetBands(offsets, frames, reference, rect, scratch,
                       [&](const Offset& o, const float* const* s, int sStep, const float* const* ref, int refStep,
                           int y, PrimSize z, BandScratch& set) {
        PlaneBuffer<float>& c = set.f[0];
        PlaneBuffer<float>& term = set.f[1];
        // An offset kept for one sigma may be too weak for the other, so luma and chroma each test
        // their own weight.
        if (o.w[0] > 0.05f) {
            similarity(s[0], sStep, ref[0], refStep, gY, o.w[0], c, z);
            primAddImageInPlace32f(c.data, c.step, WY.row(y), WY.step, z);
            primAccumProduct32f(c.data, c.step, s[0], sStep, AY.row(y), AY.step, z);
        }
        if (o.w[1] > 0.05f) {
            // The chroma weight enters once per plane, so it acts as its cube: 0.5 scales the
            // joint similarity by 0.125. This reuses c, which is why the luma sums are finished
            // first.
            const float w[3] = {o.w[1], o.w[1], o.w[1]};
            jointSimilarity(s, sStep, ref, refStep, chromaKnots, w, c, term, z);
            primAddImageInPlace32f(c.data, c.step, WC.row(y), WC.step, z);
            primAccumProduct32f(c.data, c.step, s[1], sStep, AU.row(y), AU.step, z);
            primAccumProduct32f(c.data, c.step, s[2], sStep, AV.row(y), AV.step, z);
        }
    });

    const PrimSize z = detail::primSize(rs);
    // These sums start at 0, so a pixel without luma weight has no usable quotient here; maskY
    // keeps it out of the reference.
    primDivImageInPlace32f(WY.data, WY.step, AY.data, AY.step, z);
    PlaneBuffer<float>* chroma[2] = {&AU, &AV};
    // U and V share one weight plane, so one reciprocal serves both. WC is still needed afterwards
    // for maskC.
    sn::timesReciprocal(WC, F, chroma, 2);
    gathered(WY, maskY);
    gathered(WC, maskC);
    const PlaneBuffer<float>* const sums[3] = {&AY, &AU, &AV};
    const PlaneBuffer<u8>* const masks[3] = {&maskY, &maskC, &maskC};
    finishYuv3(sums, masks, reference, rect, centre);
    return 1;
}

int snSmoothing_32fRGBFn(const Yuv3Plane<float>* const* frames, int frameCount, Yuv3Plane<float>& reference,
                         Rect rect, const float thresholds[3], const float sigmas[3], const float* weights,
                         int centre)
{
    const int r = sn::acceptedRadius(frames, frameCount, reference, rect, sigmas, 3);
    if (r < 0)
        return 0;
    Knots g[3];
    for (int k = 0; k < 3; ++k)
        g[k] = knotsOf(thresholds[k]);
    // Pointers let jointSimilarity take three separate curves here and a repeated one in the YUV
    // function.
    const Knots* const knots[3] = {&g[0], &g[1], &g[2]};
    const sn::Offsets offsets(frameCount, weights, centre, sigmas, 3, r, true);
    const Size rs(rect.width, rect.height);
    PlaneBuffer<float> A[3], W, F;
    PlaneBuffer<u8> mask;
    for (PlaneBuffer<float>& a : A)
        sn::allocRect(a, rs, 0.0f);
    // Starting at 1e-11 keeps the reciprocal finite, at most about 1e11, yet stays under the
    // weight limit. Against a weight sum near 1 it is lost in float rounding.
    sn::allocRect(W, rs, 1e-11f);
    allocPlane(F, rs.width, rs.height);
    allocPlane(mask, rs.width, rs.height);
    std::vector<BandScratch> scratch = sn::bandScratch(rs, 0, 2);

    sn::forOffsetBands(offsets, frames, reference, rect, scratch,
                       [&](const Offset& o, const float* const* s, int sStep, const float* const* ref, int refStep,
                           int y, PrimSize z, BandScratch& set) {
        PlaneBuffer<float>& c = set.f[0];
        PlaneBuffer<float>& term = set.f[1];
        jointSimilarity(s, sStep, ref, refStep, knots, o.w, c, term, z);
        primAddImageInPlace32f(c.data, c.step, W.row(y), W.step, z);
        for (int k = 0; k < 3; ++k)
            primAccumProduct32f(c.data, c.step, s[k], sStep, A[k].row(y), A[k].step, z);
    });

    PlaneBuffer<float>* planes[3] = {&A[0], &A[1], &A[2]};
    sn::timesReciprocal(W, F, planes, 3);
    gathered(W, mask);
    const PlaneBuffer<float>* const sums[3] = {&A[0], &A[1], &A[2]};
    // One mask for all planes means a pixel takes its mean in all three or in none, so its colour
    // is never mixed from both cases.
    const PlaneBuffer<u8>* const masks[3] = {&mask, &mask, &mask};
    finishYuv3(sums, masks, reference, rect, centre);
    return 1;
}

} // namespace qxframe

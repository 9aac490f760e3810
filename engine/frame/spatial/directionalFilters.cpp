/*
 * Smooths or accentuates edges in signed 16-bit images, one plane or three, by weighing the
 * responses of oriented quadrature filters. A call first looks up its filter table and gives up
 * with 0 without one; it then allocates its work planes, optionally median-filters the image in
 * place and splits it into a base and a float detail. For every orientation the detail yields an
 * even and an odd response, whose magnitude sets a weight for the even one. The weighted even
 * responses are summed, rescaled in the edge filters, and joined with the base if one was asked
 * for. The one-plane edge filters spread the orientations over threads; the others take them in
 * turn.
 */
#include "frame/spatial/directionalFilters.h"

#include "core/engine.h"
#include "frame/spatial/directionalSteps.h"
#include "frame/spatial/medianRankFilters.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>

namespace qxframe {

using namespace directional;

namespace {

// The table of a call on a plane of size s, or null when the size or the
// orientation count refuses it.
const QuadratureTable* tableOrRefusal(Size s, int orientations)
{
    return hasInterior(s) ? tableFor(orientations) : nullptr;
}

// A sigma asks for a base from 0.2 on, taken to double precision like the
// Gaussians' own 0.4 test.
bool asksForBase(float sigma) { return double(sigma) >= 0.2; }

using FloatPlane = PlaneBuffer<float>;
using Borrowed = spatial::BorrowedPlane<float>; // one plane of a frame

// These wrappers touch the interior alone, so pixels outside it keep whatever the plane was last
// filled with.
void sqrtInPlace(FloatPlane& v) { primSqrtInPlace32f(inner(v), v.step, innerSize(v.size)); }
void sqrInPlace(FloatPlane& v) { primSqrInPlace32f(inner(v), v.step, innerSize(v.size)); }
void copy(const FloatPlane& src, FloatPlane& dst)
{
    primCopy32(inner(src), src.step, inner(dst), dst.step, innerSize(src.size));
}
// dst = dst * src: the second argument is the one changed, here and in div.
void mul(const FloatPlane& src, FloatPlane& dst)
{
    primMulImageInPlace32f(inner(src), src.step, inner(dst), dst.step, innerSize(src.size));
}
// dst = dst / src
void div(const FloatPlane& src, FloatPlane& dst)
{
    primDivImageInPlace32f(inner(src), src.step, inner(dst), dst.step, innerSize(src.size));
}

// The base, 16-bit work plane and float detail of the one-plane filters.
struct Detail {
    PlaneBuffer<s16> base, work16;
    PlaneBuffer<float> detail;
    // Set by split and read by writeBack, so split must run first; false makes writeBack pass a
    // null base.
    bool withBase = false;

    explicit Detail(Size s) : base(newPlane<s16>(s)), work16(newPlane<s16>(s)), detail(newPlane<float>(s)) {}

    void split(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode)
    {
        // The median comes first so that the base and the detail are both taken from the filtered
        // plane.
        if (isMedianMode(medianMode))
            medianByModeInPlace_16s(plane, medianMode);
        // Here sigma[0] alone decides whether there is a base; the three-plane filters test both
        // sigmas.
        withBase = asksForBase(sigma[0]);
        splitDetail(plane, withBase, sigma[0], sigma[1], base, work16, detail);
    }

    void writeBack(const FloatPlane& result, PlaneBuffer<s16>& plane)
    {
        directional::writeBack(result, withBase ? &base : nullptr, work16, plane);
    }
};

// The orientations of the one-plane edge filters as a parallel loop. Each
// iteration has three planes of its own: compute(k, even, odd, work) fills
// them, then accumulate(k, even, odd, work) adds them to the shared sums under
// the engine lock. The additions run in orientation order (the orientations
// dealt round-robin, so that they overlap with the next ones' convolutions),
// which keeps the float sums, and so the result, independent of the thread
// count. A failure is carried out of the loop and raised after it, the sums
// then being incomplete and nothing written back.
template <class Compute, class Accumulate>
void forEachOrientation(int n, Size s, const Compute& compute, const Accumulate& accumulate)
{
    qx::ErrorCarrier carrier;
#pragma omp parallel for ordered schedule(static, 1) default(none) shared(carrier, compute, accumulate) \
    firstprivate(n, s)
    for (int k = 0; k < n; ++k) {
        // Declared inside the loop so that each iteration owns its planes and frees them at its
        // end: memory grows with the threads running, not with the orientation count.
        PlaneBuffer<float> even, odd, work;
        bool computed = false;
        // An exception may not leave an OpenMP loop body, so the allocations and the compute step
        // both run inside the carrier. The flag is set last and stays false if either of them
        // throws.
        carrier.run([&] {
            allocPlane(even, s.width, s.height);
            allocPlane(odd, s.width, s.height);
            allocPlane(work, s.width, s.height);
            compute(k, even, odd, work);
            computed = true;
        });
#pragma omp ordered
        {
            // After a failure the planes may be unallocated or half filled, so this orientation
            // adds nothing, while the ordered block is still passed in turn.
            if (computed)
                carrier.run([&] {
                    QX_ENGINE_LOCKED;
                    accumulate(k, even, odd, work);
                });
        }
    }
    carrier.rethrow();
}

} // namespace

// Each even response is added with the weight (M - a) / (a b), clamped to lo and hi, where M is
// the magnitude of the even and odd pair. With a = 10 and b = 2 the factor f is 0.05, so before
// the clamp M = 30 gives 1, M = 20 gives 0.5 and M = 10 gives 0.
int tdwlsmooth_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, int orientations, float a,
                        float b, float hi, float lo)
{
    const Size s = plane.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table || (a < 1e-20 && b < 0.5))
        return 0;
    Detail d(s);
    PlaneBuffer<float> result = newPlane<float>(s), even = newPlane<float>(s), odd = newPlane<float>(s),
                       weight = newPlane<float>(s);
    d.split(plane, sigma, medianMode);

    setPlane_32f(0.0f, result);
    // An a below 1e-20 with b of 0.5 or more passes the refusal; the guard
    // keeps the factor finite, so every weight there is clamped, not NaN.
    const float f = 1.0f / std::max(1e-15f, b * a);
    for (int k = 0; k < orientations; ++k) {
        respond(*table, k, d.detail, even, odd);
        magnitude(even, odd, weight);
        subConst(weight, a);
        mulConst(weight, f);
        clamp(weight, lo, hi);
        accumulate(weight, even, result);
    }
    d.writeBack(result, plane);
    return 1;
}

// The three planes share one weight per orientation, so an edge that is strong in one plane also
// raises the weight of the other two.
int tdwlsmooth_16s_P3IR(Yuv3Plane<s16>& frame, const float sigma[2], int medianMode, const float a[3],
                        const float b[3], int orientations, float hi, float lo)
{
    const Size s = frame.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    Yuv3Plane<s16> base = newFrame<s16>(s), detail16 = newFrame<s16>(s);
    // The even responses need a whole frame because the shared weight is known only after all
    // three planes have responded; the odd ones serve just their own magnitude, so one plane is
    // reused.
    Yuv3Plane<float> detail = newFrame<float>(s), sum = newFrame<float>(s), even = newFrame<float>(s);
    PlaneBuffer<float> weight = newPlane<float>(s), odd = newPlane<float>(s), work = newPlane<float>(s);
    if (isMedianMode(medianMode))
        medianByModeYuv3_16s(frame, medianMode);

    const bool withBase = asksForBase(sigma[0]) || asksForBase(sigma[1]);
    splitDetail(frame, withBase, sigma[0], sigma[1], base, detail16, detail);
    // The sum starts from the base, so the weighted responses land on top of it and one conversion
    // at the end writes both.
    if (withBase)
        convertYuv3_16s32f(base, sum);
    else
        setYuv3_32f(0.0f, sum);

    const float g[3] = {planeFactor(a[0], b[0]), planeFactor(a[1], b[1]), planeFactor(a[2], b[2])};
    for (int k = 0; k < orientations; ++k) {
        // The planes add into weight, so without this reset it would carry over the previous
        // orientation's value.
        setInterior(weight, 0.0f);
        for (int p = 0; p < 3; ++p) {
            Borrowed d(detail, p), e(even, p);
            respond(*table, k, *d, *e, odd);
            magnitude(*e, odd, work);
            subConst(work, a[p]);
            mulConst(work, g[p]);
            add(work, weight);
        }
        // Clamping follows the sum over the planes, so a plane whose magnitude is below its a
        // pulls the shared weight down instead of counting as zero.
        clamp(weight, lo, hi);
        for (int p = 0; p < 3; ++p) {
            Borrowed e(even, p), acc(sum, p);
            accumulate(weight, *e, *acc);
        }
    }
    convertYuv3_32f16s(sum, frame);
    return 1;
}

// The result is gain * A * C / B, which cancels a common scale of the weights and leaves their
// proportions. With magnitudes 10 and 2, a = 1, unit gains and powerMode 3, the weights are 9 and
// 1, B is 92 and C is 12, so the even responses count 1.17 and 0.13 times before gain.
int tdwledgeAccent_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, int powerMode, float a,
                            float gain, const float* gains, int orientations)
{
    const Size s = plane.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table || powerMode <= 0)
        return 0;
    Detail d(s);
    d.split(plane, sigma, medianMode);

    // A = sum w_k E_k, B = sum w_k M_k, C = sum M_k.
    PlaneBuffer<float> sumA = newPlane<float>(s), sumB = newPlane<float>(s), sumC = newPlane<float>(s);
    setPlane_32f(0.0f, sumA);
    // The equal tiny seeds of B and C avoid a division by zero and make C / B equal 1 where no
    // orientation responds.
    setPlane_32f(1e-12f, sumB);
    setPlane_32f(1e-12f, sumC);

    forEachOrientation(
        orientations, s,
        [&](int k, FloatPlane& even, FloatPlane& odd, FloatPlane& work) {
            respond(*table, k, d.detail, even, odd);
            magnitude(even, odd, work);
            // The magnitude is saved in odd, no longer needed as a response, because work is about
            // to become the weight; the accumulate step receives it as m.
            copy(work, odd);
            subConst(work, a);
            // The floor keeps magnitudes at or below a from giving the roots a negative input.
            clampLow(work, 1e-9f);
            mulConst(work, gains[k]);
            // Modes 1, 2, 4 and 5 raise the weight to the power 1/4, 1/2, 2 and 4; other positive
            // modes leave it linear. The orientation's gain is already inside, so in mode 1 a gain
            // of 16 counts as 2.
            switch (powerMode) {
            case 1:
                sqrtInPlace(work);
                sqrtInPlace(work);
                break;
            case 2:
                sqrtInPlace(work);
                break;
            case 4:
                sqrInPlace(work);
                break;
            case 5:
                sqrInPlace(work);
                sqrInPlace(work);
                break;
            default:
                break;
            }
        },
        [&](int, FloatPlane& even, FloatPlane& m, FloatPlane& weight) {
            accumulate(weight, even, sumA);
            accumulate(weight, m, sumB);
            add(m, sumC);
        });

    div(sumB, sumC);
    mul(sumC, sumA);
    mulConst(sumA, gain);
    d.writeBack(sumA, plane);
    return 1;
}

// The main part is gain * mix * P * Q / S, and the plain weighted sum L fills in the remaining
// share 1 - mix.
int tdwledge_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, const float* gains,
                      int orientations, float a, float gain, float mix, float lo)
{
    const Size s = plane.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    Detail d(s);
    d.split(plane, sigma, medianMode);

    // P = sum w_k G_k E_k, Q = sum w_k G_k, S = sum G_k^2, L = sum w_k E_k.
    PlaneBuffer<float> sumP = newPlane<float>(s), sumQ = newPlane<float>(s), sumS = newPlane<float>(s),
                       sumL = newPlane<float>(s);
    setPlane_32f(0.0f, sumP);
    setPlane_32f(0.0f, sumQ);
    setPlane_32f(1e-20f, sumS);
    setPlane_32f(0.0f, sumL);

    // The weight climbs from 0 at M = a to 1 at M = 4a: with a = 10, M = 25 gives 0.5. The small
    // addend keeps f finite when a is 0.
    const float f = 1.0f / (3.0f * a + 1e-10f);
    forEachOrientation(
        orientations, s,
        [&](int k, FloatPlane& even, FloatPlane& odd, FloatPlane& work) {
            respond(*table, k, d.detail, even, odd);
            magnitude(even, odd, work);
            // The difference goes to odd, so work still holds the full magnitude that becomes G_k.
            subConst(work, a, odd);
            mulConst(odd, f);
            clamp(odd, lo, 1.0f);
            mulConst(work, gains[k]);
        },
        [&](int, FloatPlane& even, FloatPlane& weight, FloatPlane& energy) {
            accumulate(weight, even, sumL);
            // The square must be summed before the next line turns energy into w_k G_k.
            accumulate(energy, energy, sumS);
            mul(weight, energy);
            accumulate(energy, even, sumP);
            add(energy, sumQ);
        });

    // sumQ becomes Q / S; the seed of S makes this 0 rather than NaN where nothing responds.
    div(sumS, sumQ);
    mul(sumQ, sumP);
    mulConst(sumP, gain * mix);
    if (mix < 0.99f) {
        mulConst(sumL, (1.0f - mix) * gain);
        add(sumL, sumP);
    }
    d.writeBack(sumP, plane);
    return 1;
}

// Follows the one-plane edge filter's P, Q, S and L, here result, sumW, sumE and plain, with the
// weight and the energy of an orientation shared by the planes.
int tdwledge_16s_P3IR(Yuv3Plane<s16>& frame, const float sigma[2], int medianMode, const float a[3],
                      const float b[3], const float* gains, float gain, float mix, float lo, int orientations)
{
    const Size s = frame.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    Yuv3Plane<s16> base = newFrame<s16>(s), detail16 = newFrame<s16>(s);
    Yuv3Plane<float> detail = newFrame<float>(s), result = newFrame<float>(s), even = newFrame<float>(s),
                     magnitudes = newFrame<float>(s), plain = newFrame<float>(s);
    PlaneBuffer<float> weight = newPlane<float>(s), sumW = newPlane<float>(s), sumE = newPlane<float>(s),
                       work = newPlane<float>(s);
    if (isMedianMode(medianMode))
        medianByModeYuv3_16s(frame, medianMode);

    const bool withBase = asksForBase(sigma[0]) || asksForBase(sigma[1]);
    splitDetail(frame, withBase, sigma[0], sigma[1], base, detail16, detail);
    setYuv3_32f(0.0f, result);
    setYuv3_32f(0.0f, plain);
    setPlane_32f(0.0f, sumW);
    setPlane_32f(1e-20f, sumE);

    const float g[3] = {planeFactor(a[0], b[0]), planeFactor(a[1], b[1]), planeFactor(a[2], b[2])};
    for (int k = 0; k < orientations; ++k) {
        setInterior(weight, 0.0f);
        for (int p = 0; p < 3; ++p) {
            Borrowed d(detail, p), e(even, p), m(magnitudes, p);
            // work serves in turn as the odd response, the scaled excess over a, the orientation's
            // energy and the weighted energy, so the order of these steps is fixed.
            respond(*table, k, *d, *e, work);
            magnitude(*e, work, *m);
            subConst(*m, a[p], work);
            mulConst(work, g[p]);
            add(work, weight);
        }
        clamp(weight, lo, gain);
        for (int p = 0; p < 3; ++p) {
            Borrowed e(even, p), acc(plain, p);
            accumulate(weight, *e, *acc);
        }
        // The orientation's energy, shared by the planes.
        setInterior(work, 0.0f);
        for (int p = 0; p < 3; ++p) {
            Borrowed m(magnitudes, p);
            add(*m, work);
        }
        mulConst(work, gains[k]);
        // Adds the squared energy while work is still unweighted; the next line multiplies the
        // weight in.
        accumulate(work, work, sumE);
        mul(weight, work);
        for (int p = 0; p < 3; ++p) {
            Borrowed e(even, p), acc(result, p);
            accumulate(work, *e, *acc);
        }
        add(work, sumW);
    }

    div(sumE, sumW);
    const float scale = gain * mix, plainScale = (1.0f - mix) * gain;
    for (int p = 0; p < 3; ++p) {
        Borrowed r(result, p), l(plain, p);
        mul(sumW, *r);
        mulConst(*r, scale);
        // From a mix of 0.99 on, the plain share is left out as negligible.
        if (mix < 0.99f) {
            mulConst(*l, plainScale);
            add(*l, *r);
        }
    }
    // This overwrites the frame with the rounded detail, so it has to come before the base is
    // added in 16 bits.
    convertYuv3_32f16s(result, frame);
    if (withBase)
        for (int p = 0; p < 3; ++p) {
            spatial::BorrowedPlane<s16> b(base, p), f(frame, p);
            primAddImageInPlace16s(inner(*b), b->step, inner(*f), f->step, innerSize(s), 0);
        }
    return 1;
}

} // namespace qxframe

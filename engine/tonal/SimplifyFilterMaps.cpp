/*
 * Computes both maps on 8-bit levels and converts back to float near the end. Bandpass subtracts a
 * larger-area opening from a smaller-area one, once on the levels and once on their inverse, and
 * joins the results in one image centred on 128. Edge hands each plane to edgeOne, which sums
 * absolute derivatives and then selects them by a hysteresis mask or by a threshold with a
 * stretch. Work images are reused for new contents along the way, so the order of the steps
 * matters.
 */
#include "tonal/SimplifyFilter.h"

#include "core/engine.h"
#include "core/errors.h"
#include "core/owned.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primEdge.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"
#include "tonal/tonalCurves.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Image8 = GIMG<unsigned char>;

// factor equals 2^shift in both settings, which puts a threshold step on the scale of the
// undivided derivatives that the detector reads.
struct EdgeMode {
    PrimMaskSize mask;
    int shift;       // magnitudes divided by 2^shift
    float factor;    // hysteresis thresholds per threshold step
    bool hysteresis;
};

EdgeMode edgeMode(int mode)
{
    const EdgeMode small{primMskSize3x3, 2, 4.0f, false}, large{primMskSize5x5, 5, 32.0f, false};
    EdgeMode m = (mode == 1 || mode == 3) ? small : large;
    m.hysteresis = mode >= 2;
    return m;
}

} // namespace

// ---- band-pass ------------------------------------------------------------------

void SimplifyFilter::coreAndGain(Image8& detail, float coring)
{
    if (!(coring > 0.01f))
        return;
    const PrimSize size = detail.roiSize();
    primSubConstInPlace8u(u8(int(128.0f * coring)), detail.roi, detail.step, size);
    // The gain is in sixteenths, matching the shift of 4 below. Coring 0.5 subtracts 64 and gives
    // int(16 / 0.5001) = 31, so a detail of 100 becomes 36 and then about 70. The 1.0001 keeps the
    // divisor above 0 at coring 1, where the cap of 255 limits the gain to just under 16.
    const int gain = int(std::min(255.0, 16.0 / (1.0001 - double(coring))));
    detail.status = primMulConstInPlace8u(u8(gain), detail.roi, detail.step, size, 4);
}

int SimplifyFilter::Bandpass(GIMG<float>& plane, int lowerArea, int upperArea, float coring, float gain,
                             float exponent)
{
    // Coring above 1 could make the divisor in coreAndGain zero or negative.
    const float t = std::min(1.0f, coring);
    const int w = plane.roiWidth, h = plane.roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    const PrimSize size{w, h};
    // An empty band has no detail, so the result is zero without any filtering.
    if (lowerArea >= upperArea) {
        plane.status = primSet32f(0.0f, plane.roi, plane.step, size);
        return 0;
    }
    const bool curve = std::fabs(double(exponent) - 1.0) > 0.0001;
    // Every work image exists before the plane is first written, so a failure
    // leaves the plane as it was.
    Image8 x(w, h), y(w, h), z(w, h);
    qx::Owned<GIMG<float>> magnitude;
    if (curve)
        magnitude.emplace(w, h);
    // Adding 0.49 before truncation leaves a whole area as it is: 10 becomes 10.49 and then 10
    // again.
    const int r1 = areaCount(double(lowerArea) + 0.49), r2 = areaCount(double(upperArea) + 0.49);
    toLevels(plane, x, 255.5f);
    // y keeps the unfiltered levels for the dark pass, because x is opened in place.
    primCopy8u(x.roi, x.step, y.roi, y.step, size);

    // Bright details with an area between the bounds, at 128 plus the detail.
    if (lowerArea > 0)
        openShifted(x, r1);
    // z holds the levels after the small opening and x goes on to the large one. A component
    // survives in the difference when it has at least r1 pixels but fewer than r2: with areas 10
    // and 200, a spot of 50 pixels standing 20 levels out leaves 20, while spots of 5 or 300
    // pixels leave 0. With lowerArea 0 or less, z is the unopened image.
    primCopy8u(x.roi, x.step, z.roi, z.step, size);
    openShifted(x, r2);
    primSubImageInPlace8u(x.roi, x.step, z.roi, z.step, size);
    coreAndGain(z, t);
    primAddConstInPlace8u(128, z.roi, z.step, size, 0);
    primCopy8u(z.roi, z.step, x.roi, x.step, size);

    // Dark details, from the inverted plane.
    primSet8u(255, z.roi, z.step, size);
    primSubImageInPlace8u(y.roi, y.step, z.roi, z.step, size);
    primCopy8u(z.roi, z.step, y.roi, y.step, size);
    // When this is skipped, z already holds the inverted levels that the large opening is
    // subtracted from.
    if (lowerArea > 0) {
        openShifted(y, r1);
        primCopy8u(y.roi, y.step, z.roi, z.step, size);
    }
    openShifted(y, r2);
    primSubImageInPlace8u(y.roi, y.step, z.roi, z.step, size);
    coreAndGain(z, t);
    // The 128 offset lets unsigned levels carry a sign: a bright detail of 20 is stored as 148,
    // and a dark one of 30 brings 128 down to 98, which reads as -30 once the offset is removed.
    x.status = primSubImageInPlace8u(z.roi, z.step, x.roi, x.step, size);

    // Without a curve the conversion goes straight into the plane; with one, the magnitudes need
    // an image of their own until the sign is restored.
    GIMG<float>& detail = curve ? *magnitude : plane;
    primConvert8u32f(x.roi, x.step, detail.roi, detail.step, size);
    primAddConstInPlace32f(-128.0f, detail.roi, detail.step, size);
    detail.status = primMulConstInPlace32f(gain / 255.5f, detail.roi, detail.step, size);
    if (curve) {
        // The curve shapes the magnitude; the sign comes back through the
        // mask of negative details.
        primCompareConst32f(detail.roi, detail.step, 0.0f, x.roi, x.step, size, primCmpLess);
        // Has to follow the comparison, which reads the sign that this step removes. From here on
        // x is the mask, no longer levels.
        primAbsInPlace32f(detail.roi, detail.step, size);
        float top = 0.0f;
        primMax32f(detail.roi, detail.step, size, &top);
        powerCurve9(detail, std::min(1.0f, top), exponent);
        // The plane first takes the positive magnitudes everywhere; the negated copy then replaces
        // just the masked pixels.
        primCopy32(detail.roi, detail.step, plane.roi, plane.step, size);
        primMulConstInPlace32f(-1.0f, detail.roi, detail.step, size);
        plane.status = primCopyMasked32(detail.roi, detail.step, plane.roi, plane.step, size, x.roi, x.step);
    }
    return 0;
}

// ---- edges ----------------------------------------------------------------------

void SimplifyFilter::edgeOne(GIMG<float>& plane, int mode, int threshold, float preArea, float strength,
                             float finalArea, float spread)
{
    const int w = plane.roiWidth, h = plane.roiHeight;
    if (w <= 0 || h <= 0)
        return;
    const EdgeMode m = edgeMode(mode);
    const PrimSize size{w, h};
    Image8 t1(w, h), t2(w, h);
    toLevels(plane, t1, 255.0f);
    // Flattens small bright and dark spots before the derivatives can respond to them; t2 is
    // scratch here. A preArea of 1.5 truncates to 1, which changes nothing.
    if (preArea > 1.0f)
        openClose(t1, t2, areaCount(preArea));

    // One buffer serves the derivatives and the detector in turn, so it takes the larger of the
    // two sizes. A failed size query leaves it null and ends in the same error as a failed
    // allocation.
    size_t bytes = 0, cannyBytes = 0;
    bool sized = primSobelBufferSize8u16s(size, m.mask, &bytes) == primStsNoErr;
    if (m.hysteresis) {
        sized = sized && primCannyBufferSize(size, &cannyBytes) == primStsNoErr;
        bytes = std::max(bytes, cannyBytes);
    }
    std::unique_ptr<void, PrimVecFree> buffer(sized ? primAllocVec(bytes + 100) : nullptr);
    if (!buffer)
        qxerr::fail(qxerr::GaussKernel);
    u8* work = static_cast<u8*>(buffer.get());

    GIMG<short> d1(w, h), d2(w, h);
    d1.status = primSobelDx8u16s(t1.roi, t1.step, d1.roi, d1.step, size, m.mask, primBorderRepl, work);
    d2.status = primSobelDy8u16s(t1.roi, t1.step, d2.roi, d2.step, size, m.mask, primBorderRepl, work);
    if (m.hysteresis) {
        // The detector needs the signs (they choose the diagonal); the
        // magnitudes below do not.
        const float low = (float(threshold) + 1.0f) * m.factor;
        // With threshold 10 and the 5x5 mask, low is 11 * 32 = 352 and the high threshold 704.
        t2.status = primCanny16s8u(d1.roi, d1.step, d2.roi, d2.step, t2.roi, t2.step, size, low, 2.0f * low, work);
    }
    primAbsInPlace16s(d1.roi, d1.step, size);
    primAbsInPlace16s(d2.roi, d2.step, size);
    if (m.hysteresis) {
        // The gain is in 1/32 steps, undone by the extra 5 in the shift. Adding unshifted and
        // dividing once at the end keeps the low bits: with the 3x3 mask and strength 1, a sum of
        // 400 gives 400 * 32 / 128 = 100. Strengths from about 8 upward all give 255.
        const int gain = int(std::min(255.0f, 32.0f * strength));
        primAddImageInPlace16s(d1.roi, d1.step, d2.roi, d2.step, size, 0);
        primMulConstInPlace16s(s16(gain), d2.roi, d2.step, size, m.shift + 5);
        primConvert16s8u(d2.roi, d2.step, t1.roi, t1.step, size);
        // The edge mask is 255, so this keeps 255/256 of the magnitude on the
        // edges and nothing elsewhere.
        t1.status = primMulImageInPlace8u(t2.roi, t2.step, t1.roi, t1.step, size, 8);
    } else {
        primAddImageInPlace16s(d1.roi, d1.step, d2.roi, d2.step, size, m.shift);
        primConvert16s8u(d2.roi, d2.step, t1.roi, t1.step, size);
        u8 top = 0;
        primMax8u(t1.roi, t1.step, size, &top);
        // Stretch what lies above the threshold so that the largest value
        // would reach its old level again, scaled by the strength.
        const float mx = float(top);
        // With a maximum of 200, threshold 50 and strength 1, stretch is 200 / 150 and the gain
        // int(42.67) = 42, so 200 becomes 150 and then about 197. A maximum not above the
        // threshold gives gain 0 and a blank map.
        const float stretch = mx > float(threshold) ? mx / (mx + 0.0000001f - float(threshold)) : 0.0f;
        // The clamp keeps the cast from wrapping: 300 would otherwise subtract only 44.
        primSubConstInPlace8u(u8(std::clamp(threshold, 0, 255)), t1.roi, t1.step, size);
        const int gain = int(std::min(255.0f, 32.0f * strength * stretch));
        t1.status = primMulConstInPlace8u(u8(gain), t1.roi, t1.step, size, 5);
        if (finalArea > 1.0f)
            areaOpen(t1, areaCount(finalArea));
    }
    // The dilation writes to a second image; t2 is free for it because the edge mask, if there was
    // one, has already been applied.
    if (spread > 0.33f) {
        gaussDilate(t1, t2, spread);
        t1.status = primCopy8u(t2.roi, t2.step, t1.roi, t1.step, size);
    }
    fromLevels(t1, plane, 0.003921569f);
}

int SimplifyFilter::Edge(GIMG<float>* planes[3], int mode, int threshold, float preArea, float strength,
                         float finalArea, float spread)
{
    if (strength < 0.001f)
        return 0;
    // An exception must not leave an OpenMP loop body, so errors are carried out and rethrown
    // after the loop. By then other planes may already hold their finished maps.
    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(static, 1) default(none) shared(planes, errors) \
    firstprivate(mode, threshold, preArea, strength, finalArea, spread)
    for (int c = 0; c < 3; ++c)
        errors.run([&] { edgeOne(*planes[c], mode, threshold, preArea, strength, finalArea, spread); });
    errors.rethrow();
    return 0;
}

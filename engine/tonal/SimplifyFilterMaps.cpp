#include "tonal/SimplifyFilter.h"

#include "core/engine.h"
#include "core/errors.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primEdge.h"

#include <algorithm>
#include <memory>

namespace {

using Image8 = GIMG<unsigned char>;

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

struct VecFree {
    void operator()(void* p) const { primFreeVec(p); }
};

} // namespace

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
    if (preArea > 1.0f)
        openClose(t1, t2, areaCount(preArea));

    size_t bytes = 0, cannyBytes = 0;
    bool sized = primSobelBufferSize8u16s(size, m.mask, &bytes) == primStsNoErr;
    if (m.hysteresis) {
        sized = sized && primCannyBufferSize(size, &cannyBytes) == primStsNoErr;
        bytes = std::max(bytes, cannyBytes);
    }
    std::unique_ptr<void, VecFree> buffer(sized ? primAllocVec(bytes + 100) : nullptr);
    if (!buffer)
        throw static_cast<int>(qxerr::GaussKernel);
    u8* work = static_cast<u8*>(buffer.get());

    GIMG<short> d1(w, h), d2(w, h);
    d1.status = primSobelDx8u16s(t1.roi, t1.step, d1.roi, d1.step, size, m.mask, primBorderRepl, work);
    d2.status = primSobelDy8u16s(t1.roi, t1.step, d2.roi, d2.step, size, m.mask, primBorderRepl, work);
    if (m.hysteresis) {
        // The detector needs the signs (they choose the diagonal); the
        // magnitudes below do not.
        const float low = (float(threshold) + 1.0f) * m.factor;
        t2.status = primCanny16s8u(d1.roi, d1.step, d2.roi, d2.step, t2.roi, t2.step, size, low, 2.0f * low, work);
    }
    primAbsInPlace16s(d1.roi, d1.step, size);
    primAbsInPlace16s(d2.roi, d2.step, size);
    if (m.hysteresis) {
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
        const float stretch = mx > float(threshold) ? mx / (mx + 0.0000001f - float(threshold)) : 0.0f;
        primSubConstInPlace8u(u8(std::clamp(threshold, 0, 255)), t1.roi, t1.step, size);
        const int gain = int(std::min(255.0f, 32.0f * strength * stretch));
        t1.status = primMulConstInPlace8u(u8(gain), t1.roi, t1.step, size, 5);
        if (finalArea > 1.0f)
            areaOpen(t1, areaCount(finalArea));
    }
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
    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(static, 1) default(none) shared(planes, errors) \
    firstprivate(mode, threshold, preArea, strength, finalArea, spread)
    for (int c = 0; c < 3; ++c)
        errors.run([&] { edgeOne(*planes[c], mode, threshold, preArea, strength, finalArea, spread); });
    errors.rethrow();
    return 0;
}

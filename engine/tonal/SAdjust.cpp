/*
 * Adjusts one plane in place through stages that each work on the result of the one before. The
 * local equalisation comes first in each mode; mode 0 then applies gain and power and stops. The
 * other modes may enter a log domain and split off the detail, run the tone curve on what remains
 * in the plane, add the detail back and leave the log domain last. setCurve refills the member
 * tables just before the lookup reads them.
 */
#include "tonal/SAdjust.h"

#include "core/owned.h"
#include "prim/primPipeline.h"
#include "tonal/BilateralLocalHistEq.h"
#include "tonal/tonalCurves.h"
#include "tonal/tonalSupport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTableSize = 256;
constexpr float kLog2e = 1.4426950f; // 1 / ln 2
constexpr float kLn2 = 0.69314718f;

} // namespace

SAdjust::SAdjust() : curveValues(kTableSize, 0.0f), curveLevels(kTableSize, 0.0f) {}

void SAdjust::decompose(GIMG<float>& plane, GIMG<float>& detail) const
{
    decomposeBaseDetail(plane, detail, rangeStep, bilateralCell, false);
}

int SAdjust::setCurve(float highFactor, float lowFactor)
{
    curveCount = 5;
    float* l = curveLevels.data();
    float* v = curveValues.data();
    l[2] = 0.5f;
    v[2] = 0.5f + offset;
    // A steep line would leave 0 .. 1 early, so the knees are fixed as outputs and the line is
    // solved for their inputs: gain 2, offset 0 and both knees 0.1 give (0.3, 0.1) and (0.7, 0.9).
    // Below gain 1 the knees are inputs instead: gain 0.5 gives (0.1, 0.3) and (0.9, 0.7). The
    // division is thus never by a gain below 1.
    if (gain >= 1.0f) {
        l[0] = 0.0f;
        v[0] = lowFactor * lowKnee;
        l[1] = (lowKnee - 0.5f - offset) / gain + 0.5f;
        v[1] = lowKnee;
        l[3] = (0.5f - highKnee - offset) / gain + 0.5f;
        v[3] = 1.0f - highKnee;
        l[4] = 1.0f;
        v[4] = 1.0f - highFactor * highKnee;
    } else {
        l[0] = 0.0f;
        v[0] = 0.0f;
        l[1] = lowKnee;
        v[1] = (lowKnee - 0.5f) * gain + 0.5f + offset;
        l[3] = 1.0f - highKnee;
        v[3] = (0.5f - highKnee) * gain + 0.5f + offset;
        l[4] = 1.0f;
        v[4] = 1.0f;
    }
    return 0;
}

int SAdjust::procNow(GIMG<float>& plane)
{
    if (equalizeAmount > 0.01f && equalizeCell > 3)
        equaliseOnce(plane, equalizeCell, 0.01f, {0.0f, 1.0f}, 0.0f, 0.5f, equalizeAmount, 1.0f);

    if (mode == 0) {
        if (std::fabs(gain - 1.0f) > 1e-4f)
            qxtonal::overRegion(plane, [&](float* p, PrimSize band) { primMulConstInPlace32f(gain, p, plane.step, band); });
        // The maximum is taken after the gain, which may have moved it.
        if (std::fabs(exponent - 1.0f) > 1e-4f)
            powerCurve9(plane, std::min(1.0f, qxtonal::maxOf(plane)), exponent);
        return 0;
    }

    // The knees alone leave the plane as it is.
    if (std::fabs(gain - 1.0f) <= 1e-5f && std::fabs(offset) <= 1e-5f && std::fabs(detailGain - 1.0f) <= 1e-5f &&
        std::fabs(exponent - 1.0f) <= 1e-4f)
        return 0;
    const bool logDomain = mode == 2;
    // log2(1 + s) maps 0 to 0 and 1 to 1, so the same curve points fit both domains.
    if (logDomain)
        qxtonal::overRegion(plane, [&](float* p, PrimSize band) {
            primAddConstInPlace32f(1.0f, p, plane.step, band);
            primLnInPlace32f(p, plane.step, band);
            primMulConstInPlace32f(kLog2e, p, plane.step, band);
        });
    // Without a split, detailGain and exponent have no effect below.
    const bool split = rangeStep > 1e-4f;
    qx::Owned<GIMG<float>> detail;
    if (split) {
        detail.emplace(plane.roiWidth, plane.roiHeight);
        decompose(plane, *detail);
    }
    setCurve(0.25f, 0.25f);
    qxtonal::overRegion(plane, [&](float* p, PrimSize band) {
        primLutLinearInPlace32f(p, plane.step, band, curveValues.data(), curveLevels.data(), curveCount);
    });
    if (split) {
        if (std::fabs(exponent - 1.0f) > 0.001f)
            detailCurve(*detail, exponent);
        qxtonal::addDetail(plane, *detail, detailGain);
    }
    // Undoes the three log steps in reverse order, after the detail has been added in the log
    // domain.
    if (logDomain)
        qxtonal::overRegion(plane, [&](float* p, PrimSize band) {
            primMulConstInPlace32f(kLn2, p, plane.step, band);
            primExpInPlace32f(p, plane.step, band);
            primAddConstInPlace32f(-1.0f, p, plane.step, band);
        });
    return 0;
}

/*
 * Adjusts a lightness plane in place by equalisation, a brightness curve and a rescaled detail
 * layer. procNow decides which steps run and, through forceDecompose, whether the detail is taken
 * before or after the equalisation.
 */
#include "tonal/LAdjust.h"

#include "core/owned.h"
#include "tonal/BilateralLocalHistEq.h"
#include "tonal/tonalCurves.h"
#include "tonal/tonalSupport.h"

#include <cmath>
#include <new>

namespace {

// The split needs a range step the bilateral filter can use.
constexpr float kMinRangeStep = 1e-4f;

GIMG<float>* newDetailPlane(int w, int h)
{
    GIMG<float>* p = new (std::nothrow) GIMG<float>(w, h);
    if (!p)
        qxerr::fail(qxerr::LightnessDetail);
    return p;
}

} // namespace

void LAdjust::brightnessProc(GIMG<float>& plane) const
{
    const float b = brightness;
    // An exponent below 1 brightens. Brightness 1 gives 3.5 / 4.5, about 0.78, and -1 gives 2; 0
    // is the neutral value, not the member's default of 1.
    float g = b <= 0.0f ? 1.0f - b : (4.5f - b) / 4.5f;
    if (g < 0.0f)
        g = 0.0f;
    powerCurve9(plane, 1.001f, g);
}

void LAdjust::decompose(GIMG<float>& plane, GIMG<float>& detail) const
{
    decomposeBaseDetail(plane, detail, rangeStep, bilateralCell, medianPrefilter);
}

int LAdjust::procNow(GIMG<float>& plane) const
{
    const int w = plane.roiWidth, h = plane.roiHeight;
    const bool detailChange = std::fabs(detailGain - 1.0f) > 1e-5f || std::fabs(detailExponent - 1.0f) > 1e-4f;
    // A range step that is too small rules out the split, even a forced one.
    const bool decomposing = rangeStep > kMinRangeStep && (forceDecompose || detailChange);
    const bool brighten = std::fabs(brightness) > 1e-4f;

    qx::Owned<GIMG<float>> detail;
    if (decomposing) {
        detail.reset(newDetailPlane(w, h));
        // Taken here, the detail comes from the plane before equalisation; otherwise it is taken
        // below from the equalised values.
        if (forceDecompose)
            decompose(plane, *detail);
    }
    if (equalizeAmount > 0.01f && equalizeCell > 3)
        equaliseOnce(plane, equalizeCell, 0.01f, equaliserOutput(equalizeOffset, equalizeUpper), equalizeGain, 0.4f,
                     equalizeAmount, equalizeClip);
    if (decomposing) {
        if (!forceDecompose)
            decompose(plane, *detail);
        // Only the base is brightened, so the curve does not bend the detail added back after it.
        if (brighten)
            brightnessProc(plane);
        detailCurve(*detail, detailExponent);
        qxtonal::addDetail(plane, *detail, detailGain);
    } else if (brighten) {
        brightnessProc(plane);
    }
    return 0;
}

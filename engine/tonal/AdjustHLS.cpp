/*
 * Lightness and saturation are edited in place between a conversion to HLS and the one back, so
 * the caller's planes hold HLS values while the steps run.
 */
#include "tonal/AdjustHLS.h"

#include "core/colourConversions.h"
#include "tonal/tonalCurves.h"
#include "tonal/tonalSupport.h"

#include <algorithm>
#include <cmath>

int AdjustHLS::Proc(GIMG<float>* planes[3], float contrast, float brightness, float saturationGain,
                    float saturationGamma) const
{
    qxP3RGB2HLS(planes);
    GIMG<float>& l = *planes[1];
    GIMG<float>& s = *planes[2];
    // With contrast 2 and brightness 0, 0.75 becomes 1.0 while 0.5 stays put.
    qxtonal::overRegion(l, [&](float* p, PrimSize band) {
        primAddConstInPlace32f(-0.5f, p, l.step, band);
        primMulConstInPlace32f(contrast, p, l.step, band);
        primAddConstInPlace32f(brightness + 0.5f, p, l.step, band);
    });
    qxtonal::overRegion(s, [&](float* p, PrimSize band) { primMulConstInPlace32f(saturationGain, p, s.step, band); });
    // The curve's upper end is read after the gain, so swapping the two steps would change its
    // span.
    if (std::fabs(saturationGamma - 1.0f) > 1e-4f)
        powerCurve9(s, std::min(1.0f, qxtonal::maxOf(s)), saturationGamma);
    qxP3HLS2RGB(planes);
    return 1;
}

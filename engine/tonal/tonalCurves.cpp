/*
 * Splits a float plane into a smooth base and a detail layer, and reshapes signed detail by a
 * power curve. The reshaping parks the signs in the detail plane while a separate plane of
 * magnitudes goes through the curve, then multiplies the two. Results replace the input planes.
 */
#include "tonal/tonalCurves.h"

#include "filters/BilateralFilterMed.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"
#include "tonal/tonalSupport.h"

#include <cmath>

void powerCurve9(GIMG<float>& plane, float top, float exponent)
{
    constexpr int kPoints = 9;
    float levels[kPoints], values[kPoints];
    const float spacing = top / 8.0f;
    for (int i = 0; i < kPoints; ++i) {
        levels[i] = static_cast<float>(i) * spacing;
        // With top 1 and exponent 2, point 4 has level 0.5 and value 0.25; the last value is top
        // itself.
        values[i] = static_cast<float>(double(top) * std::pow(i / 8.0, double(exponent)));
    }
    qxtonal::overRegion(plane, [&](float* rows, PrimSize band) {
        primLutCubicInPlace32f(rows, plane.step, band, values, levels, kPoints);
    });
}

void detailCurve(GIMG<float>& detail, float exponent)
{
    GIMG<float> magnitude(detail.roiWidth, detail.roiHeight);
    qxtonal::overRegions(detail, magnitude, [&](float* d, float* m, PrimSize band) {
        primAbs32f(d, detail.step, m, magnitude.step, band);
        // Keeps the division below from being 0 / 0: a zero sample stays 0, and samples well above
        // the offset become about +1 or -1.
        primAddConstInPlace32f(1e-12f, m, magnitude.step, band);
        primDivImageInPlace32f(m, magnitude.step, d, detail.step, band);
    });
    powerCurve9(magnitude, qxtonal::maxOf(magnitude), exponent);
    qxtonal::overRegions(detail, magnitude, [&](float* d, const float* m, PrimSize band) {
        primMulImageInPlace32f(m, magnitude.step, d, detail.step, band);
    });
}

void decomposeBaseDetail(GIMG<float>& plane, GIMG<float>& detail, float rangeStep, int cell, bool medianPrefilter)
{
    const int w = plane.roiWidth, h = plane.roiHeight;
    // The bilateral filter takes whole planes: a view of the region is one.
    GIMG<float> base(w, h, plane.roi, plane.step);
    // Copied before the median, so the final subtraction also puts what the median removed into
    // detail.
    qxtonal::copyRegion(base, detail);
    if (medianPrefilter) {
        GIMG<short> a(w, h), b(w, h);
        crossMedian16(base, 55, a, b);
    }
    BilateralFilter filter;
    if (rangeStep < 0.05f) {
        if (filter.setup(w, h, cell, false, 0.0f, 1.0f, rangeStep) == qxfilt::Done)
            filter.proc(base, base, 0.0f);
    } else {
        GIMG<float> first(w, h);
        // If the first setup is refused, this stays a plain copy and guides the second pass
        // unfiltered.
        qxtonal::copyRegion(base, first);
        if (filter.setup(w, h, cell, false, 0.0f, 1.0f, rangeStep) == qxfilt::Done)
            filter.proc(first, base, 0.0f);
        if (filter.setup(w, h, cell, false, 0.0f, 1.0f, rangeStep * 0.25f) == qxfilt::Done)
            filter.proc(base, first, 0.0f);
    }
    qxtonal::overRegions(base, detail, [&](const float* b, float* d, PrimSize band) {
        primSubImageInPlace32f(b, base.step, d, detail.step, band);
    });
}

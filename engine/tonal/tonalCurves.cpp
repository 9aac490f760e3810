#include "tonal/tonalCurves.h"

#include "prim/primPipeline.h"
#include "tonal/tonalSupport.h"

#include <cmath>

void powerCurve9(GIMG<float>& plane, float top, float exponent)
{
    constexpr int kPoints = 9;
    float levels[kPoints], values[kPoints];
    const float spacing = top / 8.0f;
    for (int i = 0; i < kPoints; ++i) {
        levels[i] = static_cast<float>(i) * spacing;
        values[i] = static_cast<float>(double(top) * std::pow(i / 8.0, double(exponent)));
    }
    qxtonal::overRegion(plane, [&](float* rows, PrimSize band) {
        primLutCubicInPlace32f(rows, plane.step, band, values, levels, kPoints);
    });
}

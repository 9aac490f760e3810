#include "pipeline/DRRecover.h"

#include "prim/primPipeline.h"

#include <algorithm>

namespace {

// The mean of max(0, X) for X normal with mean b_k = -2.0 + 0.1 (k - 1) and unit
// deviation: a dark tone whose noisy samples averaged a_k n before clipping is
// brought back to b_k n.
constexpr float kClippedMean[46] = {
    0.0f,    0.011f,  0.0143f, 0.0183f, 0.0232f, 0.0293f, 0.0367f, 0.0455f, 0.0562f, 0.0687f,
    0.0833f, 0.1005f, 0.1202f, 0.1428f, 0.1685f, 0.1977f, 0.2307f, 0.2665f, 0.3066f, 0.3507f,
    0.3992f, 0.4509f, 0.5071f, 0.5671f, 0.6307f, 0.698f,  0.7687f, 0.8427f, 0.9197f, 1.0005f,
    1.0836f, 1.1691f, 1.2559f, 1.3462f, 1.4365f, 1.5289f, 1.6229f, 1.7178f, 1.8144f, 1.911f,
    2.0082f, 2.1066f, 2.2048f, 2.3035f, 2.4027f, 2.5f};

// 10922 x 3 = 32766: the largest n whose levels stay inside the 16-bit range.
constexpr int kMaxLevel = 10922;

} // namespace

void DRRecover::knots(int n, int32_t levels[kKnots], int32_t values[kKnots])
{
    levels[0] = values[0] = -32768;
    levels[kKnots - 1] = values[kKnots - 1] = 32768;
    const float fn = static_cast<float>(n);
    for (int k = 1; k < kKnots - 1; ++k) {
        const float b = static_cast<float>(-2.0 + 0.1 * (k - 1));
        levels[k] = static_cast<int32_t>(kClippedMean[k - 1] * fn + 0.5f);
        values[k] = static_cast<int32_t>(b * fn + 0.5f);
    }
}

int DRRecover::proc(GIMG<short>& plane, int n)
{
    if (n <= 0)
        return 0;
    n = std::min(n, kMaxLevel);
    int32_t levels[kKnots], values[kKnots];
    knots(n, levels, values);

    const int q = plane.roiHeight / 4;
    if (q <= 4) {
        plane.status = primLutLinearInPlace16s(plane.roi, plane.step, plane.roiSize(), values, levels, kKnots);
        return 0;
    }
    // Four strips of full width; the last takes the remainder.
#pragma omp parallel for schedule(static) default(none) shared(plane, levels, values, q)
    for (int s = 0; s < 4; ++s) {
        const int rows = s < 3 ? q : plane.roiHeight - 3 * q;
        primLutLinearInPlace16s(plane.roiRow(s * q), plane.step, {plane.roiWidth, rows}, values, levels, kKnots);
    }
    return 0;
}

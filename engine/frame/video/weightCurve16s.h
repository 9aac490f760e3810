// The 16-bit Gaussian weight curves of the temporal kernels: 32767 exp(-t^2)
// through 13 points (level, value) interpolated linearly, and 0 for a cost at
// or above the last level, whose value the last two points already give.
#pragma once

#include "frame/core/frameBuffers.h"
#include "prim/primPipeline.h"

#include <cstdint>

namespace qxframe {

struct WeightCurve16s {
    static constexpr int kPoints = 13;
    // One more point far beyond the last level carries its 0 to every larger
    // cost, which the curve alone would pass through unchanged.
    int32_t levels[kPoints + 1] = {};
    int32_t values[kPoints + 1] = {};
    PrimRoundMode rounding = primRndNear;

    WeightCurve16s(const int32_t (&lv)[kPoints], const int32_t (&vv)[kPoints], PrimRoundMode mode) : rounding(mode)
    {
        for (int k = 0; k < kPoints; ++k) {
            levels[k] = lv[k];
            values[k] = vv[k];
        }
        levels[kPoints] = 65536;
        values[kPoints] = 0;
    }

    // Costs (0..32767) of the plane into weights, in place.
    void apply(PlaneBuffer<s16>& plane) const
    {
        primLutLinearInPlace16s(plane.data, plane.step, PrimSize{plane.size.width, plane.size.height}, values, levels,
                                kPoints + 1, rounding);
    }
};

} // namespace qxframe

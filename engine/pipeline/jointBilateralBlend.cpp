/*
 * Works in two phases. First each plane in turn guides a filtering of copies of all three, giving
 * nine smoothed planes while the inputs stay intact. Then the inputs are cleared and become
 * accumulators: each guide's weight map, measured on its self-guided result, multiplies its three
 * planes, and one division by the summed weights normalises them.
 */
#include "pipeline/jointBilateralBlend.h"

#include "core/CGaussSepFilter.h"
#include "core/owned.h"
#include "filters/BilateralFilterCn.h"
#include "prim/primPlane.h"

#include <algorithm>

namespace {

using Plane = qx::Owned<GIMG<float>>;

// Blur radius of the detail measure for a grid cell: 0.55 of the cell,
// limited to 1 .. 64 pixels.
inline float detailRadius(float spatial) { return std::max(std::min(0.55f * spatial, 64.0f), 1.0f); }

} // namespace

int jointBilateralBlend(const float* gain, GIMG<float>* planes[3], const float* spatial, const float* range)
{
    const int w = planes[0]->width, h = planes[0]->height;
    const PrimSize size{w, h};
    auto plane = [&] {
        Plane p;
        p.emplace(w, h);
        return p;
    };

    // X[g][j]: plane j smoothed with plane g as the guide.
    Plane x[3][3];
    {
        BilateralFilterCn grid;
        for (int g = 0; g < 3; ++g) {
            GIMG<float>* set[3];
            for (int j = 0; j < 3; ++j) {
                x[g][j] = plane();
                primCopy32(planes[j]->roi, planes[j]->step, x[g][j]->roi, x[g][j]->step, size);
                set[j] = x[g][j].get();
            }
            // Adding 0.25 before truncating turns 1.75 into a cell of 2 but 1.7 into 1. A refusal
            // must return here, before the inputs are cleared below.
            if (grid.setup(3, w, h, static_cast<int>(spatial[g] + 0.25f), 0.0f, 1.0f, range[g]) != 0)
                return 5;
            grid.proc(set, *planes[g]);
        }
    }

    Plane detail = plane(), weight = plane(), sum = plane();
    for (int j = 0; j < 3; ++j)
        primSet32f(0.0f, planes[j]->roi, planes[j]->step, size);

    CGaussSepFilter gauss;
    for (int g = 0; g < 3; ++g) {
        const GIMG<float>& guide = *x[g][g];
        const float r = detailRadius(spatial[g]);
        // The kernel width is odd and grows with the radius: a cell of 10 gives r = 5.5 and 13
        // taps.
        gauss.setup(2 * static_cast<int>(r + 1.0f) + 1, r);
        gauss.proc(guide, *detail);
        primSubImageInPlace32f(guide.roi, guide.step, detail->roi, detail->step, size);
        // Applied before squaring, so a gain of 2 makes the weight 4 times as large.
        primMulConstInPlace32f(gain[g], detail->roi, detail->step, size);
        primSqrInPlace32f(detail->roi, detail->step, size);

        gauss.setup(7, 4.0f);
        gauss.proc(*detail, *weight);
        // Keeps the divisor above zero where no guide lost detail; the weights are then equal and
        // the result is a plain mean.
        primAddConstInPlace32f(1e-9f, weight->roi, weight->step, size);
        if (g == 0)
            primCopy32(weight->roi, weight->step, sum->roi, sum->step, size);
        else
            primAddImageInPlace32f(weight->roi, weight->step, sum->roi, sum->step, size);
        for (int j = 0; j < 3; ++j)
            primAccumProduct32f(x[g][j]->roi, x[g][j]->step, weight->roi, weight->step, planes[j]->roi,
                                planes[j]->step, size);
    }
    for (int j = 0; j < 3; ++j)
        primDivImageInPlace32f(sum->roi, sum->step, planes[j]->roi, planes[j]->step, size);
    return 0;
}

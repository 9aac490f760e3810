/*
 * Splits the detail off first, equalises what is left in the plane, then reshapes the detail and
 * adds it back scaled. Because of that order the equaliser does not act on the detail.
 */
#include "tonal/ToneMap.h"

#include "core/owned.h"
#include "tonal/BilateralLocalHistEq.h"
#include "tonal/tonalCurves.h"
#include "tonal/tonalSupport.h"

#include <cmath>

void ToneMap::decompose(GIMG<float>& plane, GIMG<float>& detail) const
{
    decomposeBaseDetail(plane, detail, rangeStep, bilateralCell, false);
}

int ToneMap::proc(GIMG<float>& plane) const
{
    // The bilateral filter cannot use a range step this small.
    const bool split = rangeStep > 1e-4f;
    qx::Owned<GIMG<float>> detail;
    if (split) {
        detail.emplace(plane.roiWidth, plane.roiHeight);
        decompose(plane, *detail);
    }
    // A gain beyond 0.01 in either direction runs the equaliser even when the amount or the cell
    // size would not.
    if ((equalizeAmount > 0.01f && equalizeCell > 3) || std::fabs(equalizeGain) > 0.01f)
        equaliseOnce(plane, equalizeCell, 0.02f, equaliserOutput(equalizeLow, equalizeHigh), equalizeGain, 0.5f,
                     equalizeAmount, equalizeClip);
    if (split) {
        if (std::fabs(detailExponent - 1.0f) > 0.001f)
            detailCurve(*detail, detailExponent);
        qxtonal::addDetail(plane, *detail, detailGain);
    }
    return 0;
}

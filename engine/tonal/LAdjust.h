// Lightness adjustment of one plane with values in 0 .. 1 (the lightness of an
// HLS image): an optional local equalisation, a brightness curve, and an
// optional split into a bilateral base layer and a detail layer, whose detail
// is reshaped by a power curve, scaled and added back.
#pragma once

#include "core/IMG.h"

class LAdjust {
public:
    // Adjusts the plane's region in place and returns 0. A detail plane whose
    // object cannot be created throws 100, its buffer 102.
    int procNow(GIMG<float>& plane) const;

    // The brightness curve alone, whatever brightness holds: the nine-point
    // power curve up to 1.001 with exponent 1 - b for b <= 0, (4.5 - b) / 4.5
    // above, floored at 0 so that a brightness above 4.5 acts as 4.5 instead
    // of sending 0 to infinity.
    void brightnessProc(GIMG<float>& plane) const;

    // The plane becomes its base layer, detail (same size) the plane minus
    // the base, through the median prefilter when medianPrefilter is set.
    void decompose(GIMG<float>& plane, GIMG<float>& detail) const;

    bool medianPrefilter = true;
    bool forceDecompose = false; // decompose before the equalisation, even with neutral detail settings
    float equalizeAmount = 0.0f; // the equaliser's flatten; it runs only above 0.01
    float equalizeClip = 0.05f;
    int equalizeCell = 50; // the equaliser runs only above 3
    float equalizeGain = 1.0f;
    float brightness = 1.0f;
    float equalizeUpper = 0.95f;  // the equaliser's output spans [equalizeOffset, equalizeUpper]
    float equalizeOffset = 0.05f;
    float rangeStep = 0.0f; // of the decomposition, which runs only above 1e-4
    int bilateralCell = 16;
    float detailGain = 1.0f;
    float detailExponent = 1.0f;
};

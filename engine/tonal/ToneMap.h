// Tone mapping of one plane with values in 0 .. 1 by base and detail: the
// bilateral base layer may be equalised locally, the detail layer reshaped by
// a power curve, and the scaled detail is added back.
#pragma once

#include "core/IMG.h"

class ToneMap {
public:
    // Tone-maps the plane's region in place and returns 0. With a range step
    // of 1e-4 or less there is no split: the plane itself is equalised when
    // asked and the detail steps are skipped.
    int proc(GIMG<float>& plane) const;

    // The split of LAdjust::decompose without its median step.
    void decompose(GIMG<float>& plane, GIMG<float>& detail) const;

    float equalizeAmount = 0.0f; // the equaliser's flatten
    float equalizeClip = 0.5f;
    int equalizeCell = 50;
    float equalizeLow = 0.1f;  // the equaliser's output spans [equalizeLow, equalizeHigh]
    float equalizeHigh = 0.9f;
    float equalizeGain = 0.0f;
    float rangeStep = 0.0f;
    int bilateralCell = 16;
    float detailGain = 1.0f;
    float detailExponent = 1.0f;
};

// Saturation adjustment of one plane with values in 0 .. 1 (the saturation of
// an HLS image): an optional local equalisation, then by mode either a gain
// and a power curve, or a five-point tone curve on the base layer of a
// bilateral split with the reshaped detail added back, optionally in the
// log2(1 + s) domain.
#pragma once

#include "core/IMG.h"

#include <vector>

class SAdjust {
public:
    SAdjust();

    // Adjusts the plane's region in place and returns 0. Rewrites the curve
    // tables, so one object serves one plane at a time.
    int procNow(GIMG<float>& plane);

    // Fills the five curve points (curveCount 5) and returns 0: points 1 to 3
    // on the line through (0.5, 0.5 + offset) with slope gain, the knees at
    // the outputs lowKnee and 1 - highKnee; the end points lowFactor lowKnee
    // and 1 - highFactor highKnee for a steepened middle (gain >= 1), 0 and 1
    // for a flattened one.
    int setCurve(float highFactor, float lowFactor);

    // The split of LAdjust::decompose without its median step.
    void decompose(GIMG<float>& plane, GIMG<float>& detail) const;

    std::vector<float> curveValues;
    std::vector<float> curveLevels;
    int curveCount = 4;
    float equalizeAmount = 0.0f; // it runs only above 0.01
    int equalizeCell = 50;       // it runs only above 3
    float rangeStep = 0.0f;      // the split runs only above 1e-4
    int bilateralCell = 16;
    int mode = 1; // 0 gain and power; 1 tone curve; 2 tone curve in log2(1 + s); others act as 1
    float gain = 1.0f;
    float offset = 0.0f;
    float highKnee = 0.0f;
    float lowKnee = 0.0f;
    float detailGain = 1.0f;
    float exponent = 1.0f; // mode 0: of the power curve; otherwise of the detail curve
};

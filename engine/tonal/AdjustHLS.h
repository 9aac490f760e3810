// Contrast and brightness of the lightness, gain and gamma of the saturation
// of an RGB image held as three float planes, through HLS; the hue is carried
// through unchanged.
#pragma once

#include "core/IMG.h"

class AdjustHLS {
public:
    // In place on planes R, G, B (values 0 .. 1): L = (L - 0.5) contrast + 0.5
    // + brightness, S = S saturationGain, then the nine-point power curve
    // with exponent saturationGamma up to the largest saturation (at most 1)
    // unless the gamma is within 1e-4 of 1; every channel is clamped to 0 .. 1
    // before the conversion back. Returns 1.
    int Proc(GIMG<float>* planes[3], float contrast, float brightness, float saturationGain,
             float saturationGamma) const;
};

// Enhancement of an RGB image (three interleaved floats, 0 .. 1) in HLS: the
// lightness is sharpened and adjusted, the saturation adjusted, the hue
// rotated, and the image converted back.
#pragma once

#include "core/IMG.h"
#include "tonal/LAdjust.h"
#include "tonal/SAdjust.h"

class HLSEnhance {
public:
    HLSEnhance();

    // Enhances the image's region in place and returns 0. Rewrites the
    // lightness adjuster's forceDecompose and the saturation adjuster's curve,
    // so one object serves one image at a time.
    int proc(IMG3<float>& image);

    int decomposeLightness = 0; // nonzero: the lightness adjuster always splits
    float sharpenAmount = 1.0f;
    float sharpenSigma = 0.85f;
    float hueShift = 0.0f; // a fraction of a full turn
    LAdjust lightness;
    SAdjust saturation; // in mode 0
};

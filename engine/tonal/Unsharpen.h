// Unsharp mask of one float plane with a 7-tap Gaussian and replicated edges:
// every value becomes blur + amount (value - blur), so an amount above 1
// sharpens and below 1 softens.
#pragma once

#include "core/IMG.h"

class Unsharpen {
public:
    // Sharpens the plane's region in place and returns 0; an amount within
    // 0.001 of 1 or a sigma of 0.4 or less leaves it as it is.
    int proc(GIMG<float>& plane) const;

    float amount = 1.0f;
    float sigma = 0.5f; // of the Gaussian, in pixels
};

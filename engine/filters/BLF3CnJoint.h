// Joint bilateral filter of three float planes over a square window: every
// inner pixel becomes a weighted mean of its neighbours, the weight being the
// product over the channels of a spatial Gaussian and a range Gaussian of the
// guide planes' differences. The guide may be the source itself.
#pragma once

#include "core/IMG.h"

class BLF3CnJoint {
public:
    // The window radius for these spatial scales (1 to maxRadius), which is
    // also the width of the frame Proc leaves unchanged.
    int radius(const float spatialSigma[3]) const;

    // Filters src[0..2] in place with the weights of guide[0..2]. 1 done; 0
    // (nothing changed) when the planes are too small for the window, when a
    // plane is missing or of another size than src[0], or for a range scale
    // that is not positive.
    int Proc(GIMG<float>* src[3], GIMG<float>* guide[3], const float& rangeSigma,
             const float spatialSigma[3]);

    int maxRadius = 6;
    float eps = 1e-11f;
};

// Noise reduction of one float plane in the dual-tree complex wavelet domain:
// every complex coefficient of every level and orientation is shrunk by its
// magnitude, with one threshold (garrote, Smooth) or a ramp between two
// (denoise). The lowpass images stay as they are.
#pragma once

#include "filters/CDTDWT2d.h"

class CDTDWT2dDenoise {
public:
    CDTDWT2dDenoise();
    ~CDTDWT2dDenoise() noexcept(false);
    CDTDWT2dDenoise(const CDTDWT2dDenoise&) = delete;
    CDTDWT2dDenoise& operator=(const CDTDWT2dDenoise&) = delete;

    // 0 when the transform is ready (kept when size and levels are
    // unchanged); 5 for more levels than the transform builds (7) or a plane
    // too small for the levels; 9 when the transform cannot be allocated (the
    // object is then empty). A level count below 0 throws 5.
    int init(int width, int height, int levels);

    // Gain max(|c|^2 - t^2, 0) / (|c|^2 + 1e-14). 0; 4 (plane unchanged) without
    // a transform, for a plane region of another size or a failing step.
    int Smooth(GIMG<float>& plane, float threshold);
    // Gain 0 up to lowThreshold, rising linearly in |c|^2 to 1 at highThreshold.
    int denoise(GIMG<float>& plane, float lowThreshold, float highThreshold);

    int width = 0, height = 0, levels = 0;
    qx::Owned<CDTDWT2d> planeTransform;

private:
    template <class Gain>
    int shrink(GIMG<float>& plane, Gain gain);
};

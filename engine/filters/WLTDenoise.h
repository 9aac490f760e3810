// Noise reduction of an RGB image held as three float planes (values 0..1):
// each plane is split into a bilateral base and a detail layer, the details
// go to luma and colour differences and are shrunk in an undecimated bank of
// eight oriented 9x9 quadrature filter pairs, each response split into a low
// and a high band with thresholds of their own, the gains decided on the luma
// alone. The shrunk details are turned back and added to the bases.
#pragma once

#include "core/IMG.h"
#include "filters/QuadKernelBank.h"

class WLTDenoise {
public:
    WLTDenoise();
    ~WLTDenoise();

    // planes: red, green, blue, filtered in place; strength[0] the high-band
    // (and split) strength, strength[1] the low-band strength. 0; 2 (nothing
    // changed) when the planes' regions differ in size.
    int proc(GIMG<float>* planes[3], const float* strength);
    // Shrinks three detail planes (luma first) in place; their 4-pixel frame
    // becomes 0. 1; 0 (nothing changed) for planes of 24 pixels or less in
    // either direction, or planes of different sizes.
    int tdwltDn(GIMG<float>* planes[3], const float* strength);
    // Low band (the plane blurred with a Gaussian of sigma 2) in place, the
    // rest into high. Returns 1.
    int splitBands(GIMG<float>& plane, GIMG<float>& high);

    int orientations = 8;
};

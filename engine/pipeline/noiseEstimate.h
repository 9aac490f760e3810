// The six-value noise profile of a host image: the green channel's noise is
// measured against intensity in three bands and extrapolated to black and white;
// the image is then normalised with the tables of that model and the noise of
// its Y, Cb and Cr planes measured jointly.
#pragma once

#include "core/IMG.h"
#include "qxihushmark50.h"

// The host image at every f-th pixel from (16, 16): w' = (width - 16) / f - 1
// samples per row, h' rows, three unsigned 16-bit values (0..32767) a sample,
// rows `step` bytes apart. Returns 0 without allocating when w' or h' is below
// 32; the caller frees the buffer with primFreeVec.
int hm4DecPSImage(const QXPSImage* image, int f, unsigned short** samples, int* step, int* w, int* h);

// One band estimate: noise level, selected samples and mean sqrt intensity.
struct BandEstimate {
    float level;
    int count;
    float meanSqrt;
};
// The levels at black, mid-grey and white from the four band estimates, with
// their fallbacks for bands that have too few samples.
void combineBandLevels(float overall, const BandEstimate& mid, const BandEstimate& dark,
                       const BandEstimate& bright, float levels[3]);
// Noise levels of a 0..1 plane at black, mid-grey and white. Always 1.
int estimateBandNoise(GIMG<float>& plane, float levels[3]);

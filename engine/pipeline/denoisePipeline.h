// The noise-reduction pipeline behind qxDenoiseHm4: banding subtraction,
// noise-normalising conversion into padded Y, U, V planes, colour-speckle
// removal, the 3-D DCT denoiser, tiled deconvolution of the luma, grain, the
// way back into the host image and the black-level curve. The two heavy stages
// are handed in, so the export runs the real ones and tests can run the rest
// around stand-ins.
#pragma once

#include "core/IMG.h"
#include "qxihushmark50.h"

#include <cstdint>

struct DenoiseRequest {
    ProgressRec* progress;
    QXPSImage* image;
    const float* profile; // the six floats of QXHM4NoiseProfile
    float lumaSmooth;
    float deblur;
    int chromaLevel;
    float chromaSmooth;
    float blackLevel;
    float grain;
    const int32_t* rowBanding;
    const int32_t* colBanding;
};

// What the 3-D DCT stage is tuned with.
struct Dct3dSettings {
    float bandSigma[4];   // threshold scale per band
    float channelGain[4]; // noise of each channel relative to luma
    float detail;         // selects the threshold tables
    float groupBoost;
    float lumaSmooth;
    float chromaSmooth;
};

// Denoises Y, U, V in place, reporting within progress->stageShare. Returns 0
// when done, -1 when cancelled, anything else when it failed.
using Dct3dStage = int (*)(GIMG<short>* planes[3], const Dct3dSettings& settings, ProgressRec* progress);
// Sharpens the luma plane in place; false when its tiling was refused.
using DeblurStage = bool (*)(GIMG<short>& luma, float deblur);

struct DenoiseStages {
    Dct3dStage dct3d;
    DeblurStage deblur;
};

// The whole call with its result codes: 1 done (or the engine busy), 0
// cancelled, an engine error minus 1000, -1000 for any other failure.
int denoiseHm4Run(const DenoiseRequest& request, const DenoiseStages& stages);

// Plane size for an image extent: at least 48 pixels of margin on each side,
// a multiple of 16, and no less than 256.
int paddedPlaneSize(int n);

// Iteration count and kernel sigma of the deconvolution for a strength.
struct DeblurShape {
    float sigma;
    int iterations;
};
DeblurShape deblurShape(float deblur);

// Standard deviation of the grain on the 15-bit scale, within the 16-bit range.
short grainDeviation(float grain);

// The black-level curve's noise level for each colour channel (red, green,
// blue), or false when the step does not run.
bool blackLevelLevels(const float* profile, float blackLevel, int levels[3]);

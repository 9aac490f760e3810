// Noise level of float planes of intensities 0..1: the mean absolute response of
// a 3x3 Laplacian-type mask over the flattest pixels of the first plane whose
// intensity lies inside a window. Flatness is the Sobel gradient of a 3x3
// median of the first plane, quantised to 8 bits so that a 256-bin cumulative
// histogram replaces sorting the gradients.
#pragma once

#include "core/IMG.h"

#include <cstdint>

class NoiseEstLaplace {
public:
    float flatFraction; // share of the scanned pixels, by edge strength, that sets the limit
    float minLevel;     // intensity window, inclusive
    float maxLevel;
    float laplaceMask[9];
    int32_t* gradHist;   // 256 bins, then made cumulative
    int32_t* gradLevels; // bin boundaries 0..256
    float meanSqrtLevel; // of the selected pixels of the last estimate
    float sampleCount;   // selected pixels of the last estimate

    NoiseEstLaplace(float flatFraction, float minLevel, float maxLevel);
    ~NoiseEstLaplace();
    NoiseEstLaplace(const NoiseEstLaplace&) = delete;
    NoiseEstLaplace& operator=(const NoiseEstLaplace&) = delete;

    // The noise level of one plane.
    float estimate(GIMG<float>& plane);
    // The noise level of each of three planes over one selection made on the
    // first. Every plane's region of interest is the whole plane afterwards.
    void estimate3(GIMG<float>* planes[3], float noise[3]);

private:
    void run(GIMG<float>* const* planes, int count, float* noise);
};

// Non-local-means denoising of a three-channel float image band by band:
// every channel gets a Laplacian pyramid and the luma a Gaussian one; every
// band level but the coarsest is filtered by its own single-image denoiser,
// matched on the luma level and configured from the per-level tables, and
// the channel pyramids are collapsed back into the image. The per-level
// denoisers keep their default tuning, which suits noise of about 0.005.
//
// An optional estimate measures the noise of every band level as 1.048 times
// the median absolute difference of pixels a few apart, counted where the
// luma is well exposed. levelNoise is that output; channelStrength only
// gates processing.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"
#include "nlm/PyramidLap32f.h"

class CNLPyrDenoise {
public:
    static constexpr int kTableLevels = 8;

    qx::OwnedArray<PyramidLap32f, 3> bandPyramid; // Laplacian, one per channel
    qx::Owned<PyramidLap32f> lumaPyramid;          // Gaussian, the match planes
    float upperLimit = 0.95f; // luma range of the pixels the estimate counts
    float lowerLimit = 0.05f;
    int levels = 3; // reductions of all four pyramids
    int levelLog2GroupMax[kTableLevels] = {4, 4, 3, 3, 2};
    int levelExclusion[kTableLevels] = {2, 1, 1, 0, 0};
    int levelBlock[kTableLevels] = {12, 8, 6, 4};
    int levelStep[kTableLevels] = {5, 3, 2, 1}; // bound of the block step
    int levelSearch[kTableLevels] = {64, 32, 24, 16};
    float channelStrength[3] = {1.6f, 1.3f, 1.6f}; // all below 0.1: nothing is done
    float levelGain[kTableLevels] = {1, 1, 1, 1, 1, 1, 1, 1}; // on the denoised bands
    float levelNoise[3][kTableLevels] = {{0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f},
                                         {0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f},
                                         {0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f}};

    CNLPyrDenoise();
    ~CNLPyrDenoise() noexcept(false);
    CNLPyrDenoise(const CNLPyrDenoise&) = delete;
    CNLPyrDenoise& operator=(const CNLPyrDenoise&) = delete;

    // Deletes the pyramids; the object cannot process afterwards.
    void release();
    // Builds the pyramids of the whole image img and estimates the level
    // noise. 0, whatever the estimate gave; 4 for no image or a level count
    // outside 1..7; 5 after release.
    int prepare(IMG3<float>* img);
    // levelNoise from the pyramids as they are. 1; 0 when a level is smaller
    // than 16 pixels plus the margin (the entries before it stay). A level
    // whose luma lies entirely outside (lowerLimit, upperLimit) counts no
    // pixel and gets -1.048 / 2550. 4 for a level count outside 1..5.
    int estimateLevelNoise();
    // Denoises the whole image img in place. 0 (also when every
    // channelStrength is below 0.1, img untouched); 7 (img untouched) when a
    // filtered level would be smaller than its search size or, with
    // estimate, when a level is too small for the estimate; 4 for no image, a level count
    // outside 1..7 (1..5 with estimate) or a filtered level whose block, step
    // bound or search is below 1 or whose search is smaller than its block
    // (levels past the four listed, until the caller fills them in); 5 after
    // release; a refusal of a level's denoiser (img untouched).
    int process(IMG3<float>* img, bool estimate);

private:
    int check(const IMG3<float>* img, bool estimate) const;
    void buildPyramids(IMG3<float>& img);
};

// Noise level of a float plane with values 0..1, and how strongly the noise
// is correlated between neighbouring pixels. The level is a quantile of the
// median-smoothed magnitude of what a cross median leaves, over the mid-tone
// pixels, scaled into a standard deviation; comparing the levels after a 3x3
// and a 5x5 median gives the correlation width. Everything runs on a 16-bit
// form of the plane (v x 32767); the plane itself is only read.
//
// A short-lived object of one thread: construct, one call, destroy.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"
#include "prim/primPipeline.h"

class NoiseEstbyMedf {
public:
    static constexpr float ratioNodes[12] = {0.88206f, 0.82103f, 0.72558f, 0.61749f, 0.53407f, 0.47339f,
                                             0.42193f, 0.38045f, 0.34528f, 0.31717f, 0.28241f, 0.25626f};
    static constexpr float widthNodes[12] = {0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f,
                                             1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f};

    qx::Owned<GIMG<short>> imagePlane; // work planes of the input's size
    qx::Owned<GIMG<short>> residualPlane;
    qx::Owned<GIMG<short>> medianFiltered;
    float minLevel = 0.0f;   // of the last call, in plane units
    float meanLevel = 0.0f;  // of the median-filtered plane
    float noiseLevel = 0.0f; // result of the last call
    int medianWindow = 5;    // first median's cross: 3 or 5
    float quantile = 0.5f;   // of the residual histogram
    float darkFraction = 0.1f; // pixels below min + darkFraction (mean - min) are ignored
    float brightFactor = 1.0f; // pixels above brightFactor x mean are ignored

    NoiseEstbyMedf() = default;
    ~NoiseEstbyMedf() noexcept(false);
    NoiseEstbyMedf(const NoiseEstbyMedf&) = delete;
    NoiseEstbyMedf& operator=(const NoiseEstbyMedf&) = delete;

    // Work planes of width x height, kept while the size holds. Throws 102.
    void prepare(int width, int height);
    // The noise level (standard deviation in plane units) with the current
    // medianWindow; -1.0 for a window other than 3 or 5, or a plane smaller
    // than 5 x 5 or not whole. A plane whose every pixel the tone masks cut
    // has no counted residual and gets the top bin's level, about 1.54.
    float estNoise(GIMG<float>* img);
    // out[0] = level (5x5), out[1] = correlation width; 1, or 0 with out
    // untouched for a plane estNoise refuses. Leaves medianWindow at 5.
    int estimate(GIMG<float>* img, float* out);
    // A level from the quietest mid-tone 16 x 16 blocks; 1e-05 when no block
    // qualifies, -1.0 for a plane smaller than 5 x 5 or not whole.
    float estNoiseBlockMin(GIMG<float>* img);

    // The correlation width of a 3x3 / 5x5 level ratio: 0 above the first
    // node (no correlation), 0.4 to 1.5 interpolated between the nodes, 1.5
    // below the last.
    static float widthFromRatio(float ratio);

private:
    // Frees the work planes, all three whatever one of them raises.
    void release();
    static bool usable(const GIMG<float>* img);
    struct Base {
        short minimum;     // of the 16-bit plane
        double medianMean; // of the median-filtered plane
    };
    // Steps shared by both levels: imagePlane = the 16-bit plane, rounded by
    // mode; medianFiltered = its cross median inside a 2-pixel frame of the
    // plane itself; residualPlane = median minus plane, signed.
    Base medianResidual(const GIMG<float>& img, PrimRoundMode mode, int mask);
};

// The block-matching 3-D DCT denoiser. Up to four signed 16-bit planes of one
// image (in the export: noise-normalised Y, Cb, Cr) each become a three-level
// Laplacian pyramid; the bands are denoised coarsest first by grouping
// similar 8x8 blocks found on the luma and shrinking the groups' 3-D DCT
// coefficients; the chroma channels then get a wavelet and a bilateral stage.
// The results are written back into the caller's planes.
//
// Use: construct, setParam, addChannel per plane, attach progress (optional),
// proc once, destroy. From addChannel on a plane holds its finest residual;
// it holds the result again once proc has returned 0.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"
#include "dct3d/PyramidLap16s.h"
#include "qxihushmark50.h"

class Denoise3DCT {
public:
    static constexpr int kMaxChannels = 4;
    static constexpr int kBands = 4;
    static constexpr int kLevels = 3;

    int annTrees[kBands] = {2, 2, 2, 2};
    int annChecks[kBands] = {32, 32, 32, 32};
    int refStep[kBands] = {3, 3, 3, 3};
    float chromaShrink = 0.2f;
    float bandSigma[kBands] = {};      // threshold scale per band, in tile units (sample / 32768)
    float channelGain[kMaxChannels] = {}; // noise of channel c relative to channel 0
    int channelCount = 0;
    qx::OwnedArray<PyramidLap16s, kMaxChannels> pyramid;
    // The 8x8 threshold table of each band, row-major. Zeroed until setParam:
    // a run without it is refused, never filtered with stale thresholds.
    float bandTable[kBands][64] = {};
    float groupBoost = 0.0f;
    float lumaSmooth = 0.0f;
    float lumaSmoothCell = 4.0f;
    float chromaSmooth = 0.0f;
    float chromaSmoothCell = 4.0f;
    ProgressRec* progress = nullptr; // the caller's, not owned; null reports nothing

    Denoise3DCT() = default;
    ~Denoise3DCT() noexcept(false);
    Denoise3DCT(const Denoise3DCT&) = delete;
    Denoise3DCT& operator=(const Denoise3DCT&) = delete;

    // Adds the caller's plane as the next channel (0 = luma). Returns 0, or 4
    // (nothing added) for a plane smaller than 256 x 256. Throws 4 when four
    // channels are already present.
    int addChannel(GIMG<short>* plane);

    // All tunable state: matching settings by mode, per-band threshold scales,
    // per-channel gains, the threshold tables interpolated at t, the group
    // boost p, the luma smoothing q and the chroma smoothing r.
    void setParam(bool mode, const float bandSigmas[4], const float channelGains[4], float t, float p, float q,
                  float r);

    // Runs the five stages. 0 when finished, -1 when a progress callback asked
    // to cancel. Throws 4 without a channel or before setParam.
    int proc();

    int dnBaseLayer();
    int dnLayer2();
    int dnLayer1G();
    int dnLayer0G();
    int dnChroma();

    // Tiled smoothing of a plane's ROI in place.
    int smoothPlaneBilateral(GIMG<short>* plane, float strength, float cell);
    int smoothPlaneWavelet(GIMG<short>* plane, float lo, float hi);

private:
    bool paramsSet_ = false;

    int stageShare() const { return progress ? progress->stageShare : 0; }
    int guidedBand(bool finest);
};

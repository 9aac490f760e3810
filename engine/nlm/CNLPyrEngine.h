// The two older denoise engines of one image held as Y, U, V float planes
// (luma 0..1, chroma centred on 0), changed in place. A one-level Gaussian
// pyramid of the luma splits the work: the half-resolution luma is filtered
// (with the chroma, in CNLPyrEngine) by the multi-plane non-local-means
// denoiser, then the full-resolution detail band; an optional pilot pass
// filters the input luma again with the first result as pilot. Richardson-
// Lucy deconvolution and bilateral grids finish the planes.
// CNLPyrWltEngine::processWavelet filters the chroma with the dual-tree
// wavelet chroma denoiser instead of non-local means.
//
// The six-value noise profile: [0] and [3] the mean level, [1] the noise of
// the full-resolution band, [4] that of the half-resolution band, [2] and
// [5] their correlation widths.
//
// Calling order: construct, setup (again whenever the profile or the flags
// change), then any number of processing calls. The denoiser with its
// transform plans lives from one setup to the next; every work plane lives
// for one call.
#pragma once

#include "filters/CDTDWT2dDnCbCr.h"
#include "nlm/CNLImDnCn.h"

// Denoiser sizes of one row of the set-up table.
struct NLPyrParams {
    int groupMax, blockSize, blockStep, searchSize;
};

class CNLPyrEngine {
public:
    float profile[6] = {};
    qx::Owned<CNLImDnCn> nl;
    int blockSize = 0;
    int blockStep = 0;
    int searchSize = 0; // the half-resolution stage needs Y of 2 searchSize - 1
    int groupMax = 0;
    bool pilotPass = false; // larger strengths and a second full-resolution pass
    bool fastMode = false;  // the faster rows of the table

    CNLPyrEngine() = default;
    ~CNLPyrEngine() noexcept(false);
    CNLPyrEngine(const CNLPyrEngine&) = delete;
    CNLPyrEngine& operator=(const CNLPyrEngine&) = delete;

    // out[0] = noise level, out[1] = correlation width of the whole plane;
    // 1, or 0 with out untouched when no estimate can be had.
    static int estimateNoiseMedf(const GIMG<float>& plane, float out[2]);
    // The six-value profile of a luma plane: the mean of its half-resolution
    // image and the noise of both bands, times 1.5. 1; 0 with the profile
    // untouched when an estimate fails. Throws 102 or 108.
    static int estimateNoise(const GIMG<float>& luma, float profile[6]);
    // The sizes the noise relative to mid-grey selects (profile[1], scaled
    // by 0.5 / profile[0] when the mean level is 0.5 or below).
    static NLPyrParams selectParams(const float profile[6], bool fastMode, bool pilotPass);
    // Copies the profile and replaces the denoiser. 0. Throws 106 or 107 when
    // the denoiser cannot plan its transforms; the engine then has none.
    int setup(const float profile[6], bool fastMode, bool pilotPass);
    // 0; 5 before setup; 4 when Y is smaller than searchSize (2 searchSize
    // - 1 when strength is above 0.009); 2 when a plane is missing or U or V
    // is not Y's size. Nothing is changed on a refusal.
    int process(GIMG<float>* planes[3], float gainFloor, float strength, float lumaFactor, float rampEnd,
                float localNoiseScale, float guideWeight, float deblurSigma, float lumaSmooth, float chromaSmooth);
};

class CNLPyrWltEngine {
public:
    float profile[6] = {};
    qx::Owned<CNLImDnCn> nl;
    qx::Owned<CDTDWT2dDnCbCr> chromaWlt; // initialised by every wavelet stage
    int blockSize = 0;
    int blockStep = 0;
    int searchSize = 0;
    int groupMax = 0;
    bool pilotPass = false;
    bool fastMode = false;

    CNLPyrWltEngine();
    ~CNLPyrWltEngine() noexcept(false);
    CNLPyrWltEngine(const CNLPyrWltEngine&) = delete;
    CNLPyrWltEngine& operator=(const CNLPyrWltEngine&) = delete;

    static int estimateNoiseMedf(const GIMG<float>& plane, float out[2]);
    static int estimateNoise(const GIMG<float>& luma, float profile[6]);
    // As CNLPyrEngine's, but with smaller denoisers in the first two entries
    // of the fast row with the pilot pass.
    static NLPyrParams selectParams(const float profile[6], bool fastMode, bool pilotPass);
    int setup(const float profile[6], bool fastMode, bool pilotPass);
    // As CNLPyrEngine::process, with noiseScale setting the exclusion and the
    // whitening blur of the denoiser and deblurIterFactor the deconvolution's
    // iteration count.
    int process(GIMG<float>* planes[3], float gainFloor, float strength, float noiseScale, float rampEnd,
                float localNoiseScale, float guideWeight, float deblurSigma, float deblurIterFactor,
                float lumaSmooth, float chromaSmooth);
    // Non-local means on the luma only, the chroma by the wavelet chroma
    // denoiser, then bilateral grids scaled to each plane's range and the
    // deconvolution last. Results as process; throws 115 when the wavelet
    // transforms cannot be set up and 116 when their chroma denoise fails
    // (the planes are then partly processed).
    int processWavelet(GIMG<float>* planes[3], float gainFloor, float strength, float noiseScale, float rampEnd,
                       float localNoiseScale, float deblurSigma, float lumaSmooth, float lumaGuide, float cbKeep,
                       float crKeep, float chromaSmooth);
};

namespace qxlegacy {

// The denoiser's exclusion in the half- and the full-resolution stage:
// 0.5 + noiseScale and 0.5 + 2 noiseScale, truncated and clamped to 1..3.
int halfStageExclusion(float noiseScale);
int fullStageExclusion(float noiseScale);
// The deconvolution's iterations: 10 factor (sigma + 0.2), truncated and
// clamped to 3..35.
int deblurIterations(float deblurSigma, float factor);

} // namespace qxlegacy

// Non-local-means denoiser of up to four float planes guided by one plane.
// For every reference block the best-matching blocks of the guide form a
// group of 4, 8, 12 or 16 blocks; per plane the group's 3-D spectrum is
// shrunk with a threshold from the group's own noise level, and the filtered
// blocks are added, windowed and weighted, into the destination planes, which
// are divided by the summed weights at the end. Pixels no block covers come
// out 0.
#pragma once

#include "core/owned.h"
#include "nlm/CNLBase.h"
#include "nlm/nlmGroups.h"

// Scratch of one slot; frees its buffers with it.
struct NLWork {
    explicit NLWork(int sums) : rows(sums) {}
    ~NLWork() noexcept(false);
    NLWork(const NLWork&) = delete;
    NLWork& operator=(const NLWork&) = delete;

    int x[32];       // image position of each member; member 0 is the reference
    int y[32];
    float dist[32];  // distance of each member to the reference
    float* spectrum = nullptr; // the group's 3-D transform buffer
    float* gain = nullptr;     // one gain per coefficient
    qxnlm::RowSums rows;       // the block row's sums and weights
};

class CNLImDenoise : public CNLBase {
public:
    float thresholdScale[4] = {1.5f, 1.5f, 1.5f, 1.5f}; // per plane, times the group noise level
    float rampEnd = 3.0f;    // the gain reaches 1 at rampEnd times the threshold
    float noiseSigma[4] = {0.005f, 0.005f, 0.005f, 0.005f}; // per plane, caps the group noise level
    float groupFactor = 2.0f; // how far past the three nearest blocks the group grows
    int exclusionX = 2;       // neighbourhood blocked around every member
    int exclusionY = 2;
    int filterChannels = 1;
    GIMG<float>* srcPlanes[4] = {};    // borrowed during denoise
    GIMG<float>* dstPlanes[4] = {};    // borrowed during denoise
    qx::OwnedArray<GIMG<float>, 4> weightPlanes;
    qx::Owned<GIMG<float>> window;
    int log2GroupMax = 4;
    int groupRowFloats = 0; // padded row of a block in the 3-D buffer
    int groupRowBytes = 0;
    int groupFloats = 0; // floats of a slot's 3-D buffer
    int blockFloats = 0; // floats of one block slice
    int groupMax = 16;
    PrimFftPlan groupPlanForward[4] = {}; // depths 4, 8, 12, 16
    PrimFftPlan groupPlanInverse[4] = {};

    // Blocks of 8, tiles of 32, groups of up to 16, exclusion 2. Throws 102,
    // 106 or 107 when the window or the plans cannot be made.
    CNLImDenoise();
    // log2GroupMax is clamped to 2..4.
    CNLImDenoise(int log2GroupMax, int exclusion, int block, int search);
    ~CNLImDenoise() noexcept(false) override;

    // Weight planes for channels planes of width x height, kept while the
    // size holds. Throws 102.
    void setup(int width, int height, int channels);
    // Filters src[0 .. channels - 1] into dst, matching on the guide. 0, or
    // the refusal of the block loop; 4 for more than four channels, a
    // missing plane, a destination that is also a source or the guide, or a
    // rampEnd of 1 or less; 2 when a plane's region differs from the guide's.
    // Nothing is touched on a refusal. A thrown code leaves dst undefined.
    int denoise(GIMG<float>* guide, int channels, GIMG<float>** src, GIMG<float>** dst);

    void* createWork() override;
    int TFdoABlock(void* work, int refX, int refY, int tileX, int tileY, float refEnergy,
                   GIMG<float>* dist) override;
    void releaseWork(void* work) override;
    void beginBlockRow(void* work, int top, int rows) override;
    void commitBlockRow(void* work) override;

private:
    void init();
    void release();
};

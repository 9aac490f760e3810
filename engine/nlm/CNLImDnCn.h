// Non-local-means denoiser of up to 12 float planes with one shared block
// matching on 1 to 3 match planes. Every reference block gets a group of the
// blocks within the distance threshold; one set of gains from the group's 3-D
// spectrum of a reference plane (threshold ramp, first pass) or of a pilot
// plane holding an earlier estimate (Wiener gains, second pass) filters the
// co-located group of every plane, and the filtered blocks are accumulated
// with a window weight. Pixels no group reaches keep their source values.
// An optional whitening table flattens noise blurred by a Gaussian.
//
// Call setParam before denoise; the block, search and group sizes are fixed
// at construction.
#pragma once

#include "core/owned.h"
#include "nlm/CNLBase.h"
#include "nlm/nlmGroups.h"

// Scratch of one slot; frees its buffers with it.
struct NLCnWork {
    NLCnWork(int sums, int floats) : workFloats(floats), rows(sums) {}
    ~NLCnWork() noexcept(false);
    NLCnWork(const NLCnWork&) = delete;
    NLCnWork& operator=(const NLCnWork&) = delete;

    int x[32]; // image position of each member; member 0 is the reference
    int y[32];
    float dist[32];            // distance-map value of each member
    float* spectrum = nullptr; // the group's transform buffer
    float* gain = nullptr;     // one gain per coefficient, then the guard word
    float* acc = nullptr;      // the window times the group's weight
    int workFloats = 0;        // groupFloats when made: locates the guard word
    qxnlm::RowSums rows;       // the block row's weights and sums
};

class CNLImDnCn : public CNLBase {
public:
    static constexpr uint32_t kGuardWord = 0x6dff007au;
    // Transform depth of a group of n blocks: the blocks beyond it are dropped.
    static constexpr int groupDepthOfCount[18] = {1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16};

    float thresholdScale = 1.25f;
    float rampEnd = 3.0f;     // without a pilot the gain reaches 1 at rampEnd times the threshold
    float noiseSigma = 0.005f; // caps the group's noise level
    float localNoiseScale = 0.0f;
    float gainFloor = 0.125f; // lowest gain of any coefficient
    float distanceScale = 0.01f;
    float distanceFloor = 0.0f;
    int exclusionX = 1; // neighbourhood blocked around every member
    int exclusionY = 1;
    int filterChannels = 1;
    GIMG<float>* srcPlanes[12] = {}; // borrowed during denoise
    GIMG<float>* refPlane = nullptr;
    GIMG<float>* pilotPlane = nullptr;
    GIMG<float>* dstPlanes[12] = {};
    qx::Owned<GIMG<float>> weightPlane;
    qx::Owned<GIMG<float>> window;
    int groupMax = 12;                  // 2..17, reference included
    int groupRowFloats = 0;
    int groupRowBytes = 0;
    int groupFloats = 0;
    int blockFloats = 0;
    float distanceThreshold = 0.0f; // of the current call
    PrimFftPlan blockPlanForward = nullptr, blockPlanInverse = nullptr;
    PrimFftPlan groupPlanForward[5] = {}, groupPlanInverse[5] = {}; // depths 2, 4, 8, 12, 16
    PrimFftPlan countPlanForward[18] = {}, countPlanInverse[18] = {}; // by group count
    float* whiteningTable = nullptr; // owned, blockFloats / 2 factors
    float depthWeight[18] = {0.5f, 0.5f, 0.5625f, 0.625f, 0.6875f, 0.75f, 0.8125f, 0.875f, 1.0f,
                             1.0f, 1.0f,  1.0f,    1.0f,   1.0f,    1.0f,  1.0f,    1.0f,   1.0f};

    // Blocks of 8, tiles of 32, groups of up to 12, exclusion 1. Throws 102,
    // 106 or 107 when the window or the plans cannot be made.
    CNLImDnCn();
    // groupMax is clamped to 2..17.
    CNLImDnCn(int groupMax, int exclusion, int block, int search);
    ~CNLImDnCn() noexcept(false) override;

    // Stores the tuning values and builds the whitening table for blurSigma
    // above 0.09 (frees it otherwise). 0. Throws 107 or 108 when the table
    // or its work buffers cannot be had.
    int setParam(float gainFloor, float thresholdScale, float rampEnd, float noiseSigma, float distanceScale,
                 float distanceFloor, float localNoiseScale, float blurSigma, int exclusion);
    // Filters src[0 .. channels - 1] into dst, matching on match[0 ..
    // matchChannels - 1], gains from pilot when given, else from ref. 0, or
    // the refusal of the block loop; 4 for more than 12 channels, a match
    // count outside 1..3, a missing plane, a destination that is also read,
    // or a rampEnd of 1 or less; 2 when a plane's region differs from
    // match[0]'s. Nothing is touched on a refusal.
    int denoise(int matchChannels, GIMG<float>** match, GIMG<float>* ref, GIMG<float>* pilot, int channels,
                GIMG<float>** src, GIMG<float>** dst);
    // The weight plane for planes of width x height. Throws 102.
    void setup(int width, int height, int channels, int matchChannels);

    void* createWork() override;
    int TFdoABlock(void* work, int refX, int refY, int tileX, int tileY, float refEnergy,
                   GIMG<float>* dist) override;
    // Throws 103 when the slot's guard word was overwritten.
    void releaseWork(void* work) override;
    void beginBlockRow(void* work, int top, int rows) override;
    void commitBlockRow(void* work) override;

private:
    void init();
    void release();
    void makeWhiteningTable(float blurSigma);
};

// Multi-level detail enhancement. decompose splits a host image into 16-bit
// planes (32768 standing for 1.0): three luminance detail layers of growing
// coarseness, a base and two chroma planes. The layers come from three
// edge-preserving (weighted-least-squares) smoothings of the luminance, made
// tile by tile at half or quarter size and brought back up by the detail
// pyramid's guided upsampling; the passes run in parallel. procResult then
// renders any region, at full size or reduced by a whole factor for a
// preview, with a deblur of the finest layer, per-layer curves, a base tone
// curve, colour mixing into the luminance, a luminance curve and a chroma
// adjustment. It only reads the layers and can run any number of times.
//
// The owner allocates the six planes ((width + 96) x (height + 96), the image
// at column 48, row 48, one row step) and fills the settings. Allocation
// failures throw 102, damaged guard rows 103, from inside the parallel passes
// too; procResult's deblur throws 108 when its kernel cannot be had.
#pragma once

#include "core/blockProc.h"
#include "qxihushmark50.h"

#include <atomic>

struct DetailsCallbacks {
    BlockAllocFn alloc;
    BlockFreeFn release;
    void* ctx;
    ProgressProc progress;
    void* user;
};

// A region of the image: origin in image pixels, output size in output
// pixels, and the reduction factor (below 1 acts as 1).
struct DetailsRegion {
    int x, y;
    int width, height;
    int scale;
};

class Details {
public:
    static constexpr int kMargin = 48;

    int planeCount = 6;
    int width = 0, height = 0;
    int planeStep = 0;
    // D0, D1, D2 (finest first), base, U, V.
    short* planes[6] = {};
    BlockAllocFn alloc = nullptr;
    BlockFreeFn release = nullptr;
    ProgressProc progress = nullptr;
    void* allocCtx = nullptr;
    void* progressUser = nullptr;
    float detailBoost[3] = {};
    float detailKnee[3] = {};
    int cancelled = 0; // cancel requests seen, changed atomically
    int progressTotal = 0, progressCurrent = 0;

    // Test seam: when set and true for a pass (0..2), that pass's tiling
    // counts as not set up, as when its small allocations fail.
    static bool (*refusePassTiling)(int pass);

    // 1 done; 0 cancelled by the progress callback; -1 the image yields no
    // tile; -2 a tiling (the conversion's or a pass's) cannot be set up. Of
    // the image only type, data and rowBytes are read: the size is the
    // object's. smoothing, edgeExponent and overlap hold one value per pass.
    int decompose(const DetailsCallbacks* callbacks, const QXPSImage* image, const float* smoothing,
                  const float* edgeExponent, int blockSize, const float* overlap);

    // The level passes: planes[1] (half size), planes[2] (half size from a
    // cross-median start) and planes[3] (quarter size, refined at half) from
    // planes[0]. 0; the cancel count when entered after a cancel; -2 when the
    // tiling cannot be set up (the output plane is then left alone).
    int comL1(int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap);
    int comL2(int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap);
    int comL3(int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap);

    // Renders the region into the output's type, data and rowBytes: 1 done;
    // -1 no tile; -2 the output tiling cannot be set up: an origin outside
    // the planes (more than the margin left of or above the image), a region
    // that keeps no pixel once held within the right and bottom margins, or
    // a plane count other than 6. The progress counts to 10000 and cannot
    // stop it.
    int procResult(QXPSImage* output, const DetailsRegion* region, const float* detailGain, const float* detailShape,
                   const float* colourMix, int deblurIterations, float baseBrightness, float baseContrast,
                   float shadows, float highlights, float chromaAmount, float chromaShape, float hueShift,
                   float deblurSigma);

private:
    struct Smoothing;
    int runPass(int pass, int blockSize, int progressBudget, float smoothing, float edgeExponent, float overlap);
    int smoothTiles(const Smoothing& run);
    bool stopping();

    std::atomic<bool> stopPasses_{false}; // a pass failed: the others stop too
};

// Blur reduction of a float plane by Richardson-Lucy deconvolution with a
// Gaussian point-spread function. Short-lived: Setup, one proc, destroy; proc
// consumes the kernel, so every proc needs its own Setup.
#pragma once

#include "core/IMG.h"

struct PrimDeconvLRState;

class DeblurLR {
public:
    DeblurLR();
    ~DeblurLR();
    DeblurLR(const DeblurLR&) = delete;
    DeblurLR& operator=(const DeblurLR&) = delete;

    // n iterations (when above 0, else from sigma), PSF sigma in pixels, c the
    // division guard (when 0 or more). 0, or 4 (nothing changed) when sigma is
    // 0.01 or less or not a number. Throws 108 when the kernel cannot be had.
    int Setup(int n, float sigma, float c);

    // Deconvolves the region of in (its roiWidth x roiHeight) into the region
    // of out, then copies in's border strips into out and releases the kernel.
    // 0; 4 without a kernel (no Setup since the last proc); 2 when out's region
    // is smaller than in's. Throws 102 when the working state cannot be had.
    int proc(GIMG<float>& in, GIMG<float>& out);

    void calGaussKernal(float sigma);
    int calIterations(float sigma);

    float* kernel = nullptr;
    PrimDeconvLRState* lrState = nullptr;
    int kernelSize = 0;
    int iterations = 20;
    float threshold = 1e-4f;
    float borderSigma = 0.0f;

private:
    void release();
};

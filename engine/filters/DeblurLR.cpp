/*
 * Sharpens a float plane by iterative deconvolution. Setup turns sigma into a normalised square
 * kernel, an iteration count and a border choice; proc hands these to the deconvolution primitive,
 * then overwrites the output's edges with input pixels. The object owns the kernel and the working
 * state as raw pointers, and release frees both, at the end of proc and again in the destructor.
 */
#include "filters/DeblurLR.h"

#include "core/margins.h"
#include "filters/filterSupport.h"
#include "prim/primDeconvLR.h"

#include <cmath>

namespace {

struct SigmaClass {
    int kernelSize;
    int iterations;
};

// Single-precision sigma against double bounds: 0.9f and 1.4f lie just below
// their bounds and fall into the class beneath.
SigmaClass sigmaClass(float sigma)
{
    const double s = sigma;
    if (s < 0.6)
        return {3, 5};
    if (s < 0.9)
        return {5, 10};
    if (s < 1.4)
        return {7, 15};
    return {9, 20};
}

// Width of the border strips restored from the input.
int borderWidth(float sigma)
{
    if (sigma < 0.65f)
        return 4;
    if (sigma < 1.0f)
        return 5;
    if (sigma < 1.5f)
        return 6;
    return 8;
}

} // namespace

DeblurLR::DeblurLR() = default;

DeblurLR::~DeblurLR() { release(); }

void DeblurLR::release()
{
    // Nulling both pointers lets the destructor run after proc without freeing the same memory
    // twice.
    primDeconvLRFree(lrState);
    lrState = nullptr;
    primFreeVec(kernel);
    kernel = nullptr;
    kernelSize = 0;
}

void DeblurLR::calGaussKernal(float sigma)
{
    const int n = sigmaClass(sigma).kernelSize;
    const int half = n / 2;
    float g[9];
    const float twoVar = 2.0f * sigma * sigma;
#pragma omp parallel for schedule(static) default(none) shared(g) firstprivate(n, half, twoVar)
    for (int i = 0; i < n; ++i)
        g[i] = std::exp(-float((i - half) * (i - half)) / twoVar);
    primFreeVec(kernel);
    kernel = static_cast<float*>(primAllocVec(sizeof(float) * n * n));
    // Set before the failure is raised, so that a null kernel goes with size 0.
    kernelSize = kernel ? n : 0;
    if (!kernel)
        qxerr::fail(qxerr::GaussKernel);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            kernel[i * n + j] = g[i] * g[j];
            sum += kernel[i * n + j];
        }
    for (int i = 0; i < n * n; ++i)
        kernel[i] /= sum;
}

int DeblurLR::calIterations(float sigma)
{
    iterations = sigmaClass(sigma).iterations;
    return iterations;
}

int DeblurLR::Setup(int n, float sigma, float c)
{
    if (!(sigma > 0.01f))
        return qxfilt::Refused;
    // This can throw, so it runs before the other settings change.
    calGaussKernal(sigma);
    iterations = n > 0 ? n : sigmaClass(sigma).iterations;
    if (c >= 0.0f)
        threshold = c;
    borderSigma = sigma;
    return qxfilt::Done;
}

int DeblurLR::proc(GIMG<float>& in, GIMG<float>& out)
{
    if (!kernel)
        return qxfilt::Refused;
    const int w = in.roiWidth, h = in.roiHeight;
    if (out.roiWidth < w || out.roiHeight < h || w < 1 || h < 1)
        return qxfilt::SizeMismatch;
    // A 7 x 7 kernel adds 6 to each dimension the state is sized for.
    const int grow = kernelSize - 1;
    int st = primDeconvLRInit32f(kernel, kernelSize, {w + grow, h + grow}, threshold, &lrState);
    if (st == primStsMemAllocErr) {
        release();
        qxerr::fail(qxerr::Alloc);
    }
    if (st == primStsNoErr)
        st = primDeconvLR32f(in.roi, in.step, out.roi, out.step, {w, h}, iterations, lrState);
    if (st == primStsNoErr) {
        // Views of exactly the region, so the strips stay inside both planes.
        GIMG<float> inView(w, h, in.roi, in.step), outView(w, h, out.roi, out.step);
        const int b = borderWidth(borderSigma);
        copyMargins_32f(inView, outView, b, b, b, b);
    }
    release();
    return st == primStsNoErr ? qxfilt::Done : qxfilt::Refused;
}

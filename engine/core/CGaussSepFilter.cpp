/*
 * Builds one Gaussian kernel and applies it along both axes, so setup must succeed before proc
 * writes anything.
 */
#include "core/CGaussSepFilter.h"

#include "core/linearFilters.h"

CGaussSepFilter::~CGaussSepFilter() { primFreeVec(kernel); }

int CGaussSepFilter::setup(int n, float sigma)
{
    if (n < 3 || n > 512)
        return 4;
    primFreeVec(kernel);
    // The assignment replaces the freed pointer even when allocation fails, so no dangling kernel
    // is left behind.
    kernel = static_cast<float*>(primAllocVec(sizeof(float) * (static_cast<size_t>(n) + 10)));
    if (!kernel)
        qxerr::fail(qxerr::Alloc20);
    length = n;
    computeGaussFilter(kernel, n, sigma);
    return 0;
}

int CGaussSepFilter::proc(const GIMG<float>& src, GIMG<float>& dst)
{
    if (kernel)
        sepFilter_32f(src.roi, src.step, dst.roi, dst.step, src.size(), kernel, length, kernel, length,
                      sepBorderMirror, 0.0f);
    return 0;
}

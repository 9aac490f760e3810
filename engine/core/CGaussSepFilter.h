// A separable Gaussian blur that keeps its kernel: set up once with a length
// and sigma, then blur any number of planes along rows and columns with
// mirrored borders.
#pragma once

#include "core/IMG.h"

class CGaussSepFilter {
public:
    int length = 0;
    float* kernel = nullptr;

    CGaussSepFilter() = default;
    ~CGaussSepFilter();
    CGaussSepFilter(const CGaussSepFilter&) = delete;
    CGaussSepFilter& operator=(const CGaussSepFilter&) = delete;

    // Builds the normalised Gaussian of n taps (peak at tap n/2). 0; 4 for n
    // outside 3..512 (the previous kernel stays). Throws 20 when the kernel
    // cannot be allocated, leaving the object without kernel.
    int setup(int n, float sigma);
    // Blurs src's full width and height from its region origin into dst's
    // region origin. Returns 0; without a kernel nothing is written.
    int proc(const GIMG<float>& src, GIMG<float>& dst);
};

// Bilateral-grid smoothing of a float plane behind a cross-shaped median
// prefilter that runs on a signed 16-bit copy of the plane.
#pragma once

#include "filters/BilateralFilter.h"

// The cross median prefilter of a float plane with values in [0, 1], on a
// signed 16-bit copy of its region (values times 32767, rounded to nearest and
// saturated): mask 33 (3x3 cross) or 55 (5x5 cross) over the interior two
// pixels in from every edge, the frame keeping the quantised values. The
// region receives the result times 1/32767 (3.0518509e-5). a and b are work
// planes of at least the region's size.
void crossMedian16(GIMG<float>& img, int mask, GIMG<short>& a, GIMG<short>& b);

class BilateralFilterMed {
public:
    BilateralFilterMed();
    ~BilateralFilterMed() noexcept(false);
    BilateralFilterMed(const BilateralFilterMed&) = delete;
    BilateralFilterMed& operator=(const BilateralFilterMed&) = delete;

    // Makes sure the work planes are w x h and the grid exists.
    void prepare(int w, int h);

    // Smooths img (values in [0, 1]) in place with itself as the guide. 0; 4
    // with the plane unchanged for a medianMode other than 0, 3 or 5, an
    // rStep of 0.004 or less, an s below 4, or a grid the sizes cannot have.
    int proc(GIMG<float>& img);

    qx::Owned<GIMG<short>> work16A, work16B;
    qx::Owned<BilateralFilter> grid;
    int medianMode = 3; // 0 none, 3 the 3x3 cross, 5 the 5x5 cross
    float rStep = 0.0f;
    int s = 8;
};

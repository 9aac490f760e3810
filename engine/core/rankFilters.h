// Non-linear plane filters of the utility library: a median of float planes
// through a 16-bit quantisation, and the morphological toggle.
#pragma once

#include "core/IMG.h"

// Median-filters every plane whose mode is 1 or more, in place, planes in
// parallel: mode 1 a 3x3 cross, 2 a 5x5 cross, 3 a 7x7, 4 a 9x9 and 5 or more
// an 11x11 square. Samples are quantised to 16 bits over [lo, hi] first, so the
// border strips of the filter's half-width keep their quantised values. All
// planes have the first plane's size and their region is the whole plane.
// Returns 1.
int medianFilter(GIMG<float>* planes[], int count, const int* modes, float hi, float lo);

// Moves every pixel to the closer of its (2n+1)x(2n+1) dilation and erosion
// (a tie takes the dilation), n limited to 32; n < 1 does nothing. Returns 1.
int morphToggle_32f(GIMG<float>& plane, int n);

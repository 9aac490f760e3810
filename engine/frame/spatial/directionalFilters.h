// Directional smoothing and edge enhancement of signed 16-bit planes and
// frames on the quadrature filter banks: the fine detail is analysed by one
// even (line) and one odd (edge) kernel per orientation, and rebuilt from the
// even responses of the orientations that rise above the noise.
//
// Common rules (see directionalSteps.h for the shared steps):
// - orientations 4 selects the 7 x 7 bank, 8 the 9 x 9 bank;
// - only the interior, the plane less 8 pixels on every side, is filtered;
//   planes of 16 pixels or less across either way are refused;
// - medianMode 1..4 median-filters the plane in place first (3x3 cross, 3x3,
//   5x5, 7x7); any other value applies none;
// - the detail is the plane less a base, the plane blurred by the 9-tap
//   Gaussian with sigma[0] across and sigma[1] down, when the sigmas ask for
//   one, else the plane itself;
// - a filter returns 1 when it processed the plane, 0 when it refused the call,
//   in which case nothing was allocated or written;
// - work planes are allocated per call; a failed allocation throws
//   MemoryException after releasing them. Allocations made before the median
//   pre-filter leave the plane untouched when they fail, later ones at most
//   median-filtered: nothing is written back before the end.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// In the interior: base + sum over k of clamp((M_k - a) / max(1e-15, a b), lo,
// hi) E_k, with E_k the even response and M_k = |E_k| + |O_k|; hi wins over lo.
// A base is made when sigma[0] is 0.2 or more. The band keeps its values.
// Refused also when a < 1e-20 and b < 0.5. Runs on the calling thread.
int tdwlsmooth_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, int orientations, float a,
                        float b, float hi, float lo);

} // namespace qxframe

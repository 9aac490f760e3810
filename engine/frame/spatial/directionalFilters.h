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

// The same on three planes with one weight per orientation shared by them:
// clamp(sum over planes p of (M_k,p - a[p]) / (3 max(1e-15, a[p] b[p])), lo,
// hi). A base is made when either sigma is 0.2 or more. No test on a and b.
// The whole frame is written back: the band becomes the base's band, or 0
// without a base.
int tdwlsmooth_16s_P3IR(Yuv3Plane<s16>& frame, const float sigma[2], int medianMode, const float a[3],
                        const float b[3], int orientations, float hi, float lo);

// Edge accent: in the interior, base + gain (sum w_k E_k) (1e-12 + sum M_k) /
// (1e-12 + sum w_k M_k) with w_k = (gains[k] max(M_k - a, 1e-9))^e, e by
// powerMode: 1 gives 1/4, 2 gives 1/2, 4 gives 2, 5 gives 4, 3 and above 5
// give 1; powerMode 0 or less refuses. A base is made when sigma[0] is 0.2 or
// more; the band keeps its values. gains holds one factor per orientation
// pair. The orientations run in parallel; their sums are added in
// orientation order, so the result does not depend on the thread count.
int tdwledgeAccent_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, int powerMode, float a,
                            float gain, const float* gains, int orientations);

// Edge enhancement: in the interior, base + gain mix (sum w_k G_k E_k) (sum
// w_k G_k) / (1e-20 + sum G_k^2) + [mix < 0.99] gain (1 - mix) sum w_k E_k,
// with w_k = clamp((M_k - a) / (3 a + 1e-10), lo, 1) and G_k = gains[k] M_k.
// Otherwise as tdwledgeAccent_16s_C1IR.
int tdwledge_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, const float* gains,
                      int orientations, float a, float gain, float mix, float lo);

// Three-plane edge enhancement with one weight and one energy per orientation
// shared by the planes: w_k = clamp(sum over p of (M_k,p - a[p]) / (3
// max(1e-15, a[p] b[p])), lo, gain) and G_k = gains[k] sum over p of M_k,p,
// combined as in tdwledge_16s_C1IR. A base is made when either sigma is 0.2
// or more. The whole frame is written back: the band becomes 0, the base is
// added to the interior only. Runs on the calling thread.
int tdwledge_16s_P3IR(Yuv3Plane<s16>& frame, const float sigma[2], int medianMode, const float a[3],
                      const float b[3], const float* gains, float gain, float mix, float lo, int orientations);

} // namespace qxframe

// 2x super-resolution of one tile of single planes from seven
// windows (index 0 the earliest, the reference at index 3, all of one size
// W x H): the four sub-pixel phase planes of the reference, as the YCbCr
// kernel makes them (superRes2xNFrame.h) with these differences: the interior
// lies at (26, 26) and is (W - 52) x (H - 52); the temporal pairs come from
// distances 1 to 3 with the still rows for a global displacement of (0, 0)
// and the slow rows for any other; there is no chroma term; showWeights puts
// the mean-weight map over the interiors of the refined phases (0,0), (1,0)
// and (0,1).
//
// The 16-bit kernel takes gains and the allowance's constants as the low 16
// bits of the truncated values, signed, and its allowance subtraction is
// signed: where the gradient map lies below trunc(weightWidth) the allowance
// is negative and raises the weighting cost. Its fusion has its own curve.
//
// refIndex must be 3. Returns 1, or 0 when the arguments are refused
// (refIndex other than 3, windows or phase planes of another size than the
// reference, an interior under 2 x 2, a keep pair outside 1.. with a sum of at
// most 12): the four planes then hold copies of the unsharpened reference and
// the windows are untouched. A failed allocation throws MemoryException with
// every work plane released.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

int superRes2x7Frame_8u(PlaneBuffer<u8>* windows, int refIndex, PlaneBuffer<u8>& p00, PlaneBuffer<u8>& p10,
                        PlaneBuffer<u8>& p01, PlaneBuffer<u8>& p11, const float* weightWidth, float sharpenStrength,
                        const float* selfWeight, const int* keep, const float* temporalShare, int showWeights);
int superRes2x7Frame_16s(PlaneBuffer<s16>* windows, int refIndex, PlaneBuffer<s16>& p00, PlaneBuffer<s16>& p10,
                         PlaneBuffer<s16>& p01, PlaneBuffer<s16>& p11, const float* weightWidth,
                         float sharpenStrength, const float* selfWeight, const int* keep, const float* temporalShare,
                         int showWeights);

} // namespace qxframe

// Deinterlacing of one colour field from nine: the missing field of a
// Y/Cb/Cr field rebuilt from the current field and the four fields before
// and after it, matching on plane 0 and moving the three planes together.
//
// As the single-plane field kernel (fieldSuperRes.h), with these
// differences: the prior of the fusion is the vertical half-line phase of the
// 2x interpolation of the current field (interp2xPhaseYuv3_8u), whose
// three-pixel frame keeps what the caller put into missingOut; the candidate
// costs are smoothed by a 9-tap Gaussian of costSigmas[0] (spatial) or
// costSigmas[1] (temporal) when the sigma, as a double, exceeds 0.8; the
// second costs add the chroma difference weighted by the chroma weight in
// 64ths (the low 8 bits of trunc(chromaWeight · 64)); and the whole-step
// velocities reach four pixels to either side, 106 temporal candidates in
// all. With the weight-map flag, plane 2 of both outputs' interiors receives
// the mean candidate weight and planes 0 and 1 keep the pictures.
//
// missingOut must already have the fields' size. Result: 1 when processed
// (also when a strength below fieldkernel::kMinStrength, or NaN, stops after
// the interpolation); 0 when fieldkernel::accepted refuses the fields or K,
// the sizes differ or costSigmas is null, with both outputs then copies of
// the current field sized to it. No input changes; work data is released
// on every path and a failed allocation throws MemoryException. The kernel is
// serial and keeps no state.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

int deinterlaceField9Yuv3_8u(const Yuv3Plane<u8>& current, const Yuv3Plane<u8>& prev1, const Yuv3Plane<u8>& prev2,
                             const Yuv3Plane<u8>& prev3, const Yuv3Plane<u8>& prev4, const Yuv3Plane<u8>& next1,
                             const Yuv3Plane<u8>& next2, const Yuv3Plane<u8>& next3, const Yuv3Plane<u8>& next4,
                             Yuv3Plane<u8>& currentOut, Yuv3Plane<u8>& missingOut, float strength, float priorGain,
                             float chromaWeight, int K, float balance, const float* costSigmas, int weightMap);

} // namespace qxframe

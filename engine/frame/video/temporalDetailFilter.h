// Temporal filtering of the fine detail of one Y/Cb/Cr frame over a run of
// 2r + 1 frames. Every frame is split into a smooth part (a 9-tap Gaussian of
// sigma 5) and its detail; the reference's detail is matched against the
// detail of every other frame around that frame's own displacement, the
// keepCount cheapest matches per pixel are fused with the reference's detail
// by Gaussian weights of their cost, and the result goes back onto the
// reference's smooth part, which no other frame touches.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// frames[0 .. 2r] of one size W x H, the reference at r (0 <= r <= 4); out is
// sized by a copy. Only the window of (W - 16) x (H - 16) at (8, 8) is
// filtered; out's 8-pixel band holds the reference's detail image, not a
// picture. weightWidth sets the cost-to-weight curve (8-bit: a Gaussian table
// of width weightWidth / 2; 16-bit: 13 points scaled by weightWidth); below
// 0.50001 (8-bit) or 64.00128 (16-bit), or NaN, out is a plain copy of the
// reference. selfWeight weighs the reference's own detail in units of a
// perfect match; where no weight at all falls on a pixel it keeps its own
// detail. keepCount 1..12 matches are kept per pixel. showWeights puts a
// fifth of the weight sum over plane 2 of the window.
//
// Returns 1, or 0 for r outside 0..4, frames of unequal size, a window under
// 2 x 2 or keepCount outside 1..12: out then holds a copy of the untouched
// reference (and is left alone for r < 0, which names no frame). Every frame
// is overwritten with its detail image on the filtering path. Work planes
// come from the image allocator: MemoryException passes out with every one
// released, the frames possibly holding their detail images by then. Runs on
// the calling thread apart from the 8-bit weight table.
int sr_filt_NFrameYCbCr(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth, float selfWeight,
                        int keepCount, int showWeights);
// The 16-bit member: detail = frame - blur, costs up to 32767, weights on the
// 13-point curve, no parallel work at all.
int sr_filt_NFrameYCbCr_16s(Yuv3Plane<s16>* frames, int r, Yuv3Plane<s16>& out, float weightWidth,
                            float selfWeight, int keepCount, int showWeights);

} // namespace qxframe

// The finishing of a processed video frame of four bytes a pixel whose first
// three are the colour (R, G, B, or Y, Cb, Cr after conversion): the crop and
// resize to the output size, then the levels stretch, which moves the 0.5 %
// points of the luma and chroma histograms towards the ends of the range, and
// edge enhancement in YCbCr. Sequential and state-free; the primitives and the
// enhancement run their own parallel loops.
#pragma once

#include "prim/prim.h"

namespace qxframe {

// Stretches Y by lumaLevels and Cb/Cr by chromaLevels (each 0 to 2; 0.01 or
// less leaves the channel as it is) in place; the fourth byte keeps its value.
// The percentiles come from the frame less 8 pixels at every edge when it is
// wider (higher) than 32 pixels. Returns 1, or 0 with the frame untouched
// when a strength is outside 0..2 or the frame cannot be addressed (null, an
// empty size or a row step below four bytes a pixel).
int levelsStretchYCbCrC4_8u(u8* frame, int step, int width, int height, float lumaLevels, float chromaLevels);

// Cuts the margins off src and brings the rest to dstWidth x dstHeight in
// dst, all four bytes of each pixel: a plain copy when the sizes agree,
// otherwise Lanczos, or super-sampling when a factor is below 0.3 and neither
// enlarges. Returns 1, or 0 with dst untouched for an empty crop, a negative
// margin (which would read outside src), a null frame, an empty output or a
// row step below four bytes a pixel. Throws MemoryException, dst untouched,
// when the resize cannot have its work rows.
int cropResizeC4_8u(const u8* src, int srcStep, int srcWidth, int srcHeight, int top, int bottom, int left,
                    int right, u8* dst, int dstStep, int dstWidth, int dstHeight);

// Finishes an RGB frame in place through YCbCr: the levels stretch above
// (skipped when both strengths are 0.01 or less), then edge enhancement by
// `enhancement` with sigmas max(0.8, scale) in each direction, then back to
// RGB; byte 3 keeps its value. Returns 1, or 0 with the frame untouched when
// the frame is smaller than 8 x 8, enhancement is outside 0..10, a scale
// outside 0.01..10, a levels strength outside 0..2, the frame cannot be
// addressed, or the YCbCr buffer cannot be had. A failed allocation inside
// the enhancement throws MemoryException, the frame untouched.
int finishFrameC4_8u(u8* dst, int dstStep, int dstWidth, int dstHeight, float enhancement, float scaleX,
                     float scaleY, float lumaLevels, float chromaLevels);

} // namespace qxframe

// The finishing of a video frame of four bytes a pixel whose first three are
// Y, Cb and Cr: a levels stretch that moves the 0.5 % points of the luma and
// chroma histograms towards the ends of the range. Sequential, no state.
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

} // namespace qxframe

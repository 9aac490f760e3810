// Two measurements the video-frame function takes of its run before it
// processes it: whether the frames are interlaced and which field of a frame
// comes first in time, and the noise of each colour channel. Frames hold
// pixels of four bytes whose first three are R, G and B; the fourth is never
// read as colour. Both run on the calling thread and keep no state.
#pragma once

#include "videoTypes.h"

#include "prim/prim.h"

namespace qxframe {

// The comb measures of two consecutive grey frames a and b (one byte a pixel,
// rows of `step` bytes): record[0..2] hold the L2 norms of |P - M|, |Q - M|
// and |Q - P| where P and Q are the even rows of a and b and M is a's odd
// field interpolated at those rows; record[3..5] the same with the parities
// swapped. Returns 1, or 0 with the record untouched when a work plane cannot
// be allocated or the rows cannot be addressed (step below width or too wide
// to double).
int fieldCombNorms_8u(const u8* a, const u8* b, int step, int width, int height, double record[6]);

// Looks at the first four frames: 1 progressive or undecided, 2 when the odd
// rows of a frame are the earlier field, 3 when the even rows are, -1 when the
// frames cannot be measured (fewer than four, a null frame, a row step below
// four bytes a pixel, or a failed allocation). Frames narrower than 500 or
// lower than 400 pixels are too small to tell and give 1 without being read.
// The measure is compared with +-threshold; the video-frame function uses 0.015.
int detectFieldOrder(const u8* const* frames, int count, int step, int width, int height, double threshold);

// Measures frame count / 2 (the middle of the run): each channel's noise is
// the median of the differences between 1 and 254 of its YCbCr samples two
// columns apart, 254 when there are none. Returns 1, or 0 with *noise as the
// caller left it when a buffer cannot be allocated or the frame cannot be
// addressed (no frame, an empty size or a row step below four bytes a pixel).
int noiseEstYCbCr(const u8* const* frames, int count, int step, int width, int height, VideoNoise* noise);

} // namespace qxframe

// The video-frame function: eight consecutive frames of four bytes a pixel
// (R, G, B in bytes 0, 1, 2; byte 3 carries no colour) become one finished
// output frame of four bytes a pixel.
//
// The road of a run: the field order is detected when asked for (mode 0),
// the noise of Y, Cb and Cr is measured on frame 4, an interlaced run is
// deinterlaced in place (frames 0 to 6 become the seven progressive frames,
// frame 7 is never written), frames 0 to 6 are denoised at the input size or,
// when the output is at least 1.25 times the crop in either direction,
// enlarged two times from all seven, into a zeroed work frame; the crop
// margins are cut off and the rest scaled to the output, which is finished
// with the levels stretch and edge enhancement, then given grain.
//
// Common rules:
// - modes: 0 detect (frames narrower than 500 or lower than 400 pixels count
//   as progressive), 1 progressive, 2 odd rows the earlier field, 3 even rows
//   the earlier field;
// - the callback, when given, is told the position in per mille on the
//   calling thread between stages and inside the deinterlacing, and from the
//   worker that finishes a tile of the denoising, never two at once: 20 (only
//   for mode 0), 50, 114 to 498 by 64 while deinterlacing, the tiles' rising
//   positions up to 900, then 905, 950 and 1000; an answer of 0 ends the run
//   at once (the output is then as far as the run had come);
// - the caller owns the frames and the output; the work frame is freed on
//   every path, also while an exception passes. An output frame that the
//   finishing refuses (smaller than 8 x 8, or more than ten times or less
//   than a hundredth of the crop) keeps the cropped and scaled frame;
// - the integer qxerr::VideoWorkFrame (405) is thrown, with the output
//   untouched, when the work frame cannot be had (also when its size does not
//   fit the row arithmetic); a failed allocation of a stage comes out as
//   MemoryException.
#pragma once

#include "videoTypes.h"

namespace qxframe {

// Checks its arguments, in this order: -1 count not 8, -2 a null frame, -3
// width or height below 4, -4 step below 4 width, -5 null output, -6 output
// width or height below 4, -7 dstStep below 4 dstWidth, -8 a negative crop
// margin or fewer than 4 columns or rows left by the margins, -9 a mode
// outside 0..3; nothing is touched then. Grain is the standard deviation of
// Gaussian noise added to all four bytes of every output pixel, at most 25,
// none for 0 or less; the same output size always gets the same pattern.
// Returns 1 done, 2 stopped by the callback (also at 1000, with the output
// complete), when the field order cannot be measured, or when the
// deinterlacing fails or is stopped.
int processVideoFrame(unsigned char** frames, int count, int step, int width, int height, unsigned char* dst,
                      int dstStep, int dstWidth, int dstHeight, int top, int bottom, int left, int right,
                      float strength, float enhancement, float lumaLevels, float chromaLevels, int mode, int grain,
                      VideoProgressFn progress, void* context);

// The same without grain: 1 done, 0 for every argument that
// processVideoFrame refuses and wherever it returns 2.
int processVideoFrameNoGrain(unsigned char** frames, int count, int step, int width, int height,
                             unsigned char* dst, int dstStep, int dstWidth, int dstHeight, int top, int bottom,
                             int left, int right, float strength, float enhancement, float lumaLevels,
                             float chromaLevels, int mode, VideoProgressFn progress, void* context);

} // namespace qxframe

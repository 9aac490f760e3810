// The video-frame function: a run of kVideoRunFrames consecutive frames of four
// bytes a pixel (R, G, B in bytes 0, 1, 2; byte 3 carries no colour) becomes
// one finished output frame of four bytes a pixel.
//
// A run goes through these stages, each reporting its progress on the way:
// the field order is detected when asked for (mode 0); the noise of Y, Cb and
// Cr is measured; an interlaced run is deinterlaced in place (frames 0 to 6
// become seven progressive frames, the last frame is never written); the
// seven frames are denoised at the input size or, when the output enlarges
// the crop enough in either direction, enlarged 2x from all seven, into a
// zeroed work frame; the crop margins are cut off and the rest scaled to the
// output, which is finished with the levels stretch and edge enhancement and
// then given grain.
//
// Contract:
// - modes: 0 detect (detectFieldOrder; frames too small to tell count as
//   progressive), 1 progressive, 2 odd rows the earlier field, 3 even rows the
//   earlier field;
// - the callback, when given, is told the position in per mille, rising from
//   0 to 1000 between the stages and inside the deinterlacing and the
//   denoising; it is called on the calling thread or on the worker that
//   finishes a denoising tile, never twice at once. An answer of 0 ends the
//   run at once, the output as far as the run had come;
// - the caller owns the frames and the output; the work frame is freed on
//   every path, also while an exception passes. An output that the finishing
//   refuses (finishFrameC4_8u) keeps the cropped and scaled frame;
// - qxerr::VideoWorkFrame is thrown, the output untouched, when the work
//   frame cannot be had (also when its size does not fit the row arithmetic);
//   a failed allocation of a stage comes out as MemoryException.
#pragma once

#include "videoTypes.h"

namespace qxframe {

// The frames of one run.
inline constexpr int kVideoRunFrames = 8;

// Checks its arguments, in this order: -1 count not kVideoRunFrames, -2 a null frame, -3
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

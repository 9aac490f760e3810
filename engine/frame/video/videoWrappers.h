// The video kernels work on planar YCbCr (or YUV) records; these wrappers
// take interleaved frames instead: packed R, G, B rows of exactly 3 x width
// elements, or four-byte pixels whose bytes 1..3 are R, G, B with a row step
// per frame (byte 0 is neither read nor written). Each converts the frames,
// whole or as a window with a margin around a tile, runs one kernel and
// converts its result back: a double-size frame, or the centre frame
// filtered over time.
//
// Parameter records are the caller's and go to the kernels unchanged, as do
// the scalar arguments. debugView goes to the kernel too, and a non-zero
// value writes the kernel's planes as they are (Y, Cb, Cr or Y, U, V) instead
// of R, G, B.
//
// Results: 1 when done, 0 with nothing written for a refused argument. Every
// work record belongs to the call and is released on every path; a failed
// allocation throws MemoryException (the output may then be partly written).
// The tile functions may run at once for different tiles of the same frames:
// each writes only its own rectangle of dst.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// Seven packed frames, the centre (3) enlarged into dst (2 width x 2 height
// pixels) by sr_2X_7YFrameYCbCr with its phase strengths and weights and
// count. The kernels of both whole-frame wrappers leave their phases' outer
// three pixels alone: there dst repeats the centre frame two by two.
// Refused: centre other than 3.
int sr2x7FramesC3_8u(const u8* const* frames, int centre, int width, int height, u8* dst,
                     const float* phaseStrength, const float* phaseWeight, int count, int debugView);

// The same by superRes2xNFrameGaussYuv3_8u: r1 weight widths, strength the
// sharpening, r2 self weights, r3 chroma weights, r4 keep pair, r5 temporal
// shares, r6 and r7 the spatial and temporal cost sigmas (four floats each
// but r4).
int sr2xFramesC3_8u(const u8* const* frames, int centre, int width, int height, float strength, u8* dst,
                    const float* r1, const float* r2, const float* r3, const int* r4, const float* r5,
                    const float* r6, const float* r7, int debugView);

// The tile (x, y, w, h) of seven four-byte frames of width x height (steps[i]
// each) enlarged by superRes2xNFrameYuv3_8u (r1 to r5 as above) over windows
// with a 38-pixel margin, written into dst (2 width x 2 height) at (2x, 2y).
// Refused: count other than 7, an empty tile or one whose origin lies outside
// the frames.
int sr2xTileArgb_8u(const u8* const* frames, const int* steps, int width, int height, int count, int x,
                    float strength, int y, int w, int h, u8* dst, int dstStep, const float* r1, const float* r2,
                    const float* r3, const int* r4, const float* r5, int debugView);

// The 2 radius + 1 packed frames, the centre (frames[radius]) filtered over
// time in place by denoiseNFrameGaussYuv3_8u: f1 weight width, f2 sharpening,
// f3 self weight, f4 chroma weight, f5 temporal share, candidateRange the keep
// pair, weights the two cost sigmas, steps of (4, 4). Refused: radius outside
// 0 to 4.
int tempFilterFramesC3_8u(u8* const* frames, int radius, int width, int height, const int* candidateRange,
                          const float* weights, float f1, float f2, float f3, float f4, float f5, int debugView);

// The tile (x, y, w, h) of count four-byte frames (3, 5, 7 or 9) filtered by
// denoiseNFrameYuv3_8u over windows with a margin of 4 radius + 12 pixels
// (radius = count / 2), written into dst (frame-sized) at (x, y). Refused:
// another count, a mode other than 0 (modes 1 and 2 too, which do nothing),
// an empty tile or one whose origin lies outside the frames.
int tempFilterTileArgb_8u(int mode, const u8* const* frames, const int* steps, int width, int height, int count,
                          float f1, float f2, float f3, float f4, float f5, int x, int y, int w, int h, u8* dst,
                          int dstStep, const int* candidateRange, int debugView);

// The 2 radius + 1 packed signed 16-bit frames (0..32767), the centre filtered
// in place by the temporal detail filter, in YUV. The filter rebuilds the
// interior 8 pixels in from each edge; the band keeps the centre frame's
// values through the YUV round trip. Refused: radius outside 0 to 3.
int tempFilterFramesC3_16s(short* const* frames, int radius, int width, int height, int debugView);

// One channel of interleaved 8-bit samples (pixelStride apart, rows rowStep
// bytes apart) enlarged by the linear 2x zoom: (scaleX, scaleY) = (1,
// 2) doubles the rows, (2, 2) both directions; the result goes into the same
// channel position of dst. The zoom reads one sample past the right and
// bottom edges, which repeat the edge. Refused: any other scale pair, an
// empty size.
int zoom2xLinearChannel_8u(const u8* src, int pixelStride, int rowStep, int width, int height, u8* dst,
                           int dstRowStep, int scaleX, int scaleY);

} // namespace qxframe

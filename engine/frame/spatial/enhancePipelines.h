// Directional enhancement of a region of an image in the caller's memory: the
// region and a margin around it are copied into work planes, one directional
// filter runs on them (its interior is the region, or the region and a ring
// around it), and the result goes back into the image.
//
// Common rules:
// - a region (x, y, w, h) of an image of W x H pixels (rows of W pixels one
//   after another) needs a margin of m pixels on every side inside the image
//   (m = 8, 12 or 20 by member); the block is the region grown by m. A region
//   without its margin, or with a negative w or h, is refused with 0 before
//   anything is allocated or written;
// - deep = 0 selects 8-bit samples, any other value signed 16-bit samples;
// - a member returns its filter's result (1 processed, 0 refused by the
//   filter); the block is written back in either case, which for a refused
//   filter gives back the samples read;
// - work planes are allocated per call; a failed allocation throws
//   MemoryException, and the image is written only in the last step, so it is
//   then left as it was;
// - calls run on the calling thread, the filters' own parallel loops aside.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// Multi-band denoising (tdwlhm4scale_16s_C1IR) of a block of margin 12 of a
// one-channel image; block points at its top-left sample, pixel (x - 12,
// y - 12). 8-bit samples reach the filter times 64, with the noise levels a
// scaled alike (the caller's array is not changed), and come back divided by
// 64, rounded to nearest (ties to even) and saturated. a, b and hi hold one
// value per band (four when scales is outside 2..4). Only the filter's
// interior, the region and a ring of 4 pixels around it, is written back.
int tdwlScaleBlock_C1(int deep, void* block, int W, int H, int x, int y, int w, int h, int medianMode,
                      const float* a, const float* b, const float* hi, int orientations, int scales, float lo);
// The same on a packed three-channel image (image is its first sample), the
// channels as the three planes of tdwlhm4scale_16s_P3IR; a and b hold three
// values per band.
int tdwlScaleBlock_C3(int deep, void* image, int W, int H, int x, int y, int w, int h, int medianMode,
                      const float* a, const float* b, const float* hi, int orientations, int scales, float lo);

// Multi-band denoising (tdwlhm4scale_32fRGB_P3IR) of the colour samples 1..3
// of a region of a frame of four-sample pixels (depth 0: 8-bit, 1: unsigned
// 16-bit; row steps in bytes), read with a margin of 20 pixels (edge pixels
// repeated beyond the frame) and written into the same pixels of dst (which
// may be src), rounded, saturated (16-bit at 32768) and clipped to the frame.
// Sample 0 of dst is never written. Refused with 0, nothing written, for
// another depth, an origin beyond the frame (x > width or y > height), a
// negative w or h, a null source or a tile that misses the frame; otherwise
// the filter's result, and nothing written when (x, y) lies outside the frame.
int tdwlScaleTile_Argb(int depth, const void* src, int srcStep, int frameW, int frameH, int x, int y, int w,
                       int h, void* dst, int dstStep, const float* a, const float* b, const float* hi,
                       int orientations, int scales, float lo);

} // namespace qxframe

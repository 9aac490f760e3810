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
//   filter); what it writes back (the block, or the filter's interior) is
//   written in either case, which for a refused filter gives back the samples
//   read unless a boost changed them;
// - work planes are allocated per call; a failed allocation throws
//   MemoryException, and the image is written only in the last step, so it is
//   then left as it was;
// - calls run on the calling thread, the filters' own parallel loops aside.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// Directional smoothing (edgeMode 0: tdwlsmooth_16s_C1IR with b = 3 and gain
// as its upper weight clamp) or edge enhancement (tdwledge_16s_C1IR with
// gains, gain and mix) of a block of margin 8 of a one-channel image; block
// points at its top-left sample, pixel (x - 8, y - 8). 8-bit samples reach
// the filter as they are. A boost above 1.1 (as a double) then runs the edge
// enhancer over the whole block with 0.75 times sigma and the detail gain
// boost, even when the filter refused. The whole block is written back, 8-bit
// samples saturated.
int tdwlEnhanceBlock_C1(int deep, void* block, int W, int H, int x, int y, int w, int h, int medianMode,
                        const float sigma[2], int orientations, int edgeMode, const float* gains, float a, float gain,
                        float mix, float lo, float boost);

// The three-channel member, on a packed frame (frame is its first sample;
// 16-bit samples 0..32767). flags bit 0 set: YUV mode, the block converted to
// Y, U, V (8-bit chroma offset by 128, 16-bit chroma centred on 0), the
// one-plane filter and the boost on Y, and the chroma step on U and V when
// either chromaSigma is above 0.51 or chromaGain differs from 1 by more than
// 1e-6: the chroma, centred on 0, times trunc(4 chromaGain) / 4 (when that
// gain differs from 1 by more than 0.001) and through sharpenCoring_16s with
// chromaSigma, chromaAmount, chromaThreshold and chromaBase. Bit 0 clear: RGB
// mode, the three channels through the three-plane filter (a and b = 3 for
// each) and each boosted. Bit 1 (YUV mode): the block is written as YUV, the
// 16-bit chroma offset by 16384, instead of being converted back to RGB. Bit
// 2: the filter stage runs; without it only the conversions run and the
// result is 0. The ring of 8 pixels around the region keeps the values read
// where the three-plane filters and the chroma sharpener would leave theirs.
// 16-bit samples are written limited to 0..32767, 8-bit ones saturated.
int tdwlEnhanceBlock_C3(int deep, void* frame, int W, int H, int x, int y, int w, int h, int medianMode,
                        const float sigma[2], int orientations, int flags, const float chromaSigma[2], float boost,
                        int edgeMode, const float* gains, float a, float gain, float mix, float lo,
                        float chromaAmount, float chromaThreshold, float chromaBase, float chromaGain);

// tdwlEnhanceBlock_C3 on the whole frame (fields 0), or on each field alone:
// the even rows, then the odd rows, each as a W x (H / 2) frame with the
// region (x, y / 2, w, h / 2); with an odd H the last row belongs to neither
// and is left. In field mode the result is 1 when both fields were processed,
// else 0 (also for a frame without a whole field); the field buffer comes
// from the vector allocator, and its failure throws the int code
// FrameFieldBuffer. A throw during the second field leaves the first done.
int tdwlEnhanceFrame_C3(int deep, void* frame, int W, int H, int x, int y, int w, int h, int medianMode,
                        const float sigma[2], int orientations, int flags, const float chromaSigma[2], float boost,
                        int fields, int edgeMode, const float* gains, float a, float gain, float mix, float lo,
                        float chromaAmount, float chromaThreshold, float chromaBase, float chromaGain);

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

// Colour spaces of the frame library: YUV (0.299, 0.587, 0.114) on the 16-bit
// video paths, BT.601 studio-range YCbCr on the 8-bit paths and four-element
// host frames. All arithmetic lives in four single-precision kernels built of
// whole-plane primitives; the order of their products and sums fixes every
// result's rounding, and the 16-bit wrappers convert exactly into float, run
// one kernel, limit and convert back. Temporaries come from the image
// allocator and are freed on every path; a failed allocation throws
// MemoryException.
//
// Four-element frames hold R, G, B (or Y, Cb, Cr) in elements 1..3; element 0
// is never read into a result nor written.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

// Interleaved R, G, B <-> YUV planes inside r (U, V centred on 0). 0, touching
// nothing, when r does not lie inside both frames; else 1.
int yuvToRgb_32f(const Yuv3Plane<float>& yuv, PlaneBuffer<float>& rgb, const Rect r);
int rgbToYuv_32f(const PlaneBuffer<float>& rgb, Yuv3Plane<float>& yuv, const Rect r);

// Studio range in place over the whole frame, for samples of the range
// lower..upper (only upper - lower counts). No limiting. 1.
int rgbToYCbCr_32f(Yuv3Plane<float>& planes, float lower, float upper);
int yCbCrToRgb_32f(Yuv3Plane<float>& planes, float lower, float upper);

// YUV to interleaved RGB inside r, limited above at 32767 and converted back
// over the whole frame (the unsigned form saturates negatives to 0). 1.
int yuvToRgb_16s16uC3(const Yuv3Plane<s16>& yuv, PlaneBuffer<u16>& rgb, const Rect r);
int yuvToRgb_16s16sC3(const Yuv3Plane<s16>& yuv, PlaneBuffer<s16>& rgb, const Rect r);
// Interleaved signed YUV to RGB in the same buffer. 1.
int yuvToRgbInPlace_16sC3(short* buffer, int rowBytes, int width, int height);
int rgbToYuv_16uC3_16s(const PlaneBuffer<u16>& rgb, Yuv3Plane<s16>& yuv, const Rect r);
// Interleaved signed RGB rows of rowStep elements (negatives read as 0) to
// YUV planes of yuv's size; a smaller source is extended by its last row and
// column. Nothing happens for a source without pixels.
void rgbC3ToYuv_16s(const short* src, int rowStep, int srcWidth, int srcHeight, Yuv3Plane<s16>& yuv);
// YUV planes (converted when convert != 0, else only interleaved) to rows of
// 3 x dstWidth elements; min(height, dstHeight) rows of min(width, dstWidth)
// pixels are written.
void yuvToRgbC3_16s(const Yuv3Plane<s16>& yuv, short* dst, int dstWidth, int dstHeight, int convert);

// Four-element unsigned frames of the range 0..32768, in place. 1.
int argbToYCbCrInPlace_16u(unsigned short* frame, int rowBytes, Size size);
int yCbCrToArgbInPlace_16u(unsigned short* frame, int rowBytes, Size size);

// Format 0: four-byte pixels through the 8-bit primitive; 1: the 16-bit
// operation above; 2: the frame is left as it is. 1 for these, 0 for any
// other format.
int convertArgbToYCbCr(int format, void* frame, int rowBytes, int width, int height);
int convertYCbCrToArgb(int format, void* frame, int rowBytes, int width, int height);

} // namespace qxframe

// In-place enhancement of integer images through float planes: three channels
// (or one) are scaled to about 0..1, run through enhancePlanes (the luma edge
// enhancement on plane 0, the chroma blur, shift and realignment on planes 1
// and 2) or, for one channel, through EnhEdge alone, and written back clamped.
//
// Common rules:
// - rowStep is in bytes unless a member says otherwise; the caller vouches
//   for sizes, strides and pointers;
// - the ten doubles are, in order: offset, eps, sigmaX, sigmaY, gain (the
//   enhancer's, rounded to single precision; eps gets no lower bound, so pass
//   a positive one), chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY,
//   alignThreshold (the record's realignSigmaX, realignSigmaY and
//   flatThreshold); the shifts go into the record as given (enhancePlanes
//   clamps them to -7..7);
// - 1 when processed, 0 for an unsupported type or channel count, tested
//   before anything is allocated or read;
// - every allocation, those of the stages included, happens before the first
//   value is written back, so a failed one (MemoryException) leaves the image
//   as it was;
// - they run on the calling thread, apart from the parallel loops of the
//   primitives the stages call.
#pragma once

#include <cstdint>

namespace qxframe {

// Bytes 0, 1, 2 of pixels of pixelStride bytes (3 or 4; other bytes are
// never touched), scaled by 1/255.1 and back by 255.1, truncated into 0..255.
// reserved is not read.
int enhanceFrameC3_8u(unsigned char* data, int pixelStride, int rowStep, int width, int height, int chromaShiftX,
                      int chromaShiftY, double offset, double eps, double sigmaX, double sigmaY, double gain,
                      double chromaSigmaX, double chromaSigmaY, double alignSigmaX, double alignSigmaY,
                      double alignThreshold, int reserved);

// Three consecutive signed 16-bit samples a pixel, scaled by 2^-16 and back
// by 65536, truncated into -32767..32767. reserved is not read.
int enhanceFrameC3_16s(short* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                       double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                       double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold,
                       int reserved);

// Three consecutive signed 64-bit samples a pixel, scaled by 2^-16 into
// planes with an 8-pixel replicated margin, and back by 65536, truncated
// without a clamp (only the limits of the 64-bit range hold). reserved is not
// read.
int enhanceFrameC3_64s(int64_t* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                       double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                       double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold,
                       int reserved);

// Pixels of four elements (type 0: u8, 1: u16 of the host range 0..32768):
// elements 1, 2, 3 become planes 0, 1, 2 with an 8-pixel replicated margin;
// element 0 is never touched. u8 scaled by 1/255, u16 by 2^-15; back by the
// reciprocal, u16 limited above at 32768, rounded to nearest and saturated.
int enhanceFrameArgb(int type, void* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                     double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                     double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold);

// Packed R, G, B pixels (is16 non-zero: u16, else u8) with rowStep counted in
// elements, enhanced as Y, U, V planes (U and V centred on 0). u8 scaled by
// 1/256 and back by 256 into 0..255; u16 by 2^-15 and back by 32768 into
// 0..32767; truncated. reserved is stored into the record.
int enhanceFrameViaYuv(int is16, void* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                       double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                       double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold,
                       int reserved);

// Element 0 of pixels of `channels` elements (1, 3 or 4; type 0: u8, 1: u16
// of the host range 0..32768) through EnhEdge(sigmaX, sigmaY, eps, 1, 1) with
// that offset and gain, on a plane with an 8-pixel replicated margin. u8
// scaled by 1/255 and back by 255, u16 by 2^-15 and back by 32768 limited
// above at 32768; rounded to nearest and saturated.
int enhanceChannel(int type, void* data, int channels, int rowStep, int width, int height, double offset, double eps,
                   double sigmaX, double sigmaY, double gain);

} // namespace qxframe

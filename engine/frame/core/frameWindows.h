// Windows of packed host frames and planes. Readers cut a window of their
// destination's size at (x, y), which may start before or run past the
// source: the part inside is copied and the rest filled from the nearest
// copied row or column. Writers put the w x h block of their source planes at
// (offX, offY) into the frame at (x, y), cut at the frame's right and bottom.
//
// Four-element frames hold R, G, B (or Y, Cb, Cr) in elements 1..3; element 0
// is neither read nor written. Row steps are in bytes.
//
// Readers return 1, or 0 with nothing written for a null source, a window
// that misses the source, or a work buffer too small for the window. Writers
// return 1, or 0 with nothing written for an origin outside the frame or
// source planes and work buffers too small for the block. A failed
// allocation throws MemoryException.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

// Bytes 1..3 (elements 1..3, unsigned) of the window as floats; work is
// brought to the window's size.
int getArgbTile_8u32f(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                      Yuv3Plane<float>& dst, PlaneBuffer<u8>& work);
int getArgbTile_16u32f(const u16* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                       Yuv3Plane<float>& dst, PlaneBuffer<u16>& work);
// Studio-range YCbCr of the window by the 8-bit primitive; work at least the
// window's size.
int argbToYCbCr_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                   Yuv3Plane<u8>& dst, Yuv3Plane<u8>& work);
// The same into three planes of dstY's size and row step.
int argbToYCbCrPlanes_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                         PlaneBuffer<u8>& dstY, PlaneBuffer<u8>& dstCb, PlaneBuffer<u8>& dstCr,
                         Yuv3Plane<u8>& work);
// Signed elements 0..32767 through the float kernel, truncated toward zero.
int argbToYCbCr_16s(const short* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                    PlaneBuffer<s16>& dstY, PlaneBuffer<s16>& dstCb, PlaneBuffer<s16>& dstCr,
                    Yuv3Plane<s16>& work);

// These three leave the source's last row unused: a window reaching below the
// source copies down to its last row but one and repeats that row.
int getArgbLuma_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, int x, int y,
                   PlaneBuffer<u8>& dst);
int copyWindowReplicate_8u(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst);
int copyWindowReplicate_16s(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst);

int putArgbTile_32f8u(const Yuv3Plane<float>& src, int offX, int offY, u8* dst, int dstRowBytes, int dstWidth,
                      int dstHeight, int x, int y, int w, int h, PlaneBuffer<u8>& work);
// Limits the block of the caller's planes at 32768 in place before it
// converts.
int putArgbTile_32f16u(Yuv3Plane<float>& src, int offX, int offY, u16* dst, int dstRowBytes, int dstWidth,
                       int dstHeight, int x, int y, int w, int h, PlaneBuffer<u16>& work);
int putYCbCrToArgb_8u(const Yuv3Plane<u8>& src, int offX, int offY, u8* dst, int dstRowBytes, int dstWidth,
                      int dstHeight, int x, int y, int w, int h, int convert, Yuv3Plane<u8>& work);
// With convert != 0 the three planes are read with p0's row step, so they
// must share it.
int putPlanesToArgb_8u(const PlaneBuffer<u8>& p0, const PlaneBuffer<u8>& p1, const PlaneBuffer<u8>& p2,
                       int offX, int offY, u8* dst, int dstRowBytes, int dstWidth, int dstHeight, int x, int y,
                       int w, int h, int convert, Yuv3Plane<u8>& work);
int putPlanesToArgb_16s(const PlaneBuffer<s16>& p0, const PlaneBuffer<s16>& p1, const PlaneBuffer<s16>& p2,
                        int offX, int offY, short* dst, int dstRowBytes, int dstWidth, int dstHeight, int x,
                        int y, int w, int h, int convert, Yuv3Plane<s16>& work);

// Tightly packed three-byte frames. The reader extends a source smaller than
// dst by its last row and column (nothing happens for a source without
// pixels or a work frame smaller than dst); the writer puts min(height,
// dstHeight) rows of min(width, dstWidth) pixels at a stride of 3 x dstWidth.
void rgbC3ToYCbCr_8u(const u8* src, int srcRowBytes, int srcWidth, int srcHeight, Yuv3Plane<u8>& dst,
                     Yuv3Plane<u8>& work);
void yCbCrToRgbC3_8u(const Yuv3Plane<u8>& src, u8* dst, int dstWidth, int dstHeight, int convert,
                     Yuv3Plane<u8>& work);

} // namespace qxframe

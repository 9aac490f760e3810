// Sub-pixel phases of a 2x enlargement and fields of interleaved
// frames. Phase p(px)(py) at (i, j) is the enlarged pixel (2i + px, 2j + py);
// p00's size W x H is taken for all four, each of which must be at least that
// large (a smaller one is refused with 0 where the operation has a result).
// Windowed merges take a window (x, y, w, h) in phase coordinates and read the
// phases from (offX, offY); they write only destination pixels that exist.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

// 1; 0 with nothing written when 2W x 2H does not fit dst.
int mergePhases2x_8u(const PlaneBuffer<u8>& p00, const PlaneBuffer<u8>& p10, const PlaneBuffer<u8>& p01,
                     const PlaneBuffer<u8>& p11, PlaneBuffer<u8>& dst);
int mergePhases2x_16s(const PlaneBuffer<s16>& p00, const PlaneBuffer<s16>& p10, const PlaneBuffer<s16>& p01,
                      const PlaneBuffer<s16>& p11, PlaneBuffer<s16>& dst);
// 1; 0 with nothing written unless src is exactly 2W x 2H.
int splitPhases2x_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& p00, PlaneBuffer<u8>& p10, PlaneBuffer<u8>& p01,
                     PlaneBuffer<u8>& p11);

// 1; 0 with nothing written when the origin lies outside dst (x < 0, y < 0,
// 2x >= width, 2y >= height) or a phase does not hold its block.
int mergePhases2xTile_8u(const PlaneBuffer<u8>& p00, const PlaneBuffer<u8>& p10, const PlaneBuffer<u8>& p01,
                         const PlaneBuffer<u8>& p11, int offX, int offY, PlaneBuffer<u8>& dst, int x, int y, int w,
                         int h);
int mergePhases2xTile_16s(const PlaneBuffer<s16>& p00, const PlaneBuffer<s16>& p10, const PlaneBuffer<s16>& p01,
                          const PlaneBuffer<s16>& p11, int offX, int offY, PlaneBuffer<s16>& dst, int x, int y,
                          int w, int h);
// The same into bytes 1..3 of four-byte pixels, each phase passed through
// work: converted from studio-range YCbCr when convert != 0 (work must hold
// the block at (offX, offY)), else copied whole (work resized to match).
int mergePhases2xToArgb_8u(const Yuv3Plane<u8>& p00, const Yuv3Plane<u8>& p10, const Yuv3Plane<u8>& p01,
                           const Yuv3Plane<u8>& p11, int offX, int offY, u8* dst, int dstRowBytes, int dstWidth,
                           int dstHeight, int x, int y, int w, int h, int convert, Yuv3Plane<u8>& work);

// Whole phases into interleaved three-element frames, rows stopping at
// dstHeight and columns at dstWidth. The 8-bit form converts studio-range
// YCbCr (through work, which must be W x H or larger), the 16-bit form YUV.
void mergePhases2xToRgbC3_8u(const Yuv3Plane<u8>& p00, const Yuv3Plane<u8>& p10, const Yuv3Plane<u8>& p01,
                             const Yuv3Plane<u8>& p11, u8* dst, int dstRowBytes, int dstWidth, int dstHeight,
                             int convert, Yuv3Plane<u8>& work);
void mergePhases2xToRgbC3_16s(const Yuv3Plane<s16>& p00, const Yuv3Plane<s16>& p10, const Yuv3Plane<s16>& p01,
                              const Yuv3Plane<s16>& p11, short* dst, int dstRowStep, int dstWidth, int dstHeight,
                              int convert);

// Field `parity` (0 or 1; any other does nothing) of a frame of tightly
// packed rows of three-element pixels: frame rows parity, parity + 2, ...,
// height / 2 of them, to and from consecutive field rows.
void getField_8uC3(int parity, const u8* frame, int width, int height, u8* field);
void putField_8uC3(int parity, u8* frame, int width, int height, const u8* field);
void getField_16sC3(int parity, const short* frame, int width, int height, short* field);
void putField_16sC3(int parity, short* frame, int width, int height, const short* field);

} // namespace qxframe

// One tile of the middle of five interlaced frames, made progressive at the
// instant of its reference field. Nine fields are cut around the tile with a
// margin of 38 pixels and 38 field rows: the reference field of frame 2 and
// the four fields captured before and after it. The field kernel keeps the
// reference field and rebuilds the lines between its rows; the two are woven
// back into the tile of the destination.
//
// Fields of a tile starting at row y: the reference field holds rows
// y + b + 2i and the opposite field rows y + b + 1 + 2i, with b = 0 when
// refEvenRows is non-zero and 1 when it is zero. evenFirst non-zero means the
// rows at even offset from y were captured first. Equal flags give the
// picture at the instant of the first field of frame 2, unequal ones at its
// second.
//
// A tile writes rows y + b to y + b + 2n - 1 of columns x to x + wc - 1, where
// wc = min(width, W - x) and n = min(height, H - y) / 2, fewer near the bottom
// where the last two frame rows are left to the caller (unless the tile's
// first written row is H - 2). Tiles of even height that abut write disjoint
// rows, so calls for different tiles may run at once: each reads the frames,
// allocates its own windows (released on every path, also while a
// MemoryException passes) and writes only its rectangle.
//
// Results: 1, or 0 with nothing written when the tile origin lies outside
// the frame or a count is not 5 to 8.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// frames[0..4] are the five planes in capture order, frame 2 deinterlaced;
// count is the length of frames. dst has frame 0's size. strength, blend,
// temporalWeight and radius go to the field kernel as its strength, prior
// gain, balance and level count (valid 1 to 6; outside it every reference
// row is repeated below itself, and a strength below 0.50001 gives the
// rounded mean of the rows above and below).
int deinterlaceTile_8u(const PlaneBuffer<u8>* const* frames, int count, PlaneBuffer<u8>& dst, int x, int y,
                       int width, int height, float strength, float blend, float temporalWeight, int refEvenRows,
                       int evenFirst, int radius);
int deinterlaceTile_16s(const PlaneBuffer<s16>* const* frames, int count, PlaneBuffer<s16>& dst, int x, int y,
                        int width, int height, float strength, float blend, float temporalWeight, int refEvenRows,
                        int evenFirst, int radius);

// Fills the whole window: column c shows frame column x0 + c and row r frame
// row y0 + rowOffset + 2r, the rows and columns outside the frame repeating
// the nearest copied one. Above the frame the field starts at frame row
// rowOffset (rowOffset + 1 for an odd y0, keeping the window's parity); a
// field with no row in the frame repeats the frame's last row.
void getFieldWindow_8u(const u8* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0, int rowOffset,
                       PlaneBuffer<u8>& window);
void getFieldWindow_16s(const s16* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0,
                        int rowOffset, PlaneBuffer<s16>& window);

// Rows innerY + i of fieldA and fieldB, width columns from innerX, to frame
// rows y + rowOffset + 2i and y + rowOffset + 2i + 1 at column x, for the n
// rows of the tile rule above. frameWidth is not used.
void putFieldPair_8u(const PlaneBuffer<u8>& fieldA, const PlaneBuffer<u8>& fieldB, int innerX, int innerY, u8* dst,
                     int dstStep, int frameWidth, int frameHeight, int x, int y, int width, int height,
                     int rowOffset);
void putFieldPair_16s(const PlaneBuffer<s16>& fieldA, const PlaneBuffer<s16>& fieldB, int innerX, int innerY,
                      s16* dst, int dstStep, int frameWidth, int frameHeight, int x, int y, int width, int height,
                      int rowOffset);

// The same over five frames of four-byte pixels whose bytes 1, 2, 3 are R, G,
// B (byte 0 is neither read nor written), into dst, a separate frame of the
// same size. Only the luma (studio range) passes through the kernel; the
// colour of the reference rows is kept and that of each new row is the
// rounded mean of the rows above and below. debugView goes to the kernel and,
// when non-zero, leaves the written bytes Y, Cb, Cr. count is not used.
int deinterlaceArgbTile_8u(const u8* const* frames, const int* steps, int count, u8* dst, int dstStep,
                           int frameWidth, float strength, float blend, float temporalWeight, int frameHeight, int x,
                           int y, int width, int height, int refEvenRows, int evenFirst, int radius, int debugView);

// getFieldWindow_8u over the studio-range luma of bytes 1..3.
void getArgbFieldWindowLuma_8u(const u8* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0,
                               int rowOffset, PlaneBuffer<u8>& window);
// getFieldWindow_8u over bytes 1..3 into work's planes, converted whole into
// studio-range YCbCr in window (work at least the window's size).
void getArgbFieldWindowYuv3_8u(const u8* src, int srcStep, int frameWidth, int frameHeight, int x0, int y0,
                               int rowOffset, Yuv3Plane<u8>& window, Yuv3Plane<u8>& work);
// putFieldPair_8u of two YCbCr fields into bytes 1..3, each field passed
// through work: the block it writes converted to RGB when toRgb is non-zero,
// else the field copied whole (work sized to it).
void putFieldPairYuv3ToArgb_8u(const Yuv3Plane<u8>& fieldA, const Yuv3Plane<u8>& fieldB, int innerX, int innerY,
                               u8* dst, int dstStep, int frameWidth, int frameHeight, int x, int y, int width,
                               int height, int rowOffset, int toRgb, Yuv3Plane<u8>& work);

} // namespace qxframe

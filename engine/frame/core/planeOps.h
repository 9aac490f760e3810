// Plane-level building blocks of the frame library: conversions and copies
// that size their destination, fills, masked maximum and minimum, sorted
// insertion, a weighted blend and border replication and copying.
//
// Functions return the status of the last primitive they call (0 success,
// negative for an error such as an empty region) unless marked otherwise.
// Float to integer rounds to nearest, ties to even, and saturates.
//
// Conversions and copies take (source, destination): a destination of the
// source's size keeps its buffer and row step; any other is emptied first and
// allocated at the source's size, so a failed allocation (MemoryException)
// leaves it empty rather than holding a freed pointer.
//
// Windows, masks and indices that would reach outside a buffer are refused
// with primStsBadArgErr (a window outside its source, a bad plane index) or
// primStsSizeErr (a destination or mask smaller than the region), and nothing
// is written.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

int convertPlane_32f8u(const PlaneBuffer<float>& src, PlaneBuffer<u8>& dst);
int convertPlane_8u32f(const PlaneBuffer<u8>& src, PlaneBuffer<float>& dst);
int convertPlane_8u16s(const PlaneBuffer<u8>& src, PlaneBuffer<s16>& dst);
int convertPlane_16s8u(const PlaneBuffer<s16>& src, PlaneBuffer<u8>& dst);
int convertPlane_16s32f(const PlaneBuffer<s16>& src, PlaneBuffer<float>& dst);
int convertPlane_32f16s(const PlaneBuffer<float>& src, PlaneBuffer<s16>& dst);
// Packed three-channel planes: the width counts pixels.
int convertPlane_16s32fC3(const PlaneBuffer<s16>& src, PlaneBuffer<float>& dst);
int convertPlane_16u32fC3(const PlaneBuffer<u16>& src, PlaneBuffer<float>& dst);
int convertPlane_32f16sC3(const PlaneBuffer<float>& src, PlaneBuffer<s16>& dst);
int convertPlane_32f16uC3(const PlaneBuffer<float>& src, PlaneBuffer<u16>& dst);

// Planes 0, 1, 2 in turn; the third call's status.
int convertYuv3_16s32f(const Yuv3Plane<s16>& src, Yuv3Plane<float>& dst);
int convertYuv3_16u32f(const Yuv3Plane<u16>& src, Yuv3Plane<float>& dst);
int convertYuv3_32f16s(const Yuv3Plane<float>& src, Yuv3Plane<s16>& dst);
int convertYuv3_32f16u(const Yuv3Plane<float>& src, Yuv3Plane<u16>& dst);

int copyPlane_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst);
int copyPlane_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst);
int copyPlane_32f(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst);
int copyPlane_8uC3(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst);
int copyYuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst);
int copyYuv3_16s(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst);
int copyYuv3_32f(const Yuv3Plane<float>& src, Yuv3Plane<float>& dst);

// Planes 0, 1, 2 become channels 0, 1, 2 of a packed plane.
int packYuv3_16s(const Yuv3Plane<s16>& src, PlaneBuffer<s16>& dst);
// Plane `index` (0..2) of src, copied into dst at src's size.
int getYuv3Plane_8u(const Yuv3Plane<u8>& src, int index, PlaneBuffer<u8>& dst);

// The rectangle of src copied to dst's top-left corner, without resizing.
int copyRect_16s(const PlaneBuffer<s16>& src, const Rect& r, PlaneBuffer<s16>& dst);

int setPlane_8u(u8 value, PlaneBuffer<u8>& plane);
int setPlane_16s(s16 value, PlaneBuffer<s16>& plane);
int setPlane_32f(float value, PlaneBuffer<float>& plane);
int setYuv3_16s(s16 value, Yuv3Plane<s16>& planes);
int setYuv3_32f(float value, Yuv3Plane<float>& planes);
int setYuv3_8u(u8 value0, u8 value1, u8 value2, Yuv3Plane<u8>& planes);

// dst = max (min) of src and dst over src's size; equal values keep dst. The
// mask receives 255 where src won, 0 elsewhere.
int maxPlane_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask);
int minPlane_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask);
// The same over dst's size against the window of src at (x, y).
int maxWindow_8u(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask);
int minWindow_8u(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask);
int maxWindow_16s(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst, PlaneBuffer<u8>& mask);
int minWindow_16s(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst, PlaneBuffer<u8>& mask);
// Decided by plane 0; all three planes follow.
int maxWindowByY_8u(const Yuv3Plane<u8>& src, int x, int y, Yuv3Plane<u8>& dst, PlaneBuffer<u8>& mask);
int minWindowByY_8u(const Yuv3Plane<u8>& src, int x, int y, Yuv3Plane<u8>& dst, PlaneBuffer<u8>& mask);

// planes[0..n-1] hold n ascending values per pixel; src is inserted at its
// sorted place (after equal values) and the largest drops out.
int insertSortedPlanes_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>* planes, int n, PlaneBuffer<u8>& mask);
int insertSortedPlanes_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>* planes, int n,
                           PlaneBuffer<u8>& mask);

// b = (a wa + b wb) / 255 per plane, over a's size; work is a float plane at
// least that large.
int blendYuv3_8u(const Yuv3Plane<u8>& a, const PlaneBuffer<u8>& wa, Yuv3Plane<u8>& b,
                 const PlaneBuffer<u8>& wb, PlaneBuffer<float>& work);

// Bands filled from the nearest inner row, then column over all rows, so each
// corner takes the inner corner pixel. A count of 0 or less skips its side;
// bands that leave no inner row or column change nothing. No result.
void replicateBorder_8u(PlaneBuffer<u8>& plane, int top, int bottom, int left, int right);
void replicateBorder_16s(PlaneBuffer<s16>& plane, int top, int bottom, int left, int right);
void replicateBorderYuv3_8u(Yuv3Plane<u8>& planes, int top, int bottom, int left, int right);
void replicateBorderYuv3_16s(Yuv3Plane<s16>& planes, int top, int bottom, int left, int right);
void replicateBorderYuv3_32f(Yuv3Plane<float>& planes, int top, int bottom, int left, int right);
// Another argument order, and columns only for the inner rows: the corner
// blocks keep what the row copies brought.
void replicateBorder_32f(PlaneBuffer<float>& plane, int left, int right, int top, int bottom);

// The by top and bottom rows and bx left and right columns of src into the
// same places of dst, which is not resized.
int copyBorder_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int bx, int by);
int copyBorder_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int bx, int by);
int copyBorder_32f(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst, int bx, int by);

} // namespace qxframe

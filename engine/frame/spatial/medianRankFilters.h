// Small neighbourhood filters of the frame library: medians chosen by a mode,
// separable medians, the fixed 3x3 and 5x5 Gaussians, and grey-level
// dilation, erosion, closing and toggle contrast.
//
// Each computes the interior, the plane less the mask's half-size on every
// side, and leaves the band as its input held it. Median modes: 1 = 3x3 cross,
// 2 = 3x3 square, 3 = 5x5, 4 = 7x7, anything else = no median. Filters return
// 1 unless stated; a caller's work plane, destination or result plane smaller
// than it must be is refused (0, or a non-zero status for the rank filters)
// before anything is written. Own work planes come from the image allocator;
// a failed allocation throws MemoryException and leaves the plane as it was.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// work = copy of the plane (sized to it when it differs), then the plane's
// interior = the median of work by mode; work keeps the unfiltered copy.
int medianByMode_8u(PlaneBuffer<u8>& plane, int mode, PlaneBuffer<u8>& work);
int medianByMode_16s(PlaneBuffer<s16>& plane, int mode, PlaneBuffer<s16>& work);
// The same through a work plane of their own.
int medianByModeInPlace_8u(PlaneBuffer<u8>& plane, int mode);
int medianByModeInPlace_16s(PlaneBuffer<s16>& plane, int mode);
int medianByModeYuv3_16s(Yuv3Plane<s16>& yuv, int mode);
// Float planes through 16 bits: the whole plane, band included, comes back
// rounded to nearest and saturated to -32768..32767.
int medianByMode_32f(PlaneBuffer<float>& plane, int mode);
int medianByModeYuv3_32f(Yuv3Plane<float>& yuv, const int modes[3]);

// Two 1-D medians over the interior, the first from the plane into work (whose
// band first receives the plane's), the second back into the plane.
int medianSep5_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work);     // vertical 5, horizontal 5
int medianSep5_16s(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work);  // vertical 5, horizontal 5
int medianSep35_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work);    // vertical 3, horizontal 5
int medianSep35_16s(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work); // vertical 3, horizontal 5
int medianSep5HV_16s(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work); // horizontal 5, vertical 5
int medianHV3_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work);     // vertical 3, horizontal 3

// The source's interior blurred into the same positions of dst; dst's band is
// not written.
int gauss3x3_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst);
int gauss3x3_8u(const Yuv3Plane<u8>& src, PlaneBuffer<u8>& dst); // first plane
int gauss3x3_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst);
int gauss5x5_8u(const Yuv3Plane<u8>& src, PlaneBuffer<u8>& dst); // first plane
int gauss5x5Yuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst);

// Rank filters over the (2 rx + 1) x (2 ry + 1) rectangle. They return the
// primitive status: 0 when done, non-zero for an empty interior, a negative
// radius or a work plane smaller than the plane.
// work's band = the plane's band; work's interior = the local maximum (minimum).
int dilate_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry);
int erode_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry);
// A dilation into work (band from the plane), then the erosion of work for the
// interior positions written into the plane from (dstX, dstY); (rx, ry) gives
// the closing in place. A target reaching outside the plane is refused.
int closeMorph_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry, int dstX, int dstY);
// Every interior pixel goes to its local maximum when greater than the mean of
// the local minimum and maximum, else to the minimum. minPlane, maxPlane and
// maskPlane receive those planes from their origin and must hold the
// interior; 0 for an empty interior or a smaller plane.
int toggleContrast_8u(PlaneBuffer<u8>& plane, int rx, int ry, PlaneBuffer<u8>& minPlane,
                      PlaneBuffer<u8>& maxPlane, PlaneBuffer<u8>& maskPlane);

} // namespace qxframe

// Range limits of a 2x estimate by the source pixels around each half-pixel
// position: bound pictures built from the horizontal pair, the vertical pair
// or the 2 x 2 neighbourhood of every source pixel, and the replacement of
// estimate pixels that leave such bounds.
//
// A bound is a whole colour pixel: the neighbour of highest luma (for upper)
// or lowest luma (for lower), chroma following the luma, all three planes then
// widened by the margin c (the low byte of the int) with saturation. Among
// neighbours of equal luma the first in the order (x, y), (x + 1, y),
// (x, y + 1), (x + 1, y + 1) wins. Pixel (i, j) of the bounds belongs to
// source pixel (x + i, y + j); the window is the size of lower, and upper and
// mask must cover it. The source holds the window plus one column and one
// row, as the neighbourhood needs; debug builds assert every extent. mask is
// the caller's scratch and holds the last comparison on return. Nothing is
// allocated and nothing kept, so calls on distinct pictures may run at once.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

void pairBoundsHYuv3_8u(const Yuv3Plane<u8>& src, int x, int y, int c, Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper,
                        PlaneBuffer<u8>& mask);
void pairBoundsVYuv3_8u(const Yuv3Plane<u8>& src, int x, int y, int c, Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper,
                        PlaneBuffer<u8>& mask);
void quadBoundsYuv3_8u(const Yuv3Plane<u8>& src, int x, int y, int c, Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper,
                       PlaneBuffer<u8>& mask);

// Over the size of lower: where the estimate's luma at (x + i, y + j) lies
// strictly above upper's luma at (i, j), its three planes take the fallback's
// pixel there; then the same where it lies strictly below lower's. A pixel
// equal to a bound is kept.
void fallbackOutsideBoundsYuv3_8u(const Yuv3Plane<u8>& fallback, Yuv3Plane<u8>& estimate, int x, int y,
                                  const Yuv3Plane<u8>& lower, const Yuv3Plane<u8>& upper, PlaneBuffer<u8>& mask);

} // namespace qxframe

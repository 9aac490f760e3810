// Derivative filters and edge detection of 8-bit images. Same conventions as
// prim.h: byte strides, a size {width, height}, a status.
#pragma once

#include "prim.h"

#include <cstddef>

enum PrimMaskSize : int {
    primMskSize3x3 = 33,
    primMskSize5x5 = 55,
};

// Bytes of the work buffer that the Sobel filters of a region need.
int primSobelBufferSize8u16s(PrimSize roi, PrimMaskSize mask, size_t* bytes);

// Separable Sobel derivatives, exact in 32-bit sums and saturated to 16 bits.
// As convolution kernels the differences are 1, 0, -1 (3x3) or 1, 2, 0, -2, -1
// (5x5) along x and the negated taps along y, the smoothing 1, 2, 1 or 1, 4, 6,
// 4, 1 across: dx is the right side minus the left, dy the side above minus
// the side below (y pointing up). Only primBorderRepl.
int primSobelDx8u16s(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize roi, PrimMaskSize mask,
                     PrimBorderType border, u8* buffer);
int primSobelDy8u16s(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize roi, PrimMaskSize mask,
                     PrimBorderType border, u8* buffer);

// Bytes of the work buffer of primCanny16s8u (4 per pixel); primStsSizeErr for
// a region of 2^32 pixels or more.
int primCannyBufferSize(PrimSize roi, size_t* bytes);

// Hysteresis edges from the derivatives of primSobelDx8u16s and
// primSobelDy8u16s: dst is 255 on edge pixels and 0 elsewhere.
// - Magnitude: the L1 norm |dx| + |dy|.
// - Non-maximum suppression along the gradient, in four sectors: horizontal
//   when |dy| <= tan(22.5 deg) |dx| (left and right neighbours), vertical when
//   |dy| >= tan(67.5 deg) |dx| (above and below), else the diagonal that the
//   signs give (dx and dy of one sign: upper right and lower left). A pixel
//   survives when its magnitude exceeds the compared neighbour on its left
//   (above, in the vertical sector) and is not below the other one, so a
//   ridge two pixels wide keeps one; neighbours outside the region count as 0.
// - A survivor above high is an edge; one above low is an edge when it is
//   8-connected to an edge through such survivors.
int primCanny16s8u(const s16* dx, int dxStep, const s16* dy, int dyStep, u8* dst, int dstStep, PrimSize roi,
                   float low, float high, u8* buffer);

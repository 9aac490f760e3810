// Block matching of the video coder: sums of absolute differences between a
// 16 x 16 block and a reference block, whole-pixel or half-pixel. Same
// conventions as prim.h: byte strides and a status.
#pragma once

#include "prim.h"

// *sad = sum over the 16 x 16 block of |cur(i, j) - ref'(i, j)|, exact, where
// ref' is the reference block at the pointer (mode 0), its vertical half-pixel
// average with the row below (mode 4), its horizontal one with the column to
// the right (mode 8) or the average of the four (mode 12). The averages are
// (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2, so half-pixel modes read one
// row and/or column past the block. primStsBadArgErr for any other mode.
int primSAD16x16_8u(const u8* cur, int curStep, const u8* ref, int refStep, int* sad, int mode);

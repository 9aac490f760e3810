// Norms of regions, as the motion searches compare blocks. Same conventions
// as prim.h: byte strides, a size {width, height}, a status.
#pragma once

#include "prim.h"

// *norm = sum over the region of |a - b|, the differences taken in 32-bit
// integers and summed exactly (a double holds every such sum of a region that
// fits in memory); 0 for an empty size.
int primNormL1Diff8u(const u8* a, int aStep, const u8* b, int bStep, PrimSize size, double* norm);
int primNormL1Diff16s(const s16* a, int aStep, const s16* b, int bStep, PrimSize size, double* norm);

// *sad = sum over the 16 x 16 block of |cur(i, j) - ref'(i, j)|, exact, where
// ref' is the reference block at the pointer (mode 0), its vertical half-pixel
// average with the row below (mode 4), its horizontal one with the column to
// the right (mode 8) or the average of the four (mode 12). The averages are
// (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2, so half-pixel modes read one
// row and/or column past the block. primStsBadArgErr for any other mode.
int primSAD16x16_8u(const u8* cur, int curStep, const u8* ref, int refStep, int* sad, int mode);

// Norms of regions, as the motion searches compare blocks. Same conventions
// as prim.h: byte strides, a size {width, height}, a status.
#pragma once

#include "prim.h"

// *norm = sum over the region of |a - b|, the differences taken in 32-bit
// integers and summed exactly (a double holds every such sum of a region that
// fits in memory); 0 for an empty size.
int primNormL1Diff8u(const u8* a, int aStep, const u8* b, int bStep, PrimSize size, double* norm);
int primNormL1Diff16s(const s16* a, int aStep, const s16* b, int bStep, PrimSize size, double* norm);

// Grey-scale morphology of 8-bit images with a non-flat structuring function.
// Same conventions as prim.h: byte strides, a size {width, height}, a status.
#pragma once

#include "prim.h"

#include <cstdint>

struct PrimMorphGrayState;

// fn holds fnSize.width x fnSize.height values row by row; the anchor is the
// entry that lies over the output pixel. maxRoi is the largest region the
// state will serve. primStsMemAllocErr when the state cannot be allocated.
int primMorphGrayInit8u(PrimSize maxRoi, const int32_t* fn, PrimSize fnSize, PrimSize anchor,
                        PrimMorphGrayState** state);
void primMorphGrayFree(PrimMorphGrayState* state);

// dst(x, y) = max over the entries (i, j) of src(x + i - anchor.x, y + j - anchor.y) + fn(i, j)
// for the dilation, the min of the same sums for the erosion, saturated to
// 0..255. Only primBorderRepl: samples beyond the region repeat its nearest
// edge sample. src and dst must not overlap.
int primGrayDilate8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize roi, PrimBorderType border,
                     PrimMorphGrayState* state);
int primGrayErode8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize roi, PrimBorderType border,
                    PrimMorphGrayState* state);

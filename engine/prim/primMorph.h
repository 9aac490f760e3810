// Rank filters (medians, minimum and maximum filters, 3x3 dilation and
// erosion) and grey-scale morphology of 8-bit images with a non-flat
// structuring function.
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

// ---- rank filters -----------------------------------------------------------

// Square median of mask.width x mask.height around (x - anchor.x .. , y -
// anchor.y .. ); reads outside the size as the window reaches.
int primMedianFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                       PrimSize anchor);
int primMedianFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, PrimSize mask,
                        PrimSize anchor);
// Centred 1-D medians of len = 3 or 5 samples along the row (Horiz) or the
// column (Vert), reading len / 2 beyond the size on both sides.
int primMedianHoriz8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int len);
int primMedianHoriz16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int len);
int primMedianVert8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int len);
int primMedianVert16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int len);
// Maximum / minimum over the mask placed as the median's.
int primFilterMax8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                    PrimSize anchor);
int primFilterMin8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                    PrimSize anchor);
// 3x3 maximum / minimum of the region, written back into it; reads one pixel
// around the region.
int primDilate3x3InPlace32f(float* srcDst, int step, PrimSize size);
int primErode3x3InPlace32f(float* srcDst, int step, PrimSize size);
// The same into another plane.
int primMax3x3Filter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primMin3x3Filter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primDilate3x3InPlace8u(u8* srcDst, int step, PrimSize size);
int primErode3x3InPlace8u(u8* srcDst, int step, PrimSize size);

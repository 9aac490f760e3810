// Resampling of 8-bit planes.
#pragma once

#include "prim.h"

struct PrimRect {
    int x;
    int y;
    int width;
    int height;
};

enum PrimInterpolation : int {
    primInterNearest = 1,
    primInterLinear = 2,
};

// Resamples the srcRect part of src by xFactor, yFactor (display pixels per
// source pixel) into the whole dstSize area of dst. Pixel centres are aligned
// (source x = (dst x + 0.5) / xFactor - 0.5); positions beyond the rectangle
// take its edge samples, so every destination pixel is written. Only linear
// interpolation is provided. Rows run in parallel.
int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation);

// Nearest-neighbour resampling of 16-bit planes, corners aligned rather than
// centres: destination (x, y) takes source (floor(x / xFactor), floor(y /
// yFactor)) of the rectangle, clamped into it, a quotient within 1e-9 of a
// whole number counting as that number, so that a factor 1 / s samples
// exactly (s x, s y). Only primInterNearest; rows run in parallel.
int primResize16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation);

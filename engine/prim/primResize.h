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
    primInterLinear = 2,
};

// Resamples the srcRect part of src by xFactor, yFactor (display pixels per
// source pixel) into the whole dstSize area of dst. Pixel centres are aligned
// (source x = (dst x + 0.5) / xFactor - 0.5); positions beyond the rectangle
// take its edge samples, so every destination pixel is written. Only linear
// interpolation is provided. Rows run in parallel.
int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation);

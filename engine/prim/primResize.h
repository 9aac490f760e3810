// Resampling of 8-bit, 16-bit and float planes and of packed 8-bit RGB.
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
    primInterCubic = 6,    // Catmull-Rom: Keys' cubic with a = -0.5, 4 taps
    primInterSuper = 8,    // area average of the source pixels each output covers
    primInterLanczos = 16, // sinc(x) sinc(x / 3) over |x| < 3, 6 taps
};

// Resamples the srcRect part of src by xFactor, yFactor (display pixels per
// source pixel) into the whole dstSize area of dst. Pixel centres are aligned
// (source x = (dst x + 0.5) / xFactor - 0.5); positions beyond the rectangle
// take its edge samples, so every destination pixel is written. Rows run in
// parallel, and the result does not depend on the thread count.
//
// Linear interpolation (8-bit planes only) blends the two nearest samples.
// The cubic and Lanczos kernels are stretched by 1 / factor when shrinking,
// so that they also low-pass, and their weights are normalised to sum 1;
// supersampling takes factors of at most 1. Both axes are filtered in single
// precision, rows first, and integer results are rounded to nearest with ties
// to even and saturated (the cubic and Lanczos kernels overshoot at edges).
// primStsBadArgErr for a factor that is not positive or an interpolation the
// element type lacks, primStsSizeErr for an empty size or a rectangle outside
// src, primStsMemAllocErr when the work rows cannot be had.
int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation);
// Cubic, supersampling and Lanczos as above; primInterNearest samples the
// nearest pixel with corners aligned rather than centres: destination (x, y)
// takes source (floor(x / xFactor), floor(y / yFactor)) of the rectangle,
// clamped into it, a quotient within 1e-9 of a whole number counting as that
// number, so that a factor 1 / s samples exactly (s x, s y).
int primResize16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation);
int primResize32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation);
// Packed pixels of three samples, each resampled alike.
int primResize8uC3(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                   PrimSize dstSize, double xFactor, double yFactor, int interpolation);

// Resampling of 8-bit, 16-bit and float planes and of packed 8-bit RGB, the
// square-pixel nearest resize and the 5x5 Gaussian pyramid steps.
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

// Supersampling and Lanczos as above. Cubic keeps its four unstretched taps
// at every factor: the interpolating cubic convolution of Keys with a = -0.5
// (Catmull-Rom),
//   W(t) = 1.5|t|^3 - 2.5|t|^2 + 1          for |t| <= 1,
//   W(t) = -0.5|t|^3 + 2.5|t|^2 - 4|t| + 2  for 1 < |t| < 2,
// over the four source samples around each position, rows then columns, the
// weighted sums in single precision. Positions beyond the first or last
// sample centre take the edge sample, and taps beyond the rectangle repeat
// it.
int primResize32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation);
// Packed pixels of three samples, each resampled alike.
int primResize8uC3(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                   PrimSize dstSize, double xFactor, double yFactor, int interpolation);

// Square-pixel model: source pixel k covers [k, k + 1), destination pixel i
// covers [i, i + 1) in destination coordinates, and a destination position p
// maps to the source position (p - shift) / factor. Nearest interpolation only:
// destination pixel i takes the source pixel that holds the image of its
// centre, so with factor 1/d and shift 0.5 pixel i takes source pixel d i
// exactly. Positions beyond srcRect take its nearest pixel, so every pixel of
// dstRect (in the coordinates of dst's origin) is written, by plain copies.
// The buffer holds primResizeSqrPixelBufSize bytes for the rectangle's size.
int primResizeSqrPixelBufSize(PrimSize dstSize, int interpolation, int* bytes);
int primResizeSqrPixel32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst,
                          int dstStep, PrimRect dstRect, double xFactor, double yFactor, double xShift,
                          double yShift, int interpolation, u8* buffer);

// Burt-Adelson pyramid steps with the kernel (1 4 6 4 1) / 16 in each
// direction, columns first and then rows, the weighted sums in single
// precision; source samples beyond the size repeat the nearest edge sample.
// Reduce: dst ((w + 1) / 2 x (h + 1) / 2) samples the smoothed source at even
// positions. Expand: dst (2w x 2h) is the zero-inserted source smoothed with
// the kernel times 4, that is (a + 6 b + c) / 8 at even positions and
// (b + c) / 2 at odd ones in each direction. The buffers hold the
// BufSize bytes for the source width.
int primPyrReduceBufSize(int srcWidth, int* bytes);
int primPyrExpandBufSize(int srcWidth, int* bytes);
int primPyrReduceGauss5x5_32f(const float* src, int srcStep, PrimSize srcSize, float* dst, int dstStep,
                              u8* buffer);
int primPyrExpandGauss5x5_32f(const float* src, int srcStep, PrimSize srcSize, float* dst, int dstStep,
                              u8* buffer);

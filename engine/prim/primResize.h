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

// Both cubics weigh with Keys' kernel, a = -0.5 (Catmull-Rom),
//   W(t) = 1.5|t|^3 - 2.5|t|^2 + 1          for |t| <= 1,
//   W(t) = -0.5|t|^3 + 2.5|t|^2 - 4|t| + 2  for 1 < |t| < 2.
// primInterCubic keeps the kernel's width whatever the factor, so that it
// interpolates the samples; primInterCubicFilter widens it by 1 / factor when
// shrinking, so that it also low-passes as the Lanczos kernel does.
enum PrimInterpolation : int {
    primInterNearest = 1,
    primInterLinear = 2,
    primInterCubic = 4,
    primInterCubicFilter = 6,
    primInterSuper = 8,    // area average of the source pixels each output covers
    primInterLanczos = 16, // sinc(x) sinc(x / 3) over |x| < 3, 6 taps
};

// Resamples the srcRect part of src by xFactor, yFactor (display pixels per
// source pixel) into the whole dstSize area of dst; every destination pixel is
// written. Rows run in parallel, and the result does not depend on the thread
// count. Every interpolation serves every element type except linear, which
// only 8-bit planes take.
//
// Nearest aligns corners rather than centres: destination (x, y) takes source
// (floor(x / xFactor), floor(y / yFactor)) of the rectangle, clamped into it,
// a quotient within 1e-9 (relative beyond 1) of a whole number counting as that
// number, so that a factor 1 / s samples exactly (s x, s y). Samples are
// copied.
//
// The other interpolations align pixel centres (source x = (dst x + 0.5) /
// xFactor - 0.5). Linear blends the two nearest samples. primInterCubic takes
// the four samples around the position, which is first held within the
// rectangle's first and last sample centres, so that positions beyond them
// take the edge sample; its weights are the kernel's own. primInterCubicFilter
// and Lanczos stretch their kernels by 1 / factor when shrinking, repeat the
// edge samples for taps beyond the rectangle and normalise their weights to
// sum 1; supersampling takes factors of at most 1. Linear and the kernels
// filter both axes in single precision, rows first, and integer results are
// rounded to nearest with ties to even and saturated (the kernels overshoot at
// edges).
//
// primStsSizeErr for an empty size or a rectangle outside src,
// primStsNullPtrErr for a null pointer, primStsBadArgErr for a factor that is
// not positive or an interpolation the element type lacks, primStsMemAllocErr
// when the work rows cannot be had.
int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation);
int primResize16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation);
int primResize32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation);
// Packed pixels of three or four samples, each resampled alike (the fourth
// too); rounding as above.
int primResize8uC3(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                   PrimSize dstSize, double xFactor, double yFactor, int interpolation);
int primResize8uC4(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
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

// The denoiser's discrete cosine transforms on single-precision floats, all in
// place on the caller's memory unless a destination is named.
//
// A group is 512 floats, slice-major: element (j, r, c) at 64 j + 8 r + c, j the
// rank of the block in its group. After nDCT8x8x8 index 64 k + 8 v + u holds
// the coefficient of frequency k along the group, v vertically, u horizontally.
#pragma once

// Orthonormal 3-D DCT-II of a group and its exact inverse (DCT-III).
void nDCT8x8x8(float* g);
void nIDCT8x8x8(float* g);

// Orthonormal 2-D 4x4 DCT-II of 16 row-major floats (rows, then columns).
void dct4x4(float* b);

// dct4x4 of the 4x4 samples src[(y + spacing i) stride + x + spacing j] for
// every grid position 0 <= x < countX, 0 <= y < countY, bit for bit, written
// as 16 floats per position (row-major over the grid) from dst.
void dct4x4Grid(const float* src, int strideFloats, int spacing, int countX, int countY, float* dst);

// Scaled 8-point kernels: y(k) = 2 sum_n x(n) cos(pi k (2n+1) / 16), which is
// 4 X(k) for k >= 1 and 4 sqrt(2) X(0) of the orthonormal DCT; the scaled
// inverse returns 16 x(n) from the scaled forward output.
void dct8Scaled(float* dst, const float* src);
void dct8ScaledStrided(float* dst, const float* src, int dstStride, int srcStride);
// Every whole 8x8 block of a plane (stride in floats, shared by dst and src):
// rows from src into dst, then columns in place in dst.
void dct8x8PlaneScaled(float* dst, const float* src, int stride, int rows, int cols);
void dct8x8ColumnsScaled(float* dst, const float* src);
void idct8x8Scaled(float* dst, const float* src);
// Scaled inverse of rows, columns and then across the 8 slices; no final
// scaling (a scaled forward group comes back multiplied by 4096).
void idct8x8x8Scaled(float* g);
void dct4Strided(float* v, int stride);
void dct4x4Columns(float* dst, const float* src);

// Per-pixel loops of the frequency-domain filter and the 2x kernels:
// real and interleaved complex planes, a histogram of a scaled plane, tapers
// that fade a plane to 0 outside a rectangle, and an 8-bit lookup table. Row
// steps are in bytes; the region is the Size given, and a width or height of
// 0 or less does nothing. Nothing is allocated and nothing reported.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

// Entry i = 1 - ((i + 1) / 16)^2 to four decimals: the taper at distance i + 1.
extern const float taperWeights16[16];

void realToComplex_32f(const float* src, int srcRowBytes, Complex32f* dst, int dstRowBytes, const Size* size);
void mulComplexReal_32f(const float* real, int realRowBytes, Complex32f* spectrum, int spectrumRowBytes,
                        const Size* size);
void mulRealComplex_32f(const float* real, int realRowBytes, const Complex32f* src, int srcRowBytes, Complex32f* dst,
                        int dstRowBytes, const Size* size);
void complexRealPart_32f(const Complex32f* src, int srcRowBytes, float* dst, int dstRowBytes, const Size* size);
void complexImagPart_32f(const Complex32f* src, int srcRowBytes, float* dst, int dstRowBytes, const Size* size);

// plane *= factor in place; hist[v] += 1 for every value v of the scaled plane
// truncated toward zero and saturated to 0..255 (through work). The counters
// are not cleared first, so calls accumulate.
void scaledHistogram_32f(float* plane, int rowBytes, const Size* size, unsigned int* hist, u8* work,
                         int workRowBytes, float factor);

// Rows above and below r (full width), then columns left and right of it
// (full height), multiplied by taperWeights16[d - 1] at distance d <= n and
// by 0 beyond; corners take both factors. n is clamped to 0..16 and r to the
// plane; the inside of r is not touched.
void taperOutsideRect_32f(float* plane, int rowBytes, const Size* size, const Rect* r, int n);
// The same passes with a linear fade: 1 - slope at distance 1, 1 - 2 slope at
// distance 2, down to 0.
void taperOutsideRectComplex_32f(Complex32f* plane, int rowBytes, const Size* size, const Rect* r, float slope);

void applyLut_8u(const u8* src, int srcRowBytes, u8* dst, int dstRowBytes, const Size* size, const u8* lut);

} // namespace qxframe

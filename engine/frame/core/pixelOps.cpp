/*
 * Works element by element on planes of float, complex and byte values whose rows lie a given
 * number of bytes apart. The conversions, the in-place product and the table lookup are small
 * lambdas run by zipRows, which holds their null and size checks. The two tapers share taperPasses
 * and differ in the weight sequence they hand it. A null pointer or a size without area makes a
 * call do nothing. No state is kept, but several functions overwrite the plane they are given.
 */
#include "pixelOps.h"

#include "frameInternal.h"
#include "prim/primPipeline.h"

#include <algorithm>

namespace qxframe {

using namespace detail;

// Entry d - 1 is 1 - (d / 16)^2 to four decimals, the weight d pixels outside the rectangle: d = 8
// gives 1 - 0.25 = 0.75 and d = 16 gives 0.
const float taperWeights16[16] = {0.9961f, 0.9844f, 0.9648f, 0.9375f, 0.9023f, 0.8594f, 0.8086f, 0.75f,
                                  0.6836f, 0.6094f, 0.5273f, 0.4375f, 0.3398f, 0.2344f, 0.1211f, 0.0f};

namespace {

// A null size counts as empty, so callers test this before they dereference size.
bool hasArea(const Size* size) { return size && size->width > 0 && size->height > 0; }

// f(out element, in element) over the region, both rows walked by their steps.
template <class S, class D, class F>
void zipRows(const S* src, int srcRowBytes, D* dst, int dstRowBytes, const Size* size, F f)
{
    if (!hasArea(size) || !src || !dst)
        return;
    for (int y = 0; y < size->height; ++y) {
        const S* s = rowAt(src, srcRowBytes, y);
        D* d = rowAt(dst, dstRowBytes, y);
        for (int x = 0; x < size->width; ++x)
            f(d[x], s[x]);
    }
}

// The rectangle cut to the plane: [x0, x1) x [y0, y1).
struct Span {
    int x0, x1, y0, y1;
};
// Edges are summed in 64 bits so that x + width cannot overflow. An end is never clamped below its
// start, so a negative width or a rectangle off the plane gives an empty span, not a reversed one.
// On a 10-wide plane x = -3 with width 5 gives [0, 2), and x = 12 gives [10, 10).
Span clipRect(const Rect& r, Size s)
{
    Span c;
    c.x0 = static_cast<int>(std::clamp<int64_t>(r.x, 0, s.width));
    c.x1 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(r.x) + r.width, c.x0, s.width));
    c.y0 = static_cast<int>(std::clamp<int64_t>(r.y, 0, s.height));
    c.y1 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(r.y) + r.height, c.y0, s.height));
    return c;
}

// The four passes, rows before columns. weight(d) is asked once per step d
// away from the rectangle, in order, and restarted (d = 1) for every pass and
// every row of the column passes.
template <class T, class Weights>
void taperPasses(T* plane, int rowBytes, Size s, const Span& c, Weights next)
{
    auto scaleRow = [&](int y, float w) {
        T* row = rowAt(plane, rowBytes, y);
        for (int x = 0; x < s.width; ++x)
            row[x] *= w;
    };
    {
        // next() builds a fresh weight source whose first call means distance 1, so the loops must
        // walk outward from the rectangle.
        auto weight = next();
        for (int y = c.y0 - 1; y >= 0; --y)
            scaleRow(y, weight());
    }
    {
        auto weight = next();
        for (int y = c.y1; y < s.height; ++y)
            scaleRow(y, weight());
    }
    // Covers every row, including those already scaled, so a corner pixel gets the product of both
    // weights: 0.9961 each way leaves about 0.9922.
    for (int y = 0; y < s.height; ++y) {
        T* row = rowAt(plane, rowBytes, y);
        auto left = next();
        for (int x = c.x0 - 1; x >= 0; --x)
            row[x] *= left();
        auto right = next();
        for (int x = c.x1; x < s.width; ++x)
            row[x] *= right();
    }
}

} // namespace

void realToComplex_32f(const float* src, int srcRowBytes, Complex32f* dst, int dstRowBytes, const Size* size)
{
    zipRows(src, srcRowBytes, dst, dstRowBytes, size, [](Complex32f& d, float s) { d = Complex32f(s, 0.0f); });
}

void mulComplexReal_32f(const float* real, int realRowBytes, Complex32f* spectrum, int spectrumRowBytes,
                        const Size* size)
{
    zipRows(real, realRowBytes, spectrum, spectrumRowBytes, size, [](Complex32f& d, float r) {
        d = Complex32f(d.real() * r, d.imag() * r);
    });
}

// Three planes do not fit zipRows, so its checks are repeated here. Both parts of an element are
// read before it is stored, so dst may be src with the same row step.
void mulRealComplex_32f(const float* real, int realRowBytes, const Complex32f* src, int srcRowBytes, Complex32f* dst,
                        int dstRowBytes, const Size* size)
{
    if (!hasArea(size) || !real || !src || !dst)
        return;
    for (int y = 0; y < size->height; ++y) {
        const float* r = rowAt(real, realRowBytes, y);
        const Complex32f* s = rowAt(src, srcRowBytes, y);
        Complex32f* d = rowAt(dst, dstRowBytes, y);
        for (int x = 0; x < size->width; ++x)
            d[x] = Complex32f(s[x].real() * r[x], s[x].imag() * r[x]);
    }
}

void complexRealPart_32f(const Complex32f* src, int srcRowBytes, float* dst, int dstRowBytes, const Size* size)
{
    zipRows(src, srcRowBytes, dst, dstRowBytes, size, [](float& d, const Complex32f& s) { d = s.real(); });
}

void complexImagPart_32f(const Complex32f* src, int srcRowBytes, float* dst, int dstRowBytes, const Size* size)
{
    zipRows(src, srcRowBytes, dst, dstRowBytes, size, [](float& d, const Complex32f& s) { d = s.imag(); });
}

void scaledHistogram_32f(float* plane, int rowBytes, const Size* size, unsigned int* hist, u8* work,
                         int workRowBytes, float factor)
{
    if (!hasArea(size) || !plane || !hist || !work)
        return;
    const PrimSize z = primSize(*size);
    // The plane itself is scaled and stays multiplied by factor after the call; work keeps the
    // bytes that were counted.
    primMulConstInPlace32f(factor, plane, rowBytes, z);
    primConvert32f8u(plane, rowBytes, work, workRowBytes, z, primRndZero);
    for (int y = 0; y < size->height; ++y) {
        const u8* w = rowAt(work, workRowBytes, y);
        // Adds to the counts already in hist, so the caller clears them to count this plane alone.
        // The index is a byte, so hist needs 256 entries.
        for (int x = 0; x < size->width; ++x)
            ++hist[w[x]];
    }
}

void taperOutsideRect_32f(float* plane, int rowBytes, const Size* size, const Rect* r, int n)
{
    if (!hasArea(size) || !plane || !r)
        return;
    // Keeps d - 1 inside the table. With n = 4 the weights run from 0.9961 to 0.9375 and then drop
    // to zero; n = 0 zeroes everything outside the rectangle.
    n = std::clamp(n, 0, 16);
    taperPasses(plane, rowBytes, *size, clipRect(*r, *size), [n] {
        return [n, d = 0]() mutable {
            ++d;
            return d <= n ? taperWeights16[d - 1] : 0.0f;
        };
    });
}

void taperOutsideRectComplex_32f(Complex32f* plane, int rowBytes, const Size* size, const Rect* r, float slope)
{
    if (!hasArea(size) || !plane || !r)
        return;
    taperPasses(plane, rowBytes, *size, clipRect(*r, *size), [slope] {
        return [slope, w = 1.0f]() mutable {
            // Falls linearly and stays at zero: a slope of 0.25 gives 0.75, 0.5, 0.25, 0, 0. A
            // slope of 0 leaves the plane as it is.
            w = std::max(0.0f, w - slope);
            return w;
        };
    });
}

void applyLut_8u(const u8* src, int srcRowBytes, u8* dst, int dstRowBytes, const Size* size, const u8* lut)
{
    // zipRows does not see the table, so it is tested here; it needs 256 entries, one for each
    // byte value.
    if (!lut)
        return;
    zipRows(src, srcRowBytes, dst, dstRowBytes, size, [lut](u8& d, u8 s) { d = lut[s]; });
}

} // namespace qxframe

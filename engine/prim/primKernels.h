// Element kernels shared by the primitive operations: rounding to nearest with
// ties to even and saturation, as the integer conversions rely on them.
#pragma once

#include "prim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace primk {

// Nearest integer, ties to even (the default rounding mode), saturated to T.
// NaN becomes T's lowest value.
template <class T>
inline T roundSat(float v)
{
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    v = v > lo ? v : lo; // NaN -> lo
    v = v < hi ? v : hi;
    return static_cast<T>(std::nearbyint(v));
}

// Toward zero, saturated to T. NaN becomes T's lowest value.
template <class T>
inline T truncSat(float v)
{
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    v = v > lo ? v : lo; // NaN -> lo
    v = v < hi ? v : hi;
    return static_cast<T>(v);
}

template <class T>
inline T sat(int v)
{
    constexpr int lo = std::numeric_limits<T>::min();
    constexpr int hi = std::numeric_limits<T>::max();
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// round_even(v * 2^-scale), as the integer arithmetic with a scale factor
// defines it. The shift floors a negative v too, so signed sums round alike.
inline int scaleRound(int v, int scaleFactor)
{
    if (scaleFactor <= 0)
        return v << (-scaleFactor);
    const int half = 1 << (scaleFactor - 1);
    const int q = v >> scaleFactor;
    const int r = v & ((1 << scaleFactor) - 1);
    if (r > half || (r == half && (q & 1)))
        return q + 1;
    return q;
}

// round_even(v / d) for d > 0, exact for every int v. The quotient is
// truncated through double (within one of the floor) and corrected on the
// remainder, all in 32-bit lanes, so that row loops vectorise where an integer
// division would not. The remainder is formed modulo 2^32: its true value is
// small.
inline int divRound(int v, int d)
{
    int q = static_cast<int>(static_cast<double>(v) * (1.0 / d));
    int r = static_cast<int>(static_cast<unsigned>(v) - static_cast<unsigned>(q) * static_cast<unsigned>(d));
    const int below = r < 0 ? 1 : 0, above = r >= d ? 1 : 0;
    q += above - below;
    r += (below - above) * d;
    const int excess = r - (d - r); // twice the remainder less d, without overflow
    q += (excess > 0 ? 1 : 0) | ((excess == 0 ? 1 : 0) & q & 1);
    return q;
}

// acc(x, y) = start + sum_{i,j} kernel[i * kw + j] * src(x + j - ax, y + i -
// ay) for a kernel of kw x kh taps anchored at (ax, ay), handed a chunk of a
// row at a time to finish(acc, n, dst row + chunk start). Sums are 32-bit
// integers, gathered over chunks of a row so that the tap loops vectorise;
// zero taps are skipped.
template <class T, class Finish>
inline void correlateIntChunks(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel,
                               PrimSize kernelSize, PrimSize anchor, int start, Finish finish)
{
    constexpr int kChunk = 512;
    int acc[kChunk];
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kChunk) {
            const int n = std::min(kChunk, size.width - x0);
            std::fill(acc, acc + n, start);
            for (int i = 0; i < kernelSize.height; ++i) {
                const T* s = primRow(src, srcStep, y + i - anchor.height) + x0 - anchor.width;
                for (int j = 0; j < kernelSize.width; ++j) {
                    const int k = kernel[i * kernelSize.width + j];
                    if (k == 0)
                        continue;
                    const T* __restrict sj = s + j;
                    for (int x = 0; x < n; ++x)
                        acc[x] += k * int(sj[x]);
                }
            }
            finish(static_cast<const int*>(acc), n, d + x0);
        }
    }
}

// dst(x, y) = round_even(the sum above from 0 / divisor), saturated to T.
template <class T>
inline void correlateInt(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel,
                         PrimSize kernelSize, PrimSize anchor, int divisor)
{
    correlateIntChunks(src, srcStep, dst, dstStep, size, kernel, kernelSize, anchor, 0,
                       [divisor](const int* acc, int n, T* d) {
                           for (int x = 0; x < n; ++x)
                               d[x] = sat<T>(divRound(acc[x], divisor));
                       });
}

// a, b in ascending order, branch-free so that row loops of sorting networks
// vectorise.
template <class T>
inline void sort2(T& a, T& b)
{
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// Fifth smallest of nine by Paeth's 19-exchange network.
template <class T>
inline T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8)
{
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p1); sort2(p3, p4); sort2(p6, p7);
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p3); sort2(p5, p8); sort2(p4, p7);
    sort2(p3, p6); sort2(p1, p4); sort2(p2, p5);
    sort2(p4, p7); sort2(p4, p2); sort2(p6, p4);
    sort2(p4, p2);
    return p4;
}

template <class T>
inline T median3(T a, T b, T c)
{
    sort2(a, b);
    sort2(b, c);
    sort2(a, b);
    return b;
}

// Third smallest of five, by a branch-free network so the row loop vectorises.
template <class T>
inline T median5(T a, T b, T c, T d, T e)
{
    sort2(a, b);
    sort2(d, e);
    sort2(a, d); // a is the smallest of a, b, d, e
    sort2(b, e); // e is the largest of a, b, d, e
    // median of b, c, d after dropping the extremes a and e
    sort2(b, c);
    sort2(c, d);
    sort2(b, c);
    return c;
}

inline bool badSize(PrimSize s) { return s.width <= 0 || s.height <= 0; }

// The arguments every operation checks first, in this order: primStsSizeErr
// for an empty size (or length), primStsNullPtrErr for a null pointer, else
// primStsNoErr.
template <class... P>
inline int argStatus(PrimSize size, const P*... p)
{
    if (badSize(size))
        return primStsSizeErr;
    return ((p == nullptr) || ...) ? primStsNullPtrErr : primStsNoErr;
}
template <class... P>
inline int argStatus(int len, const P*... p)
{
    return argStatus(PrimSize{len, 1}, p...);
}

// Applies f(src element) -> dst element over n = width * channels elements of
// every row.
template <class S, class D, class F>
inline int mapRows(const S* src, int srcStep, D* dst, int dstStep, PrimSize size, int channels,
                   F f)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    const int n = size.width * channels;
    for (int y = 0; y < size.height; ++y) {
        const S* __restrict s = primRow(src, srcStep, y);
        D* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < n; ++x)
            d[x] = f(s[x]);
    }
    return primStsNoErr;
}

template <class T, class F>
inline int mapInPlace(T* srcDst, int step, PrimSize size, int channels, F f)
{
    if (const int st = argStatus(size, srcDst))
        return st;
    const int n = size.width * channels;
    for (int y = 0; y < size.height; ++y) {
        T* __restrict d = primRow(srcDst, step, y);
        for (int x = 0; x < n; ++x)
            d[x] = f(d[x]);
    }
    return primStsNoErr;
}

// dst = f(a, b) element by element over width * channels elements of every
// row. dst may be a or b itself (element for element), so the in-place forms
// share this loop.
template <class A, class B, class D, class F>
inline int zipRows(const A* a, int aStep, const B* b, int bStep, D* dst, int dstStep, PrimSize size,
                   int channels, F f)
{
    if (const int st = argStatus(size, a, b, dst))
        return st;
    const int n = size.width * channels;
    for (int y = 0; y < size.height; ++y) {
        const A* ra = primRow(a, aStep, y);
        const B* rb = primRow(b, bStep, y);
        D* d = primRow(dst, dstStep, y);
        for (int x = 0; x < n; ++x)
            d[x] = f(ra[x], rb[x]);
    }
    return primStsNoErr;
}

// srcDst = f(src, srcDst), for the in-place operations of two images.
template <class S, class T, class F>
inline int zipInPlace(const S* src, int srcStep, T* srcDst, int srcDstStep, PrimSize size, int channels, F f)
{
    return zipRows(src, srcStep, srcDst, srcDstStep, srcDst, srcDstStep, size, channels, f);
}

// dst = src where the mask is not 0; the other samples keep their values.
template <class T>
inline int copyMasked(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const u8* mask, int maskStep)
{
    if (const int st = argStatus(size, src, dst, mask))
        return st;
    // A select by bit masks rather than a conditional, so the row loop is a
    // vector blend: a conditional would read the source only where the mask
    // is set, which the vectoriser may not widen.
    using U = std::make_unsigned_t<T>;
    for (int y = 0; y < size.height; ++y) {
        const T* s = primRow(src, srcStep, y);
        const u8* m = primRow(mask, maskStep, y);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            const U keep = static_cast<U>(-static_cast<U>(m[x] != 0));
            d[x] = static_cast<T>((static_cast<U>(s[x]) & keep) | (static_cast<U>(d[x]) & static_cast<U>(~keep)));
        }
    }
    return primStsNoErr;
}

// dst(x, y) = f(up, mid, dn, x) over the size, with up, mid and dn the source
// rows y - 1, y and y + 1: the row loop of every 3x3 neighbourhood operation,
// which reads one pixel beyond the size on every side.
template <class T, class F>
inline void rows3x3(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, F f)
{
    for (int y = 0; y < size.height; ++y) {
        const T* up = primRow(src, srcStep, y - 1);
        const T* mid = primRow(src, srcStep, y);
        const T* dn = primRow(src, srcStep, y + 1);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = f(up, mid, dn, x);
    }
}

// The median of the 3x3 neighbourhood of every pixel, by median9.
template <class T>
inline void median3x3(const T* src, int srcStep, T* dst, int dstStep, PrimSize size)
{
    rows3x3(src, srcStep, dst, dstStep, size, [](const T* u, const T* m, const T* b, int x) {
        return median9(u[x - 1], u[x], u[x + 1], m[x - 1], m[x], m[x + 1], b[x - 1], b[x], b[x + 1]);
    });
}

// Applies f(sample, channel) -> sample in place to pixels of N samples, for
// constants that differ per channel.
template <int N, class T, class F>
inline int mapInPlaceCn(T* srcDst, int step, PrimSize size, F f)
{
    if (const int st = argStatus(size, srcDst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(srcDst, step, y);
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < N; ++c)
                d[N * x + c] = f(d[N * x + c], c);
    }
    return primStsNoErr;
}

template <class T, class F>
inline int mapInPlaceC3(T* srcDst, int step, PrimSize size, F f)
{
    return mapInPlaceCn<3>(srcDst, step, size, f);
}

// Copies width samples of every row, reading every srcPix-th element and
// writing every dstPix-th: one channel out of interleaved pixels or back.
template <class T>
inline int copyStrided(const T* src, int srcStep, int srcPix, T* dst, int dstStep, int dstPix, PrimSize size)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const T* s = primRow(src, srcStep, y);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x * dstPix] = s[x * srcPix];
    }
    return primStsNoErr;
}

template <class T>
inline int extract(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int srcPix)
{
    return copyStrided(src, srcStep, srcPix, dst, dstStep, 1, size);
}

template <class T>
inline int insert(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int dstPix)
{
    return copyStrided(src, srcStep, 1, dst, dstStep, dstPix, size);
}

} // namespace primk

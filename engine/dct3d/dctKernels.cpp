#include "dct3d/dctKernels.h"

#include "prim/primDct.h"

#include <cstddef>
#include <vector>

namespace {

constexpr float kQ = 0.35355338f; // 1 / (2 sqrt(2))
constexpr float kC1 = 1.3870399f; // sqrt(2) cos(k pi / 16), k = 1..7
constexpr float kC2 = 1.306563f;
constexpr float kC3 = 1.1758755f;
constexpr float kC5 = 0.78569496f;
constexpr float kC6 = 0.5411961f;
constexpr float kC7 = 0.27589938f;
constexpr float kSqrt2 = 1.4142135f;

// Orthonormal 8-point DCT-II along the group axis, for `lanes` neighbouring
// positions at once: element n of lane p is at x[p + stride n].
inline void dct8Lanes(float* x, int stride, int lanes)
{
    for (int p = 0; p < lanes; ++p) {
        float* v = x + p;
        const float s0 = v[0] + v[7 * stride], d0 = v[0] - v[7 * stride];
        const float s1 = v[stride] + v[6 * stride], d1 = v[stride] - v[6 * stride];
        const float s2 = v[2 * stride] + v[5 * stride], d2 = v[2 * stride] - v[5 * stride];
        const float s3 = v[3 * stride] + v[4 * stride], d3 = v[3 * stride] - v[4 * stride];
        const float a = s0 + s3, b = s1 + s2, e = s0 - s3, f = s1 - s2;
        v[0] = (a + b) * kQ;
        v[4 * stride] = (a - b) * kQ;
        v[2 * stride] = (kC2 * e + kC6 * f) * kQ;
        v[6 * stride] = (kC6 * e - kC2 * f) * kQ;
        v[1 * stride] = (kC1 * d0 + kC3 * d1 + kC5 * d2 + kC7 * d3) * kQ;
        v[3 * stride] = (kC3 * d0 - kC7 * d1 - kC1 * d2 - kC5 * d3) * kQ;
        v[5 * stride] = (kC5 * d0 - kC1 * d1 + kC7 * d2 + kC3 * d3) * kQ;
        v[7 * stride] = (kC7 * d0 - kC5 * d1 + kC3 * d2 - kC1 * d3) * kQ;
    }
}

// The 8-point inverse by even and odd halves, against the constants
// sqrt(2) cos(k pi / 16): y(n) = X(0) + sum_{k>=1} sqrt(2) X(k) cos(pi k (2n+1)/16)
// (the X4 weight is then +-1). Reads every input before the first write, so
// src and dst may be the same.
inline void inverse8(float* dst, int ds, const float* src, int ss)
{
    const float X0 = src[0], X1 = src[ss], X2 = src[2 * ss], X3 = src[3 * ss];
    const float X4 = src[4 * ss], X5 = src[5 * ss], X6 = src[6 * ss], X7 = src[7 * ss];
    // Even half: X0, X2, X4, X6.
    const float p0 = X0 + X4, p1 = X0 - X4;
    const float q0 = kC2 * X2 + kC6 * X6, q1 = kC6 * X2 - kC2 * X6;
    const float e0 = p0 + q0, e3 = p0 - q0, e1 = p1 + q1, e2 = p1 - q1;
    // Odd half: X1, X3, X5, X7.
    const float o0 = kC1 * X1 + kC3 * X3 + kC5 * X5 + kC7 * X7;
    const float o1 = kC3 * X1 - kC7 * X3 - kC1 * X5 - kC5 * X7;
    const float o2 = kC5 * X1 - kC1 * X3 + kC7 * X5 + kC3 * X7;
    const float o3 = kC7 * X1 - kC5 * X3 + kC3 * X5 - kC1 * X7;
    dst[0] = e0 + o0;
    dst[7 * ds] = e0 - o0;
    dst[ds] = e1 + o1;
    dst[6 * ds] = e1 - o1;
    dst[2 * ds] = e2 + o2;
    dst[5 * ds] = e2 - o2;
    dst[3 * ds] = e3 + o3;
    dst[4 * ds] = e3 - o3;
}

// Orthonormal 8-point DCT-III (the inverse of dct8Lanes): the orthonormal
// weights are kQ for X(0) and kQ sqrt(2) for the rest, so the common kQ is
// applied after the halves.
inline void idct8Lanes(float* x, int stride, int lanes)
{
    for (int p = 0; p < lanes; ++p) {
        float* v = x + p;
        float y[8];
        inverse8(y, 1, v, stride);
        for (int n = 0; n < 8; ++n)
            v[n * stride] = y[n] * kQ;
    }
}

// Scaled 8-point forward: y(k) = 2 sum_n x(n) cos(pi k (2n+1)/16).
inline void scaled8(float* dst, int ds, const float* src, int ss)
{
    constexpr float c1 = 1.9615705f, c2 = 1.847759f, c3 = 1.6629392f, c4 = 1.4142135f, c5 = 1.1111405f,
                    c6 = 0.76536685f, c7 = 0.39018065f;
    const float x0 = src[0], x1 = src[ss], x2 = src[2 * ss], x3 = src[3 * ss];
    const float x4 = src[4 * ss], x5 = src[5 * ss], x6 = src[6 * ss], x7 = src[7 * ss];
    const float s0 = x0 + x7, s1 = x1 + x6, s2 = x2 + x5, s3 = x3 + x4;
    const float d0 = x0 - x7, d1 = x1 - x6, d2 = x2 - x5, d3 = x3 - x4;
    const float a = s0 + s3, b = s1 + s2, e = s0 - s3, f = s1 - s2;
    dst[0] = 2.0f * (a + b);
    dst[4 * ds] = c4 * (a - b);
    dst[2 * ds] = c2 * e + c6 * f;
    dst[6 * ds] = c6 * e - c2 * f;
    dst[ds] = c1 * d0 + c3 * d1 + c5 * d2 + c7 * d3;
    dst[3 * ds] = c3 * d0 - c7 * d1 - c1 * d2 - c5 * d3;
    dst[5 * ds] = c5 * d0 - c1 * d1 + c7 * d2 + c3 * d3;
    dst[7 * ds] = c7 * d0 - c5 * d1 + c3 * d2 - c1 * d3;
}

// Scaled 8-point inverse: x(n) = X(0) + 2 sum_{k>=1} X(k) cos(pi k (2n+1)/16),
// as sqrt(2) X(k) through inverse8.
inline void scaledInv8(float* dst, int ds, const float* src, int ss)
{
    const float X[8] = {src[0],
                        src[ss] * kSqrt2,
                        src[2 * ss] * kSqrt2,
                        src[3 * ss] * kSqrt2,
                        src[4 * ss] * kSqrt2,
                        src[5 * ss] * kSqrt2,
                        src[6 * ss] * kSqrt2,
                        src[7 * ss] * kSqrt2};
    inverse8(dst, ds, X, 1);
}

// The orthonormal 4-point DCT-II; every 4x4 path goes through it, so the
// grid form below gives the same bits as dct4x4 on a gathered block.
inline void dct4(float x0, float x1, float x2, float x3, float& y0, float& y1, float& y2, float& y3)
{
    y0 = 0.5f * (x0 + x1 + x2 + x3);
    y1 = 0.6532815f * (x0 - x3) + 0.27059805f * (x1 - x2);
    y2 = 0.5f * (x0 - x1 - x2 + x3);
    y3 = 0.27059805f * (x0 - x3) - 0.6532815f * (x1 - x2);
}

inline void dct4(float* v, int s)
{
    dct4(v[0], v[s], v[2 * s], v[3 * s], v[0], v[s], v[2 * s], v[3 * s]);
}

} // namespace

// The 3-D transforms run on the calling thread: a group is a few thousand
// floating-point operations, less than what forking a team costs, and the
// group filter calls them from inside its own parallel work anyway.
void nDCT8x8x8(float* g)
{
    for (int j = 0; j < 8; ++j)
        primDct8x8Fwd32f(g + 64 * j);
    // Across the slices on all 64 positions at once, so the butterflies run
    // on whole vectors.
    dct8Lanes(g, 64, 64);
}

void nIDCT8x8x8(float* g)
{
    for (int j = 0; j < 8; ++j)
        primDct8x8Inv32f(g + 64 * j);
    idct8Lanes(g, 64, 64);
}

void dct4x4(float* b)
{
    for (int r = 0; r < 4; ++r)
        dct4(b + 4 * r, 1);
    for (int c = 0; c < 4; ++c)
        dct4(b + c, 4);
}

void dct8Scaled(float* dst, const float* src) { scaled8(dst, 1, src, 1); }

void dct8ScaledStrided(float* dst, const float* src, int dstStride, int srcStride)
{
    scaled8(dst, dstStride, src, srcStride);
}

void dct8x8PlaneScaled(float* dst, const float* src, int stride, int rows, int cols)
{
    if (rows < 8 || cols < 8)
        return;
    for (int by = 0; by + 8 <= rows; by += 8)
        for (int bx = 0; bx + 8 <= cols; bx += 8) {
            const float* s = src + static_cast<long>(by) * stride + bx;
            float* d = dst + static_cast<long>(by) * stride + bx;
            for (int r = 0; r < 8; ++r)
                scaled8(d + static_cast<long>(r) * stride, 1, s + static_cast<long>(r) * stride, 1);
            for (int c = 0; c < 8; ++c)
                scaled8(d + c, stride, d + c, stride);
        }
}

void dct8x8ColumnsScaled(float* dst, const float* src)
{
    for (int c = 0; c < 8; ++c)
        scaled8(dst + c, 8, src + c, 8);
}

void idct8x8Scaled(float* dst, const float* src)
{
    for (int r = 0; r < 8; ++r)
        scaledInv8(dst + 8 * r, 1, src + 8 * r, 1);
    for (int c = 0; c < 8; ++c)
        scaledInv8(dst + c, 8, dst + c, 8);
}

void idct8x8x8Scaled(float* g)
{
    for (int j = 0; j < 8; ++j)
        idct8x8Scaled(g + 64 * j, g + 64 * j);
    for (int p = 0; p < 64; ++p)
        scaledInv8(g + p, 64, g + p, 64);
}

void dct4x4Grid(const float* src, int strideFloats, int spacing, int countX, int countY, float* dst)
{
    if (countX <= 0 || countY <= 0)
        return;
    const int rows = countY + 3 * spacing;
    // Row pass for every source row the grid touches: four coefficient planes
    // of countX values each, computed across x on whole vectors.
    std::vector<float> h(static_cast<size_t>(rows) * 4 * countX);
    for (int r = 0; r < rows; ++r) {
        const float* s = src + static_cast<ptrdiff_t>(r) * strideFloats;
        float* h0 = h.data() + static_cast<size_t>(r) * 4 * countX;
        float* h1 = h0 + countX;
        float* h2 = h1 + countX;
        float* h3 = h2 + countX;
#pragma omp simd
        for (int x = 0; x < countX; ++x)
            dct4(s[x], s[x + spacing], s[x + 2 * spacing], s[x + 3 * spacing], h0[x], h1[x], h2[x], h3[x]);
    }
    // Column pass per grid row: coefficient (v, u) from plane u of four rows.
    std::vector<float> col(static_cast<size_t>(16) * countX);
    for (int y = 0; y < countY; ++y) {
        for (int u = 0; u < 4; ++u) {
            const float* r0 = h.data() + (static_cast<size_t>(y) * 4 + u) * countX;
            const float* r1 = r0 + static_cast<size_t>(spacing) * 4 * countX;
            const float* r2 = r1 + static_cast<size_t>(spacing) * 4 * countX;
            const float* r3 = r2 + static_cast<size_t>(spacing) * 4 * countX;
            float* c0 = col.data() + static_cast<size_t>(u) * countX;
            float* c1 = c0 + 4 * static_cast<size_t>(countX);
            float* c2 = c1 + 4 * static_cast<size_t>(countX);
            float* c3 = c2 + 4 * static_cast<size_t>(countX);
#pragma omp simd
            for (int x = 0; x < countX; ++x)
                dct4(r0[x], r1[x], r2[x], r3[x], c0[x], c1[x], c2[x], c3[x]);
        }
        float* out = dst + static_cast<size_t>(y) * countX * 16;
        for (int x = 0; x < countX; ++x)
            for (int k = 0; k < 16; ++k)
                out[static_cast<size_t>(x) * 16 + k] = col[static_cast<size_t>(k) * countX + x];
    }
}

void dct4Strided(float* v, int stride) { dct4(v, stride); }

void dct4x4Columns(float* dst, const float* src)
{
    for (int c = 0; c < 4; ++c) {
        float col[4] = {src[c], src[4 + c], src[8 + c], src[12 + c]};
        dct4(col, 1);
        for (int r = 0; r < 4; ++r)
            dst[4 * r + c] = col[r];
    }
}

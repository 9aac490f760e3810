#include "primDct.h"

#include <cmath>

namespace {

// c[k][n] = sqrt(2/8) c(k) cos(pi k (2n + 1) / 16), rounded once from double.
struct Dct8Matrix {
    float c[8][8];
    Dct8Matrix()
    {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n) {
                const double ck = k == 0 ? std::sqrt(0.125) : 0.5;
                c[k][n] = static_cast<float>(ck * std::cos(pi * k * (2 * n + 1) / 16.0));
            }
    }
};
const Dct8Matrix kDct8;

// out(r, :) = sum_n in(r, n) m[n][:]: one 8-lane vector per row, which the
// compiler keeps in a register.
inline void rowsTimes(const float* __restrict in, float* __restrict out, const float (&m)[8][8])
{
#pragma GCC unroll 1
    for (int r = 0; r < 8; ++r) {
        float acc[8] = {};
        for (int n = 0; n < 8; ++n) {
            const float v = in[8 * r + n];
#pragma omp simd
            for (int u = 0; u < 8; ++u)
                acc[u] += v * m[n][u];
        }
#pragma omp simd
        for (int u = 0; u < 8; ++u)
            out[8 * r + u] = acc[u];
    }
}

// out(k, :) = sum_n m[k][n] in(n, :), the column pass on whole rows.
inline void matTimesRows(const float (&m)[8][8], const float* __restrict in, float* __restrict out)
{
#pragma GCC unroll 1
    for (int k = 0; k < 8; ++k) {
        float acc[8] = {};
        for (int n = 0; n < 8; ++n) {
            const float w = m[k][n];
#pragma omp simd
            for (int u = 0; u < 8; ++u)
                acc[u] += w * in[8 * n + u];
        }
#pragma omp simd
        for (int u = 0; u < 8; ++u)
            out[8 * k + u] = acc[u];
    }
}

struct Transposed {
    float t[8][8];
    Transposed()
    {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                t[n][k] = kDct8.c[k][n];
    }
};
const Transposed kDct8T;

} // namespace

int primDct8x8Fwd32f(float* srcDst)
{
    if (!srcDst)
        return primStsNullPtrErr;
    alignas(32) float tmp[64];
    // Rows: tmp(r, u) = sum_n f(r, n) c[u][n]; columns: F(v, u) = sum_r c[v][r] tmp(r, u).
    rowsTimes(srcDst, tmp, kDct8T.t);
    matTimesRows(kDct8.c, tmp, srcDst);
    return primStsNoErr;
}

int primDct8x8Inv32f(float* srcDst)
{
    if (!srcDst)
        return primStsNullPtrErr;
    alignas(32) float tmp[64];
    // The inverse is the transpose: f(y, x) = sum_v sum_u c[v][y] c[u][x] F(v, u).
    rowsTimes(srcDst, tmp, kDct8.c);
    matTimesRows(kDct8T.t, tmp, srcDst);
    return primStsNoErr;
}

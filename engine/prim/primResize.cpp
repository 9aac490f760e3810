#include "primResize.h"

#include "primKernels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace primk;

namespace {

// Source taps and the weight of the second one for each destination position.
struct Taps {
    int* i0;
    int* i1;
    float* w;
};

void makeTaps(Taps t, int n, int srcLen, double factor)
{
    for (int i = 0; i < n; ++i) {
        double s = (i + 0.5) / factor - 0.5;
        if (s < 0.0)
            s = 0.0;
        const double last = srcLen - 1;
        if (s > last)
            s = last;
        const int i0 = static_cast<int>(s);
        t.i0[i] = i0;
        t.i1[i] = i0 + 1 < srcLen ? i0 + 1 : i0;
        t.w[i] = static_cast<float>(s - i0);
    }
}

// One source row interpolated across to the destination width.
void horizontal(const u8* __restrict s, const Taps& xs, int n, float* __restrict out)
{
    for (int x = 0; x < n; ++x) {
        const float a = s[xs.i0[x]], b = s[xs.i1[x]];
        out[x] = a + xs.w[x] * (b - a);
    }
}

// Rows y0..y1 of the destination; rowA and rowB hold horizontally interpolated
// source rows and are reused while consecutive destination rows share them.
void linearRows(const u8* src, int srcStep, u8* dst, int dstStep, int width, const Taps& xs, const Taps& ys,
                int y0, int y1, float* rowA, float* rowB)
{
    int haveA = -1, haveB = -1;
    for (int y = y0; y < y1; ++y) {
        const int a = ys.i0[y], b = ys.i1[y];
        if (haveA != a) {
            if (haveB == a) {
                std::swap(rowA, rowB);
                std::swap(haveA, haveB);
            } else {
                horizontal(primRow(src, srcStep, a), xs, width, rowA);
                haveA = a;
            }
        }
        if (haveB != b) {
            horizontal(primRow(src, srcStep, b), xs, width, rowB);
            haveB = b;
        }
        const float wy = ys.w[y];
        const float* __restrict top = rowA;
        const float* __restrict bottom = rowB;
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < width; ++x)
            d[x] = roundSat<u8>(top[x] + wy * (bottom[x] - top[x]));
    }
}

} // namespace

int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    if (badSize(srcSize) || badSize(dstSize) || srcRect.width <= 0 || srcRect.height <= 0)
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    if (interpolation != primInterLinear || !(xFactor > 0.0) || !(yFactor > 0.0))
        return primStsBadArgErr;
    if (srcRect.x < 0 || srcRect.y < 0 || srcRect.x + srcRect.width > srcSize.width ||
        srcRect.y + srcRect.height > srcSize.height)
        return primStsSizeErr;

    // Two interpolated source rows per thread; the region runs with exactly
    // the team the rows were made for.
    const int team = omp_in_parallel() ? 1 : std::max(1, omp_get_max_threads());
    const size_t nx = static_cast<size_t>(dstSize.width), ny = static_cast<size_t>(dstSize.height);
    const size_t taps = (nx + ny) * (2 * sizeof(int) + sizeof(float));
    void* mem = primAllocVec(taps + 2 * nx * sizeof(float) * static_cast<size_t>(team));
    if (!mem)
        return primStsMemAllocErr;
    int* ints = static_cast<int*>(mem);
    float* floats = reinterpret_cast<float*>(ints + 2 * (nx + ny));
    float* rows = floats + nx + ny;
    const Taps xs{ints, ints + nx, floats};
    const Taps ys{ints + 2 * nx, ints + 2 * nx + ny, floats + nx};
    makeTaps(xs, dstSize.width, srcRect.width, xFactor);
    makeTaps(ys, dstSize.height, srcRect.height, yFactor);

    const u8* origin = primRow(src, srcStep, srcRect.y) + srcRect.x;
#pragma omp parallel num_threads(team) default(none) shared(origin, srcStep, dst, dstStep, dstSize, xs, ys, rows, nx)
    {
        const int t = omp_get_thread_num(), n = omp_get_num_threads();
        const int y0 = static_cast<int>(static_cast<long long>(dstSize.height) * t / n);
        const int y1 = static_cast<int>(static_cast<long long>(dstSize.height) * (t + 1) / n);
        float* mine = rows + 2 * nx * static_cast<size_t>(t);
        linearRows(origin, srcStep, dst, dstStep, dstSize.width, xs, ys, y0, y1, mine, mine + nx);
    }
    primFreeVec(mem);
    return primStsNoErr;
}

namespace {

// Source index of each destination position for the nearest sampling.
void nearestTaps(int* taps, int n, int first, int len, double factor)
{
    for (int i = 0; i < n; ++i) {
        const double q = i / factor;
        const double whole = std::nearbyint(q);
        double s = std::fabs(q - whole) <= 1e-9 * std::max(1.0, whole) ? whole : std::floor(q);
        s = std::clamp(s, 0.0, double(len - 1));
        taps[i] = first + static_cast<int>(s);
    }
}

} // namespace

int primResize16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    if (const int st = argStatus(dstSize, src, dst))
        return st;
    if (badSize(srcSize))
        return primStsSizeErr;
    if (interpolation != primInterNearest || !(xFactor > 0.0) || !(yFactor > 0.0))
        return primStsBadArgErr;
    const int x0 = std::max(0, srcRect.x), y0 = std::max(0, srcRect.y);
    const int rw = std::min(srcRect.x + srcRect.width, srcSize.width) - x0;
    const int rh = std::min(srcRect.y + srcRect.height, srcSize.height) - y0;
    if (rw <= 0 || rh <= 0)
        return primStsSizeErr;
    std::vector<int> xs(size_t(dstSize.width)), ys(size_t(dstSize.height));
    nearestTaps(xs.data(), dstSize.width, x0, rw, xFactor);
    nearestTaps(ys.data(), dstSize.height, y0, rh, yFactor);
    const int* xt = xs.data();
    const int* yt = ys.data();
#pragma omp parallel for schedule(static) default(none) shared(src, srcStep, dst, dstStep, dstSize, xt, yt)
    for (int y = 0; y < dstSize.height; ++y) {
        const u16* s = primRow(src, srcStep, yt[y]);
        u16* d = primRow(dst, dstStep, y);
        for (int x = 0; x < dstSize.width; ++x)
            d[x] = s[xt[x]];
    }
    return primStsNoErr;
}

#include "primResize.h"

#include "primKernels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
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

// ---- kernel resampling --------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

double cubicWeight(double x)
{
    x = std::fabs(x);
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

double lanczosWeight(double x)
{
    x = std::fabs(x);
    if (x < 1e-12)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = kPi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Per output position of one axis, `count` source indices (clamped to the
// axis, so repeated at the edges) and their weights, normalised to sum 1.
struct AxisTaps {
    int count = 0;
    int* index = nullptr;
    float* weight = nullptr;
};

// 0 when shrinking so far that the taps would not be counted in an int.
int tapCount(int interpolation, double factor)
{
    const double stretch = factor < 1.0 ? 1.0 / factor : 1.0;
    if (stretch > 1e6)
        return 0;
    if (interpolation == primInterSuper)
        return static_cast<int>(std::ceil(stretch)) + 2;
    const double radius = interpolation == primInterCubic ? 2.0 : 3.0;
    return static_cast<int>(std::ceil(2.0 * radius * stretch)) + 2;
}

void makeKernelTaps(AxisTaps t, int n, int srcLen, double factor, int interpolation)
{
    const double stretch = factor < 1.0 ? 1.0 / factor : 1.0;
    const double radius = (interpolation == primInterCubic ? 2.0 : 3.0) * stretch;
    for (int i = 0; i < n; ++i) {
        int* idx = t.index + static_cast<size_t>(i) * t.count;
        float* wt = t.weight + static_cast<size_t>(i) * t.count;
        int used = 0;
        double sum = 0.0;
        if (interpolation == primInterSuper) {
            // The output covers [lo, hi] in source pixel-centre coordinates;
            // each source pixel weighs by how much of it lies inside.
            const double lo = i / factor - 0.5, hi = (i + 1) / factor - 0.5;
            for (int j = static_cast<int>(std::floor(lo + 0.5)); j - 0.5 < hi && used < t.count; ++j) {
                const double overlap = std::min(hi, j + 0.5) - std::max(lo, j - 0.5);
                if (overlap <= 0.0)
                    continue;
                idx[used] = std::clamp(j, 0, srcLen - 1);
                wt[used++] = static_cast<float>(overlap);
                sum += overlap;
            }
        } else {
            const double centre = (i + 0.5) / factor - 0.5;
            for (int j = static_cast<int>(std::floor(centre - radius)) + 1; j < centre + radius && used < t.count;
                 ++j) {
                const double d = (j - centre) / stretch;
                const double v = interpolation == primInterCubic ? cubicWeight(d) : lanczosWeight(d);
                idx[used] = std::clamp(j, 0, srcLen - 1);
                wt[used++] = static_cast<float>(v);
                sum += v;
            }
        }
        for (int k = 0; k < used; ++k)
            wt[k] = static_cast<float>(sum != 0.0 ? wt[k] / sum : 0.0);
        for (int k = used; k < t.count; ++k) {
            idx[k] = used > 0 ? idx[used - 1] : 0;
            wt[k] = 0.0f;
        }
    }
}

template <class T>
inline T fromFloat(float v)
{
    if constexpr (std::is_floating_point_v<T>)
        return v;
    else
        return roundSat<T>(v);
}

// Rows of the rectangle filtered across into `across` (rect height x dst
// width x channels floats), then down into dst.
template <class T>
int resampleKernel(const T* src, PrimSize srcSize, int srcStep, PrimRect r, T* dst, int dstStep, PrimSize dstSize,
                   double xFactor, double yFactor, int interpolation, int channels)
{
    if (interpolation == primInterSuper && (xFactor > 1.0 || yFactor > 1.0))
        return primStsBadArgErr;
    AxisTaps xs, ys;
    xs.count = tapCount(interpolation, xFactor);
    ys.count = tapCount(interpolation, yFactor);
    if (xs.count == 0 || ys.count == 0)
        return primStsBadArgErr;
    // A thread per 16K output pixels at most: small planes are not worth
    // waking a team for.
    const int64_t pixels = static_cast<int64_t>(dstSize.width) * dstSize.height;
    const int team = omp_in_parallel() ? 1
                                       : static_cast<int>(std::clamp<int64_t>(pixels >> 14, 1,
                                                                              std::max(1, omp_get_max_threads())));
    const size_t nx = static_cast<size_t>(dstSize.width), ny = static_cast<size_t>(dstSize.height);
    const size_t rowLen = nx * static_cast<size_t>(channels);
    const size_t xTaps = nx * static_cast<size_t>(xs.count), yTaps = ny * static_cast<size_t>(ys.count);
    const size_t acrossLen = rowLen * static_cast<size_t>(r.height);
    const size_t floats = xTaps + yTaps + acrossLen + rowLen * static_cast<size_t>(team);
    void* mem = primAllocVec((xTaps + yTaps) * sizeof(int) + floats * sizeof(float));
    if (!mem)
        return primStsMemAllocErr;
    xs.index = static_cast<int*>(mem);
    ys.index = xs.index + xTaps;
    xs.weight = reinterpret_cast<float*>(ys.index + yTaps);
    ys.weight = xs.weight + xTaps;
    float* across = ys.weight + yTaps;
    float* sums = across + acrossLen;
    makeKernelTaps(xs, dstSize.width, r.width, xFactor, interpolation);
    makeKernelTaps(ys, dstSize.height, r.height, yFactor, interpolation);

    const T* origin = primRow(src, srcStep, r.y) + static_cast<ptrdiff_t>(r.x) * channels;
#pragma omp parallel num_threads(team) default(none) \
    shared(origin, srcStep, dst, dstStep, dstSize, xs, ys, across, sums, rowLen, r, channels, nx)
    {
#pragma omp for schedule(static)
        for (int y = 0; y < r.height; ++y) {
            const T* s = primRow(origin, srcStep, y);
            float* out = across + rowLen * static_cast<size_t>(y);
            for (size_t i = 0; i < nx; ++i) {
                const int* idx = xs.index + i * xs.count;
                const float* wt = xs.weight + i * xs.count;
                for (int c = 0; c < channels; ++c) {
                    float acc = 0.0f;
                    for (int k = 0; k < xs.count; ++k)
                        acc += wt[k] * static_cast<float>(s[static_cast<ptrdiff_t>(idx[k]) * channels + c]);
                    out[i * channels + c] = acc;
                }
            }
        }
        float* acc = sums + rowLen * static_cast<size_t>(omp_get_thread_num());
#pragma omp for schedule(static)
        for (int y = 0; y < dstSize.height; ++y) {
            const int* idx = ys.index + static_cast<size_t>(y) * ys.count;
            const float* wt = ys.weight + static_cast<size_t>(y) * ys.count;
            std::fill(acc, acc + rowLen, 0.0f);
            for (int k = 0; k < ys.count; ++k) {
                const float* __restrict a = across + rowLen * static_cast<size_t>(idx[k]);
                const float w = wt[k];
                for (size_t x = 0; x < rowLen; ++x)
                    acc[x] += w * a[x];
            }
            T* __restrict d = primRow(dst, dstStep, y);
            for (size_t x = 0; x < rowLen; ++x)
                d[x] = fromFloat<T>(acc[x]);
        }
    }
    primFreeVec(mem);
    return primStsNoErr;
}

int checkResize(const void* src, PrimSize srcSize, PrimRect r, const void* dst, PrimSize dstSize, double xFactor,
                double yFactor)
{
    if (badSize(srcSize) || badSize(dstSize) || r.width <= 0 || r.height <= 0)
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    if (!(xFactor > 0.0) || !(yFactor > 0.0))
        return primStsBadArgErr;
    if (r.x < 0 || r.y < 0 || r.width > srcSize.width - r.x || r.height > srcSize.height - r.y)
        return primStsSizeErr;
    return primStsNoErr;
}

bool kernelInterpolation(int interpolation)
{
    return interpolation == primInterCubic || interpolation == primInterSuper || interpolation == primInterLanczos;
}

template <class T>
int resizeByKernel(const T* src, PrimSize srcSize, int srcStep, PrimRect r, T* dst, int dstStep, PrimSize dstSize,
                   double xFactor, double yFactor, int interpolation, int channels)
{
    if (const int st = checkResize(src, srcSize, r, dst, dstSize, xFactor, yFactor))
        return st;
    if (!kernelInterpolation(interpolation))
        return primStsBadArgErr;
    return resampleKernel(src, srcSize, srcStep, r, dst, dstStep, dstSize, xFactor, yFactor, interpolation,
                          channels);
}

} // namespace

int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    if (interpolation != primInterLinear)
        return resizeByKernel(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor,
                              interpolation, 1);
    if (const int st = checkResize(src, srcSize, srcRect, dst, dstSize, xFactor, yFactor))
        return st;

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

int resizeNearest16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                     PrimSize dstSize, double xFactor, double yFactor)
{
    if (const int st = argStatus(dstSize, src, dst))
        return st;
    if (badSize(srcSize))
        return primStsSizeErr;
    if (!(xFactor > 0.0) || !(yFactor > 0.0))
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

} // namespace

int primResize16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    if (interpolation == primInterNearest)
        return resizeNearest16u(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor);
    return resizeByKernel(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation,
                          1);
}

int primResize32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resizeByKernel(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation,
                          1);
}

int primResize8uC3(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                   PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resizeByKernel(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation,
                          3);
}

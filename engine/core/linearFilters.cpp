/*
 * Builds Gaussian kernels and runs linear filters over float and 16-bit data. The in-place blur
 * goes vertically from the plane into a temporary plane, then horizontally back, so neither pass
 * reads its own output. The general separable filter is one template for both sample types: its
 * row pass fills an intermediate buffer, and its column pass reads that buffer through a table of
 * row pointers in which the vertical border is already resolved. The filter across planes
 * overwrites its input as it advances and therefore keeps copies of the last three planes.
 */
#include "core/linearFilters.h"

#include "core/rowBands.h"

#include "prim/primFilter.h"
#include "prim/primKernels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using qx::overRowBands;
using qx::threadsFor;

// exp(-x^2 / (2 sigma^2)) with sigma^2 rounded to single precision first.
inline double gaussTap(int x, float sigma)
{
    // The float product is rounded before it is widened to double, so computing it in double would
    // change the taps slightly.
    const float s2 = sigma * sigma;
    return std::exp(-0.5 * x * x / static_cast<double>(s2));
}

// A new n x n kernel whose element is f(squared distance to the centre), the
// distance formed in single precision.
template <class T, class F>
T* gaussian2D(int n, F f)
{
    T* k = static_cast<T*>(primAllocVec(sizeof(T) * static_cast<size_t>(n) * n));
    if (!k)
        qxerr::fail(qxerr::GaussKernel);
    // The centre lies at (n - 1) / 2. For n = 4 it is 1.5, so the four middle elements are equal,
    // each at squared distance 0.5; the one-dimensional builders peak on a single tap instead.
    const float c = n * 0.5f - 0.5f;
    for (int r = 0; r < n; ++r)
        for (int q = 0; q < n; ++q)
            k[r * n + q] = f((q - c) * (q - c) + (r - c) * (r - c));
    return k;
}

// Index of a sample outside 0..n-1 under a reflecting or wrapping border.
inline int mirrorIndex(int i, int n)
{
    // Reflection repeats every 2n samples, so any distance outside works, even when the kernel is
    // longer than the row. With n = 4, index -1 becomes 7 and maps to 0, while index 5 maps to 2.
    const int period = 2 * n;
    int m = i % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - 1 - m;
}
inline int wrapIndex(int i, int n)
{
    // The remainder takes the sign of i, so with n = 4 index -1 gives -1 and needs n added to
    // reach 3.
    const int m = i % n;
    return m < 0 ? m + n : m;
}
inline int borderIndex(int i, int n, int border)
{
    if (i >= 0 && i < n)
        return i;
    switch (border) {
    case sepBorderReplicate:
        return i < 0 ? 0 : n - 1;
    case sepBorderMirror:
        return mirrorIndex(i, n);
    case sepBorderWrap:
        return wrapIndex(i, n);
    default:
        // No sample has a negative index, so callers read -1 as a request for the border value.
        return -1; // constant
    }
}

// The anchor of a kernel of len taps: the window reaches anchor samples before
// the output sample and len - 1 - anchor after it.
inline int kernelAnchor(int len) { return len / 2 - (len % 2 == 0 ? 1 : 0); }

// Float and 16-bit arithmetic of the separable filter.
struct SepFloat {
    using T = float;
    using Acc = float;
    static Acc mac(Acc acc, T k, T v) { return acc + k * v; }
    // The divisor is ignored; the parameter is there so that both arithmetic types fit the same
    // template.
    static T finish(Acc acc, short) { return acc; }
};
// Sums are 64-bit because one product of two shorts can reach 2^30, and two of those already
// overflow an int.
struct SepShort {
    using T = short;
    using Acc = long long;
    static Acc mac(Acc acc, T k, T v) { return acc + static_cast<Acc>(k) * v; }
    static T finish(Acc acc, short divisor)
    {
        // In the default rounding mode halves go to the even neighbour: 5 / 2 gives 2 and 7 / 2
        // gives 4. The limits are applied while the value is still a double, since converting an
        // out-of-range double to short is undefined.
        const double q = std::nearbyint(static_cast<double>(acc) / divisor);
        return static_cast<T>(q < -32768.0 ? -32768.0 : (q > 32767.0 ? 32767.0 : q));
    }
};

// Row pass of one source row into out: the row is extended by the border
// samples the kernel reaches, then correlated with the kernel.
template <class A>
void rowPass(const typename A::T* src, typename A::T* out, int w, const typename A::T* kernel, int len,
             int border, typename A::T borderValue, short divisor, typename A::T* ext)
{
    using T = typename A::T;
    // Sample i of the extended row sits at ext[i + left], so ext must hold w + len - 1 elements. A
    // kernel of 4 taps has left = 1 and right = 2.
    const int left = kernelAnchor(len);
    const int right = len - 1 - left;
    for (int i = -left; i < 0; ++i) {
        const int j = borderIndex(i, w, border);
        ext[i + left] = j < 0 ? borderValue : src[j];
    }
    std::memcpy(ext + left, src, sizeof(T) * w);
    for (int i = w; i < w + right; ++i) {
        const int j = borderIndex(i, w, border);
        ext[i + left] = j < 0 ? borderValue : src[j];
    }
    // The window of output x starts at ext[x], which is sample x - left. With 5 taps, output 0
    // reads samples -2 to 2.
    for (int x = 0; x < w; ++x) {
        typename A::Acc acc = 0;
        for (int i = 0; i < len; ++i)
            acc = A::mac(acc, kernel[i], ext[x + i]);
        out[x] = A::finish(acc, divisor);
    }
}

// Shared body of both separable filters. Every argument check comes before the first write, so a
// refused call leaves the destination as it was. In the 16-bit case the divisor applies once per
// pass: with taps 1 2 1 and divisor 4 in both directions, a flat area of 100 sums to 400 and
// returns to 100 in each pass.
template <class A>
int sepFilter(const typename A::T* src, int srcStep, typename A::T* dst, int dstStep, PrimSize size,
              const typename A::T* colKernel, int nc, const typename A::T* rowKernel, int nr, int border,
              typename A::T borderValue, short divisor)
{
    using T = typename A::T;
    if (primk::badSize(size) || nc < 1 || nr < 1)
        return primStsSizeErr;
    if (!src || !dst || !colKernel || !rowKernel)
        return primStsNullPtrErr;
    if (border < sepBorderConst || border > sepBorderWrap)
        return sepStsBorderErr;
    if (divisor == 0)
        return primStsBadArgErr;
    const int w = size.width, h = size.height;
    const int mt = kernelAnchor(nc);

    // Intermediate rows of the row pass, plus one row of the border value that
    // every constant border row of the column window points at.
    const size_t rowElems = static_cast<size_t>(w);
    T* inter = static_cast<T*>(primAllocVec(sizeof(T) * rowElems * (static_cast<size_t>(h) + 1)));
    if (!inter)
        return primStsMemAllocErr;
    T* constRow = inter + rowElems * h;
    // This row holds the plain border value, not the value after the row kernel. The two differ
    // when the row kernel does not preserve a constant.
    std::fill(constRow, constRow + w, borderValue);

    // Column window rows: window[mt + y] is data row y; the rows around come
    // from the vertical border rule.
    std::vector<const T*> window(static_cast<size_t>(h) + nc - 1);
    // With h = 3, nc = 5 and the replicate border, the seven entries point at rows 0 0 0 1 2 2 2.
    // The table can be built before the row pass because it stores only addresses.
    for (int k = 0; k < h + nc - 1; ++k) {
        const int j = borderIndex(k - mt, h, border);
        window[k] = j < 0 ? constRow : inter + rowElems * j;
    }

    // The work estimate counts one multiplication per tap of both kernels; the cast comes first so
    // that the product is formed in 64 bits.
    const int threads = threadsFor(static_cast<long long>(w) * h * (nr + nc));
#pragma omp parallel num_threads(threads) default(none) \
    shared(src, srcStep, dst, dstStep, rowKernel, nr, colKernel, nc, border, borderValue, divisor, inter, \
           rowElems, window, w, h)
    {
        // Each thread needs its own extended row, because rowPass rewrites it for every source
        // row.
        std::vector<T> ext(static_cast<size_t>(w) + nr);
#pragma omp for schedule(static)
        for (int y = 0; y < h; ++y)
            rowPass<A>(primRow(src, srcStep, y), inter + rowElems * y, w, rowKernel, nr, border, borderValue,
                       divisor, ext.data());
        // The column pass may overwrite the source: the row pass is complete
        // once the implicit barrier above has passed.
        std::vector<typename A::Acc> acc(static_cast<size_t>(w));
#pragma omp for schedule(static)
        // The taps form the outer loop and the pixels the inner one, so each intermediate row is
        // read from left to right. Division and rounding wait until all taps are summed, so this
        // pass rounds once per sample.
        for (int y = 0; y < h; ++y) {
            std::fill(acc.begin(), acc.end(), typename A::Acc(0));
            for (int i = 0; i < nc; ++i) {
                const T* s = window[static_cast<size_t>(y) + i];
                const T k = colKernel[i];
                for (int x = 0; x < w; ++x)
                    acc[x] = A::mac(acc[x], k, s[x]);
            }
            T* d = primRow(dst, dstStep, y);
            for (int x = 0; x < w; ++x)
                d[x] = A::finish(acc[x], divisor);
        }
    }
    primFreeVec(inter);
    return primStsNoErr;
}

// Each plane is filtered in place, so the inputs of the two planes before it are gone by the time
// they are needed and must come from copies. The two planes after it still hold their input
// because i only rises.
template <int N, class Plane>
int crossPlane5(Plane* planes[], int n, const float* w)
{
    // Returns before planes[0] is read or any copy is allocated, so a short or empty list is
    // accepted.
    if (n <= 4)
        return 0;
    const int width = planes[0]->width, height = planes[0]->height;
    IMG<float, N> w0(width, height), w1(width, height), w2(width, height);
    IMG<float, N>* saved[3] = {&w0, &w1, &w2};
    // Interleaved channels are handled as N times as many floats per row, which lets one loop
    // serve both plane types.
    const PrimSize size{width * N, height};
    auto keep = [&](int i) {
        primCopy32(planes[i]->roi, planes[i]->step, saved[i % 3]->roi, saved[i % 3]->step, size);
    };
    // Planes 0 and 1 must be saved up front, as the loop saves only from plane 2 on.
    keep(0);
    keep(1);
    const float k0 = w[0], k1 = w[1], k2 = w[2], k3 = w[3], k4 = w[4];
    for (int i = 2; i <= n - 3; ++i) {
        // Saves plane i before it is overwritten. At i = 4 this reuses slot 1, whose plane 1 was
        // last needed at i = 3; slots 2 and 0 still hold planes 2 and 3.
        keep(i);
        const IMG<float, N>& m2 = *saved[(i - 2) % 3];
        const IMG<float, N>& m1 = *saved[(i - 1) % 3];
        const Plane& p1 = *planes[i + 1];
        const Plane& p2 = *planes[i + 2];
        Plane& p = *planes[i];
        for (int y = 0; y < height; ++y) {
            float* d = p.roiRow(y);
            const float* a = m2.roiRow(y);
            const float* b = m1.roiRow(y);
            const float* c = p1.roiRow(y);
            const float* e = p2.roiRow(y);
            for (int x = 0; x < size.width; ++x) {
                // The centre term comes first, then the others from the earliest plane to the
                // latest. Float addition depends on order, so rearranging these lines can change
                // the last bits.
                float v = k2 * d[x];
                v += k0 * a[x];
                v += k1 * b[x];
                v += k3 * c[x];
                v += k4 * e[x];
                d[x] = v;
            }
        }
    }
    return 0;
}

} // namespace

// Dividing by the sum keeps flat areas at their level. For n = 3 and sigma 1 the raw taps 0.607 1
// 0.607 become about 0.274 0.452 0.274. Sigma must not be zero, or the centre tap is 0 / 0.
void computeGaussFilter(float* kernel, int n, float sigma)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        kernel[i] = static_cast<float>(gaussTap(i - n / 2, sigma));
        sum += kernel[i];
    }
    for (int i = 0; i < n; ++i)
        kernel[i] /= sum;
}

// The stored taps are summed after truncation, so the result is the exact divisor that normalises
// them. With n = 3, scale 256 and sigma 1 the taps are 155 256 155 and the sum is 566.
int computeGaussFilter(short* kernel, int n, int scale, float sigma)
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        kernel[i] = static_cast<short>(static_cast<int>(gaussTap(i - n / 2, sigma) * scale));
        sum += kernel[i];
    }
    return sum;
}

u8* creatGaussian2D_8u(int n, float s)
{
    return gaussian2D<u8>(n, [s](float d2) {
        // With n = 3 and s = 1 the centre is 255, the edge neighbours 154 and the corners 93, all
        // truncated.
        const float e = -0.5f * d2 / s;
        return static_cast<u8>(static_cast<int>(static_cast<float>(std::exp(static_cast<double>(e)) * 255.0)));
    });
}

int32_t* creatGaussianMorph_32s(int n, int scale, float s)
{
    return gaussian2D<int32_t>(n, [s, scale](float d2) {
        // With n = 3, s = 1 and scale 100 the values are 0 at the centre, -39 beside it and -63 in
        // the corners, truncated towards zero.
        return static_cast<int32_t>((std::exp(-0.5f * d2 / s) - 1.0f) * static_cast<float>(scale));
    });
}

int guassFilter(GIMG<float>& plane, float sigmaX, float sigmaY)
{
    // Compared with the single-precision 0.4: a sigma given as 0.4 is skipped
    // (as a double comparison, 0.4f would count as larger).
    const bool vertical = sigmaY > 0.4f;
    const bool horizontal = sigmaX > 0.4f;
    if (!vertical && !horizontal)
        return 0;
    const int W = plane.width, H = plane.height;
    GIMG<float> tmp(W, H);
    // Sized for the upper limit of both clamps below; raising either limit needs a larger array.
    float kernel[17];
    int half = 0;

    if (vertical) {
        const int t = static_cast<int>(4.0 * sigmaY);
        // The length stays odd, so the kernel is centred. Sigma 1 gives t = 4 and 7 taps here, but
        // 5 in the horizontal pass, which uses t | 1; swapping the two sigmas is therefore not the
        // same as transposing the blur.
        const int ny = std::clamp(2 * (t / 2) + 3, 5, 17);
        const int hy = ny / 2;
        half = hy;
        computeGaussFilter(kernel, ny, sigmaY);
        // Only rows with a full window above and below are filtered. When H is at most 2 * hy
        // there are none, and the whole plane is copied instead.
        const int inner = H - 2 * hy;
        if (inner > 0)
            overRowBands(W, inner, ny, [&](int y0, int rows) {
                primColumnFilter32f(plane.roiRow(hy + y0), plane.step, tmp.roiRow(hy + y0), tmp.step,
                                    {W, rows}, kernel, ny, hy);
            });
        // The horizontal pass reads all of tmp, so the rows the column filter skipped must be
        // filled in as well.
        const int edge = inner > 0 ? hy : H;
        primCopy32(plane.roi, plane.step, tmp.roi, tmp.step, {W, edge});
        if (inner > 0)
            primCopy32(plane.roiRow(H - hy), plane.step, tmp.roiRow(H - hy), tmp.step, {W, hy});
    } else {
        // The copy is needed even without a vertical pass, because the row filter reads from tmp
        // while it writes the plane.
        primCopy32(plane.roi, plane.step, tmp.roi, tmp.step, {W, H});
    }

    if (horizontal) {
        const int t = static_cast<int>(4.0 * sigmaX);
        const int nx = std::clamp(t | 1, 5, 17);
        const int hx = nx / 2;
        half = std::max(half, hx);
        computeGaussFilter(kernel, nx, sigmaX);
        const int inner = W - 2 * hx;
        if (inner > 0) {
            overRowBands(inner, H, nx, [&](int y0, int rows) {
                primRowFilter32f(tmp.roiRow(y0) + hx, tmp.step, plane.roiRow(y0) + hx, plane.step, {inner, rows},
                                 kernel, nx, hx);
            });
            // The side columns come from tmp and so carry the vertical result. The strips cannot
            // overlap, since inner > 0 means W exceeds 2 * hx.
            primCopy32(tmp.roi, tmp.step, plane.roi, plane.step, {hx, H});
            primCopy32(tmp.roi + (W - hx), tmp.step, plane.roi + (W - hx), plane.step, {hx, H});
        } else {
            primCopy32(tmp.roi, tmp.step, plane.roi, plane.step, {W, H});
        }
    } else {
        primCopy32(tmp.roi, tmp.step, plane.roi, plane.step, {W, H});
    }
    return half;
}

int sepFilter_32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, const float* colKernel,
                  int colLength, const float* rowKernel, int rowLength, int border, float borderValue)
{
    // The divisor 1 has no effect on float sums, but the shared check would refuse 0.
    return sepFilter<SepFloat>(src, srcStep, dst, dstStep, size, colKernel, colLength, rowKernel, rowLength,
                               border, borderValue, 1);
}

int sepFilter_16s(const short* src, int srcStep, short* dst, int dstStep, PrimSize size, const short* colKernel,
                  int colLength, const short* rowKernel, int rowLength, int border, short borderValue,
                  short divisor)
{
    return sepFilter<SepShort>(src, srcStep, dst, dstStep, size, colKernel, colLength, rowKernel, rowLength,
                               border, borderValue, divisor);
}

int crossPlaneFilter5_32f(GIMG<float>* planes[], int n, const float* w)
{
    return crossPlane5<1>(planes, n, w);
}

int crossPlaneFilter5_32f_C3(IMG3<float>* planes[], int n, const float* w)
{
    return crossPlane5<3>(planes, n, w);
}

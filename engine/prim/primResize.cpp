/*
 * Resamples a rectangle of an image to a new size and performs the reduce and expand steps of a
 * Gaussian pyramid. The typed resize entry points share one template, which checks the arguments
 * and then picks the nearest, linear or general kernel path. Each path first builds tables per
 * axis saying which source samples, and where it blends with which weights, feed each output
 * column and row, then computes the pixels from those tables. These paths take their work memory
 * as one block per call and free it before returning. The square-pixel resize and the pyramid
 * steps work in a caller's buffer instead, sized by the matching BufSize function.
 */
#include "primResize.h"

#include "primKernels.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>
#include <utility>

using namespace primk;

namespace {

// The argument checks of every resize, in this order; `supported` says whether
// the interpolation and any further arguments suit the operation.
int checkResize(PrimSize srcSize, PrimRect r, PrimSize dstSize, double xFactor, double yFactor, bool supported,
                std::initializer_list<const void*> pointers)
{
    // The order decides which status a caller sees when several arguments are bad: empty sizes
    // first, then null pointers, then factors and interpolation, and the rectangle's position
    // last.
    if (badSize(srcSize) || badSize(dstSize) || r.width <= 0 || r.height <= 0)
        return primStsSizeErr;
    for (const void* p : pointers)
        if (!p)
            return primStsNullPtrErr;
    // Written as !(factor > 0) so that a NaN factor is refused along with zero and negative ones.
    if (!supported || !(xFactor > 0.0) || !(yFactor > 0.0))
        return primStsBadArgErr;
    // The width is compared with what remains to the right of r.x, because r.x + r.width could
    // overflow an int. Here r.x is known not to be negative, so the subtraction cannot overflow.
    if (r.x < 0 || r.y < 0 || r.width > srcSize.width - r.x || r.height > srcSize.height - r.y)
        return primStsSizeErr;
    return primStsNoErr;
}

// Source position of destination position i with pixel centres aligned.
inline double centreOf(int i, double factor) { return (i + 0.5) / factor - 0.5; }

// Holds the position between the first and last sample centres. With factor 2, destination 0 maps
// to -0.25 and is held at 0, so the edge sample is taken unblended.
inline double clampedCentreOf(int i, double factor, int srcLen)
{
    return std::clamp(centreOf(i, factor), 0.0, static_cast<double>(srcLen - 1));
}

// ---- nearest ------------------------------------------------------------------

// Source index of each destination position first + k, mapped to
// (first + k + 0.5 - shift) / factor and clamped to [lo, hi]. A factor such as
// 1/3 is not exact in binary: a position that falls on a pixel's left edge
// must not slip into the pixel before it, however far from the origin.
void nearestIndices(int* out, int first, int n, int lo, int hi, double factor, double shift)
{
    for (int k = 0; k < n; ++k) {
        const double q = (first + k + 0.5 - shift) / factor;
        // With factor 1/3 and shift 0.5, destination 1 should give exactly 3, but the quotient may
        // come out just under it and floor would pick pixel 2. A quotient within the tolerance of
        // a whole number is therefore taken as that number. The tolerance grows with the position,
        // as the rounding error does.
        const double whole = std::nearbyint(q);
        const double cell = std::fabs(q - whole) <= 1e-9 * std::max(1.0, whole) ? whole : std::floor(q);
        // Clamped while still a double: a tiny factor can push the quotient beyond the range of
        // int, where the conversion would be undefined.
        out[k] = static_cast<int>(std::clamp(cell, double(lo), double(hi)));
    }
}

// dst (x, y) = src (xs[x], ys[y]) for pixels of `channels` samples.
template <class T>
void copyNearest(const T* src, int srcStep, const int* xs, const int* ys, T* dst, int dstStep, PrimSize size,
                 int channels)
{
#pragma omp parallel for schedule(static) default(none) shared(src, srcStep, xs, ys, dst, dstStep, size, channels)
    for (int y = 0; y < size.height; ++y) {
        const T* s = primRow(src, srcStep, ys[y]);
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < channels; ++c)
                d[x * channels + c] = s[xs[x] * channels + c];
    }
}

// Corners aligned: a shift of half a pixel makes the square-pixel mapping read
// rectangle position k / factor for destination k.
template <class T>
int resizeNearest(const T* src, int srcStep, PrimRect r, T* dst, int dstStep, PrimSize dstSize, double xFactor,
                  double yFactor, int channels)
{
    // One block holds both tables, dstSize.width column indices followed by dstSize.height row
    // indices, so freeing xs releases ys as well.
    int* xs = static_cast<int*>(primAllocVec(sizeof(int) * static_cast<size_t>(dstSize.width + dstSize.height)));
    if (!xs)
        return primStsMemAllocErr;
    int* ys = xs + dstSize.width;
    nearestIndices(xs, 0, dstSize.width, 0, r.width - 1, xFactor, 0.5);
    nearestIndices(ys, 0, dstSize.height, 0, r.height - 1, yFactor, 0.5);
    // The tables count from the rectangle's corner, so the source pointer is moved there first.
    // The row step is in bytes, while the column offset is in samples and so is multiplied by the
    // channel count.
    const T* origin = primRow(src, srcStep, r.y) + static_cast<ptrdiff_t>(r.x) * channels;
    copyNearest(origin, srcStep, xs, ys, dst, dstStep, dstSize, channels);
    primFreeVec(xs);
    return primStsNoErr;
}

// ---- linear -------------------------------------------------------------------

// Source taps and the weight of the second one for each destination position.
struct Taps {
    int* i0;
    int* i1;
    float* w;
};

// Fills one axis. With factor 2 and four source samples, destination 1 maps to 0.25, giving taps 0
// and 1 with weight 0.25, and destination 7 maps to 3.25, is held at 3 and takes sample 3 alone.
void makeTaps(Taps t, int n, int srcLen, double factor)
{
    for (int i = 0; i < n; ++i) {
        const double s = clampedCentreOf(i, factor, srcLen);
        // The position is not negative after clamping, so the cast truncates just as floor would.
        const int i0 = static_cast<int>(s);
        t.i0[i] = i0;
        // At the last sample there is no right neighbour; repeating i0 keeps the read inside the
        // row, and the weight is 0 there anyway.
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
    // -1 matches no source row, so the first destination row of each band fills both buffers and
    // no band depends on another.
    int haveA = -1, haveB = -1;
    for (int y = y0; y < y1; ++y) {
        const int a = ys.i0[y], b = ys.i1[y];
        if (haveA != a) {
            // Source rows advance downwards, so the old lower row often becomes the new upper one.
            // Swapping the pointers together with their row numbers saves filtering it again; the
            // lower buffer is then refilled below if its row differs.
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

int resizeLinear(const u8* src, int srcStep, PrimRect srcRect, u8* dst, int dstStep, PrimSize dstSize,
                 double xFactor, double yFactor)
{
    // Two interpolated source rows per thread; the region runs with exactly
    // the team the rows were made for.
    const int team = omp_in_parallel() ? 1 : std::max(1, omp_get_max_threads());
    const size_t nx = static_cast<size_t>(dstSize.width), ny = static_cast<size_t>(dstSize.height);
    const size_t taps = (nx + ny) * (2 * sizeof(int) + sizeof(float));
    void* mem = primAllocVec(taps + 2 * nx * sizeof(float) * static_cast<size_t>(team));
    if (!mem)
        return primStsMemAllocErr;
    // Layout of the block: the four index tables, then the two weight tables, then two float rows
    // for each thread. These offsets must agree with the size computed above.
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
        // Each thread takes one contiguous band, which lets linearRows reuse its rows. The bands
        // meet without gaps or overlap: 10 rows on 4 threads split at 0, 2, 5, 7 and 10. The
        // product is formed in long long because height times thread number may exceed an int.
        const int y0 = static_cast<int>(static_cast<long long>(dstSize.height) * t / n);
        const int y1 = static_cast<int>(static_cast<long long>(dstSize.height) * (t + 1) / n);
        float* mine = rows + 2 * nx * static_cast<size_t>(t);
        linearRows(origin, srcStep, dst, dstStep, dstSize.width, xs, ys, y0, y1, mine, mine + nx);
    }
    primFreeVec(mem);
    return primStsNoErr;
}

// ---- kernel resampling --------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;

// Weight of a sample at distance x. It is 1 at 0 and 0 at 1 and 2, so a position on a sample
// returns that sample. Halfway between samples the four weights are -0.0625, 0.5625, 0.5625 and
// -0.0625, which sum to 1.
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
    // The formula below is 0/0 at the centre; its limit there is 1.
    if (x < 1e-12)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = kPi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The interpolations resampleKernel can serve. Linear is absent, so a linear request outside
// single-channel 8-bit data counts as unsupported in resize.
bool kernelInterpolation(int interpolation)
{
    return interpolation == primInterCubic || interpolation == primInterCubicFilter ||
           interpolation == primInterSuper || interpolation == primInterLanczos;
}

// Per output position of one axis, `count` source indices (clamped to the
// axis, so repeated at the edges) and their weights.
struct AxisTaps {
    int count = 0;
    int* index = nullptr;
    float* weight = nullptr;
};

// 0 when shrinking so far that the taps would not be counted in an int.
int tapCount(int interpolation, double factor)
{
    if (interpolation == primInterCubic)
        return 4;
    // A shrinking kernel is widened by 1 / factor; when enlarging it keeps its natural width.
    const double stretch = factor < 1.0 ? 1.0 / factor : 1.0;
    if (stretch > 1e6)
        return 0;
    // Room for the pixels an output can touch, plus slack for partial pixels at both ends and for
    // rounding. At factor 0.4 an output spans 2.5 source pixels and gets 5 slots.
    if (interpolation == primInterSuper)
        return static_cast<int>(std::ceil(stretch)) + 2;
    const double radius = interpolation == primInterCubicFilter ? 2.0 : 3.0;
    // The support is 2 * radius * stretch wide. The filtering cubic at factor 0.5 spans 8 source
    // pixels and gets 10 slots; those left over are padded by makeKernelTaps.
    return static_cast<int>(std::ceil(2.0 * radius * stretch)) + 2;
}

// Builds the table of one axis. t.count must come from tapCount for the same factor and
// interpolation, and index and weight must have room for n * t.count entries.
void makeKernelTaps(AxisTaps t, int n, int srcLen, double factor, int interpolation)
{
    const double stretch = factor < 1.0 ? 1.0 / factor : 1.0;
    const double radius = (interpolation == primInterCubicFilter ? 2.0 : 3.0) * stretch;
    for (int i = 0; i < n; ++i) {
        int* idx = t.index + static_cast<size_t>(i) * t.count;
        float* wt = t.weight + static_cast<size_t>(i) * t.count;
        if (interpolation == primInterCubic) {
            // The kernel's own weights: they sum to 1 already, and the
            // interpolating cubic has always been taken unnormalised.
            const double s = clampedCentreOf(i, factor, srcLen);
            const int i0 = static_cast<int>(std::floor(s));
            const double f = s - i0;
            for (int j = 0; j < 4; ++j) {
                idx[j] = std::clamp(i0 - 1 + j, 0, srcLen - 1);
                // Tap j sits at i0 - 1 + j, so its signed distance from the position is f + 1 - j.
                // At f = 0 the weights are 0, 1, 0, 0 and the sample comes through unchanged.
                wt[j] = static_cast<float>(cubicWeight(f + 1.0 - j));
            }
            continue;
        }
        int used = 0;
        double sum = 0.0;
        if (interpolation == primInterSuper) {
            // The output covers [lo, hi] in source pixel-centre coordinates;
            // each source pixel weighs by how much of it lies inside.
            const double lo = i / factor - 0.5, hi = (i + 1) / factor - 0.5;
            // Pixel j covers j - 0.5 to j + 0.5, hence the half added to find the first one. At
            // factor 0.4, output 0 covers -0.5 to 2, so pixels 0, 1 and 2 overlap by 1, 1 and 0.5
            // and end up with weights 0.4, 0.4 and 0.2. The bound on used keeps rounding from
            // running past the slots.
            for (int j = static_cast<int>(std::floor(lo + 0.5)); j - 0.5 < hi && used < t.count; ++j) {
                const double overlap = std::min(hi, j + 0.5) - std::max(lo, j - 0.5);
                if (overlap <= 0.0)
                    continue;
                idx[used] = std::clamp(j, 0, srcLen - 1);
                wt[used++] = static_cast<float>(overlap);
                sum += overlap;
            }
        } else {
            const double centre = centreOf(i, factor);
            // Starts at the first whole number above centre - radius and stops before centre +
            // radius, as the kernel is zero at its ends. For the filtering cubic at factor 0.5,
            // output 0 has centre 0.5 and radius 4, so j runs from -3 to 4.
            for (int j = static_cast<int>(std::floor(centre - radius)) + 1; j < centre + radius && used < t.count;
                 ++j) {
                // Dividing by stretch brings the distance back to the scale of the unwidened
                // kernel.
                const double d = (j - centre) / stretch;
                const double v = interpolation == primInterCubicFilter ? cubicWeight(d) : lanczosWeight(d);
                idx[used] = std::clamp(j, 0, srcLen - 1);
                wt[used++] = static_cast<float>(v);
                sum += v;
            }
        }
        // Dividing by the sum keeps a flat area at its level, although the sampled kernel rarely
        // sums to a round value. Taps clamped to the edge are part of the sum, so the edge sample
        // carries their weight too.
        for (int k = 0; k < used; ++k)
            wt[k] = static_cast<float>(sum != 0.0 ? wt[k] / sum : 0.0);
        // The filter loops read every slot, so the spare ones need an index inside the axis and
        // weight 0.
        for (int k = used; k < t.count; ++k) {
            idx[k] = used > 0 ? idx[used - 1] : 0;
            wt[k] = 0.0f;
        }
    }
}

// Float output passes through unrounded and unclamped, so kernel overshoot survives in it; integer
// types are rounded and saturated.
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
int resampleKernel(const T* src, int srcStep, PrimRect r, T* dst, int dstStep, PrimSize dstSize, double xFactor,
                   double yFactor, int interpolation, int channels)
{
    // This check and the tap counts come before the allocation, so these refusals have nothing to
    // release.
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
    // A 128 x 128 output is 16384 pixels and runs on one thread. A call from inside a parallel
    // region also stays on its own thread.
    const int team = omp_in_parallel() ? 1
                                       : static_cast<int>(std::clamp<int64_t>(pixels >> 14, 1,
                                                                              std::max(1, omp_get_max_threads())));
    const size_t nx = static_cast<size_t>(dstSize.width), ny = static_cast<size_t>(dstSize.height);
    const size_t rowLen = nx * static_cast<size_t>(channels);
    const size_t xTaps = nx * static_cast<size_t>(xs.count), yTaps = ny * static_cast<size_t>(ys.count);
    const size_t acrossLen = rowLen * static_cast<size_t>(r.height);
    // Float storage for both weight tables, the whole rectangle filtered across, and one
    // accumulator row per thread. The middle part grows with the source rectangle's height, even
    // when the output is small.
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
        // First pass. The loop ends in OpenMP's implicit barrier, which is required here: the
        // second pass may read any row of across, including rows other threads wrote, so a nowait
        // would break it.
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
        // The accumulator row belongs to this thread for the whole region; team rows were
        // reserved, and thread numbers stay below team.
        float* acc = sums + rowLen * static_cast<size_t>(omp_get_thread_num());
#pragma omp for schedule(static)
        for (int y = 0; y < dstSize.height; ++y) {
            const int* idx = ys.index + static_cast<size_t>(y) * ys.count;
            const float* wt = ys.weight + static_cast<size_t>(y) * ys.count;
            std::fill(acc, acc + rowLen, 0.0f);
            // Adds whole weighted rows rather than finishing one column at a time, so the inner
            // loop walks contiguous memory. The taps are added in the same order whichever thread
            // has the row, which keeps the result independent of the thread count.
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

// Common body of the typed entry points: T gives the element type and channels the samples per
// pixel. All checks but those of resampleKernel on its factors happen here, so the paths below
// rely on valid arguments.
template <class T>
int resize(const T* src, PrimSize srcSize, int srcStep, PrimRect r, T* dst, int dstStep, PrimSize dstSize,
           double xFactor, double yFactor, int interpolation, int channels)
{
    constexpr bool linearType = std::is_same_v<T, u8>;
    const bool linear = linearType && channels == 1 && interpolation == primInterLinear;
    const bool supported = linear || interpolation == primInterNearest || kernelInterpolation(interpolation);
    if (const int st = checkResize(srcSize, r, dstSize, xFactor, yFactor, supported, {src, dst}))
        return st;
    if (interpolation == primInterNearest)
        return resizeNearest(src, srcStep, r, dst, dstStep, dstSize, xFactor, yFactor, channels);
    // resizeLinear takes only u8 pointers, so the call must be compiled out for other element
    // types; a plain if would not compile.
    if constexpr (linearType)
        if (linear)
            return resizeLinear(src, srcStep, r, dst, dstStep, dstSize, xFactor, yFactor);
    return resampleKernel(src, srcStep, r, dst, dstStep, dstSize, xFactor, yFactor, interpolation, channels);
}

} // namespace

int primResize8u(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                 PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resize(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation, 1);
}

// With u16 elements a linear request is refused with primStsBadArgErr; the same holds for the
// float and the packed entry points.
int primResize16u(const u16* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u16* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resize(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation, 1);
}

int primResize32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst, int dstStep,
                  PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resize(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation, 1);
}

int primResize8uC3(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                   PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resize(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation, 3);
}

int primResize8uC4(const u8* src, PrimSize srcSize, int srcStep, PrimRect srcRect, u8* dst, int dstStep,
                   PrimSize dstSize, double xFactor, double yFactor, int interpolation)
{
    return resize(src, srcSize, srcStep, srcRect, dst, dstStep, dstSize, xFactor, yFactor, interpolation, 4);
}

// ---- square-pixel nearest -----------------------------------------------------

int primResizeSqrPixelBufSize(PrimSize dstSize, int interpolation, int* bytes)
{
    // On any failure *bytes is left unwritten. On success it covers one int per column and one per
    // row, so a 100 x 50 area with 4-byte ints needs 600 bytes.
    if (!bytes)
        return primStsNullPtrErr;
    if (badSize(dstSize))
        return primStsSizeErr;
    if (interpolation != primInterNearest)
        return primStsBadArgErr;
    *bytes = (dstSize.width + dstSize.height) * static_cast<int>(sizeof(int));
    return primStsNoErr;
}

int primResizeSqrPixel32f(const float* src, PrimSize srcSize, int srcStep, PrimRect srcRect, float* dst,
                          int dstStep, PrimRect dstRect, double xFactor, double yFactor, double xShift,
                          double yShift, int interpolation, u8* buffer)
{
    // A negative destination corner is folded into this flag and so reports primStsBadArgErr, not
    // a size error. The extent of dst is not passed in, so the caller must make sure that dstRect
    // fits.
    const bool supported = interpolation == primInterNearest && dstRect.x >= 0 && dstRect.y >= 0;
    if (const int st = checkResize(srcSize, srcRect, {dstRect.width, dstRect.height}, xFactor, yFactor, supported,
                                   {src, dst, buffer}))
        return st;
    // The buffer is used as ints and must be aligned for them: the column indices first, then the
    // row indices.
    int* xs = reinterpret_cast<int*>(buffer);
    int* ys = xs + dstRect.width;
    // Unlike resizeNearest, these indices are absolute in src, with the rectangle as clamp limits,
    // so copyNearest gets src itself. With factor 0.5 and shift 0.5, destination 3 maps to (3.5 -
    // 0.5) / 0.5 = 6.
    nearestIndices(xs, dstRect.x, dstRect.width, srcRect.x, srcRect.x + srcRect.width - 1, xFactor, xShift);
    nearestIndices(ys, dstRect.y, dstRect.height, srcRect.y, srcRect.y + srcRect.height - 1, yFactor, yShift);
    copyNearest(src, srcStep, xs, ys, primRow(dst, dstStep, dstRect.y) + dstRect.x, dstStep,
                {dstRect.width, dstRect.height}, 1);
    return primStsNoErr;
}

// ---- 5x5 Gaussian pyramid -----------------------------------------------------

namespace {

// The weights 1, 4, 6, 4, 1 over 16 are exact in binary and sum to 1, so a flat image keeps its
// level.
constexpr float kTap0 = 1.0f / 16.0f, kTap1 = 4.0f / 16.0f, kTap2 = 6.0f / 16.0f;

// The parentheses fix the order of the additions; regrouping them could change the last bits of
// the result.
inline float gauss5(float a, float b, float c, float d, float e)
{
    return (((kTap0 * a + kTap1 * b) + kTap2 * c) + kTap1 * d) + kTap0 * e;
}

// Repeats the edge for indices outside 0 .. n - 1; n must be at least 1.
inline int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

} // namespace

// Room for one row of floats at source width, the column sums of primPyrReduceGauss5x5_32f.
int primPyrReduceBufSize(int srcWidth, int* bytes)
{
    if (!bytes)
        return primStsNullPtrErr;
    if (srcWidth <= 0)
        return primStsSizeErr;
    *bytes = srcWidth * static_cast<int>(sizeof(float));
    return primStsNoErr;
}

// Room for two rows of floats at source width, the even and the odd intermediate row of
// primPyrExpandGauss5x5_32f.
int primPyrExpandBufSize(int srcWidth, int* bytes)
{
    if (!bytes)
        return primStsNullPtrErr;
    if (srcWidth <= 0)
        return primStsSizeErr;
    *bytes = 2 * srcWidth * static_cast<int>(sizeof(float));
    return primStsNoErr;
}

// For each output row, five source rows around row 2y are weighted into col at full width, then
// every second column of col is smoothed. The buffer is reused by each row, so the loop cannot be
// split among threads without one buffer each. src and dst must not overlap, as output row 0 would
// overwrite a source row that output row 1 still reads.
int primPyrReduceGauss5x5_32f(const float* src, int srcStep, PrimSize srcSize, float* dst, int dstStep,
                              u8* buffer)
{
    if (const int st = argStatus(srcSize, src, dst, buffer))
        return st;
    const int w = srcSize.width, h = srcSize.height;
    const int dw = (w + 1) / 2, dh = (h + 1) / 2;
    float* col = reinterpret_cast<float*>(buffer);
    for (int y = 0; y < dh; ++y) {
        const float* r[5];
        // Near the top and bottom several pointers name the same row; with h = 1 all five do.
        for (int k = 0; k < 5; ++k)
            r[k] = primRow(src, srcStep, clampIndex(2 * y + k - 2, h));
        for (int x = 0; x < w; ++x)
            col[x] = gauss5(r[0][x], r[1][x], r[2][x], r[3][x], r[4][x]);
        float* d = primRow(dst, dstStep, y);
        // The centre 2x needs no clamp: dw is rounded up, so its last value is at most w - 1. A
        // width of 5 gives 3 outputs, centred on columns 0, 2 and 4.
        for (int x = 0; x < dw; ++x) {
            const int c = 2 * x;
            d[x] = gauss5(col[clampIndex(c - 2, w)], col[clampIndex(c - 1, w)], col[c], col[clampIndex(c + 1, w)],
                          col[clampIndex(c + 2, w)]);
        }
    }
    return primStsNoErr;
}

namespace {

// Even outputs (a + 6 b + c) / 8, odd ones (b + c) / 2 of one axis.
inline float expandEven(float a, float b, float c) { return (0.125f * a + 0.75f * b) + 0.125f * c; }
inline float expandOdd(float b, float c) { return 0.5f * b + 0.5f * c; }

// Doubles a row of w samples into 2w. The row 0, 8 becomes 1, 4, 7, 8: the last odd output has no
// right neighbour and repeats the edge sample. d must not overlap s, whose later samples are still
// to be read.
void expandRow(const float* s, int w, float* d)
{
    for (int x = 0; x < w; ++x) {
        const float a = s[clampIndex(x - 1, w)], b = s[x], c = s[clampIndex(x + 1, w)];
        d[2 * x] = expandEven(a, b, c);
        d[2 * x + 1] = expandOdd(b, c);
    }
}

} // namespace

// Each source row yields two output rows. The vertical step fills even and odd at source width
// first, because expandRow needs the finished neighbours of each sample, and the horizontal step
// then writes rows 2y and 2y + 1. dst must hold 2h rows of 2w floats and must not overlap src.
int primPyrExpandGauss5x5_32f(const float* src, int srcStep, PrimSize srcSize, float* dst, int dstStep,
                              u8* buffer)
{
    if (const int st = argStatus(srcSize, src, dst, buffer))
        return st;
    const int w = srcSize.width, h = srcSize.height;
    float* even = reinterpret_cast<float*>(buffer);
    float* odd = even + w;
    for (int y = 0; y < h; ++y) {
        const float* a = primRow(src, srcStep, clampIndex(y - 1, h));
        const float* b = primRow(src, srcStep, y);
        const float* c = primRow(src, srcStep, clampIndex(y + 1, h));
        for (int x = 0; x < w; ++x) {
            even[x] = expandEven(a[x], b[x], c[x]);
            odd[x] = expandOdd(b[x], c[x]);
        }
        expandRow(even, w, primRow(dst, dstStep, 2 * y));
        expandRow(odd, w, primRow(dst, dstStep, 2 * y + 1));
    }
    return primStsNoErr;
}

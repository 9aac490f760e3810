/*
 * Blurs planes with two one-dimensional passes, down the columns from the source into a work
 * plane, then along the rows into the destination. The public functions decide from sigma whether
 * a direction runs, check or allocate the work plane, pick a kernel and hand over to twoPass; the
 * 17-tap blur alone calls the row and column primitives directly. The helpers below that level
 * check no sizes, so a new caller has to do so first. Integer planes use whole-number taps with a
 * divisor, float planes use fractional weights, and one float path converts to 16-bit integers and
 * back.
 */
#include "gaussFilters.h"

#include "core/linearFilters.h"
#include "core/rowBands.h"
#include "prim/primFilter.h"
#include "spatialSupport.h"

#include <algorithm>
#include <cmath>
#include <omp.h>
#include <vector>

namespace qxframe {

// gaussKernel7 computes the row number from sigma, so the rows must stay in ascending steps of
// 0.1. Adding or removing rows also means changing the limit of 19 in that function.
const float gaussKernelTable7[20][7] = {
    {0, 0.0003f, 0.1065f, 0.7866f, 0.1065f, 0.0003f, 0},                          // sigma 0.5
    {0, 0.0026f, 0.1655f, 0.6638f, 0.1655f, 0.0026f, 0},                          // 0.6
    {0.0001f, 0.0096f, 0.2054f, 0.5698f, 0.2054f, 0.0096f, 0.0001f},              // 0.7
    {0.0004f, 0.0219f, 0.2283f, 0.4987f, 0.2283f, 0.0219f, 0.0004f},              // 0.8
    {0.0017f, 0.0375f, 0.2391f, 0.4433f, 0.2391f, 0.0375f, 0.0017f},              // 0.9
    {0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f},                  // 1.0
    {0.0088f, 0.0695f, 0.2402f, 0.363f, 0.2402f, 0.0695f, 0.0088f},               // 1.1
    {0.0146f, 0.0831f, 0.2356f, 0.3333f, 0.2356f, 0.0831f, 0.0146f},              // 1.2
    {0.0215f, 0.0945f, 0.2296f, 0.3087f, 0.2296f, 0.0945f, 0.0215f},              // 1.3
    {0.029f, 0.1038f, 0.2232f, 0.288f, 0.2232f, 0.1038f, 0.029f},                 // 1.4
    {0.0366f, 0.1113f, 0.2167f, 0.2707f, 0.2167f, 0.1113f, 0.0366f},              // 1.5
    {0.0441f, 0.1172f, 0.2106f, 0.256f, 0.2106f, 0.1172f, 0.0441f},               // 1.6
    {0.0513f, 0.1219f, 0.2049f, 0.2436f, 0.2049f, 0.1219f, 0.0513f},              // 1.7
    {0.0581f, 0.1257f, 0.1997f, 0.233f, 0.1997f, 0.1257f, 0.0581f},               // 1.8
    {0.0644f, 0.1287f, 0.195f, 0.2239f, 0.195f, 0.1287f, 0.0644f},                // 1.9
    {0.0702f, 0.1311f, 0.1907f, 0.2161f, 0.1907f, 0.1311f, 0.0702f},              // 2.0
    {0.0755f, 0.133f, 0.1869f, 0.2093f, 0.1869f, 0.133f, 0.0755f},                // 2.1
    {0.0803f, 0.1346f, 0.1835f, 0.2034f, 0.1835f, 0.1346f, 0.0803f},              // 2.2
    {0.0847f, 0.1358f, 0.1804f, 0.1982f, 0.1804f, 0.1358f, 0.0847f},              // 2.3
    {0.0887f, 0.1369f, 0.1776f, 0.1937f, 0.1776f, 0.1369f, 0.0887f},              // 2.4
};

// Taps j = -8..8 of the sampled Gaussian over their sum, in single precision.
// The sigma-1 row holds the normal density itself, with its two end taps
// stored as 1e-14.
const float gaussKernelTable17[5][17] = {
    {1e-14f, 9.13472076e-12f, 6.07588291e-09f, 1.4867195e-06f, 0.000133830225f, 0.00443184841f,
     0.0539909676f, 0.241970718f, 0.398942292f, 0.241970718f, 0.0539909676f, 0.00443184841f,
     0.000133830225f, 1.4867195e-06f, 6.07588291e-09f, 9.13472076e-12f, 1e-14f},
    {0.000954227056f, 0.00316814543f, 0.0089633707f, 0.0216097888f, 0.0443958677f, 0.0777226239f,
     0.115948528f, 0.14739947f, 0.159675941f, 0.14739947f, 0.115948528f, 0.0777226239f, 0.0443958677f,
     0.0216097888f, 0.0089633707f, 0.00316814543f, 0.000954227056f},
    {0.0139601892f, 0.0223083179f, 0.0334887505f, 0.0472267121f, 0.0625652224f, 0.0778636783f,
     0.0910318643f, 0.0999789461f, 0.103152618f, 0.0999789461f, 0.0910318643f, 0.0778636783f,
     0.0625652224f, 0.0472267121f, 0.0334887505f, 0.0223083179f, 0.0139601892f},
    {6.6916291e-05f, 0.000436349015f, 0.00221596309f, 0.00876430422f, 0.0269959588f, 0.0647599399f,
     0.12098749f, 0.176035762f, 0.199474648f, 0.176035762f, 0.12098749f, 0.0647599399f, 0.0269959588f,
     0.00876430422f, 0.00221596309f, 0.000436349015f, 6.6916291e-05f},
    {0.0243407022f, 0.0328565128f, 0.0426125973f, 0.0530985668f, 0.0635705292f, 0.0731235147f,
     0.0808139816f, 0.085811235f, 0.0875447392f, 0.085811235f, 0.0808139816f, 0.0731235147f,
     0.0635705292f, 0.0530985668f, 0.0426125973f, 0.0328565128f, 0.0243407022f},
};

namespace {

using spatial::BorrowedPlane;
using spatial::copyRegion;
using spatial::holds;

// Sizes the tap arrays of both kernel types, caps the sigma-dependent lengths and serves as the
// tap count of a gaussKernelTable17 row. Raising it alone would make gaussBlur17_32f read past the
// end of a row.
constexpr int kMaxTaps = 17;

// Compared as doubles: a float 0.4 is 0.40000000596 and filters.
inline bool filters(float sigma) { return static_cast<double>(sigma) > 0.4; }

// trunc(v) for a length rule, clamped first so that huge or NaN sigmas stay
// defined; every result is clamped to at most 17 taps afterwards anyway.
inline int truncLength(double v) { return v > 0.0 ? static_cast<int>(std::min(v, 64.0)) : 0; }

// A 1-D kernel: integer taps and their divisor for 8- and 16-bit planes.
struct IntKernel {
    int taps[kMaxTaps];
    int len;
    // Sum of the taps as computeGauss returned it. Dividing by this sum, not by 512, keeps a flat
    // area at its value, since sum * v / sum = v.
    int divisor;
};
// Float taps for float planes (from a table or built here).
struct FloatKernel {
    float own[kMaxTaps];
    const float* taps;
    int len;
};

// Builds the taps into the fixed array, so len must not exceed kMaxTaps; callers pass 9 or a
// length already clamped to 5..17. For len 9 and sigma 1 the taps are 0, 5, 69, 310, 512, 310, 69,
// 5, 0 with divisor 1280, which gives the centre a weight of 0.4.
IntKernel intKernel(int len, float sigma)
{
    IntKernel k{};
    k.len = len;
    k.divisor = computeGauss(k.taps, len, sigma);
    return k;
}

// Refers to the caller's taps without copying them, so they must outlive the kernel. The callers
// pass rows of the constant tables, which satisfies this.
FloatKernel floatKernel(const float* taps, int len)
{
    FloatKernel k{};
    k.taps = taps;
    k.len = len;
    return k;
}

FloatKernel floatKernel(int len, float sigma)
{
    FloatKernel k{};
    computeGauss(k.own, len, sigma);
    k.taps = k.own;
    k.len = len;
    return k;
}

// The columnFilter and rowFilter overloads give the pass templates one name for each pixel type.
// The source pointer addresses the first pixel to be computed and the anchor len / 2 centres the
// kernel on it, so the caller must leave len / 2 readable pixels on both sides in the filter
// direction.
int columnFilter(const u8* s, int ss, u8* d, int ds, PrimSize z, const IntKernel& k)
{
    return primColumnFilter8u(s, ss, d, ds, z, k.taps, k.len, k.len / 2, k.divisor);
}
int columnFilter(const s16* s, int ss, s16* d, int ds, PrimSize z, const IntKernel& k)
{
    return primColumnFilter16s(s, ss, d, ds, z, k.taps, k.len, k.len / 2, k.divisor);
}
int columnFilter(const float* s, int ss, float* d, int ds, PrimSize z, const FloatKernel& k)
{
    return primColumnFilter32f(s, ss, d, ds, z, k.taps, k.len, k.len / 2);
}
int rowFilter(const u8* s, int ss, u8* d, int ds, PrimSize z, const IntKernel& k)
{
    return primRowFilter8u(s, ss, d, ds, z, k.taps, k.len, k.len / 2, k.divisor);
}
int rowFilter(const s16* s, int ss, s16* d, int ds, PrimSize z, const IntKernel& k)
{
    return primRowFilter16s(s, ss, d, ds, z, k.taps, k.len, k.len / 2, k.divisor);
}
int rowFilter(const float* s, int ss, float* d, int ds, PrimSize z, const FloatKernel& k)
{
    return primRowFilter32f(s, ss, d, ds, z, k.taps, k.len, k.len / 2);
}

// Vertical pass src -> work over rows r..h-1-r, then the rows it leaves
// copied from src, so the horizontal pass reads only defined rows.
template <class T, class K>
void verticalPass(const PlaneBuffer<T>& src, PlaneBuffer<T>& work, Size s, const K& k)
{
    // With 9 taps and 20 rows, r is 4: rows 4..15 are filtered, rows 0..3 and 16..19 are copied. A
    // plane of 8 rows or fewer has no row with enough neighbours and is copied whole, which also
    // keeps the height passed to the filter positive.
    const int r = k.len / 2, w = s.width, h = s.height;
    if (h <= 2 * r) {
        copyRegion(src, work, s);
        return;
    }
    columnFilter(src.row(r), src.step, work.row(r), work.step, PrimSize{w, h - 2 * r}, k);
    spatial::primCopyOf(src.data, src.step, work.data, work.step, PrimSize{w, r});
    spatial::primCopyOf(src.row(h - r), src.step, work.row(h - r), work.step, PrimSize{w, r});
}

// Horizontal pass work -> dst over columns r..w-1-r of every row.
template <class T, class K>
void horizontalPass(const PlaneBuffer<T>& work, PlaneBuffer<T>& dst, Size s, const K& k)
{
    // The r columns at each side of dst are not written, nor is anything when the width is at most
    // 2 * r. For an in-place blur those columns therefore hold the original pixels, without even
    // the vertical blur.
    const int r = k.len / 2;
    if (s.width > 2 * r)
        rowFilter(work.data + r, work.step, dst.data + r, dst.step, PrimSize{s.width - 2 * r, s.height}, k);
}

// The two passes of every filter here; a null kernel skips its pass with a
// whole-plane copy. Returns whether anything was filtered.
template <class T, class K>
bool twoPass(const PlaneBuffer<T>& src, PlaneBuffer<T>& work, PlaneBuffer<T>& dst, const K* vertical,
             const K* horizontal)
{
    // The vertical step has finished reading src before the horizontal step writes dst, so both
    // may be the same plane; work must be a separate one. The passes take their extent from
    // src.size, and work and dst must be at least that large.
    const Size s = src.size;
    if (vertical)
        verticalPass(src, work, s, *vertical);
    else
        copyRegion(src, work, s);
    if (horizontal)
        horizontalPass(work, dst, s, *horizontal);
    else
        copyRegion(work, dst, s);
    return vertical || horizontal;
}

// The 9-tap kernel of a sigma that filters, or null for one that skips.
const IntKernel* nineTap(float sigma, IntKernel& k)
{
    // The result points into the caller's k, which must live as long as the pointer is used. On a
    // skip k is left unset, so callers have to go by the pointer and not by k.
    if (!filters(sigma))
        return nullptr;
    k = intKernel(9, sigma);
    return &k;
}

template <class T>
int gauss9(const PlaneBuffer<T>& src, PlaneBuffer<T>& work, PlaneBuffer<T>& dst, float sigmaX, float sigmaY)
{
    // sigmaY drives the vertical pass and sigmaX the horizontal one. The return value tells
    // whether a direction was filtered, not whether dst was written: with both skipped, src still
    // reaches dst through work.
    IntKernel kx, ky;
    const IntKernel* v = nineTap(sigmaY, ky);
    const IntKernel* h = nineTap(sigmaX, kx);
    return twoPass(src, work, dst, v, h) ? 1 : 0;
}

template <class T>
int gauss9InPlace(PlaneBuffer<T>& plane, PlaneBuffer<T>& work, float sigmaX, float sigmaY)
{
    // Tested before the work plane is looked at, so a call with nothing to filter returns without
    // the two whole-plane copies that gauss9 would make.
    if (!filters(sigmaX) && !filters(sigmaY))
        return 0;
    if (!holds(work, plane.size))
        return 0;
    return gauss9(plane, work, plane, sigmaX, sigmaY);
}

template <class T>
int gauss9OwnWork(PlaneBuffer<T>& plane, float sigmaX, float sigmaY)
{
    if (!filters(sigmaX) && !filters(sigmaY))
        return 0;
    // Allocated only once a pass is known to run, and before the plane is touched, so an
    // allocation failure leaves the pixels unchanged.
    PlaneBuffer<T> work;
    allocPlane(work, plane.size.width, plane.size.height);
    return gauss9(plane, work, plane, sigmaX, sigmaY);
}

template <class T>
void gauss9Planes(Yuv3Plane<T>& yuv, const float sigmaX[3], const float sigmaY[3], PlaneBuffer<T>& work)
{
    // The three planes share one work plane, so they must be processed one after another. Its size
    // is not checked here; callers verify or allocate it for yuv.size first.
    for (int k = 0; k < 3; ++k) {
        BorrowedPlane<T> p(yuv, k);
        gauss9(*p, work, *p, sigmaX[k], sigmaY[k]);
    }
}

bool anyFilters(const float sigmaX[3], const float sigmaY[3])
{
    // A single filtering direction in one plane is enough. The remaining planes then still pass
    // through work and come back with the same values.
    for (int k = 0; k < 3; ++k)
        if (filters(sigmaX[k]) || filters(sigmaY[k]))
            return true;
    return false;
}

FloatKernel threeSigmaKernel(float sigma)
{
    // Halving, doubling and adding 3 makes the length odd, so the kernel has a centre tap. Sigma 1
    // gives 3, then 2 + 3 = 5 taps; sigma 2 gives 6, then 6 + 3 = 9; from sigma 5 on the cap of 17
    // holds.
    const int n = std::clamp(2 * (truncLength(3.0 * sigma) / 2) + 3, 5, kMaxTaps);
    return floatKernel(n, sigma);
}

// The integer lengths of the one-plane float blur: the vertical kernel keeps
// two more taps than the horizontal one before both are clamped to 5..17.
int verticalLength(float sigma) { return std::clamp((truncLength(4.0 * sigma) & ~1) + 3, 5, kMaxTaps); }
// Setting the lowest bit makes the length odd. Sigma 2 gives 8, hence 9 taps here and 8 + 3 = 11
// in verticalLength; at sigma 4 both have reached 17.
int horizontalLength(float sigma) { return std::clamp(truncLength(4.0 * sigma) | 1, 5, kMaxTaps); }

} // namespace

const float* gaussKernel7(float sigma)
{
    // The range is tested on the double before the cast, so huge values land in row 19 and a NaN,
    // failing both comparisons, in row 0. Sigma 0.5 gives -0.4 and also takes row 0.
    const double v = (static_cast<double>(sigma) - 0.54) * 10.0;
    const int row = v >= 19.0 ? 19 : (v > 0.0 ? static_cast<int>(v) : 0);
    return gaussKernelTable7[row];
}

int computeGauss(int* kernel, int length, float sigma)
{
    if (length <= 0)
        return 0;
    // The taps of the landed builder: the same tap rule, times 512, truncated.
    std::vector<short> taps(static_cast<size_t>(length));
    // computeGaussFilter fills short taps while the kernels hold int, hence the temporary vector
    // and the copy. The largest tap is 512, well within a short.
    const int sum = computeGaussFilter(taps.data(), length, 512, sigma);
    std::copy(taps.begin(), taps.end(), kernel);
    return sum;
}

void computeGauss(float* kernel, int length, float sigma)
{
    computeGaussFilter(kernel, length, sigma);
}

int guass9Filter(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, float sigmaX, float sigmaY)
{
    return gauss9InPlace(plane, work, sigmaX, sigmaY);
}

int guass9Filter(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work, float sigmaX, float sigmaY)
{
    return gauss9InPlace(plane, work, sigmaX, sigmaY);
}

int guass9Filter(PlaneBuffer<u8>& plane, float sigmaX, float sigmaY)
{
    return gauss9OwnWork(plane, sigmaX, sigmaY);
}

int guass9Filter(PlaneBuffer<s16>& plane, float sigmaX, float sigmaY)
{
    return gauss9OwnWork(plane, sigmaX, sigmaY);
}

int guass9Filter(const Yuv3Plane<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& work, float sigmaX,
                 float sigmaY)
{
    // Both sizes are checked before anything is written. A return of 0 can therefore mean a
    // refusal or a plain copy with both sigmas skipped, and the caller cannot tell these apart
    // from the value alone.
    if (!holds(dst, src.size) || !holds(work, src.size))
        return 0;
    BorrowedPlane<u8> first(src, 0);
    return gauss9(*first, work, dst, sigmaX, sigmaY);
}

int guass9FilterYuv3_8u(Yuv3Plane<u8>& yuv, const float sigmaX[3], const float sigmaY[3], PlaneBuffer<u8>& work)
{
    if (!holds(work, yuv.size))
        return 0;
    gauss9Planes(yuv, sigmaX, sigmaY, work);
    return 1;
}

int guass9FilterYuv3_16s(Yuv3Plane<s16>& yuv, const float sigmaX[3], const float sigmaY[3],
                         PlaneBuffer<s16>& work)
{
    // The sigmas are tested first, so a call in which every direction skips returns 0 whatever the
    // size of work.
    if (!anyFilters(sigmaX, sigmaY) || !holds(work, yuv.size))
        return 0;
    gauss9Planes(yuv, sigmaX, sigmaY, work);
    return 1;
}

int guass9FilterYuv3_16s(Yuv3Plane<s16>& yuv, const float sigmaX[3], const float sigmaY[3])
{
    if (!anyFilters(sigmaX, sigmaY))
        return 0;
    PlaneBuffer<s16> work;
    allocPlane(work, yuv.size.width, yuv.size.height);
    gauss9Planes(yuv, sigmaX, sigmaY, work);
    return 1;
}

int guassFilter(const Yuv3Plane<float>& src, Yuv3Plane<float>& dst, float sigma)
{
    if (!filters(sigma) || !detail::covers(dst.size, src.size))
        return 0;
    const FloatKernel k = threeSigmaKernel(sigma);
    Yuv3Plane<float> work;
    // Allocated before the parallel region, because an exception thrown inside an OpenMP region
    // may not leave it.
    allocYuv3(work, src.size.width, src.size.height);
    // Each plane has its own work plane; the kernel is only read. A team
    // larger than the three planes would only wait.
    const int team = qx::teamOf(3);
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) default(none) shared(src, dst, work, k)
    for (int i = 0; i < 3; ++i) {
        BorrowedPlane<float> s(src, i), d(dst, i), w(work, i);
        twoPass(*s, *w, *d, &k, &k);
    }
    return 1;
}

int guassFilter(const Yuv3Plane<float>& src, Yuv3Plane<float>& dst, PlaneBuffer<float>& work, float sigma)
{
    if (!filters(sigma) || !detail::covers(dst.size, src.size) || !holds(work, src.size))
        return 0;
    const FloatKernel k = threeSigmaKernel(sigma);
    // Runs serially, unlike the overload above, because all three planes go through the same work
    // plane.
    for (int i = 0; i < 3; ++i) {
        BorrowedPlane<float> s(src, i), d(dst, i);
        twoPass(*s, work, *d, &k, &k);
    }
    return 1;
}

int guassFilter(PlaneBuffer<float>& plane, float sigmaX, float sigmaY)
{
    const bool vertical = filters(sigmaY), horizontal = filters(sigmaX);
    if (!vertical && !horizontal)
        return 0;
    // Zero-initialised because a skipped direction leaves its kernel unbuilt; the null pointer
    // passed to twoPass and the conditions in the return keep it from being used.
    IntKernel ky{}, kx{};
    if (vertical)
        ky = intKernel(verticalLength(sigmaY), sigmaY);
    if (horizontal)
        kx = intKernel(horizontalLength(sigmaX), sigmaX);
    // Both planes first, so that a failure leaves the plane as it was.
    PlaneBuffer<s16> p1, p2;
    allocPlane(p1, plane.size.width, plane.size.height);
    allocPlane(p2, plane.size.width, plane.size.height);
    // p1 is both source and destination of twoPass, with p2 as the work plane. The whole plane is
    // converted in both directions, so the edge band is not blurred in full but still comes back
    // rounded.
    convertPlane_32f16s(plane, p1);
    twoPass(p1, p2, p1, vertical ? &ky : nullptr, horizontal ? &kx : nullptr);
    convertPlane_16s32f(p1, plane);
    // With sigmaX 1 and sigmaY 2 the lengths are 5 and 11, the halves 2 and 5, and the result is
    // 5. As the shortest kernel has 5 taps, a call that filtered returns at least 2, which keeps
    // it distinct from the 0 of a skip.
    return std::max(vertical ? ky.len / 2 : 0, horizontal ? kx.len / 2 : 0);
}

int gaussBlur7_32f(PlaneBuffer<float>& plane, float sigmaX, float sigmaY)
{
    PlaneBuffer<float> work;
    allocPlane(work, plane.size.width, plane.size.height);
    // Both kernels are looked up even for a direction that skips, which costs only a table index;
    // the null pointers below decide what runs. With both skipped the plane is copied to work and
    // back.
    const FloatKernel ky = floatKernel(gaussKernel7(sigmaY), 7);
    const FloatKernel kx = floatKernel(gaussKernel7(sigmaX), 7);
    twoPass(plane, work, plane, filters(sigmaY) ? &ky : nullptr, filters(sigmaX) ? &kx : nullptr);
    return 1;
}

void gaussBlur17_32f(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst, int mode, PlaneBuffer<float>& work)
{
    // The mode check has to come before the table is indexed with mode - 1.
    if (mode < 1 || mode > 5 || !holds(dst, src.size) || !holds(work, src.size))
        return;
    const FloatKernel k = floatKernel(gaussKernelTable17[mode - 1], kMaxTaps);
    const int r = kMaxTaps / 2, w = src.size.width, h = src.size.height;
    // At least 17 columns and 17 rows are needed; a 17 by 17 plane gets exactly one output pixel,
    // at column 8 and row 8.
    if (w <= 2 * r || h <= 2 * r)
        return;
    // Both passes stay on rows r..h-1-r, so no band row is ever read.
    columnFilter(src.row(r), src.step, work.row(r), work.step, PrimSize{w, h - 2 * r}, k);
    // Starts at column r of work but reads the columns from 0 on, all filled by the column filter,
    // which ran over the full width. The rows above and below stay unset in work, which is why
    // this does not go through twoPass with its full-height row pass.
    rowFilter(work.row(r) + r, work.step, dst.row(r) + r, dst.step, PrimSize{w - 2 * r, h - 2 * r}, k);
}

} // namespace qxframe

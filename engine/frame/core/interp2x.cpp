/*
 * Estimates the half-pixel samples that a 2x enlargement puts between source pixels, either with
 * fixed convolution kernels or with averages of neighbours. The exported functions only choose a
 * pixel type, a record type and, where needed, a copy or merge routine. The shared templates check
 * the arguments, view the record as a PlaneSet and run one plane at a time. Both averaging routes
 * use averagePairs and averageDiagonal, and zoomLinear finishes mode 2 by handing four phases to
 * the merge. Nothing is kept between calls; work planes live for one call.
 */
#include "interp2x.h"

#include "frameInternal.h"
#include "phases.h"
#include "planeOps.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"

#include <algorithm>

namespace qxframe {

using namespace detail;

namespace {

// clang-format off
constexpr int kKernel00[49] = {
    0,   0,   1,   2,   1,   0, 0,
    0,   2,  -6, -23,  -6,   2, 0,
    1,  -6, -18, 122, -18,  -6, 1,
    2, -23, 122, 724, 122, -23, 2,
    1,  -6, -18, 122, -18,  -6, 1,
    0,   2,  -6, -23,  -6,   2, 0,
    0,   0,   1,   2,   1,   0, 0,
};
// Six columns, three on each side of the new sample, and seven rows centred on it. The rows sum to
// 4, -32, 78, 924, 78, -32 and 4, which makes 1024.
constexpr int kKernel10[42] = {
    0,   0,   2,   2,   0, 0,
    1,   1, -18, -18,   1, 1,
    4, -32,  67,  67, -32, 4,
    5, -43, 500, 500, -43, 5,
    4, -32,  67,  67, -32, 4,
    1,   1, -18, -18,   1, 1,
    0,   0,   2,   2,   0, 0,
};
// kKernel10 transposed, so the vertical half step filters as the horizontal one does; a change to
// one table has to be mirrored in the other to keep that.
constexpr int kKernel01[42] = {
    0,   1,   4,   5,   4,   1, 0,
    0,   1, -32, -43, -32,   1, 0,
    2, -18,  67, 500,  67, -18, 2,
    2, -18,  67, 500,  67, -18, 2,
    0,   1, -32, -43, -32,   1, 0,
    0,   1,   4,   5,   4,   1, 0,
};
// The rows sum to 14, -104, 604, 604, -104 and 14, which makes 1028, so this kernel needs its own
// divisor. With 1024 a flat area of 200 would become 200.8 and round to 201.
constexpr int kKernel11[36] = {
    0,   2,   5,   5,   2, 0,
    2, -12, -42, -42, -12, 2,
    5, -42, 339, 339, -42, 5,
    5, -42, 339, 339, -42, 5,
    2, -12, -42, -42, -12, 2,
    0,   2,   5,   5,   2, 0,
};
// clang-format on

bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

// src and dst point at the first output pixel, not at the plane's corner. The window reaches back
// from there by the anchor, so the caller must leave that margin inside the plane.
template <class T>
int convolve(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const PhaseKernel2x& k)
{
    const PrimSize ks{k.width, k.height}, anchor{k.anchorX, k.anchorY};
    if constexpr (sizeof(T) == 1)
        return primConvolveInt8u(src, srcStep, dst, dstStep, size, k.weights, ks, anchor, k.divisor,
                                 primConvHalfEven);
    else
        return primConvolveInt16s(src, srcStep, dst, dstStep, size, k.weights, ks, anchor, k.divisor,
                                  primConvHalfEven);
}

// One plane of the kernel interpolation; the caller has checked the phase and
// that the destination holds the source's size.
template <class T>
void kernelPlane(const T* src, int srcStep, Size s, T* dst, int dstStep, int px, int py)
{
    // Below 7 pixels either way the inner size would be zero or negative; at exactly 7 it is 1.
    // The caller still reports success for a smaller source.
    if (s.width < 2 * kPhaseBand2x + 1 || s.height < 2 * kPhaseBand2x + 1)
        return;
    const int b = kPhaseBand2x;
    // A 10 x 8 source gives a 4 x 2 block at (3, 3): columns 3 to 6 are written, and a six-wide
    // kernel reads columns 1 to 9 for them.
    const PrimSize inner{s.width - 2 * b, s.height - 2 * b};
    convolve(pixelAt(src, srcStep, b, b), srcStep, pixelAt(dst, dstStep, b, b), dstStep, inner,
             phaseKernels2x[px + 2 * py]);
}

// d = avg(a, b), the add with scale factor 1.
template <class T>
void average(const T* a, int aStep, const T* b, int bStep, T* d, int dStep, PrimSize size)
{
    if constexpr (sizeof(T) == 1)
        primAddImages8u(a, aStep, b, bStep, d, dStep, size, 1);
    else
        primAddImages16s(a, aStep, b, bStep, d, dStep, size, 1);
}

// srcDst is both second operand and result, which spares the diagonal phase another work plane.
template <class T>
void averageInPlace(const T* src, int srcStep, T* srcDst, int srcDstStep, PrimSize size)
{
    if constexpr (sizeof(T) == 1)
        primAddImageInPlace8u(src, srcStep, srcDst, srcDstStep, size, 1);
    else
        primAddImageInPlace16s(src, srcStep, srcDst, srcDstStep, size, 1);
}

// d(x, y) = avg(s(x, y), s(x + dx, y + dy)) over size.
template <class T>
void averagePairs(const T* s, int sStep, int dx, int dy, T* d, int dStep, PrimSize size)
{
    // The second operand is the same plane entered at (dx, dy), so s must extend dx columns and dy
    // rows beyond size.
    average(s, sStep, pixelAt(s, sStep, dx, dy), sStep, d, dStep, size);
}

// The diagonal phase over size: d = avg of the lower pair, then averaged in
// place with the upper pair's average, which `upper` receives.
template <class T>
void averageDiagonal(const T* s, int sStep, T* d, int dStep, T* upper, int upperStep, PrimSize size)
{
    // Two rounded steps, not one sum of four, and the result can differ. Upper pair 0, 1 gives 0
    // (0.5 goes to even), lower pair 1, 1 gives 1, and their average 0.5 gives 0, where 3 / 4
    // would round to 1.
    averagePairs(s, sStep, 1, 0, upper, upperStep, size);
    averagePairs(pixelAt(s, sStep, 0, 1), sStep, 1, 0, d, dStep, size);
    averageInPlace(upper, upperStep, d, dStep, size);
}

// The planes of a record (one, or three of one step) as pointers.
template <class T>
struct PlaneSet {
    // With a single plane the other two slots are null, so loops must stop at count. The set only
    // borrows the pointers, and the record must outlive it.
    T* plane[3];
    int count;
    int step;
    Size size;
};

template <class T>
PlaneSet<const T> planesOf(const PlaneBuffer<T>& b)
{
    return {{b.data, nullptr, nullptr}, 1, b.step, b.size};
}
// A non-const record picks this overload and yields writable pointers; a const one yields pointers
// to const.
template <class T>
PlaneSet<T> planesOf(PlaneBuffer<T>& b)
{
    return {{b.data, nullptr, nullptr}, 1, b.step, b.size};
}
template <class T>
PlaneSet<const T> planesOf(const Yuv3Plane<T>& b)
{
    return {{b.plane[0], b.plane[1], b.plane[2]}, 3, b.step, b.size};
}
template <class T>
PlaneSet<T> planesOf(Yuv3Plane<T>& b)
{
    return {{b.plane[0], b.plane[1], b.plane[2]}, 3, b.step, b.size};
}

// Every plane of src into the same plane of dst; a work plane is allocated
// only for the diagonal phase.
template <class T>
void averagingPlanes(const PlaneSet<const T>& src, const PlaneSet<T>& dst, int px, int py)
{
    const Size s = src.size;
    // The averages need a right or a lower neighbour, and the one-direction phases use the same (W
    // - 1) x (H - 1) block as the diagonal one. A single row or column therefore writes nothing.
    if (s.width < 2 || s.height < 2)
        return;
    const PrimSize r{s.width - 1, s.height - 1};
    if (px == 1 && py == 1) {
        // One plane serves all the record's planes in turn; the upper averages left in it are not
        // needed here.
        PlaneBuffer<T> work;
        allocPlane(work, r.width, r.height);
        for (int k = 0; k < src.count; ++k)
            averageDiagonal(src.plane[k], src.step, dst.plane[k], dst.step, work.data, work.step, r);
        return;
    }
    for (int k = 0; k < src.count; ++k)
        averagePairs(src.plane[k], src.step, px, py, dst.plane[k], dst.step, r);
}

template <class Record, class Copy>
int interpLinear(const Record& src, Record& dst, int px, int py, Copy copy)
{
    if (!validPhase(px, py))
        return 0;
    // Must come before the size test: the copy sizes the destination, so one that is still too
    // small is acceptable for this phase.
    if (px == 0 && py == 0) {
        copy(src, dst);
        return 1;
    }
    if (!covers(dst.size, src.size))
        return 0;
    averagingPlanes(planesOf(src), planesOf(dst), px, py);
    return 1;
}

template <class Record>
int interpKernel(const Record& src, Record& dst, int px, int py)
{
    // Unlike in interpLinear, phase (0, 0) is filtered too and needs a destination that already
    // holds the source's size.
    if (!validPhase(px, py) || !covers(dst.size, src.size))
        return 0;
    const auto s = planesOf(src);
    const auto d = planesOf(dst);
    for (int k = 0; k < s.count; ++k)
        kernelPlane(s.plane[k], s.step, s.size, d.plane[k], d.step, px, py);
    return 1;
}

template <class T, class Merge>
int zoomLinear(const PlaneBuffer<T>& src, int w, int h, int x, int y, PlaneBuffer<T>& dst, int mode, Merge merge)
{
    if (mode != 1 && mode != 2)
        return 0;
    if (w < 0 || h < 0)
        return 0;
    if (w == 0 || h == 0)
        return 1;
    const int extraCol = mode == 2 ? 1 : 0;
    // Mode 1 reads w x (h + 1) pixels, mode 2 (w + 1) x (h + 1). The sums are 64-bit so that a
    // huge w or h cannot wrap round and pass.
    if (!inside(src.size, x, y, static_cast<int64_t>(w) + extraCol, static_cast<int64_t>(h) + 1))
        return 0;
    // A 5 x 4 window needs 5 x 8 in mode 1 and 10 x 8 in mode 2.
    if (static_cast<int64_t>(w) * (1 + extraCol) > dst.size.width || static_cast<int64_t>(h) * 2 > dst.size.height)
        return 0;

    const T* s = pixelAt(src.data, src.step, x, y);
    const PrimSize r{w, h};
    PlaneBuffer<T> down; // avg with the next row
    allocPlane(down, w, h);
    if (mode == 1) {
        averagePairs(s, src.step, 0, 1, down.data, down.step, r);
        for (int j = 0; j < h; ++j) {
            std::copy_n(rowAt(s, src.step, j), w, dst.row(2 * j));
            std::copy_n(down.row(j), w, dst.row(2 * j + 1));
        }
        return 1;
    }
    // The merge takes four separate planes and its size from the first, so even the unchanged
    // pixels are copied out of src into a w x h plane.
    PlaneBuffer<T> window, right, diagonal;
    allocPlane(window, w, h);
    allocPlane(right, w, h);
    allocPlane(diagonal, w, h);
    for (int j = 0; j < h; ++j)
        std::copy_n(rowAt(s, src.step, j), w, window.row(j));
    averagePairs(s, src.step, 0, 1, down.data, down.step, r);
    // One call fills two phases: the upper-pair averages left in right are exactly the (1, 0)
    // phase.
    averageDiagonal(s, src.step, diagonal.data, diagonal.step, right.data, right.step, r);
    // The arguments follow phase order (0, 0), (1, 0), (0, 1), (1, 1); swapping right and down
    // would put the in-between samples in the wrong direction. The size of dst was tested above,
    // before any allocation.
    merge(window, right, down, diagonal, dst);
    return 1;
}

} // namespace

const PhaseKernel2x phaseKernels2x[4] = {
    {7, 7, 3, 3, 1024, kKernel00},
    {6, 7, 2, 3, 1024, kKernel10},
    {7, 6, 3, 2, 1024, kKernel01},
    {6, 6, 2, 2, 1028, kKernel11},
};

int interp2xPhase_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int phaseX, int phaseY)
{
    return interpKernel(src, dst, phaseX, phaseY);
}

int interp2xPhase_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int phaseX, int phaseY)
{
    return interpKernel(src, dst, phaseX, phaseY);
}

int interp2xPhaseYuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst, int phaseX, int phaseY)
{
    return interpKernel(src, dst, phaseX, phaseY);
}

int interp2xPhaseYuv3_16s(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst, int phaseX, int phaseY)
{
    return interpKernel(src, dst, phaseX, phaseY);
}

int interp2xPhaseLinear_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int phaseX, int phaseY)
{
    return interpLinear(src, dst, phaseX, phaseY, copyPlane_8u);
}

int interp2xPhaseLinear_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int phaseX, int phaseY)
{
    return interpLinear(src, dst, phaseX, phaseY, copyPlane_16s);
}

int interp2xPhaseLinearYuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst, int phaseX, int phaseY)
{
    return interpLinear(src, dst, phaseX, phaseY, copyYuv3_8u);
}

int interp2xPhaseLinearYuv3_16s(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst, int phaseX, int phaseY)
{
    return interpLinear(src, dst, phaseX, phaseY, copyYuv3_16s);
}

int zoom2xLinear_8u(const PlaneBuffer<u8>& src, int width, int height, int x, int y, PlaneBuffer<u8>& dst, int mode)
{
    return zoomLinear(src, width, height, x, y, dst, mode, mergePhases2x_8u);
}

int zoom2xLinear_16s(const PlaneBuffer<s16>& src, int width, int height, int x, int y, PlaneBuffer<s16>& dst,
                     int mode)
{
    return zoomLinear(src, width, height, x, y, dst, mode, mergePhases2x_16s);
}

} // namespace qxframe

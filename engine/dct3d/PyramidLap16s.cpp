/*
 * Splits a plane of shorts into residuals of halving size plus a low-pass top, and merges them
 * again. The constructor works from fine to coarse: each plane is smoothed and decimated into the
 * next, then the expansion of that smaller plane is subtracted from it. Merging adds the same
 * expansion back, so rounding and border effects of the expansion cancel. The levels count decides
 * which entries of the chain the methods may touch.
 */
#include "dct3d/PyramidLap16s.h"

#include "core/engine.h"
#include "core/margins.h"
#include "prim/primDenoise.h"

#include <algorithm>
#include <memory>

// Grouped by the parity of their offsets, the taps sum to 4096 four times over: 2620 + 4 x 328 + 4
// x 41, 4 x 1024, and twice 2 x 1638 + 4 x 205. expand2x relies on this, so a changed entry must
// keep these sums as well as the total.
const int pyramidKernel5x5[25] = {
    41,  205,  328,  205,  41,  //
    205, 1024, 1638, 1024, 205, //
    328, 1638, 2620, 1638, 328, //
    205, 1024, 1638, 1024, 205, //
    41,  205,  328,  205,  41,
};

namespace {

// Even-position reduction of one output row: the kernel is symmetric, so
// opposite taps are added before they are weighted.
void reduceRow(const GIMG<short>& scratch, int y, short* dst, int outW)
{
    // The two-pixel margin makes scratch row 2y tap -2 of source row 2y, so output (x, y) is
    // centred on source pixel (2x, 2y).
    const int* k = pyramidKernel5x5;
    const short* r0 = scratch.row(2 * y);
    const short* r1 = scratch.row(2 * y + 1);
    const short* r2 = scratch.row(2 * y + 2);
    const short* r3 = scratch.row(2 * y + 3);
    const short* r4 = scratch.row(2 * y + 4);
    for (int x = 0; x < outW; ++x) {
        const int c = 2 * x; // scratch column of tap -2
        int v[5];
        for (int j = 0; j < 5; ++j) {
            const int outer = r0[c + j] + r4[c + j];
            const int inner = r1[c + j] + r3[c + j];
            v[j] = k[j] * outer + k[5 + j] * inner + k[10 + j] * r2[c + j];
        }
        // With weights summing to 16384 the total stays within 2^29 and fits an int. The shift
        // rounds down, so a sum of -1 gives -1, not 0.
        const int sum = v[0] + v[1] + v[2] + v[3] + v[4];
        dst[x] = static_cast<short>(sum >> 14);
    }
}

// finer += 2x expansion of coarser.
void addExpansion(GIMG<short>* coarser, GIMG<short>* finer)
{
    GIMG<short> expanded(finer->roiWidth, finer->roiHeight);
    PyramidLap16s::expand2x(coarser, &expanded);
    primAddImageInPlace16s(expanded.roi, expanded.step, finer->roi, finer->step, finer->roiSize(), 0);
}

} // namespace

PyramidLap16s::PyramidLap16s(GIMG<short>* plane, int n)
{
    levels = n < kMaxLevels ? n : -1;
    level.setBase(plane);
    if (levels < 0)
        return;
    // Level k is still a low-pass plane when it is made; the next pass reduces it first and only
    // then turns it into a residual.
    for (int k = 1; k <= n; ++k) {
        GIMG<short>* finer = level[k - 1];
        reduce2xLap(finer, &level.emplace(k, finer->roiWidth / 2, finer->roiHeight / 2));
    }
}

// Every level is released even when one guard row is found damaged; the
// damage is reported after the last release.
PyramidLap16s::~PyramidLap16s() noexcept(false) = default;

void PyramidLap16s::reduce2xLap(GIMG<short>* src, GIMG<short>* dst)
{
    const int sw = src->roiWidth, sh = src->roiHeight;
    const int outW = std::min(dst->roiWidth, sw / 2);
    const int outH = std::min(dst->roiHeight, sh / 2);
    {
        GIMG<short> scratch(sw + 4, sh + 4);
        primCopy16(src->roi, src->step, primRow(scratch.buf, scratch.step, 2) + 2, scratch.step, src->roiSize());
        // The taps reach two pixels past each edge, and repeated edge pixels keep a flat plane
        // flat up to its border.
        replicateMargins_16s(scratch, 2, 2, 2, 2);
        qx::ErrorCarrier errors;
#pragma omp parallel for schedule(static) default(none) shared(scratch, dst, outW, outH, errors)
        for (int y = 0; y < outH; ++y)
            errors.run([&] { reduceRow(scratch, y, dst->roiRow(y), outW); });
        errors.rethrow();
    }
    GIMG<short> expanded(sw, sh);
    // The expansion is taken from the already rounded dst, so the residual also holds what the
    // reduction lost.
    expand2x(dst, &expanded);
    primSubImageInPlace16s(expanded.roi, expanded.step, src->roi, src->step, src->roiSize(), 0);
}

// Spreads the samples over even rows and columns of a zeroed plane and smooths it. Only a quarter
// of the positions are filled, hence the divisor 4096 instead of 16384. The margin stays zero, so
// values fade near the edges.
void PyramidLap16s::expand2x(GIMG<short>* src, GIMG<short>* dst)
{
    const int dw = dst->roiWidth, dh = dst->roiHeight;
    const int usedW = std::min(src->roiWidth, dw / 2);
    const int usedH = std::min(src->roiHeight, dh / 2);
    GIMG<short> scratch(dw + 4, dh + 4);
    primSet16(0, scratch.buf, scratch.step, scratch.size());
#pragma omp parallel for schedule(static) default(none) shared(scratch, src, usedW, usedH)
    for (int y = 0; y < usedH; ++y) {
        const short* s = src->roiRow(y);
        short* d = scratch.row(2 * y + 2) + 2;
        for (int x = 0; x < usedW; ++x)
            d[2 * x] = s[x];
    }
    const PrimSize kSize = {5, 5};
    const PrimSize anchor = {2, 2};
    const short* origin = scratch.row(2) + 2;
    if (dh >= 32) {
        // Four horizontal strips, the last taking the remainder.
        const int strip = dh / 4;
#pragma omp parallel for schedule(static) default(none) shared(dst, origin, scratch, kSize, anchor, strip, dw, dh, pyramidKernel5x5)
        // Strips share only what they read from scratch. A height of 35 gives 8, 8, 8 and 11 rows.
        for (int s = 0; s < 4; ++s) {
            const int y0 = s * strip;
            const int rows = s < 3 ? strip : dh - 3 * strip;
            primConvolveInt16s(primRow(origin, scratch.step, y0), scratch.step, dst->roiRow(y0), dst->step,
                               {dw, rows}, pyramidKernel5x5, kSize, anchor, 4096);
        }
    } else {
        primConvolveInt16s(origin, scratch.step, dst->roi, dst->step, {dw, dh}, pyramidKernel5x5, kSize, anchor,
                           4096);
    }
}

int PyramidLap16s::expandLevel(GIMG<short>* dst, int k)
{
    const int m = std::min(k, levels);
    if (m < 1)
        return 0;
    const GIMG<short>* lower = level[m - 1];
    if (dst->roiWidth != lower->roiWidth || dst->roiHeight != lower->roiHeight)
        return 0;
    expand2x(level[m], dst);
    return m - 1;
}

int PyramidLap16s::collapse()
{
    const int top = levels;
    if (top < 1)
        return 0;
    // The merge needs the top level, so it is released last. Starting from three levels,
    // successive calls return 2, 1 and 0.
    addExpansion(level[top], level[top - 1]);
    levels = top - 1;
    level.reset(top);
    return top - 1;
}

int PyramidLap16s::foldLevel(int k)
{
    // The coarsest level is refused here; collapse merges that one.
    if (k < 1 || k >= levels)
        return 0;
    addExpansion(level[k], level[k - 1]);
    // Left in place, this residual would be added a second time by a later collapse.
    primSet16(0, level[k]->roi, level[k]->step, level[k]->roiSize());
    return levels;
}

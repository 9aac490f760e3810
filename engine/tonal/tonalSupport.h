// Plane passes shared by the tonal filters: row-wise primitives run over a
// plane's region in row bands, in parallel on large planes.
#pragma once

#include "core/IMG.h"
#include "core/rowBands.h"

namespace qxtonal {

// Runs f(first row of the band, band size) over the region of p.
template <class T, class F>
void overRegion(const GIMG<T>& p, F f)
{
    qx::overRowBands(p.roiWidth, p.roiHeight, 1,
                     [&](int y0, int rows) { f(p.roiRow(y0), PrimSize{p.roiWidth, rows}); });
}

// The same over the common region of two planes, with the band's rows of both.
template <class A, class B, class F>
void overRegions(const GIMG<A>& a, const GIMG<B>& b, F f)
{
    const int w = a.roiWidth < b.roiWidth ? a.roiWidth : b.roiWidth;
    const int h = a.roiHeight < b.roiHeight ? a.roiHeight : b.roiHeight;
    qx::overRowBands(w, h, 1, [&](int y0, int rows) { f(a.roiRow(y0), b.roiRow(y0), PrimSize{w, rows}); });
}

} // namespace qxtonal

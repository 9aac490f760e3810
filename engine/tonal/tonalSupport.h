// Plane passes shared by the tonal filters: row-wise primitives run over a
// plane's region in row bands, in parallel on large planes.
#pragma once

#include "core/IMG.h"
#include "core/rowBands.h"
#include "prim/primPlane.h"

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

namespace qxtonal {

// The largest sample of the region; NaN samples are passed over, and a
// region without numbers gives -inf.
float maxOf(const GIMG<float>& p);

// Copies the region of src into the top-left of dst's region.
void copyRegion(const GIMG<float>& src, GIMG<float>& dst);

// Adds a detail layer back onto its base: detail *= gain, then plane +=
// detail, over their common region.
void addDetail(GIMG<float>& plane, GIMG<float>& detail, float gain);

// One wrap of a cyclic quantity: every value of the region beyond limit
// (above it for op primCmpGreater, below it for primCmpLess) moves by delta,
// through a comparison mask and a masked copy of the shifted plane. Runs on
// the calling thread alone.
void wrapOnce(GIMG<float>& plane, float limit, int op, float delta);

} // namespace qxtonal

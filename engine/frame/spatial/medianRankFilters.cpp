/*
 * Filters plane interiors with medians, Gaussians and minimum or maximum rank filters. A filter
 * that ends in its own input first puts an intermediate in a second plane, because a neighbourhood
 * must not see results already written. The medians go through templates, with small overloads
 * choosing the 8-bit or 16-bit primitive by pixel type. Float planes take the 16-bit path by
 * conversion. The rank filters share one argument check and one call that turns radii into a mask
 * and anchor.
 */
#include "medianRankFilters.h"

#include "prim/primArith8u.h"
#include "prim/primMorph.h"
#include "spatialSupport.h"

namespace qxframe {

namespace {

using spatial::at;
using spatial::BorrowedPlane;
using spatial::copyBorder;
using spatial::fixedGauss;
using spatial::holds;
using spatial::Interior;
using spatial::interiorOf;

int medianCross(const u8* s, int ss, u8* d, int ds, PrimSize z) { return primMedianCross8u(s, ss, d, ds, z, 33); }
int medianCross(const s16* s, int ss, s16* d, int ds, PrimSize z) { return primMedianCross16s(s, ss, d, ds, z, 33); }
int medianRect(const u8* s, int ss, u8* d, int ds, PrimSize z, int n)
{
    // For odd n the anchor n / 2 is the mask's centre: n = 5 gives 2, so two pixels are read on
    // each side.
    return primMedianFilter8u(s, ss, d, ds, z, PrimSize{n, n}, PrimSize{n / 2, n / 2});
}
int medianRect(const s16* s, int ss, s16* d, int ds, PrimSize z, int n)
{
    return primMedianFilter16s(s, ss, d, ds, z, PrimSize{n, n}, PrimSize{n / 2, n / 2});
}
int medianLine(const u8* s, int ss, u8* d, int ds, PrimSize z, bool vertical, int len)
{
    return vertical ? primMedianVert8u(s, ss, d, ds, z, len) : primMedianHoriz8u(s, ss, d, ds, z, len);
}
int medianLine(const s16* s, int ss, s16* d, int ds, PrimSize z, bool vertical, int len)
{
    return vertical ? primMedianVert16s(s, ss, d, ds, z, len) : primMedianHoriz16s(s, ss, d, ds, z, len);
}
// The plane's interior = the median of src by mode (src holds the plane's
// values); a mode outside 1..4 or an empty interior changes nothing.
template <class T>
void medianInterior(const PlaneBuffer<T>& src, PlaneBuffer<T>& plane, int mode)
{
    if (mode < 1 || mode > 4)
        return;
    // Modes 1 and 2 give radius 1, mode 3 gives 2 and mode 4 gives 3, so 2 * r + 1 below makes
    // masks of 3, 5 and 7.
    const int r = mode <= 2 ? 1 : mode - 1;
    const Interior in = interiorOf(plane.size, r, r);
    if (in.empty())
        return;
    // Both pointers start at (r, r), so the mask reaches back to row and column 0 of src while
    // results keep their positions.
    const T* s = at(src, r, r);
    T* d = at(plane, r, r);
    if (mode == 1)
        medianCross(s, src.step, d, plane.step, in.size());
    else
        medianRect(s, src.step, d, plane.step, in.size(), 2 * r + 1);
}

// work (of at least the plane's size) = the plane, then the median back.
template <class T>
void medianThrough(PlaneBuffer<T>& plane, PlaneBuffer<T>& work, int mode)
{
    // Only the plane's own size is copied, so a larger work plane will do. The copy must come
    // before the median, which reads work and overwrites the plane.
    spatial::copyRegion(plane, work, plane.size);
    medianInterior(work, plane, mode);
}

template <class T>
int medianOwnWork(PlaneBuffer<T>& plane, int mode)
{
    PlaneBuffer<T> work;
    // Allocation comes before any write, and happens even for a mode that selects no median.
    allocPlane(work, plane.size.width, plane.size.height);
    medianThrough(plane, work, mode);
    return 1;
}

// One 1-D median: its direction and its length in pixels. The border b given to separableMedian
// must be at least len / 2 for both passes.
struct LinePass {
    bool vertical;
    int len;
};

template <class T>
int separableMedian(PlaneBuffer<T>& plane, PlaneBuffer<T>& work, int b, LinePass first, LinePass second)
{
    if (!holds(work, plane.size))
        return 0;
    const Interior in = interiorOf(plane.size, b, b);
    // A plane too small for the border, such as 4 pixels wide with b = 2, counts as done, and
    // neither plane is written.
    if (in.empty())
        return 1;
    // The second pass reads work's band, so it holds the plane's.
    copyBorder(plane, work, b, b);
    medianLine(at(plane, b, b), plane.step, at(work, b, b), work.step, in.size(), first.vertical, first.len);
    // Near the edge this pass mixes filtered and raw values: with b = 2 and a horizontal pass,
    // column 2 also reads columns 0 and 1 of work, which hold the plane's unfiltered band.
    medianLine(at(work, b, b), work.step, at(plane, b, b), plane.step, in.size(), second.vertical, second.len);
    return 1;
}

// The checks every rank filter makes before it writes: a radius, an interior
// and a work plane that fit the plane.
int rankArgs(const PlaneBuffer<u8>& plane, const PlaneBuffer<u8>& work, int rx, int ry)
{
    if (rx < 0 || ry < 0 || interiorOf(plane.size, rx, ry).empty() || !holds(work, plane.size))
        return primStsSizeErr;
    return primStsNoErr;
}

using RankPrim = int (*)(const u8*, int, u8*, int, PrimSize, PrimSize, PrimSize);

// Rank filter of src over the interior, written from dst's (x, y).
int rank(RankPrim prim, const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int x, int y, int rx, int ry)
{
    const Interior in = interiorOf(src.size, rx, ry);
    // Radii become an odd mask anchored at its centre: rx = 1, ry = 2 gives a 3x5 mask with anchor
    // (1, 2).
    return prim(at(src, rx, ry), src.step, at(dst, x, y), dst.step, in.size(), PrimSize{2 * rx + 1, 2 * ry + 1},
                PrimSize{rx, ry});
}

// The result stays in work and the plane is only read. A refusal returns before work is touched.
int bandAndRank(RankPrim prim, PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry)
{
    if (const int st = rankArgs(plane, work, rx, ry))
        return st;
    copyBorder_8u(plane, work, rx, ry);
    return rank(prim, plane, work, rx, ry, rx, ry);
}

} // namespace

int medianByMode_8u(PlaneBuffer<u8>& plane, int mode, PlaneBuffer<u8>& work)
{
    // Unlike medianThrough, this copy also sizes work, so the caller may pass a plane of another
    // size.
    copyPlane_8u(plane, work);
    medianInterior(work, plane, mode);
    return 1;
}

int medianByMode_16s(PlaneBuffer<s16>& plane, int mode, PlaneBuffer<s16>& work)
{
    copyPlane_16s(plane, work);
    medianInterior(work, plane, mode);
    return 1;
}

int medianByModeInPlace_8u(PlaneBuffer<u8>& plane, int mode)
{
    return medianOwnWork(plane, mode);
}

int medianByModeInPlace_16s(PlaneBuffer<s16>& plane, int mode)
{
    return medianOwnWork(plane, mode);
}

int medianByModeYuv3_16s(Yuv3Plane<s16>& yuv, int mode)
{
    PlaneBuffer<s16> work;
    // One work plane serves all three planes, as each pass overwrites it with its own copy.
    allocPlane(work, yuv.size.width, yuv.size.height);
    for (int k = 0; k < 3; ++k) {
        BorrowedPlane<s16> p(yuv, k);
        medianThrough(*p, work, mode);
    }
    return 1;
}

int medianByMode_32f(PlaneBuffer<float>& plane, int mode)
{
    // Both 16-bit planes first, so that a failure leaves the plane as it was.
    PlaneBuffer<s16> values, work;
    allocPlane(values, plane.size.width, plane.size.height);
    allocPlane(work, plane.size.width, plane.size.height);
    // The conversion happens whatever the mode, so even with no median 40000.0 comes back as
    // 32767.
    convertPlane_32f16s(plane, values);
    medianThrough(values, work, mode);
    convertPlane_16s32f(values, plane);
    return 1;
}

int medianByModeYuv3_32f(Yuv3Plane<float>& yuv, const int modes[3])
{
    PlaneBuffer<s16> values, work;
    // Both planes are allocated before the loop, so a failure cannot leave some planes filtered
    // and others not.
    allocPlane(values, yuv.size.width, yuv.size.height);
    allocPlane(work, yuv.size.width, yuv.size.height);
    for (int k = 0; k < 3; ++k) {
        BorrowedPlane<float> p(yuv, k);
        convertPlane_32f16s(*p, values);
        medianThrough(values, work, modes[k]);
        convertPlane_16s32f(values, *p);
    }
    return 1;
}

int medianSep5_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work)
{
    return separableMedian(plane, work, 2, {true, 5}, {false, 5});
}

int medianSep5_16s(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work)
{
    return separableMedian(plane, work, 2, {true, 5}, {false, 5});
}

int medianSep35_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work)
{
    // The longer pass sets the border of 2, so the top and bottom two rows stay unfiltered
    // although a vertical 3 needs only one.
    return separableMedian(plane, work, 2, {true, 3}, {false, 5});
}

int medianSep35_16s(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work)
{
    return separableMedian(plane, work, 2, {true, 3}, {false, 5});
}

int medianSep5HV_16s(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work)
{
    // The order matters: medians along rows and columns do not commute, so this can differ from
    // medianSep5_16s on the same plane.
    return separableMedian(plane, work, 2, {false, 5}, {true, 5});
}

int medianHV3_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work)
{
    return separableMedian(plane, work, 1, {true, 3}, {false, 3});
}

int gauss3x3_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst)
{
    return fixedGauss(src, dst, 1);
}

int gauss3x3_8u(const Yuv3Plane<u8>& src, PlaneBuffer<u8>& dst)
{
    BorrowedPlane<u8> first(src, 0);
    return fixedGauss(*first, dst, 1);
}

int gauss3x3_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst)
{
    return fixedGauss(src, dst, 1);
}

int gauss5x5_8u(const Yuv3Plane<u8>& src, PlaneBuffer<u8>& dst)
{
    BorrowedPlane<u8> first(src, 0);
    return fixedGauss(*first, dst, 2);
}

int gauss5x5Yuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst)
{
    // One check covers all three planes before the first is written; the loop does not look at
    // fixedGauss's result.
    if (!detail::covers(dst.size, src.size))
        return 0;
    for (int k = 0; k < 3; ++k) {
        BorrowedPlane<u8> s(src, k), d(dst, k);
        fixedGauss(*s, *d, 2);
    }
    return 1;
}

int dilate_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry)
{
    return bandAndRank(primFilterMax8u, plane, work, rx, ry);
}

int erode_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry)
{
    return bandAndRank(primFilterMin8u, plane, work, rx, ry);
}

int closeMorph_8u(PlaneBuffer<u8>& plane, PlaneBuffer<u8>& work, int rx, int ry, int dstX, int dstY)
{
    // Checked here as well as in bandAndRank, so that a bad target is also refused before work is
    // written.
    if (const int st = rankArgs(plane, work, rx, ry))
        return st;
    const Interior in = interiorOf(plane.size, rx, ry);
    // The target has the interior's size: a 10x10 plane with radii of 1 has an 8x8 interior, so
    // dstX and dstY may run from 0 to 2.
    if (!detail::inside(plane.size, dstX, dstY, in.width, in.height))
        return primStsBadArgErr;
    // The erosion reads work's band: the plane's, as the dilation leaves it.
    bandAndRank(primFilterMax8u, plane, work, rx, ry);
    return rank(primFilterMin8u, work, plane, dstX, dstY, rx, ry);
}

int toggleContrast_8u(PlaneBuffer<u8>& plane, int rx, int ry, PlaneBuffer<u8>& minPlane, PlaneBuffer<u8>& maxPlane,
                      PlaneBuffer<u8>& maskPlane)
{
    const Interior in = interiorOf(plane.size, rx, ry);
    const Size s(in.width, in.height);
    if (rx < 0 || ry < 0 || in.empty() || !holds(minPlane, s) || !holds(maxPlane, s) || !holds(maskPlane, s))
        return 0;
    const PrimSize z = in.size();
    u8* p = at(plane, rx, ry);
    // Both extremes are taken before the plane changes. They are stored from the origin, so their
    // pixel (x, y) belongs to the plane's (x + rx, y + ry).
    rank(primFilterMin8u, plane, minPlane, 0, 0, rx, ry);
    rank(primFilterMax8u, plane, maxPlane, 0, 0, rx, ry);
    // The mean rounds ties to even; a pixel equal to it goes to the minimum.
    primAddImages8u(minPlane.data, minPlane.step, maxPlane.data, maxPlane.step, maskPlane.data, maskPlane.step, z, 1);
    // The mask replaces the mean in the same plane. With minimum 10 and maximum 21 the mean 15.5
    // rounds to 16, so a pixel of 16 becomes 10 and one of 17 becomes 21.
    primCompare8u(p, plane.step, maskPlane.data, maskPlane.step, maskPlane.data, maskPlane.step, z, primCmpGreater);
    primCopyMasked8u(maxPlane.data, maxPlane.step, p, plane.step, z, maskPlane.data, maskPlane.step);
    // The mask is inverted rather than compared again, because the first copy has already changed
    // the plane. On return maskPlane marks the pixels that took the minimum.
    primNotInPlace8u(maskPlane.data, maskPlane.step, z);
    primCopyMasked8u(minPlane.data, minPlane.step, p, plane.step, z, maskPlane.data, maskPlane.step);
    return 1;
}

} // namespace qxframe

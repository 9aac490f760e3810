/*
 * Builds lower and upper limits for a window of pixels from each pixel and its right or lower
 * neighbours, and replaces estimates whose luma falls outside such limits. The three bound
 * functions differ in the neighbours they pass to bounds, which runs extremeOf once for each limit
 * and then widens the result by a margin. The limits are stored from (0, 0) while the pictures are
 * addressed at (x, y). The mask is scratch that each comparison overwrites.
 */
#include "neighbourBounds.h"

#include "frame/core/frameInternal.h"
#include "prim/primArith8u.h"

#include <cassert>
#include <initializer_list>

namespace qxframe {

namespace {

struct Offset {
    int dx;
    int dy;
};

const u8* pixelOf(const Yuv3Plane<u8>& p, int k, int x, int y) { return detail::pixelAt(p.plane[k], p.step, x, y); }
u8* pixelOf(Yuv3Plane<u8>& p, int k, int x, int y) { return detail::pixelAt(p.plane[k], p.step, x, y); }

// Where mask is set, the three planes of dst's window at (dx, dy) take src's
// window at (sx, sy).
void copyPixelsMasked(const Yuv3Plane<u8>& src, int sx, int sy, Yuv3Plane<u8>& dst, int dx, int dy,
                      const PlaneBuffer<u8>& mask, PrimSize s)
{
    // Plane 0 decides the mask, and the other planes follow it, so a pixel moves as a whole and no
    // mixed colour arises.
    for (int k = 0; k < 3; ++k)
        primCopyMasked8u(pixelOf(src, k, sx, sy), src.step, pixelOf(dst, k, dx, dy), dst.step, s, mask.data,
                         mask.step);
}

// The extreme-luma pixel of the neighbourhood by op, the window's own pixel
// first so that it wins every tie.
void extremeOf(const Yuv3Plane<u8>& src, int x, int y, std::initializer_list<Offset> further, PrimCmpOp op,
               Yuv3Plane<u8>& bound, PlaneBuffer<u8>& mask, PrimSize s)
{
    for (int k = 0; k < 3; ++k)
        primCopy8u(pixelOf(src, k, x, y), src.step, bound.plane[k], bound.step, s);
    for (const Offset& o : further) {
        // Each neighbour is compared with the best so far, not with the window's own pixel. For
        // lumas 50, 70, 70 and the greater test, the first 70 is taken and the second, being
        // equal, leaves it in place.
        primCompare8u(pixelOf(src, 0, x + o.dx, y + o.dy), src.step, bound.plane[0], bound.step, mask.data,
                      mask.step, s, op);
        copyPixelsMasked(src, x + o.dx, y + o.dy, bound, 0, 0, mask, s);
    }
}

void bounds(const Yuv3Plane<u8>& src, int x, int y, int c, std::initializer_list<Offset> further,
            Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper, PlaneBuffer<u8>& mask)
{
    const Size z = lower.size;
    // One column and one row more than the window are required, even for the pair bounds, which
    // read just one of them.
    assert(detail::inside(src.size, x, y, int64_t(z.width) + 1, int64_t(z.height) + 1));
    assert(detail::covers(upper.size, z) && detail::covers(mask.size, z));
    const PrimSize s = detail::primSize(z);
    // The margin is kept as a byte, so c has to lie in 0 to 255; 260 would act as 4.
    const u8 margin = static_cast<u8>(c);
    extremeOf(src, x, y, further, primCmpGreater, upper, mask, s);
    for (int k = 0; k < 3; ++k)
        primAddConstInPlace8u(margin, upper.plane[k], upper.step, s, 0);
    // upper is finished by now, so the mask can be reused.
    extremeOf(src, x, y, further, primCmpLess, lower, mask, s);
    for (int k = 0; k < 3; ++k)
        primSubConstInPlace8u(margin, lower.plane[k], lower.step, s);
}

} // namespace

void pairBoundsHYuv3_8u(const Yuv3Plane<u8>& src, int x, int y, int c, Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper,
                        PlaneBuffer<u8>& mask)
{
    bounds(src, x, y, c, {{1, 0}}, lower, upper, mask);
}

void pairBoundsVYuv3_8u(const Yuv3Plane<u8>& src, int x, int y, int c, Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper,
                        PlaneBuffer<u8>& mask)
{
    bounds(src, x, y, c, {{0, 1}}, lower, upper, mask);
}

void quadBoundsYuv3_8u(const Yuv3Plane<u8>& src, int x, int y, int c, Yuv3Plane<u8>& lower, Yuv3Plane<u8>& upper,
                       PlaneBuffer<u8>& mask)
{
    // The order of the neighbours matters on ties: the right one is preferred to the lower one,
    // and that to the diagonal.
    bounds(src, x, y, c, {{1, 0}, {0, 1}, {1, 1}}, lower, upper, mask);
}

void fallbackOutsideBoundsYuv3_8u(const Yuv3Plane<u8>& fallback, Yuv3Plane<u8>& estimate, int x, int y,
                                  const Yuv3Plane<u8>& lower, const Yuv3Plane<u8>& upper, PlaneBuffer<u8>& mask)
{
    const Size z = lower.size;
    assert(detail::inside(estimate.size, x, y, z.width, z.height));
    assert(detail::inside(fallback.size, x, y, z.width, z.height));
    assert(detail::covers(upper.size, z) && detail::covers(mask.size, z));
    const PrimSize s = detail::primSize(z);
    // The test is strict, so with limits of 40 and 80 an estimate of 80 stays and one of 81 is
    // replaced.
    primCompare8u(pixelOf(estimate, 0, x, y), estimate.step, upper.plane[0], upper.step, mask.data, mask.step, s,
                  primCmpGreater);
    copyPixelsMasked(fallback, x, y, estimate, x, y, mask, s);
    // This reads the estimate after the first replacement. A fallback pixel below the lower limit
    // is selected again, but receives the same value, so the fallback stands even when it is
    // itself outside the limits.
    primCompare8u(pixelOf(estimate, 0, x, y), estimate.step, lower.plane[0], lower.step, mask.data, mask.step, s,
                  primCmpLess);
    copyPixelsMasked(fallback, x, y, estimate, x, y, mask, s);
}

} // namespace qxframe

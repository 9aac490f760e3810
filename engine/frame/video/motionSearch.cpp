/*
 * Finds block motion by comparing plane 0 of a centre frame with its neighbours, and separately
 * turns a run of frames into detail layers. The public searches are typed entries to three
 * templates, which hand gridDiagonalSearch a cost function and store the vector it returns. That
 * cost goes through blockCost, which turns a displacement into a position, and blockL1, which sums
 * the absolute differences. The high-pass functions are independent of the searches: they blur a
 * copy of each frame and subtract it, in the order centreLast sets.
 */
#include "motionSearch.h"
#include "videoElements.h"

#include "frame/core/frameInternal.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "prim/primDenoise.h"
#include "prim/primNorm.h"

#include <cassert>
#include <cstdint>

namespace qxframe {

namespace {

// Plane 0 of a frame record.
template <class T>
struct Luma {
    const T* data;
    int step;
    Size size;
};
// The two overloads let the search templates take single-plane and three-plane records alike. The
// view borrows the pointer, so it must not outlive the picture.
template <class T>
Luma<T> luma(const PlaneBuffer<T>& p) { return {p.data, p.step, p.size}; }
template <class T>
Luma<T> luma(const Yuv3Plane<T>& p) { return {p.plane[0], p.step, p.size}; }

double normL1(const u8* a, int aStep, const u8* b, int bStep, PrimSize s)
{
    double n = 0.0;
    primNormL1Diff8u(a, aStep, b, bStep, s, &n);
    return n;
}
double normL1(const s16* a, int aStep, const s16* b, int bStep, PrimSize s)
{
    double n = 0.0;
    primNormL1Diff16s(a, aStep, b, bStep, s, &n);
    return n;
}

// The block of `centre` at (x, y) against the block of `other` displaced by
// (dx, dy).
template <class T>
double blockL1(const Luma<T>& a, int ax, int ay, const Luma<T>& b, int64_t bx, int64_t by, Size block)
{
    assert(detail::inside(a.size, ax, ay, block.width, block.height));
    // bx and by are still 64-bit here, so a displaced position too large for an int fails this
    // test instead of wrapping; the narrowing comes after it. With NDEBUG defined neither test is
    // compiled.
    assert(detail::inside(b.size, bx, by, block.width, block.height));
    return normL1(detail::pixelAt(a.data, a.step, ax, ay), a.step, detail::pixelAt(b.data, b.step, int(bx), int(by)),
                  b.step, PrimSize{block.width, block.height});
}

template <class T>
double blockCost(const Luma<T>& centre, const Luma<T>& other, int x, int y, int dx, int dy, Size block)
{
    // Widened before the addition, since x + dx could overflow an int before blockL1 checks it.
    return blockL1(centre, x, y, other, int64_t(x) + dx, int64_t(y) + dy, block);
}

template <class Frame>
int eachFrame(const Frame* frames, int c, int x, int y, const Size* block, int rx, int ry, int* dx, int* dy)
{
    assert(frames && block && dx && dy);
    // Returns before frames[c] is read and leaves dx and dy as they were, whereas linear has
    // zeroed its result by then.
    if (c < 0)
        return 1;
    const auto centre = luma(frames[c]);
    for (int j = 0; j <= 2 * c; ++j) {
        if (j == c)
            continue;
        const auto other = luma(frames[j]);
        // For rx = ry = 3 the grid offsets are -2, 0 and 2 on either axis, so 9 points and 4
        // diagonals make 13 block comparisons. The diagonal step changes both components by 1, so
        // here they end up both even or both odd: (1, 0) is never returned.
        const MotionVector v =
            gridDiagonalSearch(rx, ry, [&](int vx, int vy) { return blockCost(centre, other, x, y, vx, vy, *block); });
        dx[j] = v.dx;
        dy[j] = v.dy;
    }
    dx[c] = 0;
    dy[c] = 0;
    return 1;
}

template <class Frame>
int linear(const Frame* frames, int c, int x, int y, const Size* block, int rx, int ry, int* dx, int* dy)
{
    assert(frames && block && dx && dy);
    *dx = 0;
    *dy = 0;
    if (c < 0)
        return 1;
    const auto centre = luma(frames[c]);
    // One vector's cost covers 2c blocks, so a good match in one frame can be outweighed by the
    // others. With c = 0 the sum is 0 for each vector, and for ranges of at least 1 the first grid
    // point, (1 - rx, 1 - ry), is returned.
    const MotionVector v = gridDiagonalSearch(rx, ry, [&](int vx, int vy) {
        double sum = 0.0;
        for (int k = 1; k <= c; ++k) {
            // For k = 3 and (vx, vy) = (2, -1) the earlier block is at (x - 6, y + 3) and the
            // later one at (x + 6, y - 3).
            sum += blockCost(centre, luma(frames[c - k]), x, y, -k * vx, -k * vy, *block);
            sum += blockCost(centre, luma(frames[c + k]), x, y, k * vx, k * vy, *block);
        }
        return sum;
    });
    *dx = v.dx;
    *dy = v.dy;
    return 1;
}

template <class Field>
int nineFields(const Field& c0, const Field& c1, const Field* const earlier[4], const Field* const later[4], int x,
               int y, const Size* block, int rx, int ry, int* dx, int* dy)
{
    assert(block && dx && dy);
    *dx = 0;
    *dy = 0;
    const auto even = luma(c0), odd = luma(c1);
    const MotionVector v = gridDiagonalSearch(rx, ry, [&](int vx, int vy) {
        double sum = 0.0;
        for (int k = 1; k <= 4; ++k) {
            // k = 1 and 3 take c1, k = 2 and 4 take c0, so the earlier and the later field at one
            // distance are measured against the same block.
            const auto& centre = k % 2 ? odd : even;
            sum += blockCost(centre, luma(*earlier[k - 1]), x, y, -k * vx, -k * vy, *block);
            sum += blockCost(centre, luma(*later[k - 1]), x, y, k * vx, k * vy, *block);
        }
        return sum;
    });
    *dx = v.dx;
    *dy = v.dy;
    return 1;
}

// Every frame but the centre, then the centre, so that the work picture ends
// holding the centre frame's blur.
template <class F>
void centreLast(int c, F f)
{
    // For c = 2 the order is 0, 1, 3, 4, 2. A negative c would still reach f(c), so the callers
    // return before they get here.
    for (int j = 0; j <= 2 * c; ++j)
        if (j != c)
            f(j);
    f(c);
}

} // namespace

// These overloads take the position in b itself, not a displacement, and so call blockL1 without
// going through blockCost.
double lumaL1Diff(const Yuv3Plane<u8>& a, int ax, int ay, const Yuv3Plane<u8>& b, int bx, int by, Size block)
{
    return blockL1(luma(a), ax, ay, luma(b), bx, by, block);
}
double lumaL1Diff(const Yuv3Plane<s16>& a, int ax, int ay, const Yuv3Plane<s16>& b, int bx, int by, Size block)
{
    return blockL1(luma(a), ax, ay, luma(b), bx, by, block);
}
double lumaL1Diff(const PlaneBuffer<u8>& a, int ax, int ay, const PlaneBuffer<u8>& b, int bx, int by, Size block)
{
    return blockL1(luma(a), ax, ay, luma(b), bx, by, block);
}
double lumaL1Diff(const PlaneBuffer<s16>& a, int ax, int ay, const PlaneBuffer<s16>& b, int bx, int by, Size block)
{
    return blockL1(luma(a), ax, ay, luma(b), bx, by, block);
}

int blockSearchEachFrameYuv3_8u(const Yuv3Plane<u8>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                                int* dx, int* dy)
{
    return eachFrame(frames, c, x, y, block, rx, ry, dx, dy);
}

int blockSearchEachFrameYuv3_16s(const Yuv3Plane<s16>* frames, int c, int x, int y, const Size* block, int rx,
                                 int ry, int* dx, int* dy)
{
    return eachFrame(frames, c, x, y, block, rx, ry, dx, dy);
}

int linearMotionSearchYuv3_8u(const Yuv3Plane<u8>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                              int* dx, int* dy)
{
    return linear(frames, c, x, y, block, rx, ry, dx, dy);
}

int linearMotionSearchYuv3_16s(const Yuv3Plane<s16>* frames, int c, int x, int y, const Size* block, int rx,
                               int ry, int* dx, int* dy)
{
    return linear(frames, c, x, y, block, rx, ry, dx, dy);
}

int linearMotionSearch_8u(const PlaneBuffer<u8>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                          int* dx, int* dy)
{
    return linear(frames, c, x, y, block, rx, ry, dx, dy);
}

int linearMotionSearch_16s(const PlaneBuffer<s16>* frames, int c, int x, int y, const Size* block, int rx, int ry,
                           int* dx, int* dy)
{
    return linear(frames, c, x, y, block, rx, ry, dx, dy);
}

int fieldMotionSearch9Yuv3_8u(const Yuv3Plane<u8>& c0, const Yuv3Plane<u8>& c1, const Yuv3Plane<u8>& fm1,
                              const Yuv3Plane<u8>& fm2, const Yuv3Plane<u8>& fm3, const Yuv3Plane<u8>& fm4,
                              const Yuv3Plane<u8>& fp1, const Yuv3Plane<u8>& fp2, const Yuv3Plane<u8>& fp3,
                              const Yuv3Plane<u8>& fp4, int x, int y, const Size* block, int rx, int ry, int* dx,
                              int* dy)
{
    // Entry k - 1 must be the field at distance k: nineFields derives both the displacement and
    // the centre field from the index.
    const Yuv3Plane<u8>* const earlier[4] = {&fm1, &fm2, &fm3, &fm4};
    const Yuv3Plane<u8>* const later[4] = {&fp1, &fp2, &fp3, &fp4};
    return nineFields(c0, c1, earlier, later, x, y, block, rx, ry, dx, dy);
}

int fieldMotionSearch9_8u(const PlaneBuffer<u8>& c0, const PlaneBuffer<u8>& c1, const PlaneBuffer<u8>& fm1,
                          const PlaneBuffer<u8>& fm2, const PlaneBuffer<u8>& fm3, const PlaneBuffer<u8>& fm4,
                          const PlaneBuffer<u8>& fp1, const PlaneBuffer<u8>& fp2, const PlaneBuffer<u8>& fp3,
                          const PlaneBuffer<u8>& fp4, int x, int y, const Size* block, int rx, int ry, int* dx,
                          int* dy)
{
    const PlaneBuffer<u8>* const earlier[4] = {&fm1, &fm2, &fm3, &fm4};
    const PlaneBuffer<u8>* const later[4] = {&fp1, &fp2, &fp3, &fp4};
    return nineFields(c0, c1, earlier, later, x, y, block, rx, ry, dx, dy);
}

int fieldMotionSearch9_16s(const PlaneBuffer<s16>& c0, const PlaneBuffer<s16>& c1, const PlaneBuffer<s16>& fm1,
                           const PlaneBuffer<s16>& fm2, const PlaneBuffer<s16>& fm3, const PlaneBuffer<s16>& fm4,
                           const PlaneBuffer<s16>& fp1, const PlaneBuffer<s16>& fp2, const PlaneBuffer<s16>& fp3,
                           const PlaneBuffer<s16>& fp4, int x, int y, const Size* block, int rx, int ry, int* dx,
                           int* dy)
{
    const PlaneBuffer<s16>* const earlier[4] = {&fm1, &fm2, &fm3, &fm4};
    const PlaneBuffer<s16>* const later[4] = {&fp1, &fp2, &fp3, &fp4};
    return nineFields(c0, c1, earlier, later, x, y, block, rx, ry, dx, dy);
}

int highPassFramesYuv3_16s(Yuv3Plane<s16>* frames, int c, Yuv3Plane<s16>& work, float sigma)
{
    // Must precede the read of frames[c]; work is not resized in this case.
    if (c < 0)
        return 1;
    assert(frames && sameSizes(frames, c));
    const Size size = frames[c].size;
    detail::sizeTo(work, size);
    PlaneBuffer<s16> scratch;
    allocPlane(scratch, size.width, size.height);
    const float sigmas[3] = {sigma, sigma, sigma};
    centreLast(c, [&](int j) {
        Yuv3Plane<s16>& f = frames[j];
        // The blur runs in place on the copy, so the frame stays sharp until the subtraction needs
        // it.
        copyYuv3_16s(f, work);
        guass9FilterYuv3_16s(work, sigmas, sigmas, scratch);
        for (int p = 0; p < 3; ++p)
            primSubImageInPlace16s(work.plane[p], work.step, f.plane[p], f.step, detail::primSize(size), 0);
    });
    return 1;
}

int highPassFramesYuv3_8u(Yuv3Plane<u8>* frames, int c, Yuv3Plane<u8>& work, float sigma)
{
    if (c < 0)
        return 1;
    assert(frames && sameSizes(frames, c));
    const Size size = frames[c].size;
    const PrimSize ps = detail::primSize(size);
    detail::sizeTo(work, size);
    PlaneBuffer<u8> scratch;
    // A difference of two bytes runs from -255 to 255, so it is formed in 16 bits. One pair of
    // planes is enough because a frame's three planes have the same size and are handled in turn.
    PlaneBuffer<s16> blur16, frame16;
    allocPlane(scratch, size.width, size.height);
    allocPlane(blur16, size.width, size.height);
    allocPlane(frame16, size.width, size.height);
    const float sigmas[3] = {sigma, sigma, sigma};
    centreLast(c, [&](int j) {
        Yuv3Plane<u8>& f = frames[j];
        copyYuv3_8u(f, work);
        guass9FilterYuv3_8u(work, sigmas, sigmas, scratch);
        for (int p = 0; p < 3; ++p) {
            // Halved so that the signed difference fits a byte around 127.
            primConvert8u16s(work.plane[p], work.step, blur16.data, blur16.step, ps);
            primConvert8u16s(f.plane[p], f.step, frame16.data, frame16.step, ps);
            // A pixel of 200 over a blur of 101 gives 99, halved to 49.5 and rounded to 50, which
            // the next step lifts to 177.
            primSubImageInPlace16s(blur16.data, blur16.step, frame16.data, frame16.step, ps, 1);
            primAddConstInPlace16s(127, frame16.data, frame16.step, ps, 0);
            // The values now lie in -1 to 255: a difference of 255 halves to 127.5, rounds to 128
            // and ends at 255, while -255 ends at -1, the one value that saturation changes.
            primConvert16s8u(frame16.data, frame16.step, f.plane[p], f.step, ps);
        }
    });
    return 1;
}

} // namespace qxframe

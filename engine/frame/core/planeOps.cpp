/*
 * Converts, copies, fills and combines image planes by passing whole regions to primitives, while
 * the code here settles sizes, checks regions and computes start addresses. Most public functions
 * only pick a primitive or compare operator for a template in the unnamed namespace. Conversions
 * and full copies may reallocate their destination through sizeTo; selections, sorted insertion,
 * the blend and border copies work in buffers the caller has already sized. Selection and
 * insertion share the caller's mask between two steps: a compare writes it, then a masked copy
 * reads it, so its earlier content is lost.
 */
#include "planeOps.h"

#include "frameInternal.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cstring>

namespace qxframe {

using namespace detail;

namespace {

// The destination is sized before its data and step are read, since sizeTo may replace both.
// channels goes to sizeTo alone; the primitive gets the size in pixels, so the two must agree: 3
// goes with the C3 primitives.
template <class S, class D, class Prim>
int convertWith(const PlaneBuffer<S>& src, PlaneBuffer<D>& dst, int channels, Prim prim)
{
    sizeTo(dst, src.size, channels);
    return prim(src.data, src.step, dst.data, dst.step, primSize(src.size));
}

// The three planes share one step and one size, so a single sizeTo serves them all. An error in
// plane 0 or 1 does not stop the loop, and the status of plane 2 replaces it.
template <class S, class D, class Prim>
int convertYuv3With(const Yuv3Plane<S>& src, Yuv3Plane<D>& dst, Prim prim)
{
    sizeTo(dst, src.size);
    int st = primStsNoErr;
    for (int k = 0; k < 3; ++k)
        st = prim(src.plane[k], src.step, dst.plane[k], dst.step, primSize(src.size));
    return st;
}

// The branch not taken is dropped at compile time, so the pointers need to fit only the primitive
// for their element size: one byte takes the 8-bit compare, anything else the signed 16-bit one.
// Operand order matters: the mask is set where a op b holds, so callers pass the candidate as a
// and the current value as b.
template <class T>
int compareInto(const T* a, int aStep, const T* b, int bStep, PlaneBuffer<u8>& mask, PrimSize size,
                PrimCmpOp op)
{
    if constexpr (sizeof(T) == 1)
        return primCompare8u(a, aStep, b, bStep, mask.data, mask.step, size, op);
    else
        return primCompare16s(a, aStep, b, bStep, mask.data, mask.step, size, op);
}

// Reads the mask compareInto has just written: marked pixels of dst take src, the others keep
// their value.
template <class T>
int copyMaskedFrom(const T* src, int srcStep, T* dst, int dstStep, const PlaneBuffer<u8>& mask,
                   PrimSize size)
{
    if constexpr (sizeof(T) == 1)
        return primCopyMasked8u(src, srcStep, dst, dstStep, size, mask.data, mask.step);
    else
        return primCopyMasked16(src, srcStep, dst, dstStep, size, mask.data, mask.step);
}

// Where src's window at (x, y) compares `op` against dst, dst takes it.
template <class T>
int selectWindow(const PlaneBuffer<T>& src, int x, int y, PlaneBuffer<T>& dst, PlaneBuffer<u8>& mask,
                 PrimCmpOp op)
{
    // dst sets the region, so src may be larger and (x, y) places the window inside it.
    const Size r = dst.size;
    if (!inside(src.size, x, y, r.width, r.height))
        return primStsBadArgErr;
    if (!covers(mask.size, r))
        return primStsSizeErr;
    const T* s = pixelAt(src.data, src.step, x, y);
    // The compare must cover the whole region before dst changes, because the mask records how src
    // stood against the old dst. With primCmpGreater, 9 against 5 marks the pixel and dst becomes
    // 9; 5 against 5 leaves the mask at 0 and dst as it was.
    compareInto(s, src.step, dst.data, dst.step, mask, primSize(r), op);
    return copyMaskedFrom(s, src.step, dst.data, dst.step, mask, primSize(r));
}

int selectPlane(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask, PrimCmpOp op)
{
    // Here src sets the region, unlike in selectWindow; dst and mask may be larger, and what lies
    // beyond the region keeps its content.
    const Size r = src.size;
    if (!covers(dst.size, r) || !covers(mask.size, r))
        return primStsSizeErr;
    compareInto(src.data, src.step, dst.data, dst.step, mask, primSize(r), op);
    return copyMaskedFrom(src.data, src.step, dst.data, dst.step, mask, primSize(r));
}

int selectWindowByY(const Yuv3Plane<u8>& src, int x, int y, Yuv3Plane<u8>& dst, PlaneBuffer<u8>& mask,
                    PrimCmpOp op)
{
    const Size r = dst.size;
    if (!inside(src.size, x, y, r.width, r.height))
        return primStsBadArgErr;
    if (!covers(mask.size, r))
        return primStsSizeErr;
    // The mask is made once, before the loop overwrites plane 0, and then serves all three planes,
    // so a pixel's components stay together. For a maximum, plane 0 with 200 against 150 makes
    // plane 1 take the source too, even if that lowers it from 90 to 10.
    compareInto(pixelAt(src.plane[0], src.step, x, y), src.step, dst.plane[0], dst.step, mask,
                primSize(r), op);
    int st = primStsNoErr;
    for (int k = 0; k < 3; ++k)
        st = copyMaskedFrom(pixelAt(src.plane[k], src.step, x, y), src.step, dst.plane[k], dst.step,
                            mask, primSize(r));
    return st;
}

// One step of an insertion sort, done for all pixels at once. With planes 10, 20, 30 and src 15:
// at k = 2, 15 replaces 30, which drops out; at k = 1, 20 moves up to plane 2 and 15 takes plane
// 1; at k = 0, 15 is not less than 10 and nothing moves. The result is 10, 15, 20.
template <class T>
int insertSorted(const PlaneBuffer<T>& src, PlaneBuffer<T>* planes, int n, PlaneBuffer<u8>& mask)
{
    if (!planes || n < 1)
        return primStsBadArgErr;
    const Size r = src.size;
    if (!covers(mask.size, r))
        return primStsSizeErr;
    // Every plane is checked before the first write, so a refusal leaves the sorted set whole.
    for (int k = 0; k < n; ++k)
        if (!covers(planes[k].size, r))
            return primStsSizeErr;
    const PrimSize z = primSize(r);
    int st = primStsNoErr;
    // The loop must run from the largest plane down: plane k + 1 has by then either passed its own
    // value up or, at the top, given it up, so it can be overwritten. The strict compare stops at
    // an equal value, which puts src after it.
    for (int k = n - 1; k >= 0; --k) {
        compareInto(src.data, src.step, planes[k].data, planes[k].step, mask, z, primCmpLess);
        // planes[k] has to move up before src overwrites it below; both copies use the same mask.
        // The top plane has no place to move to, so its value is lost.
        if (k < n - 1)
            copyMaskedFrom(planes[k].data, planes[k].step, planes[k + 1].data, planes[k + 1].step, mask, z);
        st = copyMaskedFrom(src.data, src.step, planes[k].data, planes[k].step, mask, z);
    }
    return st;
}

// The last argument, true, extends the column pass over the band rows as well, which fills the
// corners.
template <class T>
void replicateYuv3(Yuv3Plane<T>& p, int top, int bottom, int left, int right)
{
    for (int k = 0; k < 3; ++k)
        replicateBands(p.plane[k], p.step, p.size, top, bottom, left, right, true);
}

// Four overlapping copies: top rows, bottom rows, left columns, right columns. The corners are
// written twice with the same values, and only the status of the right columns is returned.
template <class T, class Copy>
int copyBorderWith(const PlaneBuffer<T>& src, PlaneBuffer<T>& dst, int bx, int by, Copy copy)
{
    const int w = src.size.width, h = src.size.height;
    if (!covers(dst.size, src.size))
        return primStsSizeErr;
    if (bx > w || by > h)
        return primStsBadArgErr;
    // Clamping keeps a negative count from pushing the start past the end of the plane. For a 100
    // by 80 plane with bx = 4 and by = 2, the bottom band starts at row 78 and the right one at
    // column 96.
    const int yb = h - std::max(by, 0), xr = w - std::max(bx, 0);
    copy(src.data, src.step, dst.data, dst.step, primSize(w, by));
    copy(src.row(yb), src.step, dst.row(yb), dst.step, primSize(w, by));
    copy(src.data, src.step, dst.data, dst.step, primSize(bx, h));
    return copy(src.data + xr, src.step, dst.data + xr, dst.step, primSize(bx, h));
}

} // namespace

int convertPlane_32f8u(const PlaneBuffer<float>& src, PlaneBuffer<u8>& dst)
{
    return convertWith(src, dst, 1, primConvert32f8u);
}
int convertPlane_8u32f(const PlaneBuffer<u8>& src, PlaneBuffer<float>& dst)
{
    return convertWith(src, dst, 1, primConvert8u32f);
}
int convertPlane_8u16s(const PlaneBuffer<u8>& src, PlaneBuffer<s16>& dst)
{
    return convertWith(src, dst, 1, primConvert8u16s);
}
int convertPlane_16s8u(const PlaneBuffer<s16>& src, PlaneBuffer<u8>& dst)
{
    return convertWith(src, dst, 1, primConvert16s8u);
}
int convertPlane_16s32f(const PlaneBuffer<s16>& src, PlaneBuffer<float>& dst)
{
    return convertWith(src, dst, 1, primConvert16s32f);
}
int convertPlane_32f16s(const PlaneBuffer<float>& src, PlaneBuffer<s16>& dst)
{
    // primConvert32f16s is overloaded, so the template cannot deduce Prim from its bare name; the
    // cast selects the form without extra arguments.
    return convertWith(src, dst, 1, static_cast<int (*)(const float*, int, s16*, int, PrimSize)>(primConvert32f16s));
}
int convertPlane_16s32fC3(const PlaneBuffer<s16>& src, PlaneBuffer<float>& dst)
{
    return convertWith(src, dst, 3, primConvert16s32fC3);
}
int convertPlane_16u32fC3(const PlaneBuffer<u16>& src, PlaneBuffer<float>& dst)
{
    return convertWith(src, dst, 3, primConvert16u32fC3);
}
int convertPlane_32f16sC3(const PlaneBuffer<float>& src, PlaneBuffer<s16>& dst)
{
    return convertWith(src, dst, 3, primConvert32f16sC3);
}
int convertPlane_32f16uC3(const PlaneBuffer<float>& src, PlaneBuffer<u16>& dst)
{
    return convertWith(src, dst, 3, primConvert32f16uC3);
}

int convertYuv3_16s32f(const Yuv3Plane<s16>& src, Yuv3Plane<float>& dst)
{
    return convertYuv3With(src, dst, primConvert16s32f);
}
int convertYuv3_16u32f(const Yuv3Plane<u16>& src, Yuv3Plane<float>& dst)
{
    return convertYuv3With(src, dst, primConvert16u32f);
}
int convertYuv3_32f16s(const Yuv3Plane<float>& src, Yuv3Plane<s16>& dst)
{
    // The cast selects the overload, as in convertPlane_32f16s.
    return convertYuv3With(src, dst, static_cast<int (*)(const float*, int, s16*, int, PrimSize)>(primConvert32f16s));
}
int convertYuv3_32f16u(const Yuv3Plane<float>& src, Yuv3Plane<u16>& dst)
{
    return convertYuv3With(src, dst, primConvert32f16u);
}

// A copy is a conversion between equal types, so the copies below reuse the same templates and
// resize their destination in the same way.
int copyPlane_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst) { return convertWith(src, dst, 1, primCopy8u); }
int copyPlane_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst) { return convertWith(src, dst, 1, primCopy16); }
int copyPlane_32f(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst) { return convertWith(src, dst, 1, primCopy32); }
int copyPlane_8uC3(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst) { return convertWith(src, dst, 3, primCopy8uC3); }
int copyYuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst) { return convertYuv3With(src, dst, primCopy8u); }
int copyYuv3_16s(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst) { return convertYuv3With(src, dst, primCopy16); }
int copyYuv3_32f(const Yuv3Plane<float>& src, Yuv3Plane<float>& dst) { return convertYuv3With(src, dst, primCopy32); }

int packYuv3_16s(const Yuv3Plane<s16>& src, PlaneBuffer<s16>& dst)
{
    sizeTo(dst, src.size, 3);
    return primPlanesToPixels16(src.plane, src.step, dst.data, dst.step, primSize(src.size));
}

int getYuv3Plane_8u(const Yuv3Plane<u8>& src, int index, PlaneBuffer<u8>& dst)
{
    // Tested before sizeTo, so a bad index leaves dst with its old size and content.
    if (index < 0 || index > 2)
        return primStsBadArgErr;
    sizeTo(dst, src.size);
    return primCopy8u(src.plane[index], src.step, dst.data, dst.step, primSize(src.size));
}

int copyRect_16s(const PlaneBuffer<s16>& src, const Rect& r, PlaneBuffer<s16>& dst)
{
    // Only a rectangle with area is checked; an empty one goes on to the primitive, whose status
    // is returned.
    if (r.width > 0 && r.height > 0) {
        if (!inside(src.size, r.x, r.y, r.width, r.height))
            return primStsBadArgErr;
        if (!covers(dst.size, r.width, r.height))
            return primStsSizeErr;
    }
    // An empty rectangle skipped the check on r.x and r.y, so they must not enter the address;
    // src.data stands in for it.
    const s16* s = r.width > 0 && r.height > 0 ? pixelAt(src.data, src.step, r.x, r.y) : src.data;
    return primCopy16(s, src.step, dst.data, dst.step, primSize(r.width, r.height));
}

int setPlane_8u(u8 value, PlaneBuffer<u8>& plane)
{
    return primSet8u(value, plane.data, plane.step, primSize(plane.size));
}
int setPlane_16s(s16 value, PlaneBuffer<s16>& plane)
{
    return primSet16(value, plane.data, plane.step, primSize(plane.size));
}
int setPlane_32f(float value, PlaneBuffer<float>& plane)
{
    return primSet32f(value, plane.data, plane.step, primSize(plane.size));
}
int setYuv3_16s(s16 value, Yuv3Plane<s16>& planes)
{
    int st = primStsNoErr;
    for (int k = 0; k < 3; ++k)
        st = primSet16(value, planes.plane[k], planes.step, primSize(planes.size));
    return st;
}
int setYuv3_32f(float value, Yuv3Plane<float>& planes)
{
    int st = primStsNoErr;
    for (int k = 0; k < 3; ++k)
        st = primSet32f(value, planes.plane[k], planes.step, primSize(planes.size));
    return st;
}
int setYuv3_8u(u8 value0, u8 value1, u8 value2, Yuv3Plane<u8>& planes)
{
    // Value k fills plane k, so the argument order is the plane order.
    const u8 v[3] = {value0, value1, value2};
    int st = primStsNoErr;
    for (int k = 0; k < 3; ++k)
        st = primSet8u(v[k], planes.plane[k], planes.step, primSize(planes.size));
    return st;
}

int maxPlane_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask)
{
    return selectPlane(src, dst, mask, primCmpGreater);
}
int minPlane_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask)
{
    return selectPlane(src, dst, mask, primCmpLess);
}
int maxWindow_8u(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask)
{
    return selectWindow(src, x, y, dst, mask, primCmpGreater);
}
int minWindow_8u(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst, PlaneBuffer<u8>& mask)
{
    return selectWindow(src, x, y, dst, mask, primCmpLess);
}
int maxWindow_16s(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst, PlaneBuffer<u8>& mask)
{
    return selectWindow(src, x, y, dst, mask, primCmpGreater);
}
int minWindow_16s(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst, PlaneBuffer<u8>& mask)
{
    return selectWindow(src, x, y, dst, mask, primCmpLess);
}
// Only plane 0 is compared; planes 1 and 2 follow its mask and may end up lower than before.
int maxWindowByY_8u(const Yuv3Plane<u8>& src, int x, int y, Yuv3Plane<u8>& dst, PlaneBuffer<u8>& mask)
{
    return selectWindowByY(src, x, y, dst, mask, primCmpGreater);
}
int minWindowByY_8u(const Yuv3Plane<u8>& src, int x, int y, Yuv3Plane<u8>& dst, PlaneBuffer<u8>& mask)
{
    return selectWindowByY(src, x, y, dst, mask, primCmpLess);
}

int insertSortedPlanes_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>* planes, int n, PlaneBuffer<u8>& mask)
{
    return insertSorted(src, planes, n, mask);
}
int insertSortedPlanes_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>* planes, int n,
                           PlaneBuffer<u8>& mask)
{
    return insertSorted(src, planes, n, mask);
}

// The weights apply to all three planes alike. Where wa and wb add up to 255, the result lies
// between a and b; a larger sum can exceed 255 and then saturates.
int blendYuv3_8u(const Yuv3Plane<u8>& a, const PlaneBuffer<u8>& wa, Yuv3Plane<u8>& b,
                 const PlaneBuffer<u8>& wb, PlaneBuffer<float>& work)
{
    const Size r = a.size;
    if (!covers(wa.size, r) || !covers(b.size, r) || !covers(wb.size, r) || !covers(work.size, r))
        return primStsSizeErr;
    const PrimSize z = primSize(r);
    int st = primStsNoErr;
    for (int k = 0; k < 3; ++k) {
        // work is reused for each plane and the products add to it, so it must start from 0 every
        // time.
        primSet32f(0.0f, work.data, work.step, z);
        primAccumProduct8u32f(a.plane[k], a.step, wa.data, wa.step, work.data, work.step, z);
        primAccumProduct8u32f(b.plane[k], b.step, wb.data, wb.step, work.data, work.step, z);
        // The factor is 1 / 255. With a = 200, wa = 102, b = 100 and wb = 153, the sum 20400 +
        // 15300 = 35700 becomes 140.
        primMulConstInPlace32f(0.003921569f, work.data, work.step, z);
        // b is both input and output: its plane k is overwritten only after its product has been
        // added to work. Rounding happens here, once, not for each product.
        st = primConvert32f8u(work.data, work.step, b.plane[k], b.step, z);
    }
    return st;
}

void replicateBorder_8u(PlaneBuffer<u8>& plane, int top, int bottom, int left, int right)
{
    replicateBands(plane.data, plane.step, plane.size, top, bottom, left, right, true);
}
void replicateBorder_16s(PlaneBuffer<s16>& plane, int top, int bottom, int left, int right)
{
    replicateBands(plane.data, plane.step, plane.size, top, bottom, left, right, true);
}
void replicateBorderYuv3_8u(Yuv3Plane<u8>& planes, int top, int bottom, int left, int right)
{
    replicateYuv3(planes, top, bottom, left, right);
}
void replicateBorderYuv3_16s(Yuv3Plane<s16>& planes, int top, int bottom, int left, int right)
{
    replicateYuv3(planes, top, bottom, left, right);
}
void replicateBorderYuv3_32f(Yuv3Plane<float>& planes, int top, int bottom, int left, int right)
{
    replicateYuv3(planes, top, bottom, left, right);
}
// The parameters come as left, right, top, bottom but replicateBands takes top and bottom first,
// so the call reorders them. The final false limits the column pass to the inner rows.
void replicateBorder_32f(PlaneBuffer<float>& plane, int left, int right, int top, int bottom)
{
    replicateBands(plane.data, plane.step, plane.size, top, bottom, left, right, false);
}

int copyBorder_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int bx, int by)
{
    return copyBorderWith(src, dst, bx, by, primCopy8u);
}
int copyBorder_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int bx, int by)
{
    return copyBorderWith(src, dst, bx, by, primCopy16);
}
int copyBorder_32f(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst, int bx, int by)
{
    return copyBorderWith(src, dst, bx, by, [](const float* s, int ss, float* d, int ds, PrimSize z) {
        return primCopy32(s, ss, d, ds, z);
    });
}

} // namespace qxframe

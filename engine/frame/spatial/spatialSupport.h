// Helpers shared by the neighbourhood filters of the frame library: a plane
// record over pixels it does not own, the interior a mask leaves, and the
// element-typed primitive copies, band copies and fixed Gaussians.
#pragma once

#include "frame/core/frameCore.h"
#include "frame/core/frameInternal.h"
#include "prim/prim.h"

namespace qxframe::spatial {

// One plane of a Yuv3Plane (or any caller's rows) seen as a PlaneBuffer, so
// that the plane operations of the library apply to it. The record lets go of
// the pixels before its own destructor could release them, also while an
// exception passes.
template <class T>
class BorrowedPlane {
public:
    BorrowedPlane(const T* data, int step, Size size)
    {
        plane.data = const_cast<T*>(data);
        plane.step = step;
        plane.size = size;
    }
    BorrowedPlane(const Yuv3Plane<T>& frame, int k) : BorrowedPlane(frame.plane[k], frame.step, frame.size) {}
    BorrowedPlane(const BorrowedPlane&) = delete;
    BorrowedPlane& operator=(const BorrowedPlane&) = delete;
    ~BorrowedPlane() { plane.data = nullptr; }

    PlaneBuffer<T>& operator*() { return plane; }
    PlaneBuffer<T>* operator->() { return &plane; }

private:
    PlaneBuffer<T> plane;
};

// Work planes and frames of size s, whose failure throws MemoryException.
template <class T>
PlaneBuffer<T> newPlane(Size s)
{
    PlaneBuffer<T> p;
    allocPlane(p, s.width, s.height);
    return p;
}
template <class T>
Yuv3Plane<T> newFrame(Size s)
{
    Yuv3Plane<T> f;
    allocYuv3(f, s.width, s.height);
    return f;
}

// The rectangle at least (rx, ry) from every edge of a plane of size s.
struct Interior {
    int x, y, width, height;
    bool empty() const { return width <= 0 || height <= 0; }
    PrimSize size() const { return PrimSize{width, height}; }
};

inline Interior interiorOf(Size s, int rx, int ry)
{
    return Interior{rx, ry, s.width - 2 * rx, s.height - 2 * ry};
}

// Pixel (x, y) of a plane record.
template <class T>
T* at(PlaneBuffer<T>& p, int x, int y)
{
    return detail::pixelAt(p.data, p.step, x, y);
}
template <class T>
const T* at(const PlaneBuffer<T>& p, int x, int y)
{
    return detail::pixelAt(p.data, p.step, x, y);
}

// A whole plane or frame into dst, which is (re)allocated to its size, for
// each working element type.
inline int copyImage(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { return copyPlane_8u(s, d); }
inline int copyImage(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { return copyPlane_16s(s, d); }
inline int copyImage(const PlaneBuffer<float>& s, PlaneBuffer<float>& d) { return copyPlane_32f(s, d); }
inline int copyImage(const Yuv3Plane<u8>& s, Yuv3Plane<u8>& d) { return copyYuv3_8u(s, d); }
inline int copyImage(const Yuv3Plane<s16>& s, Yuv3Plane<s16>& d) { return copyYuv3_16s(s, d); }
inline int copyImage(const Yuv3Plane<float>& s, Yuv3Plane<float>& d) { return copyYuv3_32f(s, d); }

inline int primCopyOf(const u8* s, int ss, u8* d, int ds, PrimSize z) { return primCopy8u(s, ss, d, ds, z); }
inline int primCopyOf(const s16* s, int ss, s16* d, int ds, PrimSize z) { return primCopy16(s, ss, d, ds, z); }
inline int primCopyOf(const float* s, int ss, float* d, int ds, PrimSize z) { return primCopy32(s, ss, d, ds, z); }

// The s.width x s.height region of src into dst, both from their origins.
template <class T>
void copyRegion(const PlaneBuffer<T>& src, PlaneBuffer<T>& dst, Size s)
{
    primCopyOf(src.data, src.step, dst.data, dst.step, detail::primSize(s));
}

inline int copyBorder(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d, int bx, int by)
{
    return copyBorder_8u(s, d, bx, by);
}
inline int copyBorder(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d, int bx, int by)
{
    return copyBorder_16s(s, d, bx, by);
}

inline int primGaussOf(const u8* s, int ss, u8* d, int ds, PrimSize z, int mask)
{
    return primGaussFilter8u(s, ss, d, ds, z, mask);
}
inline int primGaussOf(const s16* s, int ss, s16* d, int ds, PrimSize z, int mask)
{
    return primGaussFilter16s(s, ss, d, ds, z, mask);
}

// A caller's plane (work or destination) that can hold the source's size:
// anything smaller is refused before a pixel is written.
template <class T>
bool holds(const PlaneBuffer<T>& p, Size s)
{
    return detail::covers(p.size, s) && (p.data != nullptr || s.width == 0 || s.height == 0);
}

// The fixed 3x3 (r = 1) or 5x5 (r = 2) Gaussian of src's interior into the
// same positions of dst, which must hold src's size (else 0, nothing written).
template <class T>
int fixedGauss(const PlaneBuffer<T>& src, PlaneBuffer<T>& dst, int r)
{
    if (!holds(dst, src.size))
        return 0;
    const Interior in = interiorOf(src.size, r, r);
    if (!in.empty())
        primGaussOf(at(src, r, r), src.step, at(dst, r, r), dst.step, in.size(), r == 1 ? 33 : 55);
    return 1;
}

// Fills a table entry by entry with an OpenMP static loop; each entry is
// computed from its index alone, so any team gives the same bytes.
template <class Entry>
void fillTable(int first, int last, Entry entry)
{
#pragma omp parallel for schedule(static) default(none) shared(entry) firstprivate(first, last)
    for (int k = first; k <= last; ++k)
        entry(k);
}

} // namespace qxframe::spatial

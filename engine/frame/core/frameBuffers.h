// The frame library's own pixel records, geometry and exception. Pixel memory
// always comes from primAllocImage8u (rows padded to 32 bytes) and goes back
// through primFreeImage; the only exception the library throws is
// MemoryException, for a failed pixel allocation, and nothing in the library
// catches it. Records own their pixels: they are passed by reference or
// pointer, never copied, and release what they hold when they go out of scope,
// so work buffers are freed while an exception passes.
#pragma once

#include "prim/prim.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qxframe {

struct Size {
    int width = 0;
    int height = 0;
    Size() = default;
    Size(int w, int h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
};

// No normalisation: a negative width stays as given.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Rect() = default;
    Rect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
    Rect(int x_, int y_, Size s) : x(x_), y(y_), width(s.width), height(s.height) {}
};

struct Point {
    int x = 0;
    int y = 0;
    Point() = default;
    Point(int x_, int y_) : x(x_), y(y_) {}
};

// Interleaved single-precision complex elements, real part first.
using Complex32f = std::complex<float>;

class BException {
public:
    virtual void report() const = 0;

protected:
    ~BException() = default;
};

class MemoryException : public BException {
public:
    void report() const override {}
};

// Rows 64-bit offset, so large planes address correctly.
template <class T>
inline T* rowAt(T* base, int step, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(base) + static_cast<ptrdiff_t>(step) * y);
}
template <class T>
inline const T* rowAt(const T* base, int step, int y)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(base) +
                                      static_cast<ptrdiff_t>(step) * y);
}

template <class T>
struct PlaneBuffer {
    T* data = nullptr;
    int step = 0; // bytes
    Size size;

    PlaneBuffer() = default;
    PlaneBuffer(const PlaneBuffer&) = delete;
    PlaneBuffer& operator=(const PlaneBuffer&) = delete;
    PlaneBuffer(PlaneBuffer&& o) noexcept : data(o.data), step(o.step), size(o.size) { o.forget(); }
    PlaneBuffer& operator=(PlaneBuffer&& o) noexcept
    {
        if (this != &o) {
            primFreeImage(data);
            data = o.data;
            step = o.step;
            size = o.size;
            o.forget();
        }
        return *this;
    }
    ~PlaneBuffer() { primFreeImage(data); }

    T* row(int y) { return rowAt(data, step, y); }
    const T* row(int y) const { return rowAt(data, step, y); }

private:
    void forget()
    {
        data = nullptr;
        step = 0;
        size = Size();
    }
};

// Three planes of one size in one block of 3 x height rows; only plane[0] is
// ever freed.
template <class T>
struct Yuv3Plane {
    T* plane[3] = {nullptr, nullptr, nullptr};
    int step = 0; // bytes, shared by the three planes
    Size size;

    Yuv3Plane() = default;
    Yuv3Plane(const Yuv3Plane&) = delete;
    Yuv3Plane& operator=(const Yuv3Plane&) = delete;
    Yuv3Plane(Yuv3Plane&& o) noexcept : step(o.step), size(o.size)
    {
        for (int k = 0; k < 3; ++k)
            plane[k] = o.plane[k];
        o.forget();
    }
    Yuv3Plane& operator=(Yuv3Plane&& o) noexcept
    {
        if (this != &o) {
            primFreeImage(plane[0]);
            for (int k = 0; k < 3; ++k)
                plane[k] = o.plane[k];
            step = o.step;
            size = o.size;
            o.forget();
        }
        return *this;
    }
    ~Yuv3Plane() { primFreeImage(plane[0]); }

    T* row(int k, int y) { return rowAt(plane[k], step, y); }
    const T* row(int k, int y) const { return rowAt(plane[k], step, y); }

private:
    void forget()
    {
        plane[0] = plane[1] = plane[2] = nullptr;
        step = 0;
        size = Size();
    }
};

// Stores size first; a zero area leaves data null and step 0. A negative
// extent or a block beyond the allocator's range throws MemoryException, as a
// failed allocation does; the record then keeps the new size and its previous
// data and step. A block the record already holds is not released.
template <class T>
void allocPlane(PlaneBuffer<T>& plane, int width, int height);
// The same with pixels of `channels` elements: rows of width x channels x
// sizeof(T) bytes, for packed multi-channel images.
template <class T>
void allocPlanePixels(PlaneBuffer<T>& plane, int width, int height, int channels);
// Null-safe; resets the record to empty.
template <class T>
void freePlane(PlaneBuffer<T>* plane);
// Nothing (size kept) when data is null; else frees and resets to empty.
template <class T>
void releasePlane(PlaneBuffer<T>& plane);
// Keeps the pixels when the size already matches; else frees and allocates.
template <class T>
void reallocPlane(PlaneBuffer<T>& plane, int width, int height);

template <class T>
void allocYuv3(Yuv3Plane<T>& planes, int width, int height);
template <class T>
void freeYuv3(Yuv3Plane<T>* planes);

// Smallest k with 2^k >= n, at most 31; 0 for n <= 1.
int ceilLog2(int n);
// Smallest power of two >= n, at most 2^31; 1 for n <= 1.
uint32_t nextPow2(int n);

// Two small matrices of a x b uninitialised elements from the standard array
// allocation (so its own failure exception, not MemoryException); nothing
// indexes them.
template <class E>
class BasicMatrix {
public:
    BasicMatrix(int a_, int b_) : elements(new E[static_cast<int64_t>(a_) * b_]), a(a_), b(b_) {}
    virtual ~BasicMatrix() = default;
    BasicMatrix(const BasicMatrix&) = delete;
    BasicMatrix& operator=(const BasicMatrix&) = delete;

    std::unique_ptr<E[]> elements;
    int a;
    int b;
};
using fmatrix = BasicMatrix<float>;
using imatrix = BasicMatrix<int>;

} // namespace qxframe

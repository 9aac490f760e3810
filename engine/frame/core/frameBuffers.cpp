/*
 * Allocates and frees the image records: single planes of one or more samples per pixel, and Y, U,
 * V triples that share one block. Every allocation first passes emptyArea, which turns a zero area
 * into a record with null data and step 0, and then allocRows, which throws rather than return
 * null. The alloc functions overwrite the pointers without freeing them, so a record that already
 * owns a block has to be freed first, as reallocPlane does.
 */
#include "frameBuffers.h"

#include <climits>

namespace qxframe {

namespace {

// Sizes are formed in 64 bits: a 32-bit product can wrap to 0 or go negative
// and so pass for an empty or a small block.
template <class T>
u8* allocRows(int width, int height, int channels, int* step)
{
    // For example, a width of 1073741824 with four-byte samples needs 4294967296 bytes, which 32
    // bits would hold as 0.
    const int64_t rowBytes = static_cast<int64_t>(width) * channels * static_cast<int64_t>(sizeof(T));
    if (rowBytes > INT_MAX || height > INT_MAX)
        throw MemoryException();
    u8* p = primAllocImage8u(static_cast<int>(rowBytes), height, step);
    if (!p)
        throw MemoryException();
    return p;
}

// A negative extent fails like an allocation, before the zero-area rule could
// let it through as an empty record.
inline bool emptyArea(int width, int height)
{
    if (width < 0 || height < 0)
        throw MemoryException();
    return static_cast<int64_t>(width) * height == 0;
}

} // namespace

template <class T>
void allocPlanePixels(PlaneBuffer<T>& plane, int width, int height, int channels)
{
    plane.size = Size(width, height);
    if (emptyArea(width, height)) {
        plane.data = nullptr;
        plane.step = 0;
        return;
    }
    int step = 0;
    plane.data = reinterpret_cast<T*>(allocRows<T>(width, height, channels, &step));
    plane.step = step;
}

template <class T>
void allocPlane(PlaneBuffer<T>& plane, int width, int height)
{
    allocPlanePixels(plane, width, height, 1);
}

template <class T>
void freePlane(PlaneBuffer<T>* plane)
{
    if (!plane)
        return;
    primFreeImage(plane->data);
    plane->data = nullptr;
    plane->step = 0;
    plane->size = Size();
}

template <class T>
void releasePlane(PlaneBuffer<T>& plane)
{
    if (plane.data)
        freePlane(&plane);
}

template <class T>
void reallocPlane(PlaneBuffer<T>& plane, int width, int height)
{
    // An equal size keeps the block and its contents; any other size discards them without
    // copying. Samples per pixel are not compared, so this suits planes of one sample per pixel.
    if (plane.size == Size(width, height))
        return;
    freePlane(&plane);
    allocPlane(plane, width, height);
}

template <class T>
void allocYuv3(Yuv3Plane<T>& planes, int width, int height)
{
    planes.size = Size(width, height);
    if (emptyArea(width, height)) {
        planes.plane[0] = planes.plane[1] = planes.plane[2] = nullptr;
        planes.step = 0;
        return;
    }
    // Guards the int product 3 * height below.
    if (static_cast<int64_t>(height) * 3 > INT_MAX)
        throw MemoryException();
    int step = 0;
    T* block = reinterpret_cast<T*>(allocRows<T>(width, 3 * height, 1, &step));
    // The planes lie one below another: at height 480 they start at rows 0, 480 and 960, with one
    // common step.
    planes.plane[0] = block;
    planes.plane[1] = rowAt(block, step, height);
    planes.plane[2] = rowAt(block, step, 2 * height);
    planes.step = step;
}

template <class T>
void freeYuv3(Yuv3Plane<T>* planes)
{
    if (!planes)
        return;
    // plane[0] is the start of the shared block, so this one call frees all three planes.
    primFreeImage(planes->plane[0]);
    planes->plane[0] = planes->plane[1] = planes->plane[2] = nullptr;
    planes->step = 0;
    planes->size = Size();
}

int ceilLog2(int n)
{
    int k = 0;
    int64_t v = 1;
    // Finds the smallest k with 2^k >= n: 5 gives 3, 8 gives 3, and 1 or less gives 0. v has 64
    // bits because it reaches 2^31 for the largest n.
    while (k < 31 && v < n) {
        v *= 2;
        ++k;
    }
    return k;
}

uint32_t nextPow2(int n)
{
    int k = 0;
    int64_t v = 1;
    while (k < 31 && v < n) {
        v *= 2;
        ++k;
    }
    // 5 gives 8, 8 stays 8, and zero or a negative n gives 1. The largest result, 2147483648, does
    // not fit an int, hence the unsigned type.
    return static_cast<uint32_t>(v);
}

#define QX_FRAME_BUFFERS(T)                                                    \
    template void allocPlane<T>(PlaneBuffer<T>&, int, int);                    \
    template void allocPlanePixels<T>(PlaneBuffer<T>&, int, int, int);         \
    template void freePlane<T>(PlaneBuffer<T>*);                               \
    template void releasePlane<T>(PlaneBuffer<T>&);                            \
    template void reallocPlane<T>(PlaneBuffer<T>&, int, int);                  \
    template void allocYuv3<T>(Yuv3Plane<T>&, int, int);                       \
    template void freeYuv3<T>(Yuv3Plane<T>*);

// The template bodies are in a source file, so other sources can link just the element types
// instantiated here; a new type needs its own line.
QX_FRAME_BUFFERS(u8)
QX_FRAME_BUFFERS(s16)
QX_FRAME_BUFFERS(u16)
QX_FRAME_BUFFERS(float)
QX_FRAME_BUFFERS(Complex32f)

#undef QX_FRAME_BUFFERS

} // namespace qxframe

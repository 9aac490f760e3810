// The engine's image containers. An IMG owns a row-padded buffer with one guard
// row after the last image row, or borrows a caller's buffer. The guard row is
// the check against writes past the last row: filled on construction, tested on
// destruction.
#pragma once

#include "core/engine.h"
#include "core/errors.h"
#include "prim/prim.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qximg {

// Fill pattern of the guard row for each sample type. The general template is only declared, so an
// image of a type without a specialisation does not compile.
template <class T>
struct Guard;
template <>
struct Guard<unsigned char> {
    static constexpr unsigned char value = 0x6D;
};
template <>
struct Guard<short> {
    static constexpr short value = 0x6D6E;
};
template <>
struct Guard<unsigned short> {
    static constexpr unsigned short value = 0x6D6F;
};
// Kept as raw bits: the float versions below copy and compare the exact pattern rather than float
// values.
template <>
struct Guard<float> {
    static constexpr uint32_t bits = 0x6D676EFFu;
};

template <class T>
inline void writeGuard(T* row, int n)
{
    for (int i = 0; i < n; ++i)
        row[i] = Guard<T>::value;
}
template <>
inline void writeGuard<float>(float* row, int n)
{
    const uint32_t bits = Guard<float>::bits;
    for (int i = 0; i < n; ++i)
        std::memcpy(row + i, &bits, 4);
}

template <class T>
inline bool guardIntact(const T* row, int n)
{
    for (int i = 0; i < n; ++i)
        if (row[i] != Guard<T>::value)
            return false;
    return true;
}
template <>
inline bool guardIntact<float>(const float* row, int n)
{
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, row + i, 4);
        if (bits != Guard<float>::bits)
            return false;
    }
    return true;
}

} // namespace qximg

// An image of N interleaved channels. buf stays at the start of the storage while roi is an origin
// that can be moved inside it; both are walked with the same step.
template <class T, int N>
class IMG {
public:
    T* buf = nullptr;
    // Selects the matching release: 1 for primFreeImage, 0 for free.
    unsigned char ippAllocated = 0;
    unsigned char borrowed = 0;
    T* roi = nullptr;
    // Distance between rows in bytes, not in samples.
    int step = 0;
    int width = 0;
    int height = 0;
    int roiWidth = 0;
    int roiHeight = 0;
    // Users of the image store library results here; the class itself does not read it.
    int status = 1;

    IMG(int w, int h, T* external = nullptr, int externalStep = 0)
        : width(w), height(h), roiWidth(w), roiHeight(h), status(1)
    {
        // A borrowed buffer gets no guard, since the caller need not provide a row beyond the last
        // one.
        if (external) {
            ippAllocated = 0;
            borrowed = 1;
            step = externalStep;
            buf = roi = external;
            return;
        }
        borrowed = 0;
        // Computed in 64 bits so that the limit is tested before the value is narrowed: 200000000
        // pixels of three floats are 2400000000 bytes, more than an int holds.
        const long long rowBytes = static_cast<long long>(w) * N * static_cast<long long>(sizeof(T));
        if (rowBytes > 0x7fffff00LL || w < 0 || h < 0)
            qxerr::fail(qxerr::Alloc);
        const int r = static_cast<int>(rowBytes);
        int s = 0;
        u8* p = primAllocImage8u(r, h + 1, &s);
        if (p) {
            ippAllocated = 1;
            step = s;
            buf = reinterpret_cast<T*>(p);
        } else {
            // Rounds up to a multiple of 16 with at least one byte of padding: 50 bytes give 64,
            // and 48 also give 64.
            step = (r / 16) * 16 + 16;
            void* m = primFallbackShouldFail()
                          ? nullptr
                          : std::malloc(static_cast<size_t>(step) * (static_cast<size_t>(h) + 1));
            if (!m)
                qxerr::fail(qxerr::Alloc);
            ippAllocated = 0;
            buf = static_cast<T*>(m);
        }
        roi = buf;
        qximg::writeGuard(guardRow(), width);
    }

    IMG(const IMG&) = delete;
    IMG& operator=(const IMG&) = delete;

    // Moves the region right by dx pixels and down by dy rows and shrinks it to match. Shifts add
    // up, and the caller must keep the region inside the image. With one float channel and a step
    // of 64, (2, 1) moves roi by 8 + 64 = 72 bytes.
    virtual void shiftOrigin(int dx, int dy)
    {
        roi = reinterpret_cast<T*>(reinterpret_cast<u8*>(roi) +
                                   static_cast<ptrdiff_t>(dx) * N * static_cast<ptrdiff_t>(sizeof(T)) +
                                   static_cast<ptrdiff_t>(dy) * step);
        roiWidth -= dx;
        roiHeight -= dy;
    }

    virtual void resetRoi()
    {
        roi = buf;
        roiWidth = width;
        roiHeight = height;
    }

    virtual ~IMG() noexcept(false) { release(); }

    // Row y of the ROI and of the whole image.
    T* roiRow(int y) const { return primRow(roi, step, y); }
    T* row(int y) const { return primRow(buf, step, y); }
    // First channel of pixel (x, y), counted from the region origin.
    T& at(int x, int y) const { return roiRow(y)[x * N]; }
    PrimSize roiSize() const { return {roiWidth, roiHeight}; }
    // Size of the whole image even after a shift, so it fits roi only while roi equals buf.
    PrimSize size() const { return {width, height}; }
    T* guardRow() const { return primRow(buf, step, height); }

protected:
    // Tests the guard row and frees the buffer once; a damaged guard raises 103
    // after the release, unless another error is already on its way.
    void release()
    {
        if (borrowed || !buf)
            return;
        const bool intact = qximg::guardIntact(guardRow(), width);
        if (ippAllocated)
            primFreeImage(buf);
        else
            std::free(buf);
        // Cleared before the error is raised: the base destructor still runs after a derived one
        // throws, and must not free the buffer again.
        buf = roi = nullptr;
        if (!intact)
            qx::raiseGuardError(qxerr::GuardRow);
    }
};

template <class T>
class IMG3 : public IMG<T, 3> {
public:
    IMG3(int w, int h, T* external = nullptr, int externalStep = 0)
        : IMG<T, 3>(w, h, external, externalStep)
    {
    }
    // Releases here first; the call in the base destructor then finds buf null and returns.
    ~IMG3() noexcept(false) override { this->release(); }
};

template <class T>
class GIMG : public IMG<T, 1> {
public:
    GIMG(int w, int h, T* external = nullptr, int externalStep = 0)
        : IMG<T, 1>(w, h, external, externalStep)
    {
    }
    ~GIMG() noexcept(false) override { this->release(); }
};

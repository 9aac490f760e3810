/*
 * Hands out image and vector blocks aligned to 64 bytes and can make requests fail on purpose.
 * Both allocators draw on one shared countdown, the fallback query has its own, and an optional
 * fill byte is written to image blocks only.
 */
#include "prim.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> gPrimAfter{-1};
std::atomic<int> gMallocAfter{-1};
std::atomic<int> gAllocFill{-1};

// A negative counter never fails. Set to 2, two calls return false while it drops to 0, and each
// later call returns true because 0 is not decremented.
bool consume(std::atomic<int>& counter)
{
    int v = counter.load(std::memory_order_relaxed);
    while (v >= 0) {
        if (v == 0)
            return true;
        if (counter.compare_exchange_weak(v, v - 1, std::memory_order_relaxed))
            return false;
    }
    return false;
}
} // namespace

void primSetAllocFailure(PrimAllocFailure f)
{
    gPrimAfter.store(f.primAfter);
    gMallocAfter.store(f.mallocAfter);
}

void primSetAllocFill(int fill) { gAllocFill.store(fill); }

bool primAllocShouldFail() { return consume(gPrimAfter); }
bool primFallbackShouldFail() { return consume(gMallocAfter); }

u8* primAllocImage8u(int widthBytes, int height, int* step)
{
    if (widthBytes < 0 || height < 0 || primAllocShouldFail())
        return nullptr;
    const size_t rowBytes = (static_cast<size_t>(widthBytes) + 31u) & ~size_t(31);
    const size_t rows = height > 0 ? static_cast<size_t>(height) : 1u;
    // The largest multiple of 32 that fits the int step.
    if (rowBytes > 0x7fffffe0u)
        return nullptr;
    size_t bytes = rowBytes * rows;
    // aligned_alloc wants a multiple of the alignment, so 100 bytes become 128; an empty image
    // still gets 64.
    bytes = (bytes + 63u) & ~size_t(63);
    if (bytes == 0)
        bytes = 64;
    void* p = std::aligned_alloc(64, bytes);
    if (!p)
        return nullptr;
    if (const int fill = gAllocFill.load(std::memory_order_relaxed); fill >= 0)
        std::memset(p, fill, bytes);
    *step = static_cast<int>(rowBytes);
    return static_cast<u8*>(p);
}

void primFreeImage(void* p) { std::free(p); }

void* primAllocVec(size_t bytes)
{
    if (primAllocShouldFail())
        return nullptr;
    bytes = (bytes + 63u) & ~size_t(63);
    if (bytes == 0)
        bytes = 64;
    return std::aligned_alloc(64, bytes);
}

void primFreeVec(void* p) { std::free(p); }

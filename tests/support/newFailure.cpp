/*
 * Replaces the global new and delete operators of the program it is linked into, so that tests can
 * make allocations fail on demand and count live blocks. The new forms all end in allocate, which
 * asks shouldFail first, and the delete forms in release. The state is atomic because any thread
 * may allocate. Arming affects the whole process, so it should be undone once the tested call is
 * over.
 */
#include "newFailure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gArmed{false};
std::atomic<long long> gLeft{0}; // successes before the failures, while armed
std::atomic<long long> gLive{0};

// fetch_sub returns the value before the subtraction: armed with 2, two allocations see 2 and 1
// and succeed, the third sees 0 and fails, as do those after it. While disarmed, the count is left
// alone.
bool shouldFail() { return gArmed.load(std::memory_order_relaxed) && gLeft.fetch_sub(1) <= 0; }

void* allocate(std::size_t bytes, std::size_t alignment)
{
    if (shouldFail())
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like a failure, while new has to return a real
    // pointer.
    if (bytes == 0)
        bytes = 1;
    // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 128. Blocks from
    // both calls can go to free, so release need not know which was used.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(bytes)
                  : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (!p)
        throw std::bad_alloc();
    gLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* allocateOrNull(std::size_t bytes, std::size_t alignment) noexcept
{
    // The nothrow forms share the countdown, but an exception leaving them would end the program,
    // so it becomes null.
    try {
        return allocate(bytes, alignment);
    } catch (...) {
        return nullptr;
    }
}

void release(void* p) noexcept
{
    // Deleting null is legal and must not lower the live count.
    if (!p)
        return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

} // namespace

void qxtest::failNewAfter(int after)
{
    // 0 makes the next allocation fail; a negative value disarms.
    gLeft.store(after);
    gArmed.store(after >= 0);
}

// Compare two readings to find blocks left over by the code between them.
long long qxtest::liveNewBlocks() { return gLive.load(); }

// Every form of the global allocation functions, so that no block from one
// family reaches the other (the sanitizer build checks that).
void* operator new(std::size_t n) { return allocate(n, kPlain); }
void* operator new[](std::size_t n) { return allocate(n, kPlain); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, kPlain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull(n, static_cast<std::size_t>(a));
}

// Size and alignment arguments are ignored, as free needs only the pointer.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

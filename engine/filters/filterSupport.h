// Helpers shared by the filters: their result codes and the guarded float
// grids of the bilateral filters.
#pragma once

#include "core/IMG.h"
#include "core/engine.h"

#include <cstring>
#include <new>

namespace qxfilt {

// Results of the filters' set-up and processing calls.
enum Result : int {
    Done = 0,
    SizeMismatch = 2,
    Refused = 4,      // an argument refused, or no set-up yet
    SetupRefused = 5, // a set-up value refused
    NoMemory = 9,     // a wavelet transform could not be allocated
};

// A float grid of `cells` values followed by one guard word.
class GuardedGrid {
public:
    static constexpr uint32_t kGuard = 0x6d6d6d6du;

    GuardedGrid() = default;
    GuardedGrid(const GuardedGrid&) = delete;
    GuardedGrid& operator=(const GuardedGrid&) = delete;
    ~GuardedGrid() { primFreeVec(data_); }

    // Running out of memory is the allocator's failure, not an engine code.
    void allocate(size_t cells)
    {
        free();
        data_ = static_cast<float*>(primAllocVec((cells + 1) * sizeof(float)));
        if (!data_)
            throw std::bad_alloc();
        cells_ = cells;
        std::memcpy(data_ + cells_, &kGuard, sizeof kGuard);
    }
    bool guardIntact() const
    {
        if (!data_)
            return true;
        uint32_t bits;
        std::memcpy(&bits, data_ + cells_, sizeof bits);
        return bits == kGuard;
    }
    // Frees the grid; a damaged guard word raises 104 after the release.
    void release()
    {
        const bool intact = guardIntact();
        free();
        if (!intact)
            qx::raiseGuardError(qxerr::GridGuard);
    }
    float* data() const { return data_; }
    size_t cells() const { return cells_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void free()
    {
        primFreeVec(data_);
        data_ = nullptr;
        cells_ = 0;
    }
    float* data_ = nullptr;
    size_t cells_ = 0;
};

using qx::forEach;

} // namespace qxfilt

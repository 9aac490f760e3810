// Laplacian pyramid of a signed 16-bit plane, built in place: the caller's
// plane becomes the finest residual (level 0), levels 1..n-1 the coarser
// residuals and level n the low-pass plane, each half the size of the one
// before (rounded down). Integer arithmetic throughout with a 5x5 kernel in
// 14-bit fixed point, so collapsing an untouched pyramid gives back the input
// exactly.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

// Outer product of (0.05, 0.25, 0.4, 0.25, 0.05) x 16384; the centre is 2620
// rather than 2621 so that the entries sum to exactly 16384.
extern const int pyramidKernel5x5[25];

class PyramidLap16s {
public:
    static constexpr int kMaxLevels = 8;

    int levels = 0; // reduction steps still present; -1 when asked for 8 or more
    qx::LevelChain<GIMG<short>, kMaxLevels> level; // level 0 is the caller's plane

    PyramidLap16s(GIMG<short>* plane, int n);
    ~PyramidLap16s() noexcept(false);
    PyramidLap16s(const PyramidLap16s&) = delete;
    PyramidLap16s& operator=(const PyramidLap16s&) = delete;

    // dst := reduction of src; src := its Laplacian residual.
    static void reduce2xLap(GIMG<short>* src, GIMG<short>* dst);
    // dst := 2x expansion of src (dst is the larger plane).
    static void expand2x(GIMG<short>* src, GIMG<short>* dst);

    // Writes the expansion of level min(k, levels) into dst when dst has the
    // size of the level below it; returns that lower level's index, or 0 when
    // nothing was done. k = 999 means the coarsest level.
    int expandLevel(GIMG<short>* dst, int k);
    // Merges the coarsest level into the next finer one and removes it.
    int collapse();
    // Adds the expansion of level k into level k-1 and zeroes level k.
    int foldLevel(int k);
};

// Float image pyramid of up to 7 reductions with the Burt-Adelson 5x5
// kernel (1 4 6 4 1)/16. In Gaussian mode every level is the smoothed half
// of the one before; in Laplacian mode every level but the last holds the
// difference between its Gaussian image and the expansion of the next. The
// image is first extended by edge replication to a multiple of 2^levels, so
// every reduction halves exactly.
//
// Planes and work buffers are kept between builds and remade only when the
// size, the level count or the mode changes. collapse and splitDetail change
// the levels: the pyramid holds what its last build made only until then.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

class PyramidLap32f {
public:
    static constexpr int kMaxLevels = 7;

    bool laplacian = false; // mode of the last build
    int levels = 0;         // reductions of the last build
    qx::OwnedArray<GIMG<float>, kMaxLevels + 1> levelPlanes; // level 0 is the extended image
    u8* reduceBuffer = nullptr; // owned work buffers of the reduce and the expand
    u8* expandBuffer = nullptr;

    PyramidLap32f() = default;
    ~PyramidLap32f() noexcept(false);
    PyramidLap32f(const PyramidLap32f&) = delete;
    PyramidLap32f& operator=(const PyramidLap32f&) = delete;

    // Frees the buffers and planes; the mode and level count stay.
    void release();
    // Builds the pyramid of the whole plane img. 0; 4 (nothing changed) for
    // levels outside 1..7 or no plane. Throws 102 or 103 for the planes and
    // 108 when a work buffer cannot be had.
    int build(const GIMG<float>* img, int levels, bool laplacian);
    // In Laplacian mode adds every level's expansion back, coarse to fine, so
    // that every level holds its Gaussian image again; then copies level 0
    // into the top-left of out (cropped to the smaller of the two). 0; 4 for
    // no plane, 5 before a build.
    int collapse(GIMG<float>* out);
    // Gaussian mode: out = level k minus the expansion of level k + 1, and
    // level k becomes that expansion. 0; 4 in Laplacian mode, for k outside
    // 0 .. levels - 1, no plane or before a build; 2 when out's region is not
    // level k's size.
    int splitDetail(int k, GIMG<float>* out);
    // Replaces the buffers and planes with new ones for an image of width x
    // height and the current level count, halved (rounded down) level by
    // level, unfilled. 1. Throws as build.
    int allocate(int width, int height);

private:
    // dst = the expansion of level i + 1 (dst has level i's size).
    void expandInto(int i, GIMG<float>& dst);
};

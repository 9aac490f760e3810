// The mask pyramid: three chains for the colour planes of an image and two
// for masks of its size, each level half the one above. The colour planes
// are smoothed by the 3x3 Gaussian before each halving, the masks are halved
// as they are. upsampleLevel carries the second mask up one level with a
// joint 2x upsampling guided by the finer level's colour, so that a mask
// worked out on a coarse level follows the image's edges at the finer one.
//
// Level 0 of each chain is the caller's and never released; the levels below
// are owned. One object serves one thread at a time.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

class MaskPyr {
public:
    int levels = -1; // levels made by the last build, -1 before one
    using Chain = qx::LevelChain<GIMG<unsigned char>, 6>;
    Chain plane0Levels;
    Chain plane1Levels;
    Chain plane2Levels;
    Chain mask0Levels;
    Chain mask1Levels;

    MaskPyr() = default;
    ~MaskPyr() noexcept(false);
    MaskPyr(const MaskPyr&) = delete;
    MaskPyr& operator=(const MaskPyr&) = delete;

    // Forgets the caller's images, deletes the owned levels; levels = -1.
    void release();

    // Releases the previous levels and makes n (0..5) new ones of
    // ceil(w / 2) x ceil(h / 2) of mask1's level above. 1, with nothing
    // changed, for n out of range, an absent image or a level that would come
    // from a region under 2 x 2. Throws 102 / 103 from the containers; the
    // levels made so far stay for release.
    int build(GIMG<unsigned char>* planes[3], GIMG<unsigned char>* mask0, GIMG<unsigned char>* mask1, int n);

    // mask1Levels[k - 1] = the joint 2x upsampling of mask1Levels[k] guided
    // by the three colour planes of level k - 1 (range 9), k = min(level,
    // levels); for k = 1 that is the caller's mask1. Pixels the upsampler
    // does not reach keep their values. Nothing for a level or a pyramid
    // without levels.
    void upsampleLevel(int level);
};

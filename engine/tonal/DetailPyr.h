// The two-chain pyramid of one level pass of the detail decomposition: the
// guide chain smooths and halves a 16-bit luminance plane, the result chain
// starts at the pass's output plane and holds, one level down, a plane of the
// guide level's size for the pass to fill. upsampleLevel carries a coarse
// result up one level, guided by the finer guide plane.
//
// Level 0 of both chains is the caller's and never released; the levels below
// are owned. One object serves one thread at a time.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

class DetailPyr {
public:
    int levels = -1; // levels made by the last build, -1 before one
    qx::LevelChain<GIMG<unsigned short>, 4> guide;
    qx::LevelChain<GIMG<unsigned short>, 4> result;

    DetailPyr() = default;
    ~DetailPyr() noexcept(false);
    DetailPyr(const DetailPyr&) = delete;
    DetailPyr& operator=(const DetailPyr&) = delete;

    // Releases the previous levels and makes n (0..3) new ones, each of
    // ceil(w / 2) x ceil(h / 2) of the result level above. 1, with nothing
    // changed, for n out of range, an absent plane or a level that would come
    // from a region under 2 x 2. Throws 102 / 103 from the containers; the
    // levels made so far stay for the destructor.
    int build(GIMG<unsigned short>* guide0, GIMG<unsigned short>* result0, int n);

    // result[k - 1] = the guided 2x upsampling of result[k], k = min(level,
    // levels); nothing for a level or a pyramid without levels. The pixels the
    // upsampler leaves (row 0 and column 0 between its samples, the far rows
    // and columns) take their nearest written neighbour in the row, the mean
    // of two at equal distance, and rows without any take the nearest such
    // row, so the whole region is rewritten.
    void upsampleLevel(int level);

private:
    void release();
};

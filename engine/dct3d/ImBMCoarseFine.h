// Coarse-to-fine block matcher of the detail bands: the kd-tree matcher
// proposes candidates among the 4x4 blocks of the tile halved by 2x2 means,
// each candidate expands into up to four full-size positions scored exactly by
// the 8x8 sum of squared differences, and the 8 cheapest are kept.
#pragma once

#include "core/IMG.h"
#include "dct3d/MatchGroups.h"

class ImBMCoarseFine {
public:
    int coarseTrees = 2;
    int coarseChecks = 24;
    int coarseCandidates = 8;

    ImBMCoarseFine() = default;

    // Fills g's index and distance (ascending cost, the earlier evaluated first
    // among equals). Returns 1, or 0 with nothing written when g is not of the
    // shape block 8, group 8, step 4 or its reference grid does not match the
    // coarse one.
    int match(GIMG<float>* tile, MatchGroups* g);

    // dst(x, y) = mean of src at (2x, 2y), (2x+1, 2y), (2x, 2y+1), (2x+1, 2y+1).
    int downsample2x2(const GIMG<float>* src, GIMG<float>* dst);
};

// Approximate-nearest-neighbour block matcher: every block position of a float
// tile is described by a 16-value feature (the 4x4 DCT of a 4x4 block, or of
// the 2x2 cell means of an 8x8 block, its DC weighted by dcWeight), the
// features go into a forest of randomized kd-trees, and every reference block
// is looked up for its groupSize nearest neighbours. One object per thread.
#pragma once

#include "core/IMG.h"
#include "dct3d/MatchGroups.h"

#include <vector>

class ImBMAnn {
public:
    int trees;
    int checks;          // leaf checks per search; negative asks for exact search
    int featureSide = 4; // features are 4x4 = 16 floats
    int posCountX = 0, posCountY = 0;
    int blockSize = 0;
    int refStep = 0;
    std::vector<float> features; // posCountX posCountY rows of 16 floats
    std::vector<float> queries;  // one row per reference position
    float dcWeight;

    ImBMAnn(int trees, int checks, float dcWeight);
    ImBMAnn(const ImBMAnn&) = delete;
    ImBMAnn& operator=(const ImBMAnn&) = delete;

    // Fills g's index and distance for every reference block of the tile's ROI
    // (nearest first, squared feature distances). Returns 1, or 0 without
    // matching when g's block size is neither 4 nor 8.
    int proc(GIMG<float>* tile, MatchGroups* g);

    // Sizes the buffers for the current geometry.
    void allocBuffers();
    void blockFeatures4(const GIMG<float>* tile);
    void blockFeatures8(const GIMG<float>* tile);

private:
    void releaseBuffers();
    void weightDc();
};

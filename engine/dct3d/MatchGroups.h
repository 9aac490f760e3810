// The record through which a block matcher hands the groups of a tile to the
// group filter. Reference block r (row-major over the reference grid) has its
// top-left pixel at ((r mod refCountX) refStep, (r div refCountX) refStep);
// its groupSize matches start at element r groupSize of index and distance; a
// block with top-left pixel (x, y) is coded y posCountX + x.
#pragma once

#include <vector>

struct MatchGroups {
    int tileW = 0;
    int tileH = 0;
    int posCountX = 0; // tileW - blockSize + 1
    int posCountY = 0; // tileH - blockSize + 1
    int blockSize = 0;
    int refStep = 0;
    int groupSize = 0;
    int refCountX = 0;
    int refCountY = 0;
    std::vector<int> index;      // groupSize x refCountX x refCountY
    std::vector<float> distance; // the same size

    MatchGroups() = default;
    // A record for a tile of w x h, reference blocks every `step` pixels, and
    // arrays sized for it.
    MatchGroups(int w, int h, int block, int step, int group)
    {
        tileW = w;
        tileH = h;
        blockSize = block;
        refStep = step;
        groupSize = group;
        posCountX = w - block + 1;
        posCountY = h - block + 1;
        refCountX = (w - block) / step + 1;
        refCountY = (h - block) / step + 1;
        const long n = entries();
        if (n > 0) {
            index.assign(static_cast<size_t>(n), 0);
            distance.assign(static_cast<size_t>(n), 0.0f);
        }
    }
    MatchGroups(const MatchGroups&) = delete;
    MatchGroups& operator=(const MatchGroups&) = delete;

    long refCount() const { return static_cast<long>(refCountX) * refCountY; }
    long entries() const { return refCount() * groupSize; }
};

// Collaborative filter of the denoiser: every group of eight matched 8x8 blocks
// of a tile is transformed by the 3-D DCT, hard-thresholded against a scaled
// 8x8 table, optionally boosted, transformed back and aggregated with a weight
// that favours sparse groups. One object per thread and channel.
#pragma once

#include "core/IMG.h"
#include "dct3d/MatchGroups.h"

#include <array>

class GroupDCT3D {
public:
    int tileW = 0, tileH = 0;
    int blockSize = 8;
    int depth = 8;
    float eps = 1e-7f;     // weight of the unfiltered tile in the average
    float scale = 0.0f;
    std::array<float, 64> table{};       // 8x8 thresholds, row-major
    std::array<float, 64> scaledTable{}; // table x scale
    int blockArea = 64;
    int groupLen = 512;
    float* work = nullptr; // one group, slice j = j-th nearest block
    float boost = 0.0f;    // the gain rule runs only above 0.05
    float gainLimit = 1.25f;

    GroupDCT3D() = default;
    ~GroupDCT3D();
    GroupDCT3D(const GroupDCT3D&) = delete;
    GroupDCT3D& operator=(const GroupDCT3D&) = delete;

    // Takes the tile geometry from g and copies the table. Returns 1, or 0
    // (nothing held) unless blocks are 8x8 and groups 8 deep. `limit` has no
    // effect. Throws 1 when the group buffer cannot be had.
    int init(const MatchGroups* g, const float* table64, float boost, float limit);

    // Filters the tile's ROI in place with g's groups and thresholds
    // table x s. Returns 0, or 4 with the tile untouched when its ROI is not
    // tileW x tileH.
    int filter(GIMG<float>* tile, const MatchGroups* g, float s);

    void setScale(float s);

private:
    void releaseBuffers();
};

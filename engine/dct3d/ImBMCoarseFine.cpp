/*
 * match halves the tile, lets ImBMAnn propose candidates for each reference block, and maps them
 * back to full size, where the 8x8 costs computed here alone decide the ranking. The coarse
 * distances are dropped. Reference r must mean the same block in both MatchGroups records, since
 * one loop indexes both with it. g's own arrays serve as the sorted lists while the scoring runs.
 */
#include "dct3d/ImBMCoarseFine.h"

#include "dct3d/ImBMAnn.h"

namespace {

// Sum of squared differences of two 8x8 blocks, row by row on two 4-float
// halves (one 8-lane vector), reduced across the lanes at the end.
inline float blockCost(const GIMG<float>& t, int rx, int ry, int cx, int cy)
{
    float acc[8] = {};
    for (int i = 0; i < 8; ++i) {
        const float* a = t.roiRow(ry + i) + rx;
        const float* b = t.roiRow(cy + i) + cx;
#pragma omp simd
        for (int j = 0; j < 8; ++j) {
            const float d = a[j] - b[j];
            acc[j] += d * d;
        }
    }
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// Keeps the 8 cheapest: a candidate strictly cheaper than the last entry
// replaces it and moves forward past every strictly costlier entry.
inline void insertSorted(int* codes, float* costs, int code, float cost)
{
    // The negated test also turns away a NaN cost. Costs 1 to 8 offered a 4 become 1, 2, 3, 4, 4,
    // 5, 6, 7, with the newcomer behind its equal.
    if (!(cost < costs[7]))
        return;
    int i = 7;
    codes[i] = code;
    costs[i] = cost;
    while (i > 0 && costs[i - 1] > cost) {
        codes[i] = codes[i - 1];
        costs[i] = costs[i - 1];
        codes[i - 1] = code;
        costs[i - 1] = cost;
        --i;
    }
}

void halve(const GIMG<float>& src, GIMG<float>& dst)
{
    for (int y = 0; y < dst.roiHeight; ++y) {
        const float* a = src.roiRow(2 * y);
        const float* b = src.roiRow(2 * y + 1);
        float* d = dst.roiRow(y);
        for (int x = 0; x < dst.roiWidth; ++x)
            d[x] = (((a[2 * x] + a[2 * x + 1]) + b[2 * x]) + b[2 * x + 1]) * 0.25f;
    }
}

} // namespace

int ImBMCoarseFine::downsample2x2(const GIMG<float>* src, GIMG<float>* dst)
{
    halve(*src, *dst);
    return 1;
}

int ImBMCoarseFine::match(GIMG<float>* tile, MatchGroups* g)
{
    if (g->blockSize != 8 || g->groupSize != 8 || g->refStep != 4)
        return 0;
    const int hw = tile->roiWidth / 2, hh = tile->roiHeight / 2;
    // Block 4 and step 2 at half size correspond to block 8 and step 4 at full size, which keeps
    // the reference numbering aligned.
    MatchGroups coarse(hw, hh, 4, 2, coarseCandidates);
    // ImBMAnn::proc matches nothing on an empty grid and its result is not tested below, so that
    // case has to leave here.
    if (coarse.refCount() != g->refCount() || coarse.refCount() <= 0 || coarse.posCountX <= 0 ||
        coarse.posCountY <= 0)
        return 0;
    {
        GIMG<float> half(hw, hh);
        halve(*tile, half);
        ImBMAnn ann(coarseTrees, coarseChecks, 0.5f);
        ann.proc(&half, &coarse);
    }

    const int X = g->posCountX, Y = g->posCountY, P = coarse.posCountX;
    const long refs = g->refCount();
    for (long r = 0; r < refs; ++r) {
        const int rx = static_cast<int>(r % g->refCountX) * 4;
        const int ry = static_cast<int>(r / g->refCountX) * 4;
        int* codes = g->index.data() + r * 8;
        float* costs = g->distance.data() + r * 8;
        // Each candidate scores at least one position, so eight of them replace all eight
        // placeholders while costs stay below 1e30; a smaller coarseCandidates could leave code 0
        // behind.
        for (int j = 0; j < 8; ++j) {
            codes[j] = 0;
            costs[j] = 1e30f;
        }
        const int* cand = coarse.index.data() + r * coarse.groupSize;
        for (int j = 0; j < coarse.groupSize; ++j) {
            // With P = 29, candidate 64 is cy 2, cx 6 and expands to tile columns 12 and 13, rows
            // 4 and 5. Distinct candidates share no position.
            const int cy = cand[j] / P;
            const int cx = cand[j] - cy * P;
            const int fx = 2 * cx, fy = 2 * cy;
            const bool right = fx < X - 1, down = fy < Y - 1;
            insertSorted(codes, costs, fy * X + fx, blockCost(*tile, rx, ry, fx, fy));
            if (right)
                insertSorted(codes, costs, fy * X + fx + 1, blockCost(*tile, rx, ry, fx + 1, fy));
            if (down)
                insertSorted(codes, costs, (fy + 1) * X + fx, blockCost(*tile, rx, ry, fx, fy + 1));
            if (right && down)
                insertSorted(codes, costs, (fy + 1) * X + fx + 1, blockCost(*tile, rx, ry, fx + 1, fy + 1));
        }
    }
    return 1;
}

#include "dct3d/ImBMAnn.h"

#include "core/margins.h"
#include "dct3d/dctKernels.h"
#include "prim/primDenoise.h"

#include "dct3d/KdForest.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int kFeatureLen = 16;
// Every tile starts the forest's generator afresh: its matches then depend on
// the tile and the parameters alone, not on what ran before or beside it.
constexpr uint64_t kForestSeed = 0x51A7C0DEull;
}

ImBMAnn::ImBMAnn(int treeCount, int checkCount, float dc) : trees(treeCount), checks(checkCount), dcWeight(dc) {}

void ImBMAnn::releaseBuffers()
{
    features = {};
    queries = {};
}

void ImBMAnn::allocBuffers()
{
    releaseBuffers();
    if (kFeatureLen * posCountX * posCountY == 0)
        return;
    const size_t rows = static_cast<size_t>(posCountX) * static_cast<size_t>(posCountY);
    const size_t queryRows =
        static_cast<size_t>(posCountX / refStep + 1) * static_cast<size_t>(posCountY / refStep + 1);
    features.resize(rows * kFeatureLen);
    queries.resize(queryRows * kFeatureLen);
}

void ImBMAnn::blockFeatures4(const GIMG<float>* tile)
{
    dct4x4Grid(tile->roi, tile->step / static_cast<int>(sizeof(float)), 1, posCountX, posCountY, features.data());
    weightDc();
}

void ImBMAnn::blockFeatures8(const GIMG<float>* tile)
{
    const int w = tile->roiWidth, h = tile->roiHeight;
    // Means of the 2x2 cells; the last row and column are never sampled. An
    // 8x8 block is described by the 4x4 DCT of its sixteen cell means.
    GIMG<float> means(w, h);
    primFilterBox32f(tile->roi, tile->step, means.roi, means.step, {w - 1, h - 1}, {2, 2}, {0, 0});
    copyMargins_32f(*tile, means, 0, 1, 0, 1);
    dct4x4Grid(means.roi, means.step / static_cast<int>(sizeof(float)), 2, posCountX, posCountY, features.data());
    weightDc();
}

void ImBMAnn::weightDc()
{
    const size_t rows = static_cast<size_t>(posCountX) * static_cast<size_t>(posCountY);
    for (size_t i = 0; i < rows; ++i)
        features[i * kFeatureLen] *= dcWeight;
}

int ImBMAnn::proc(GIMG<float>* tile, MatchGroups* g)
{
    if (g->blockSize != blockSize || g->refStep != refStep || g->posCountX != posCountX ||
        g->posCountY != posCountY) {
        blockSize = g->blockSize;
        refStep = g->refStep;
        posCountX = g->posCountX;
        posCountY = g->posCountY;
        allocBuffers();
    }
    if (blockSize != 4 && blockSize != 8)
        return 0;
    // A tile smaller than one block has nothing to match.
    if (posCountX <= 0 || posCountY <= 0 || features.empty())
        return 0;
    if (blockSize == 4)
        blockFeatures4(tile);
    else
        blockFeatures8(tile);

    const int refCountX = g->refCountX, refCountY = g->refCountY, step = refStep;
    const int posX = posCountX;
    float* const feat = features.data();
    float* const query = queries.data();
#pragma omp parallel for schedule(static) default(none) shared(refCountX, refCountY, step, posX, feat, query)
    for (int r = 0; r < refCountY; ++r)
        for (int c = 0; c < refCountX; ++c) {
            const size_t pos = static_cast<size_t>(r) * step * posX + static_cast<size_t>(c) * step;
            std::memcpy(query + (static_cast<size_t>(r) * refCountX + c) * kFeatureLen, feat + pos * kFeatureLen,
                        kFeatureLen * sizeof(float));
        }

    const size_t rows = static_cast<size_t>(posCountX) * static_cast<size_t>(posCountY);
    // Exact search walks the first tree only; the others would go unused.
    KdForest forest;
    forest.build(features.data(), rows, kFeatureLen, checks < 0 ? 1 : trees, kForestSeed);

    const int k = g->groupSize;
    const long refs = g->refCount();
    for (long q = 0; q < refs; ++q) {
        int* idx = g->index.data() + q * k;
        float* dist = g->distance.data() + q * k;
        const int found = forest.search(queries.data() + q * kFeatureLen, k, checks, idx, dist);
        // Entries the search could not fill (a tile with fewer positions than
        // the group size) repeat the reference block itself.
        const long r = q / refCountX, c = q % refCountX;
        std::fill(idx + found, idx + k, static_cast<int>(r * step * posX + c * step));
        std::fill(dist + found, dist + k, 0.0f);
    }
    return 1;
}

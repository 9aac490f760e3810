#include "dct3d/ImBMAnn.h"

#include "core/margins.h"
#include "dct3d/dctKernels.h"
#include "prim/primDenoise.h"

#include <flann/algorithms/dist.h>
#include <flann/algorithms/kdtree_index.h>
#include <flann/util/result_set.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int kFeatureLen = 16;
}

ImBMAnn::ImBMAnn(int treeCount, int checkCount, float dc) : trees(treeCount), checks(checkCount), dcWeight(dc) {}

ImBMAnn::~ImBMAnn() { releaseBuffers(); }

void ImBMAnn::releaseBuffers()
{
    delete[] features;
    delete[] queries;
    features = queries = nullptr;
}

void ImBMAnn::allocBuffers()
{
    releaseBuffers();
    if (kFeatureLen * posCountX * posCountY == 0)
        return;
    const size_t rows = static_cast<size_t>(posCountX) * static_cast<size_t>(posCountY);
    const size_t queryRows =
        static_cast<size_t>(posCountX / refStep + 1) * static_cast<size_t>(posCountY / refStep + 1);
    features = new float[rows * kFeatureLen];
    queries = new float[queryRows * kFeatureLen];
}

void ImBMAnn::blockFeatures4(const GIMG<float>* tile)
{
    dct4x4Grid(tile->roi, tile->step / static_cast<int>(sizeof(float)), 1, posCountX, posCountY, features);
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
    dct4x4Grid(means.roi, means.step / static_cast<int>(sizeof(float)), 2, posCountX, posCountY, features);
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
    if (posCountX <= 0 || posCountY <= 0 || !features)
        return 0;
    if (blockSize == 4)
        blockFeatures4(tile);
    else
        blockFeatures8(tile);

    const int refCountX = g->refCountX, refCountY = g->refCountY, step = refStep;
    const int posX = posCountX;
    float* const feat = features;
    float* const query = queries;
#pragma omp parallel for schedule(static) default(none) shared(refCountX, refCountY, step, posX, feat, query)
    for (int r = 0; r < refCountY; ++r)
        for (int c = 0; c < refCountX; ++c) {
            const size_t pos = static_cast<size_t>(r) * step * posX + static_cast<size_t>(c) * step;
            std::memcpy(query + (static_cast<size_t>(r) * refCountX + c) * kFeatureLen, feat + pos * kFeatureLen,
                        kFeatureLen * sizeof(float));
        }

    const size_t rows = static_cast<size_t>(posCountX) * static_cast<size_t>(posCountY);
    flann::Matrix<float> data(features, rows, kFeatureLen);
    flann::KDTreeIndex<flann::L2<float>> forest(data, flann::KDTreeIndexParams(trees));
    forest.buildIndex();

    const int k = g->groupSize;
    const flann::SearchParams params(checks < 0 ? flann::FLANN_CHECKS_UNLIMITED : checks);
    flann::KNNResultSet<float> result(k);
    std::vector<size_t> found(static_cast<size_t>(k));
    const long refs = g->refCount();
    for (long q = 0; q < refs; ++q) {
        result.clear();
        forest.findNeighbors(result, queries + q * kFeatureLen, params);
        int* idx = g->index + q * k;
        float* dist = g->distance + q * k;
        // Entries the search could not fill (a tile with fewer positions than
        // the group size) repeat the reference block itself.
        const long r = q / refCountX, c = q % refCountX;
        std::fill(found.begin(), found.end(), static_cast<size_t>(r * step * posX + c * step));
        std::fill(dist, dist + k, 0.0f);
        result.copy(found.data(), dist, static_cast<size_t>(k));
        for (int j = 0; j < k; ++j)
            idx[j] = static_cast<int>(found[static_cast<size_t>(j)]);
    }
    return 1;
}

/*
 * Denoises a tile by groups of eight similar 8x8 blocks: each group is transformed as an 8x8x8
 * cube, small coefficients are zeroed, and the inverse result is added back at the blocks'
 * positions with a weight. Dividing by the summed weights then gives the output pixels. init has
 * to succeed before filter, and since all groups pass through the one work buffer, an object can
 * serve only one thread at a time.
 */
#include "dct3d/GroupDCT3D.h"

#include "dct3d/dctKernels.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <cstring>

namespace {

// Hard threshold of one group against the same 8x8 table in every slice.
// Returns the number of surviving coefficients; with `sums` it also forms the
// signed sums of all coefficients and of the survivors.
template <bool kSums>
inline float threshold(float* __restrict g, const float* __restrict t, float& all, float& kept)
{
    float n = 0.0f, s = 0.0f, k = 0.0f;
    for (int j = 0; j < 8; ++j) {
        float* c = g + 64 * j;
        for (int i = 0; i < 64; ++i) {
            const float v = c[i];
            // A coefficient equal to its threshold survives. A NaN fails both comparisons and
            // becomes 0, though it still enters the sum of all coefficients.
            const bool survive = v <= -t[i] || v >= t[i];
            const float out = survive ? v : 0.0f;
            n += survive ? 1.0f : 0.0f;
            if (kSums) {
                s += v;
                k += out;
            }
            c[i] = out;
        }
    }
    all = s;
    kept = k;
    return n;
}

} // namespace

GroupDCT3D::~GroupDCT3D() { releaseBuffers(); }

void GroupDCT3D::releaseBuffers()
{
    primFreeVec(work);
    work = nullptr;
}

// Takes the tile size from g and copies the table, so the caller's array need not outlive the
// call. Group shapes other than eight 8x8 blocks return 0 and leave no work buffer, so filter must
// not follow.
int GroupDCT3D::init(const MatchGroups* g, const float* table64, float boostFactor, float limit)
{
    releaseBuffers();
    tileW = g->tileW;
    tileH = g->tileH;
    blockSize = g->blockSize;
    depth = g->groupSize;
    boost = boostFactor;
    if (blockSize != 8 || depth != 8)
        return 0;
    blockArea = 64;
    groupLen = 512;
    std::memcpy(table.data(), table64, 64 * sizeof(float));
    scaledTable.fill(0.0f);
    work = primAllocVec32f(groupLen);
    if (!work)
        qxerr::fail(qxerr::GroupFilterBuffer);
    return 1;
}

void GroupDCT3D::setScale(float s)
{
    scale = s;
    // Scaled from the unscaled table each time, so repeated calls do not compound.
    for (int i = 0; i < 64; ++i)
        scaledTable[i] = table[i] * s;
}

int GroupDCT3D::filter(GIMG<float>* tile, const MatchGroups* g, float s)
{
    if (tile->roiWidth != tileW || tile->roiHeight != tileH)
        return 4;
    setScale(s);

    const PrimSize size = tile->roiSize();
    // The tile becomes the accumulator below, so the blocks must be read from this copy.
    GIMG<float> noisy(tileW, tileH);
    GIMG<float> weights(tileW, tileH);
    primCopy32(tile->roi, tile->step, noisy.roi, noisy.step, size);
    // Seeding the weights with eps and the tile with eps times the sample lets a pixel that no
    // group covers come out unchanged, as eps * v / eps, and avoids a division by zero.
    primSet32f(eps, weights.roi, weights.step, size);
    primMulConstInPlace32f(eps, tile->roi, tile->step, size);

    const int posX = g->posCountX;
    const long refs = g->refCount();
    const bool withGain = boost > 0.05f;
    for (long r = 0; r < refs; ++r) {
        const int* idx = g->index.data() + r * g->groupSize;
        for (int j = 0; j < 8; ++j) {
            // An index counts block positions row by row: with posX = 121, index 250 is y = 2, x =
            // 8.
            const int y = idx[j] / posX, x = idx[j] % posX;
            float* slice = work + 64 * j;
            for (int i = 0; i < 8; ++i)
                std::memcpy(slice + 8 * i, noisy.roiRow(y + i) + x, 8 * sizeof(float));
        }
        nDCT8x8x8(work);
        float all = 0.0f, kept = 0.0f;
        const float n = withGain ? threshold<true>(work, scaledTable.data(), all, kept)
                                 : threshold<false>(work, scaledTable.data(), all, kept);
        if (withGain) {
            // The gain grows with the share lost to the threshold: all = 10, kept = 8 and boost =
            // 0.5 give about 1.125. The 0.001 covers a group with no survivors.
            const float raw = (all / (kept + 0.001f) - 1.0f) * boost + 1.0f;
            // Written so that a NaN stays NaN and then fails the comparison:
            // no gain.
            const float gain = gainLimit < raw ? gainLimit : raw;
            // Starts at work + 1 to leave the first coefficient, the group's mean level, as it is.
            if (gain > 1.05f)
                primMulConstVec32f(work + 1, gain, work + 1, groupLen - 1);
        }
        // Groups with fewer surviving coefficients count more: none gives weight 1, three give
        // 0.25.
        const float w = 1.0f / (n + 1.0f);
        nIDCT8x8x8(work);
        primMulConstVec32f(work, w, work, groupLen);
        for (int j = 0; j < 8; ++j) {
            const int y = idx[j] / posX, x = idx[j] % posX;
            const float* slice = work + 64 * j;
            for (int i = 0; i < 8; ++i) {
                float* t = tile->roiRow(y + i) + x;
                float* wt = weights.roiRow(y + i) + x;
                for (int c = 0; c < 8; ++c) {
                    t[c] += slice[8 * i + c];
                    // Must add the same w that scaled the slice; a block that appears twice in a
                    // group then still averages correctly.
                    wt[c] += w;
                }
            }
        }
    }
    tile->status = primDivImageInPlace32f(weights.roi, weights.step, tile->roi, tile->step, size);
    return 0;
}

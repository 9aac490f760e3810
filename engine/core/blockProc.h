// The block-processing framework: an image of any size is handed out in
// overlapping blocks as float work images and taken back block by block. Each
// block is cross-faded with the one before it in its row into a row buffer of
// one block height and full image width; the last block of a row flushes that
// buffer into the destination, cross-faded with the rows the previous row of
// blocks wrote. Memory is bounded by one block and one row buffer.
//
// The four block processors (BlockProcC3P3, BlockProcC3Pn, BlockProcPmPn,
// BlockProcPnC3) share the layout, the cursor, the row buffer and the blend
// kernels declared here.
#pragma once

#include "core/IMG.h"
#include "core/rowBands.h"
#include "prim/primKernels.h"

#include <cstddef>
#include <vector>

// Optional row-buffer allocation callbacks, used only when both are given.
typedef void* (*BlockAllocFn)(size_t bytes);
typedef void (*BlockFreeFn)(void* p, void* ctx);

// The smallest multiple of 16 not below v (v >= 0).
int roundUp16(int v);

// Lays out one axis of length n with a preferred block length and an overlap
// given as a fraction of the block: writes the block length and the step
// between block origins, returns the planned block count. One block of
// roundUp16(n) covers short axes; blocks may exceed the axis by up to 15.
int blockLayout(int n, int preferred, int* block, int* step, float overlap);

// Weights of the newer block over an overlap of n samples: fixed for n <= 3,
// else linear for alpha >= 0 and an S-curve shaped by a Blackman window with
// parameter alpha < 0 (0 at the first sample, 1 at the last).
std::vector<float> blendRamp(int n, float alpha);

// Row storage of size bytes followed by one guard byte 0x6D.
struct RowBuffer {
    u8* data = nullptr;
    int size = 0;
    bool custom = false;
    BlockAllocFn alloc = nullptr;
    BlockFreeFn release = nullptr;
    void* ctx = nullptr;
};

// Creates a row buffer of the given bytes, from the callbacks when both are
// given (falling back to the engine's allocator when alloc fails). Returns
// null when the record cannot be created; throws 100 when no storage is had.
RowBuffer* createRowBuffer(int bytes, BlockAllocFn alloc, BlockFreeFn release, void* ctx);
// Releases the storage and the record and empties the slot; a damaged guard
// byte raises 104 afterwards (unless another error is propagating).
void deleteRowBuffer(RowBuffer*& buffer);

// Layout and cursor of a block processor. Blocks go along x, then down; the
// last block of every row ends at the right edge, the last row at the bottom.
struct BlockGrid {
    int width = 0, height = 0;
    int blockW = 0, blockH = 0;
    int stepX = 0, stepY = 0;
    // The planned block counts, for sizing progress steps; the cursor steps
    // and clamps and may visit a different number.
    int countX = 0, countY = 0;
    int curX = 0, curY = 0;
    int prevXEnd = 0; // right edge written into the row buffer by this row of blocks
    int prevYEnd = 0; // bottom edge of the previous row of blocks
    float rampAlpha = -0.05f;

    // Lays out both axes and puts the cursor at the origin with nothing set.
    void layout(int w, int h, int preferredW, int preferredH, float overlap);
    // Moves to the next block; the first call after layout stays at the origin
    // when nothing has been set. False when all blocks are done.
    bool nextForFetch();
    // Moves to the next block without the first-block rule.
    bool advance();
    // advance for the processors' callers: 1, or 0 once all blocks are done.
    int nextBlock() { return advance() ? 1 : 0; }
};

// The engine's ReleaseAll, freeing row buffers as well.
class ReleaseAll : public qx::ReleaseAll {
public:
    using qx::ReleaseAll::destroy;
    void destroy(RowBuffer*& b)
    {
        step([&] { deleteRowBuffer(b); });
    }
};

// Shared steps of the block processors. Each works on the grid's current
// block; the setBlock steps return 1, or 0 when the block cannot be placed
// (nothing was fetched before it) or the host type is not 1 or 3.

// Creates n float work planes of the block size in the slots, or returns false
// (slots emptied) when an object cannot be created; a buffer failure (102)
// empties the slots and propagates.
bool createWorkPlanes(GIMG<float>* slots[], int n, int w, int h);

// Reads the current block of n signed 16-bit planes into the work planes as
// v / 32768, the part beyond the image repeating its last column and row.
void fetchBlock16s(const BlockGrid& g, short* const in[], int n, int inStep, GIMG<float>* const work[]);

// Writes three work planes (or one 3-channel work image) back into a host row
// buffer of hostType samples and flushes a completed row into dst.
int setBlockPlanesToHost(BlockGrid& g, GIMG<float>* const planes[3], int hostType, RowBuffer& buffer,
                         int rowStride, u8* dst, int dstRowBytes);
int setBlockC3ToHost(BlockGrid& g, IMG3<float>& work, int hostType, RowBuffer& buffer, int rowStride, u8* dst,
                     int dstRowBytes);
// Writes n work planes back into signed 16-bit row buffers and output planes
// (scale 32768).
int setBlockPlanesTo16s(BlockGrid& g, GIMG<float>* const planes[], int n, RowBuffer* const buffers[],
                        int rowStride, short* const out[], int outStep);

namespace blockk {

// Cross-fades the first ox pixels of a block with what the row buffer holds:
// p = old (1 - w[i]) + p w[i] for bh rows and `channels` samples a pixel. work
// points at the block's first sample, stepping workPix floats a pixel; old at
// the row buffer's sample of the block's first column, stepping oldPix.
template <class T>
void blendColumns(float* work, int workStep, int workPix, int channels, const T* old, int oldStep, int oldPix,
                  int ox, int bh, const float* w)
{
    const int team = qx::teamFor(static_cast<long long>(ox) * channels * bh, bh);
#pragma omp parallel for num_threads(team) schedule(static) default(none) \
    shared(work, workStep, workPix, channels, old, oldStep, oldPix, ox, bh, w)
    for (int r = 0; r < bh; ++r) {
        float* p = primRow(work, workStep, r);
        const T* o = primRow(old, oldStep, r);
        for (int i = 0; i < ox; ++i)
            for (int c = 0; c < channels; ++c) {
                const float prev = static_cast<float>(o[i * oldPix + c]);
                p[i * workPix + c] = prev * (1.0f - w[i]) + p[i * workPix + c] * w[i];
            }
    }
}

// Flushes bh rows of n samples from the row buffer into the destination: the
// first oy rows cross-faded with what is there, the rest copied. The fade
// rounds to nearest like the conversions into the row buffer: truncating it
// would move samples of equal blocks one step down in every overlap row.
template <class T>
void flushRows(const T* buffer, int bufferStep, T* dst, int dstStep, int n, int bh, int oy, const float* wy)
{
    const int team = qx::teamFor(static_cast<long long>(n) * bh, bh);
#pragma omp parallel for num_threads(team) schedule(static) default(none) \
    shared(buffer, bufferStep, dst, dstStep, n, bh, oy, wy)
    for (int r = 0; r < bh; ++r) {
        const T* s = primRow(buffer, bufferStep, r);
        T* d = primRow(dst, dstStep, r);
        if (r < oy) {
            const float a = wy[r], b = 1.0f - wy[r];
            for (int x = 0; x < n; ++x)
                d[x] = primk::roundSat<T>(static_cast<float>(s[x]) * a + static_cast<float>(d[x]) * b);
        } else {
            for (int x = 0; x < n; ++x)
                d[x] = s[x];
        }
    }
}

} // namespace blockk

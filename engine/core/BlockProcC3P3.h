// Block processor over an interleaved 3-channel host image (types 1 and 3):
// blocks are handed out as three float planes (planar) or one 3-channel float
// image, with host samples v as (v + 0.49) / 256 or / 32768, and written back
// cross-faded into the destination host image (which may be the source).
//
// Calling order: construct; optionally set rampAlpha; init; then repeat
// { fetch; stop at null; process the work images in place; setBlock }.
#pragma once

#include "core/blockProc.h"

class BlockProcC3P3 : public BlockGrid {
public:
    bool planar;
    int hostType = 0;
    u8* src = nullptr;
    u8* dst = nullptr;
    int srcRowBytes = 0, dstRowBytes = 0;
    IMG3<float>* work3 = nullptr;
    GIMG<float>* planes[3] = {nullptr, nullptr, nullptr};
    RowBuffer* rowBuffer = nullptr;
    int rowStride = 0;

    explicit BlockProcC3P3(bool planar);
    ~BlockProcC3P3() noexcept(false);
    BlockProcC3P3(const BlockProcC3P3&) = delete;
    BlockProcC3P3& operator=(const BlockProcC3P3&) = delete;

    // 1 when ready, 0 when an object cannot be created.
    int init(int hostType, u8* src, int srcRowBytes, u8* dst, int dstRowBytes, int width, int height, int blockW,
             int blockH, BlockAllocFn alloc, BlockFreeFn release, void* ctx, float overlap);
    // The next block as three planes (planar objects) or as one 3-channel image;
    // null when all blocks are done, for the other mode or a host type other
    // than 1 and 3.
    GIMG<float>** getNextBlock();
    IMG3<float>* getNextBlockC3();
    // Writes the current block back; 0 when it cannot be placed.
    int setBlock();

private:
    void releaseWork();
};

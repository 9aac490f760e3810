// Block processor from 3 to 6 signed 16-bit input planes to an interleaved
// 3-channel host image (types 1 and 3): the work array holds the inputs as
// v / 32768; the caller leaves the colour channels in planes 0-2, which go
// out scaled by 256 or 32768 (negative values as 0).
#pragma once

#include "core/blockProc.h"

class BlockProcPnC3 : public BlockGrid {
public:
    static constexpr int kMaxPlanes = 6;

    int hostType = 0;
    int nIn = 0;
    short* inPlanes[kMaxPlanes] = {};
    u8* dst = nullptr;
    int inStep = 0, dstRowBytes = 0;
    GIMG<float>* work[kMaxPlanes] = {};
    RowBuffer* rowBuffer = nullptr;
    int rowStride = 0;

    BlockProcPnC3() = default;
    ~BlockProcPnC3() noexcept(false);
    BlockProcPnC3(const BlockProcPnC3&) = delete;
    BlockProcPnC3& operator=(const BlockProcPnC3&) = delete;

    // 1 when ready; 0 for nIn outside 3..6 or when an object cannot be created.
    int init(int nIn, short** inPlanes, int inStep, int hostType, u8* dst, int dstRowBytes, int width, int height,
             int blockW, int blockH, BlockAllocFn alloc, BlockFreeFn release, void* ctx, float overlap);
    // The work array (6 slots), or null when all blocks are done.
    GIMG<float>** getNextBlock();
    // 0 also for a host type other than 1 and 3 (nothing written).
    int setBlock();
    void release();
};

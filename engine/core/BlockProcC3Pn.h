// Block processor from an interleaved 3-channel host image (types 1 and 3) to
// 3 to 6 signed 16-bit output planes: work planes 0-2 arrive holding the
// colour channels as (v + 0.49) / 256 or / 32768; the caller writes its
// results into planes 0 .. nOut-1, which go out scaled by 32768.
#pragma once

#include "core/blockProc.h"

class BlockProcC3Pn : public BlockGrid {
public:
    static constexpr int kMaxPlanes = 6;

    int hostType = 0;
    u8* src = nullptr;
    int nOut = 0;
    short* outPlanes[kMaxPlanes] = {};
    int srcRowBytes = 0;
    int outStep = 0;
    GIMG<float>* work[kMaxPlanes] = {};
    RowBuffer* rowBuffers[kMaxPlanes] = {};
    int rowStride = 0;

    BlockProcC3Pn() = default;
    ~BlockProcC3Pn() noexcept(false);
    BlockProcC3Pn(const BlockProcC3Pn&) = delete;
    BlockProcC3Pn& operator=(const BlockProcC3Pn&) = delete;

    // Output planes share outStep and the image size. 1 when ready; 0 for nOut
    // outside 3..6 or when an object cannot be created.
    int init(int hostType, u8* src, int srcRowBytes, int nOut, short** outPlanes, int outStep, int width,
             int height, int blockW, int blockH, BlockAllocFn alloc, BlockFreeFn release, void* ctx, float overlap);
    // The work array (6 slots), or null when all blocks are done or the host
    // type is not 1 or 3.
    GIMG<float>** getNextBlock();
    int setBlock();
    // Deletes the work planes and row buffers; init must come before the next fetch.
    void release();
};

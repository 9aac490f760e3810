// Block processor from up to 6 signed 16-bit input planes to up to 6 signed
// 16-bit output planes: the work array holds the nIn inputs (v / 32768)
// followed by the nOut outputs, which the caller fills and which go out scaled
// by 32768.
#pragma once

#include "core/blockProc.h"

class BlockProcPmPn : public BlockGrid {
public:
    static constexpr int kMaxPlanes = 6;

    int nIn = 0;
    short* inPlanes[kMaxPlanes] = {};
    int nOut = 0;
    short* outPlanes[kMaxPlanes] = {};
    int inStep = 0, outStep = 0;
    GIMG<float>* work[2 * kMaxPlanes] = {};
    RowBuffer* rowBuffers[kMaxPlanes] = {};
    int rowStride = 0;

    BlockProcPmPn() = default;
    ~BlockProcPmPn() noexcept(false);
    BlockProcPmPn(const BlockProcPmPn&) = delete;
    BlockProcPmPn& operator=(const BlockProcPmPn&) = delete;

    // 1 when ready; 0 for counts outside 0..6 or when an object cannot be
    // created.
    int init(int nIn, short** inPlanes, int inStep, int nOut, short** outPlanes, int outStep, int width, int height,
             int blockW, int blockH, BlockAllocFn alloc, BlockFreeFn release, void* ctx, float overlap);
    // The work array (12 slots), or null when all blocks are done.
    GIMG<float>** getNextBlock();
    int setBlock();
    void release();

private:
    bool ready_ = false;
};

/*
 * Feeds blocks of a host image to a caller and assembles the caller's float planes into 16-bit
 * output planes. init fixes the grid and allocates a work plane and a row buffer for each output.
 * After that getNextBlock and setBlock alternate: setBlock records in the grid how far the output
 * reaches, and the next fetch moves on from there.
 */
#include "core/BlockProcC3Pn.h"

#include "core/hostImage.h"

BlockProcC3Pn::~BlockProcC3Pn() noexcept(false) { release(); }

void BlockProcC3Pn::release()
{
    ReleaseAll all;
    for (int j = 0; j < kMaxPlanes; ++j) {
        all.destroy(work[j]);
        all.destroy(rowBuffers[j]);
    }
    all.finish();
}

int BlockProcC3Pn::init(int hostType_, u8* src_, int srcRowBytes_, int nOut_, short** outPlanes_, int outStep_,
                        int width_, int height_, int blockW_, int blockH_, BlockAllocFn alloc, BlockFreeFn free,
                        void* ctx, float overlap)
{
    release();
    if (nOut_ < 3 || nOut_ > kMaxPlanes)
        return 0;
    hostType = hostType_;
    src = src_;
    srcRowBytes = srcRowBytes_;
    nOut = nOut_;
    for (int j = 0; j < kMaxPlanes; ++j)
        outPlanes[j] = j < nOut ? outPlanes_[j] : nullptr;
    outStep = outStep_;
    layout(width_, height_, blockW_, blockH_, overlap);
    // Two bytes per output sample: width 100 needs 200 bytes, which gives a stride of 208.
    rowStride = roundUp16(2 * width);
    for (int j = 0; j < nOut; ++j) {
        if (!createWorkPlanes(&work[j], 1, blockW, blockH))
            return 0;
        rowBuffers[j] = createRowBuffer(rowStride * (blockH + 1), alloc, free, ctx);
        if (!rowBuffers[j])
            return 0;
    }
    return 1;
}

GIMG<float>** BlockProcC3Pn::getNextBlock()
{
    if (!work[0] || !nextForFetch())
        return nullptr;
    if (!psBlockToP3_32f(hostType, src, srcRowBytes, width, height, curX, curY, work))
        return nullptr;
    return work;
}

int BlockProcC3Pn::setBlock()
{
    if (!work[0])
        return 0;
    // Scales the work planes in place, so a block can be placed only once per fetch.
    return setBlockPlanesTo16s(*this, work, nOut, rowBuffers, rowStride, outPlanes, outStep);
}

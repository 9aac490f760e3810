/*
 * Runs a caller's processing over overlapping blocks of 16-bit planes. Inputs and outputs share
 * one work array, inputs first, so the fetch fills the front of it and setBlock sends out the part
 * behind. init must succeed first; then fetch and setBlock alternate, with the grid position
 * carried between them.
 */
#include "core/BlockProcPmPn.h"

BlockProcPmPn::~BlockProcPmPn() noexcept(false) { release(); }

void BlockProcPmPn::release()
{
    // Cleared before anything is deleted and set again only at the end of init, so a failed init
    // leaves fetch and setBlock refusing.
    ready_ = false;
    ReleaseAll all;
    for (auto& p : work)
        all.destroy(p);
    for (auto& b : rowBuffers)
        all.destroy(b);
    all.finish();
}

int BlockProcPmPn::init(int nIn_, short** inPlanes_, int inStep_, int nOut_, short** outPlanes_, int outStep_,
                        int width_, int height_, int blockW_, int blockH_, BlockAllocFn alloc, BlockFreeFn free,
                        void* ctx, float overlap)
{
    release();
    if (nIn_ < 0 || nIn_ > kMaxPlanes || nOut_ < 0 || nOut_ > kMaxPlanes)
        return 0;
    nIn = nIn_;
    nOut = nOut_;
    for (int i = 0; i < kMaxPlanes; ++i) {
        inPlanes[i] = i < nIn ? inPlanes_[i] : nullptr;
        outPlanes[i] = i < nOut ? outPlanes_[i] : nullptr;
    }
    inStep = inStep_;
    outStep = outStep_;
    layout(width_, height_, blockW_, blockH_, overlap);
    if (!createWorkPlanes(work, nIn + nOut, blockW, blockH))
        return 0;
    rowStride = roundUp16(2 * width);
    for (int j = 0; j < nOut; ++j) {
        rowBuffers[j] = createRowBuffer(rowStride * (blockH + 1), alloc, free, ctx);
        if (!rowBuffers[j])
            return 0;
    }
    ready_ = true;
    return 1;
}

GIMG<float>** BlockProcPmPn::getNextBlock()
{
    if (!ready_ || !nextForFetch())
        return nullptr;
    fetchBlock16s(*this, inPlanes, nIn, inStep, work);
    return work;
}

int BlockProcPmPn::setBlock()
{
    if (!ready_)
        return 0;
    // The outputs start at slot nIn: with 2 inputs and 3 outputs they are slots 2 to 4.
    return setBlockPlanesTo16s(*this, work + nIn, nOut, rowBuffers, rowStride, outPlanes, outStep);
}

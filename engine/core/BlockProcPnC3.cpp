/*
 * Turns 16-bit planes into a host image block by block. A fetch converts the inputs into the work
 * planes, the caller processes them there, and setBlock interleaves the first three into a single
 * row buffer that is flushed when a row of blocks is complete.
 */
#include "core/BlockProcPnC3.h"

#include "core/hostImage.h"

BlockProcPnC3::~BlockProcPnC3() noexcept(false) { release(); }

void BlockProcPnC3::release()
{
    ReleaseAll all;
    all.destroy(rowBuffer);
    for (auto& p : work)
        all.destroy(p);
    all.finish();
}

int BlockProcPnC3::init(int nIn_, short** inPlanes_, int inStep_, int hostType_, u8* dst_, int dstRowBytes_,
                        int width_, int height_, int blockW_, int blockH_, BlockAllocFn alloc, BlockFreeFn free,
                        void* ctx, float overlap)
{
    release();
    if (nIn_ < 3 || nIn_ > kMaxPlanes)
        return 0;
    nIn = nIn_;
    for (int i = 0; i < kMaxPlanes; ++i)
        inPlanes[i] = i < nIn ? inPlanes_[i] : nullptr;
    inStep = inStep_;
    hostType = hostType_;
    dst = dst_;
    dstRowBytes = dstRowBytes_;
    layout(width_, height_, blockW_, blockH_, overlap);
    if (!createWorkPlanes(work, nIn, blockW, blockH))
        return 0;
    // Three interleaved channels per pixel: at one byte per channel, width 100 takes 300 bytes and
    // the stride is 304.
    rowStride = roundUp16(psBytesPerChannel(hostType) * 3 * width);
    // Created last, so a row buffer tells fetch and setBlock that the work planes exist too.
    rowBuffer = createRowBuffer(rowStride * (blockH + 1), alloc, free, ctx);
    return rowBuffer ? 1 : 0;
}

GIMG<float>** BlockProcPnC3::getNextBlock()
{
    if (!rowBuffer || !nextForFetch())
        return nullptr;
    fetchBlock16s(*this, inPlanes, nIn, inStep, work);
    return work;
}

int BlockProcPnC3::setBlock()
{
    if (!rowBuffer)
        return 0;
    return setBlockPlanesToHost(*this, work, hostType, *rowBuffer, rowStride, dst, dstRowBytes);
}

/*
 * Walks a host image block by block, handing each block out as floats and writing the result back.
 * init() lays out the grid, allocates the buffers and rewinds the position; the caller then
 * alternates a fetch with setBlock(), changing the block in place between them. The planar flag
 * chosen at construction decides whether blocks are three planes or one interleaved image, and so
 * which getter works. Every fetch reuses the same block buffers.
 */
#include "core/BlockProcC3P3.h"

#include "core/hostImage.h"

#include <new>

BlockProcC3P3::BlockProcC3P3(bool planar_) : planar(planar_) {}

// noexcept(false) lets an exception raised during the release leave the destructor instead of
// ending the program.
BlockProcC3P3::~BlockProcC3P3() noexcept(false)
{
    ReleaseAll release;
    release.destroy(work3);
    release.destroy(rowBuffer);
    for (auto& p : planes)
        release.destroy(p);
    release.finish();
}

// Leaves rowBuffer alone; init() replaces that one separately, so an object can be set up again
// for another image.
void BlockProcC3P3::releaseWork()
{
    ReleaseAll release;
    release.destroy(work3);
    for (auto& p : planes)
        release.destroy(p);
    release.finish();
}

int BlockProcC3P3::init(int hostType_, u8* src_, int srcRowBytes_, u8* dst_, int dstRowBytes_, int width_,
                        int height_, int blockW_, int blockH_, BlockAllocFn alloc, BlockFreeFn release, void* ctx,
                        float overlap)
{
    hostType = hostType_;
    src = src_;
    dst = dst_;
    srcRowBytes = srcRowBytes_;
    dstRowBytes = dstRowBytes_;
    layout(width_, height_, blockW_, blockH_, overlap);
    releaseWork();
    if (planar) {
        if (!createWorkPlanes(planes, 3, blockW, blockH))
            return 0;
    } else {
        work3 = new (std::nothrow) IMG3<float>(blockW, blockH);
        if (!work3)
            return 0;
    }
    deleteRowBuffer(rowBuffer);
    const int bytes = psBytesPerChannel(hostType) * 3 * width;
    // Rounds down to a multiple of 8 and adds 8, so a row always has spare bytes: 12000 bytes give
    // a stride of 12008, and so do 12006.
    rowStride = 8 * (bytes / 8) + 8;
    rowBuffer = createRowBuffer(rowStride * (blockH + 1), alloc, release, ctx);
    if (!rowBuffer)
        return 0;
    curX = curY = prevXEnd = prevYEnd = 0;
    return 1;
}

// Null means the end of the walk, a failed fetch or the wrong mode. The mode is tested first, so a
// wrong call never reaches nextForFetch().
GIMG<float>** BlockProcC3P3::getNextBlock()
{
    if (!planar || !planes[0] || !nextForFetch())
        return nullptr;
    if (!psBlockToP3_32f(hostType, src, srcRowBytes, width, height, curX, curY, planes))
        return nullptr;
    return planes;
}

IMG3<float>* BlockProcC3P3::getNextBlockC3()
{
    if (planar || !work3 || !nextForFetch())
        return nullptr;
    if (!psBlockToC3_32f(hostType, src, srcRowBytes, width, height, curX, curY, *work3))
        return nullptr;
    return work3;
}

int BlockProcC3P3::setBlock()
{
    if (!rowBuffer)
        return 0;
    if (planar)
        return planes[0] ? setBlockPlanesToHost(*this, planes, hostType, *rowBuffer, rowStride, dst, dstRowBytes) : 0;
    return work3 ? setBlockC3ToHost(*this, *work3, hostType, *rowBuffer, rowStride, dst, dstRowBytes) : 0;
}

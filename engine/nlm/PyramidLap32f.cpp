/*
 * Builds, edits and reassembles an image pyramid in one set of planes. build extends the image
 * into level 0 and reduces it level by level, and the other operations work in place on what it
 * left. Each level's expansion comes from the next coarser plane through the shared expandBuffer,
 * so the order in which levels are visited decides whether that plane still holds its Gaussian
 * image.
 */
#include "nlm/PyramidLap32f.h"

#include "core/margins.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"

namespace {

// For example, 1001 with m = 8 gives (125 + 1) * 8 = 1008, while 1008 stays as it is.
int roundUpTo(int v, int m) { return v % m == 0 ? v : (v / m + 1) * m; }

u8* newBuffer(int bytes)
{
    auto* p = static_cast<u8*>(primAllocVec(static_cast<size_t>(bytes)));
    if (!p)
        qxerr::fail(qxerr::ResampleBuffer);
    return p;
}

} // namespace

PyramidLap32f::~PyramidLap32f() noexcept(false) { release(); }

void PyramidLap32f::release()
{
    primFreeVec(reduceBuffer);
    primFreeVec(expandBuffer);
    reduceBuffer = expandBuffer = nullptr;
    levelPlanes.clear();
}

int PyramidLap32f::allocate(int width, int height)
{
    release();
    try {
        int bytes = 0;
        primPyrReduceBufSize(width, &bytes);
        reduceBuffer = newBuffer(bytes);
        primPyrExpandBufSize(width, &bytes);
        expandBuffer = newBuffer(bytes);
        for (int i = 0; i <= levels; ++i)
            levelPlanes.emplace(i, width >> i, height >> i);
    } catch (...) {
        // Dropping a partial set empties level 0, which makes the next build allocate again
        // instead of reusing it.
        release();
        throw;
    }
    return 1;
}

void PyramidLap32f::expandInto(int i, GIMG<float>& dst)
{
    const GIMG<float>& coarse = *levelPlanes[i + 1];
    dst.status = primPyrExpandGauss5x5_32f(coarse.roi, coarse.step, coarse.size(), dst.roi, dst.step, expandBuffer);
}

int PyramidLap32f::build(const GIMG<float>* img, int n, bool lap)
{
    if (n < 1 || n > kMaxLevels || !img)
        return 4;
    const int m = 1 << n;
    const int w = roundUpTo(img->width, m), h = roundUpTo(img->height, m);
    // The comparison needs the previous levels and laplacian, so it comes before they are
    // overwritten; allocate then reads the new level count.
    const bool rebuild = n != levels || lap != laplacian || !levelPlanes[0] || levelPlanes[0]->width != w ||
                         levelPlanes[0]->height != h;
    levels = n;
    laplacian = lap;
    if (rebuild)
        allocate(w, h);

    copyExtend_32f(*img, *levelPlanes[0]);
    for (int i = 1; i <= levels; ++i) {
        GIMG<float>& fine = *levelPlanes[i - 1];
        GIMG<float>& coarse = *levelPlanes[i];
        coarse.status = primPyrReduceGauss5x5_32f(fine.roi, fine.step, fine.size(), coarse.roi, coarse.step,
                                                  reduceBuffer);
        // The difference is taken only after fine has been reduced, and coarse is still Gaussian
        // here because its own turn comes one pass later.
        if (laplacian) {
            GIMG<float> expanded(fine.width, fine.height);
            expandInto(i - 1, expanded);
            fine.status = primSubImageInPlace32f(expanded.roi, expanded.step, fine.roi, fine.step, fine.size());
        }
    }
    return 0;
}

int PyramidLap32f::collapse(GIMG<float>* out)
{
    if (!out)
        return 4;
    if (!levelPlanes[0] || !levelPlanes[levels])
        return 5;
    // Starting at the coarsest difference means level i + 1 is already Gaussian again when level i
    // adds its expansion.
    if (laplacian)
        for (int i = levels - 1; i >= 0; --i) {
            GIMG<float>& fine = *levelPlanes[i];
            GIMG<float> expanded(fine.width, fine.height);
            expandInto(i, expanded);
            fine.status = primAddImageInPlace32f(expanded.roi, expanded.step, fine.roi, fine.step, fine.size());
        }
    const GIMG<float>& base = *levelPlanes[0];
    const PrimSize size{std::min(base.width, out->roiWidth), std::min(base.height, out->roiHeight)};
    out->status = primCopy32(base.roi, base.step, out->roi, out->step, size);
    return 0;
}

int PyramidLap32f::splitDetail(int k, GIMG<float>* out)
{
    if (laplacian || k < 0 || k >= levels || !out || !levelPlanes[k + 1])
        return 4;
    GIMG<float>& level = *levelPlanes[k];
    if (out->roiWidth != level.width || out->roiHeight != level.height)
        return 2;
    // The level must be copied out first, because expandInto overwrites it.
    primCopy32(level.roi, level.step, out->roi, out->step, out->roiSize());
    expandInto(k, level);
    out->status = primSubImageInPlace32f(level.roi, level.step, out->roi, out->step, out->roiSize());
    return 0;
}

/*
 * Splits images into phase planes by nearest-neighbour resampling from shifted origins, and brings
 * them back by averaging or interleaving. Both constructors rely on create to check the limits and
 * allocate equal-sized planes, and only the one given source images fills them. average and merge
 * read the phase planes without changing them, and finish their argument checks before the first
 * write to a destination.
 */
#include "nlm/PolyphaseSet.h"

#include "prim/primColour.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"

#include <algorithm>

namespace {

int ceilDiv(int a, int b) { return a / b + (a % b ? 1 : 0); }

bool complete(GIMG<float>* const* planes, int n)
{
    if (!planes)
        return false;
    return std::all_of(planes, planes + n, [](const GIMG<float>* p) { return p != nullptr; });
}

} // namespace

PolyphaseSet::PolyphaseSet(int n, int width, int height, int fx, int fy) : factorX(fx), factorY(fy), count(n)
{
    create(width, height);
}

PolyphaseSet::PolyphaseSet(int n, GIMG<float>** src, int fx, int fy) : factorX(fx), factorY(fy), count(n)
{
    // The clamp bounds the pointer scan, since the count is not yet validated: a count of 9 has
    // three entries looked at here and is then refused by create.
    if (!complete(src, std::clamp(n, 0, 3)))
        qxerr::fail(qxerr::PhaseLayout);
    const int w = src[0]->roiWidth, h = src[0]->roiHeight;
    create(w, h);
    // All phase planes share one size, so a single work buffer serves every resample below.
    const PrimSize phase{phasePlanes[0]->width, phasePlanes[0]->height};
    int bytes = 0;
    primResizeSqrPixelBufSize(phase, primInterNearest, &bytes);
    u8* buffer = static_cast<u8*>(primAllocVec(static_cast<size_t>(bytes)));
    if (!buffer)
        qxerr::fail(qxerr::ResampleBuffer);
    for (int i = 0; i < planeCount(); ++i) {
        int px, py, k;
        locate(i, &px, &py, &k);
        const GIMG<float>& s = *src[k];
        // Starting the source at the phase's offset makes sample i fall on column px + factorX i.
        // With width 5 and factor 2, phase 1 has columns 1 and 3 for its three entries, so the
        // third repeats the edge.
        const PrimSize region{w - px, h - py};
        GIMG<float>& d = *phasePlanes[i];
        d.status = primResizeSqrPixel32f(s.roiRow(py) + px, region, s.step, {0, 0, region.width, region.height},
                                         d.roi, d.step, {0, 0, phase.width, phase.height}, 1.0 / factorX,
                                         1.0 / factorY, 0.5, 0.5, primInterNearest, buffer);
    }
    primFreeVec(buffer);
}

void PolyphaseSet::create(int width, int height)
{
    if (factorX < 1 || factorX > 4 || factorY < 1 || factorY > 4 || count < 1 || count > 3 || width < 1 ||
        height < 1)
        qxerr::fail(qxerr::PhaseLayout);
    const int cw = ceilDiv(width, factorX), ch = ceilDiv(height, factorY);
    for (int i = 0; i < planeCount(); ++i)
        phasePlanes.emplace(i, cw, ch);
}

// Inverse of the index formula in plane. With factorX 3 and count 2, index 17 gives row phase 17 /
// 3 / 2 = 2, remainder 17 - 12 = 5, hence column phase 2 and image 1.
void PolyphaseSet::locate(int index, int* phaseX, int* phaseY, int* image) const
{
    *phaseY = index / factorX / count;
    const int r = index - factorX * count * *phaseY;
    *phaseX = r / count;
    *image = r - count * *phaseX;
}

int PolyphaseSet::average(int n, GIMG<float>** dst)
{
    if (n != count || !complete(dst, n))
        return 4;
    const GIMG<float>& first = *phasePlanes[0];
    for (int k = 0; k < count; ++k)
        if (dst[k]->roiWidth > first.width || dst[k]->roiHeight > first.height)
            return 2;
    const float scale = (1.0f / static_cast<float>(factorY)) / static_cast<float>(factorX);
    for (int k = 0; k < count; ++k) {
        GIMG<float>& d = *dst[k];
        const PrimSize size = d.roiSize();
        // The phases are summed in the destination itself, so it must start at zero; phases 1, 2,
        // 3 and 6 of a 2 x 2 split add up to 12 and scale to 3.
        primSet32f(0.0f, d.roi, d.step, size);
        for (int py = 0; py < factorY; ++py)
            for (int px = 0; px < factorX; ++px) {
                const GIMG<float>& p = *plane(px, py, k);
                primAddImageInPlace32f(p.roi, p.step, d.roi, d.step, size);
            }
        d.status = primMulConstInPlace32f(scale, d.roi, d.step, size);
    }
    return 0;
}

int PolyphaseSet::merge(int n, GIMG<float>** dst)
{
    if (n != count || !complete(dst, n))
        return 4;
    // create admits a factorX of 1, which average can handle but the interleaving below cannot;
    // factorY may still be 1.
    if (factorX < 2 || factorX > 4)
        return 7;
    const int w = dst[0]->roiWidth, h = dst[0]->roiHeight;
    for (int k = 1; k < count; ++k)
        if (dst[k]->roiWidth != w || dst[k]->roiHeight != h)
            return 2;
    const int pw = phasePlanes[0]->width, ph = phasePlanes[0]->height;
    // Capped by the phase planes too, so a larger destination never makes the loops read past
    // them.
    const int cells = std::min(w / factorX, pw), rows = std::min(h / factorY, ph);
    for (int k = 0; k < count; ++k) {
        GIMG<float>& d = *dst[k];
        for (int py = 0; py < factorY; ++py) {
            if (factorX == 2) {
                // The partial last row of cells and the odd last column too.
                const GIMG<float>& even = *plane(0, py, k);
                const GIMG<float>& odd = *plane(1, py, k);
                // Runs one row past the complete cells. With height 5 and factorY 2, rows is 2: j
                // = 2 writes row 4 for py 0, and row 5 for py 1 is skipped.
                for (int j = 0; j <= rows && j < ph; ++j) {
                    const int y = factorY * j + py;
                    if (y >= h)
                        continue;
                    float* out = d.roiRow(y);
                    // Even and odd samples pair up as real and imaginary parts, which is the
                    // column interleave. Width 5 gives two pairs for columns 0 to 3; column 4
                    // comes from the even phase alone.
                    primRealToComplexVec32f(even.roiRow(j), odd.roiRow(j), out, cells);
                    if (w % 2 == 1 && cells < pw)
                        out[w - 1] = even.roiRow(j)[cells];
                }
                continue;
            }
            // Must precede roiRow(py): without a complete row of cells, py may lie below the
            // image.
            if (cells == 0 || rows == 0)
                continue;
            float* origin = d.roiRow(py);
            // Treats each run of factorX columns as one pixel of 3 or 4 channels, with phase px as
            // channel px, and steps factorY rows at a time.
            const int step = d.step * factorY;
            for (int px = 0; px < factorX; ++px) {
                const GIMG<float>& p = *plane(px, py, k);
                if (factorX == 3)
                    primInsertChannel32C3(p.roi, p.step, origin + px, step, {cells, rows});
                else
                    primInsertChannel32C4(p.roi, p.step, origin + px, step, {cells, rows});
            }
        }
        d.status = primStsNoErr;
    }
    return 0;
}

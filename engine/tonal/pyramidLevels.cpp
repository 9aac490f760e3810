/*
 * Makes the next coarser level of an 8-bit or 16-bit image pyramid by keeping every second pixel
 * of every second row, either directly or after a 3x3 Gaussian. The small overloads let one
 * template body serve both pixel types.
 */
#include "tonal/pyramidLevels.h"

#include "core/engine.h"
#include "core/margins.h"

#include <algorithm>
#include <cstring>

namespace qxpyr {

namespace {

int gauss3x3(const u8* s, int ss, u8* d, int ds, PrimSize z) { return primGaussFilter8u(s, ss, d, ds, z, 33); }
int gauss3x3(const u16* s, int ss, u16* d, int ds, PrimSize z) { return primGaussFilter16u(s, ss, d, ds, z, 33); }
void copyFrame(const GIMG<u8>& s, GIMG<u8>& d) { copyMargins_8u(s, d, 1, 1); }
void copyFrame(const GIMG<u16>& s, GIMG<u16>& d) { copyMargins_16u(s, d, 1, 1); }
void replicate(GIMG<u8>& p, int r, int b) { replicateMargins_8u(p, 0, 0, r, b); }
void replicate(GIMG<u16>& p, int r, int b) { replicateMargins_16u(p, 0, 0, r, b); }

} // namespace

bool levelsFit(PrimSize fine, int n)
{
    for (int i = 0; i < n; ++i) {
        // The size is tested before each halving, so both sides need at least 2 pixels at every
        // step; n = 0 fits any size.
        if (fine.width < 2 || fine.height < 2)
            return false;
        fine = coarser(fine);
    }
    return true;
}

template <class T>
void decimate(const GIMG<T>& src, GIMG<T>& level, bool oddW, bool oddH)
{
    // A source 5 wide gives nx = 2, from columns 0 and 2; oddW then has the level's right edge
    // replicated by one column.
    const int nx = std::min(src.roiWidth / 2, level.roiWidth);
    const int ny = std::min(src.roiHeight / 2, level.roiHeight);
    qx::ErrorCarrier carrier;
#pragma omp parallel for schedule(static) default(none) shared(src, level, carrier) firstprivate(nx, ny)
    for (int y = 0; y < ny; ++y)
        carrier.run([&] {
            const T* s = src.roiRow(2 * y);
            T* d = level.roiRow(y);
            for (int x = 0; x < nx; ++x)
                d[x] = s[2 * x];
        });
    // An exception may not leave an OpenMP loop, so it is raised again only after the loop has
    // ended.
    carrier.rethrow();
    replicate(level, oddW ? 1 : 0, oddH ? 1 : 0);
}

template <class T>
void smoothDecimate(const GIMG<T>& src, GIMG<T>& level, bool oddW, bool oddH)
{
    const int w = src.roiWidth, h = src.roiHeight;
    // A view of the region: the frame copy spans its source's whole size.
    const GIMG<T> view(w, h, src.roi, src.step);
    GIMG<T> f(w, h);
    // The filter reads one pixel on every side, so it covers only the interior; the frame copy
    // then fills the outermost pixels unfiltered.
    if (w > 2 && h > 2)
        f.status = gauss3x3(primRow(view.roi, view.step, 1) + 1, view.step, primRow(f.roi, f.step, 1) + 1, f.step,
                            {w - 2, h - 2});
    copyFrame(view, f);
    decimate(f, level, oddW, oddH);
}

// The template bodies are in this source file, so another pixel type needs its own lines here.
template void decimate(const GIMG<u8>&, GIMG<u8>&, bool, bool);
template void decimate(const GIMG<u16>&, GIMG<u16>&, bool, bool);
template void smoothDecimate(const GIMG<u8>&, GIMG<u8>&, bool, bool);
template void smoothDecimate(const GIMG<u16>&, GIMG<u16>&, bool, bool);

} // namespace qxpyr

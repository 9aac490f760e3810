/*
 * Enlarges one rectangle of the centre frame by running the seven-frame kernel on private copies
 * of its surroundings. The two public functions differ in sample type alone and share one
 * template, whose overloaded helpers pick the 8-bit or 16-bit routines. That template clips the
 * tile, cuts equally sized windows, runs the kernel into four phase planes and interleaves their
 * middle into the output.
 */
#include "srTiles.h"

#include "superRes2x7Frame.h"

#include "frame/core/frameWindows.h"
#include "frame/core/phases.h"

#include <array>
#include <cstdint>

namespace qxframe {

namespace {

// The kernel refines from 26 pixels inward, so a tile's block starts 12 pixels inside the refined
// interior.
constexpr int kMargin = 38;

int copyWindow(const PlaneBuffer<u8>& src, int x, int y, PlaneBuffer<u8>& dst)
{
    return copyWindowReplicate_8u(src, x, y, dst);
}
int copyWindow(const PlaneBuffer<s16>& src, int x, int y, PlaneBuffer<s16>& dst)
{
    return copyWindowReplicate_16s(src, x, y, dst);
}

int superRes(PlaneBuffer<u8>* windows, std::array<PlaneBuffer<u8>, 4>& p, const float* phaseStrength, float strength,
             const float* phaseWeight, const int* candidateRange, const float* blendWeight)
{
    return superRes2x7Frame_8u(windows, 3, p[0], p[1], p[2], p[3], phaseStrength, strength, phaseWeight,
                               candidateRange, blendWeight, 0);
}
int superRes(PlaneBuffer<s16>* windows, std::array<PlaneBuffer<s16>, 4>& p, const float* phaseStrength,
             float strength, const float* phaseWeight, const int* candidateRange, const float* blendWeight)
{
    return superRes2x7Frame_16s(windows, 3, p[0], p[1], p[2], p[3], phaseStrength, strength, phaseWeight,
                                candidateRange, blendWeight, 0);
}

int mergeTile(const std::array<PlaneBuffer<u8>, 4>& p, PlaneBuffer<u8>& dst, int x, int y, int w, int h)
{
    return mergePhases2xTile_8u(p[0], p[1], p[2], p[3], kMargin, kMargin, dst, x, y, w, h);
}
int mergeTile(const std::array<PlaneBuffer<s16>, 4>& p, PlaneBuffer<s16>& dst, int x, int y, int w, int h)
{
    return mergePhases2xTile_16s(p[0], p[1], p[2], p[3], kMargin, kMargin, dst, x, y, w, h);
}

template <class T>
int sr2xTile(const PlaneBuffer<T>* const* frames, int count, int x, int y, int w, int h, float strength,
             PlaneBuffer<T>& dst, const float* phaseStrength, const float* phaseWeight, const int* candidateRange,
             const float* blendWeight)
{
    if (count != 7 || !frames[3])
        return 0;
    const PlaneBuffer<T>& centre = *frames[3];
    const int W = centre.size.width, H = centre.size.height;
    if (x < 0 || y < 0 || x >= W || y >= H || w <= 0 || h <= 0)
        return 0;
    // Widened to 64 bits because x + w can exceed int. With W = 1920, x = 1900 and w = 64 the tile
    // is cut to 20.
    const int wc = x + static_cast<int64_t>(w) > W ? W - x : w;
    const int hc = y + static_cast<int64_t>(h) > H ? H - y : h;
    // An odd height gains one row at the bottom, outside the merged block: 33 rows become 109 with
    // margins and then 110. Even a 1 x 1 tile gives a 77 x 78 window, large enough for the
    // kernel's interior.
    const int ww = wc + 2 * kMargin, wh = hc + 2 * kMargin + ((hc + 2 * kMargin) & 1);

    std::array<PlaneBuffer<T>, 7> windows;
    bool missing = false;
    for (int i = 0; i < 7; ++i) {
        allocPlane(windows[i], ww, wh);
        missing = missing || !frames[i];
        // The kernel sharpens its windows in place, so it must work on copies. The origin may be
        // negative; replication supplies the pixels where the margin runs past the frame edge.
        copyWindow(frames[i] ? *frames[i] : centre, x - kMargin, y - kMargin, windows[i]);
    }
    std::array<PlaneBuffer<T>, 4> phases;
    for (PlaneBuffer<T>& p : phases)
        allocPlane(p, ww, wh);
    // The caller's record is shared by concurrent tiles: a tile missing a
    // frame blends nothing through weights of its own.
    static constexpr float noBlend[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The result is not needed: a refusing kernel still fills the phases with the centre window,
    // so the merge has pixels to work on.
    superRes(windows.data(), phases, phaseStrength, strength, phaseWeight, candidateRange,
             missing ? noBlend : blendWeight);
    mergeTile(phases, dst, x, y, wc, hc);
    return 1;
}

} // namespace

int sr2xTile_8u(const PlaneBuffer<u8>* const* frames, int count, int x, int y, int w, int h, float strength,
                PlaneBuffer<u8>& dst, const float* phaseStrength, const float* phaseWeight, const int* candidateRange,
                const float* blendWeight)
{
    return sr2xTile(frames, count, x, y, w, h, strength, dst, phaseStrength, phaseWeight, candidateRange,
                    blendWeight);
}

int sr2xTile_16s(const PlaneBuffer<s16>* const* frames, int count, int x, int y, int w, int h, float strength,
                 PlaneBuffer<s16>& dst, const float* phaseStrength, const float* phaseWeight,
                 const int* candidateRange, const float* blendWeight)
{
    return sr2xTile(frames, count, x, y, w, h, strength, dst, phaseStrength, phaseWeight, candidateRange,
                    blendWeight);
}

} // namespace qxframe

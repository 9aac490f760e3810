/*
 * Holds the offset and window tables that the multi-frame kernels pick by global motion, and the
 * plane steps that prepare a 2x phase. The picked row sets drive the pair walks of the header,
 * while gradientMap produces the map from which phaseAllowance derives its limit. Small overloads
 * on the pixel type let the templates be written once for 8 and 16 bits.
 */
#include "multiFrameShared.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "prim/primArith8u.h"

#include <limits>

namespace qxframe {

// Faster motion leaves fewer offsets at the far distances, where the global
// displacement already moves the samples furthest.
const TemporalRowSet temporalOffsetRows[3] = {
    // still
    {{{5, 4, 4, 2}, {{-2, -1, 0, 1, 2}, {-3, -1, 1, 3}, {-2, -1, 1, 2}, {-1, 1}}},
     {{6, 4, 4, 2}, {{-2, -1, 0, 1, 2, 3}, {-2, 0, 1, 3}, {-1, 0, 1, 2}, {0, 1}}}},
    // slow
    {{{5, 4, 2, 2}, {{-2, -1, 0, 1, 2}, {-3, -1, 1, 3}, {-1, 1}, {-1, 1}}},
     {{6, 4, 2, 2}, {{-2, -1, 0, 1, 2, 3}, {-2, 0, 1, 3}, {0, 1}, {0, 1}}}},
    // moving
    {{{5, 4, 2, 0}, {{-2, -1, 0, 1, 2}, {-3, -1, 1, 3}, {-1, 1}, {}}},
     {{6, 4, 2, 0}, {{-2, -1, 0, 1, 2, 3}, {-2, 0, 1, 3}, {0, 1}, {}}}},
};

TemporalRowKind superResRowKind(int gx, int gy)
{
    // Tested first because (0, 0) would also pass the slow test below.
    if (gx == 0 && gy == 0)
        return kRowsStill;
    return gx <= 2 && gy <= 2 ? kRowsSlow : kRowsMoving;
}

namespace {
// Entry k - 1 is the window at distance k. The still row gives 49 + 25 + 25 + 9 = 108 pairs, the
// moving one 83, as a size of 0 makes forEachWindowPair call nothing.
const int kDenoiseWindows[3][4] = {{7, 5, 5, 3}, {7, 5, 3, 3}, {7, 5, 3, 0}};
} // namespace

const int* denoiseWindowSizes(int gx, int gy)
{
    if (gx == 0 && gy == 0)
        return kDenoiseWindows[0];
    return gx <= 1 && gy <= 1 ? kDenoiseWindows[1] : kDenoiseWindows[2];
}

namespace {
void setPlane(u8 v, PlaneBuffer<u8>& p) { setPlane_8u(v, p); }
void setPlane(s16 v, PlaneBuffer<s16>& p) { setPlane_16s(v, p); }
void copyPlane(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { copyPlane_8u(s, d); }
void copyPlane(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { copyPlane_16s(s, d); }
// The scale of 2 divides the difference by 4.
void subConst(u8 v, PlaneBuffer<u8>& p) { primSubConstInPlace8u(v, p.data, p.step, detail::primSize(p.size), 2); }
void subConst(s16 v, PlaneBuffer<s16>& p) { primSubConstInPlace16s(v, p.data, p.step, detail::primSize(p.size), 2); }
void clampHigh(u8 v, PlaneBuffer<u8>& p) { primClampHighInPlace8u(v, p.data, p.step, detail::primSize(p.size)); }
void clampHigh(s16 v, PlaneBuffer<s16>& p) { primClampHighInPlace16s(v, p.data, p.step, detail::primSize(p.size)); }
} // namespace

template <class T, class Value>
void resetLevelCosts(CandidateLevels<T, Value>& list)
{
    for (int k = 0; k < list.levels; ++k) {
        setPlane(std::numeric_limits<T>::max(), list.cost[k]);
        setPlane(std::numeric_limits<T>::max(), list.secondCost[k]);
    }
}

template <class T>
void gradientMap(Block<const T> r, PlaneBuffer<T>& G, PlaneBuffer<T>& work)
{
    const Size s = G.size;
    const Block<const T> right{r.data + 1, r.step};
    // G takes the horizontal and work the vertical differences; once their mean is in G, work is
    // free to serve the blur.
    blockDiff<T>(right, r, blockAt(G, 0, 0, s), s);
    blockDiff<T>(blockRow(r, 1), r, blockAt(work, 0, 0, s), s);
    blockMean<T>(blockAt(G, 0, 0, s), blockAt(work, 0, 0, s), blockAt(G, 0, 0, s), s);
    guass9Filter(G, work, 1.2f, 1.2f);
}

template <class T>
void phaseAllowance(const PlaneBuffer<T>& G, PlaneBuffer<T>& allowance, float width)
{
    copyPlane(G, allowance);
    // The cap applies to the quartered value, so it comes last. For width 8, G = 100 gives 92 / 4
    // = 23, capped at 16; G = 4 gives 0 in 8 bits and -1 in 16.
    subConst(truncLowBits<T>(width), allowance);
    clampHigh(truncLowBits<T>(2.0f * width), allowance);
}

// The template bodies are in this source file, so a further type combination needs its own line
// here to link.
template void resetLevelCosts(CandidateLevels<u8, PlaneBuffer<u8>>&);
template void resetLevelCosts(CandidateLevels<s16, PlaneBuffer<s16>>&);
template void resetLevelCosts(CandidateLevels<u8, Yuv3Plane<u8>>&);
template void gradientMap(Block<const u8>, PlaneBuffer<u8>&, PlaneBuffer<u8>&);
template void gradientMap(Block<const s16>, PlaneBuffer<s16>&, PlaneBuffer<s16>&);
template void phaseAllowance(const PlaneBuffer<u8>&, PlaneBuffer<u8>&, float);
template void phaseAllowance(const PlaneBuffer<s16>&, PlaneBuffer<s16>&, float);

} // namespace qxframe

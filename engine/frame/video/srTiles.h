// One tile of the 2x enlargement of the centre of seven frames: a
// window with a margin of 38 pixels is cut out of each frame (edges
// replicated), the seven-frame kernel computes the four sub-pixel phases of
// the centre window, and the tile's block of them is interleaved into the
// double-size plane at (2x, 2y).
//
// Calls for different tiles may run at once: each reads the frames and the
// parameter records, which nothing writes, allocates its own windows and
// phases (released on every path, also while a MemoryException passes) and
// writes only its 2w' x 2h' rectangle of dst.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// frames: seven planes in time order, frames[3] the centre, which gives the
// frame size W x H; a null entry other than the centre is stood in for by the
// centre, and the kernel then blends nothing from other frames (four zero
// blend weights for this call only). The tile (x, y, w, h) is clipped to
// w' x h' within the centre; dst holds at least 2W x 2H. phaseStrength,
// phaseWeight, candidateRange, blendWeight and strength go to the kernel
// unchanged (as its weight widths, self weights, keep pair, temporal shares
// and sharpening strength). A kernel that refuses leaves the tile the centre
// frame repeated two by two.
// Returns 1; 0 with nothing written when count is not 7, the centre is null,
// or the tile is empty or starts outside the centre.
int sr2xTile_8u(const PlaneBuffer<u8>* const* frames, int count, int x, int y, int w, int h, float strength,
                PlaneBuffer<u8>& dst, const float* phaseStrength, const float* phaseWeight, const int* candidateRange,
                const float* blendWeight);
int sr2xTile_16s(const PlaneBuffer<s16>* const* frames, int count, int x, int y, int w, int h, float strength,
                 PlaneBuffer<s16>& dst, const float* phaseStrength, const float* phaseWeight,
                 const int* candidateRange, const float* blendWeight);

} // namespace qxframe

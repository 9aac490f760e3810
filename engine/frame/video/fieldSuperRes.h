// Field super-resolution of one tile: the missing field of an interlaced
// tile rebuilt from the current field and the four fields before and after it.
//
// Every missing pixel of the interior (the tile less a 32-pixel margin, which
// holds every displaced read) gathers five spatial candidates, the means of
// two current-field pixels along an edge direction, and 86 temporal ones,
// pixels of the neighbouring fields along trajectories around one global
// velocity. The K cheapest of each pixel are fused with Gaussian weights of
// their second costs over the line average.
//
// Fields: `current` is the field whose lines exist; row y of the missing
// field lies between its rows y and y + 1. prev[k] and next[k] are k + 1
// field steps before and after it (the odd distances have the missing
// parity). All nine have one size W x H; missingOut must have it too, since
// the line average is written into it as it stands.
//
// Parameters: strength s (below 0.50001, or NaN, the missing field is the
// line average; its integer part is the bias of the spatial costs, and it is
// the curve width of the fusion), prior gain p (the line average weighs
// 255 p against 255 for a perfect candidate), K levels (1..6), balance b
// (spatial candidates only while b < 0.95 and temporal ones only while
// b > 0.05, both compared in double precision; the kind b leans away from
// has its costs raised), and the weight-map flag (both outputs' interiors
// then receive the mean candidate weight instead of pixels).
//
// Result: 1 when processed (also on the early exit after the line average);
// 0 when the tile is smaller than 66 x 66, K is outside 1..6 or the sizes
// differ, with both outputs then copies of the current field. currentOut is
// always the copy (sized to it). Row H − 1 of missingOut is never written,
// and outside the interior it keeps the line average. No input changes.
//
// Work planes come from the image allocator and are released on every path;
// a failed allocation throws MemoryException with the outputs possibly
// holding the copy and the line average. The kernel is serial and keeps no
// state: calls on distinct outputs may run at once.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

int fieldSuperRes_8u(const PlaneBuffer<u8>& current, const PlaneBuffer<u8>& prev1, const PlaneBuffer<u8>& prev2,
                     const PlaneBuffer<u8>& prev3, const PlaneBuffer<u8>& prev4, const PlaneBuffer<u8>& next1,
                     const PlaneBuffer<u8>& next2, const PlaneBuffer<u8>& next3, const PlaneBuffer<u8>& next4,
                     PlaneBuffer<u8>& currentOut, PlaneBuffer<u8>& missingOut, float strength, float priorGain, int K,
                     float balance, int weightMap);
int fieldSuperRes_16s(const PlaneBuffer<s16>& current, const PlaneBuffer<s16>& prev1, const PlaneBuffer<s16>& prev2,
                      const PlaneBuffer<s16>& prev3, const PlaneBuffer<s16>& prev4, const PlaneBuffer<s16>& next1,
                      const PlaneBuffer<s16>& next2, const PlaneBuffer<s16>& next3, const PlaneBuffer<s16>& next4,
                      PlaneBuffer<s16>& currentOut, PlaneBuffer<s16>& missingOut, float strength, float priorGain,
                      int K, float balance, int weightMap);

} // namespace qxframe

// Field super-resolution of one tile, for the deinterlacing tile bodies: the
// missing field of an interlaced tile rebuilt from the current field and the
// four fields before and after it.
//
// Each missing pixel of the tile's interior gathers spatial candidates (means
// of two current-field pixels along an edge direction) and temporal ones
// (pixels of the neighbouring fields along trajectories around the tile's
// global velocity, fieldTrajectories.h); the K cheapest are fused with
// Gaussian weights of their second costs, with the line average as the prior.
// The interior is the tile less fieldkernel::kMargin on every side, the band
// that holds every displaced read.
//
// Contract:
// - `current` holds the lines that exist; row y of the missing field lies
//   between its rows y and y + 1. prevK and nextK lie K field steps before and
//   after it. All nine fields and missingOut have one size.
// - strength below fieldkernel::kMinStrength (or NaN) asks for the line
//   average alone; above it, its integer part biases the spatial costs and it
//   is the width of the fusion's weight curve. priorGain weighs the line
//   average against a perfect candidate; K is the number of levels kept;
//   balance chooses between the spatial and the temporal candidates
//   (triesSpatial, triesTemporal), the kind it leans away from
//   having its costs raised; a non-zero weightMap writes the mean candidate
//   weight into both interiors instead of pixels, to look at.
// - Returns 1 when processed, also when the strength stops it after the line
//   average; 0 when fieldkernel::accepted refuses the tile or K, or the sizes
//   differ, both outputs then holding copies of the current field.
//
// Invariants: currentOut is always the copy of the current field (sized to
// it); missingOut keeps the line average outside the interior and its last
// row is never written; no input changes. Work planes are released on every
// path, also when a failed allocation throws MemoryException (the outputs may
// then hold the copy and the line average). Serial and stateless: calls on
// distinct outputs may run at once.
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

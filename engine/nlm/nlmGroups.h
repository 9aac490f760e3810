// Pieces the two non-local-means denoisers share: the aggregation window, the
// greedy choice of group members from a distance map, the stacking of a group
// into a transform buffer, the ramp of shrinkage gains and the accumulation
// of a filtered block into a plane.
#pragma once

#include "core/IMG.h"
#include "prim/primFft.h"

namespace qxnlm {

// A new bw x bh plane (bw = bh) holding h(x) h(y), h the Hamming window of
// length bw; 1.0 everywhere for blocks narrower than 3. Throws 102.
GIMG<float>* newHammingWindow(int bw, int bh);

// The in-place transform pair for a group of depths[i] blocks of bw x bh
// (the 2-D pair for depth 1) into forward[i] and inverse[i], planned
// patiently once, at construction. Throws 107 when the planning buffer
// cannot be had, 106 when a plan cannot be made; the caller destroys what was
// made.
void planGroups(int bw, int bh, const int* depths, int count, PrimFftPlan* forward, PrimFftPlan* inverse);
void destroyPlans(PrimFftPlan* forward, PrimFftPlan* inverse, int count);

// Blocks the map entries within ex columns and ey rows of (x, y), clipped to
// the map, so that no later member lies there.
void blockAround(GIMG<float>& dist, int x, int y, int ex, int ey);

// The smallest entry of the top-left candW x candH region of the map (the
// first in row order among equals), its position in (x, y); the entry's
// neighbourhood is blocked.
float takeNearest(GIMG<float>& dist, int candW, int candH, int ex, int ey, int& x, int& y);

// Copies the bw x bh blocks of plane at (x[i], y[i]), i < count, into slice i
// of buf: slice i starts at i * sliceFloats, its rows rowFloats apart.
void stackBlocks(const GIMG<float>& plane, const int* x, const int* y, int count, int bw, int bh, float* buf,
                 int sliceFloats, int rowFloats);

// gain = clamp((gain - tau) / ((rampEnd - 1) tau), lowest, 1) over n gains
// that hold spectrum magnitudes: 0 (or lowest) up to tau, 1 from rampEnd x tau
// on. A ramp of no width (tau 0) passes every coefficient with gain 1.
void rampGains(float* gain, int n, float tau, float rampEnd, float lowest);

// plane's bw x bh block at (x, y) += block, whose rows are rowFloats apart.
// The caller holds the engine lock.
void addBlock(GIMG<float>& plane, int x, int y, const float* block, int rowFloats, int bw, int bh);

} // namespace qxnlm

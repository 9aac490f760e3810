// Pieces the two non-local-means denoisers share: the aggregation window, the
// greedy choice of group members from a distance map, the stacking of a group
// into a transform buffer, the ramp of shrinkage gains and the accumulation
// of filtered blocks.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"
#include "prim/primFft.h"

namespace qxnlm {

// A new bw x bh plane (bw = bh) holding h(x) h(y), h the Hamming window of
// length bw; 1.0 everywhere for blocks narrower than 3. Throws 102.
qx::Owned<GIMG<float>> newHammingWindow(int bw, int bh);

// The planner level of the denoisers' transforms: FFTW's estimate, not a
// search that times candidate algorithms. A timed search may pick another
// algorithm, which rounds differently, in every run, so the same image came
// out different from run to run; and it kept a first call waiting half a
// second. The estimated transforms cost a few per cent more.
constexpr unsigned kPlanFlags = primFftEstimate;

// The in-place transform pair for a group of depths[i] blocks of bw x bh
// (the 2-D pair for depth 1) into forward[i] and inverse[i], planned once, at
// construction. Throws 107 when the planning buffer cannot be had, 106 when a
// plan cannot be made; the caller destroys what was made.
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

// A slot's additions for one block row of the block loop, gathered apart
// from the shared planes: the rows are then added to the shared planes one
// after the other in row order, so every sum comes out the same whatever the
// thread count and schedule. Holds count planes; their storage is kept
// between rows and grows to the tallest row.
class RowSums {
public:
    explicit RowSums(int count) : count_(count) {}
    RowSums(const RowSums&) = delete;
    RowSums& operator=(const RowSums&) = delete;

    // Zeroed plane rows [top, top + rows), width wide. Throws 102.
    void begin(int width, int top, int rows);
    // Plane k's bw x bh block at (x, y), in plane coordinates inside the
    // begun rows, += block, whose rows are rowFloats apart.
    void add(int k, int x, int y, const float* block, int rowFloats, int bw, int bh);
    // planes[k]'s begun rows += plane k's, for every k; the planes are at
    // least width wide and top + rows high.
    void commit(GIMG<float>* const* planes) const;

private:
    int count_;
    int width_ = 0, top_ = 0, rows_ = 0, capacity_ = 0;
    qx::Owned<GIMG<float>> sums_; // count_ bands of capacity_ rows
};

} // namespace qxnlm

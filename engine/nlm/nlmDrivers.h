// Pieces the non-local-means drivers share: the bound on the reference block
// step, the one-shot noise estimate of a plane and a set of work planes.
#pragma once

#include "core/IMG.h"
#include "core/owned.h"

namespace qxnlm {

// The step between reference blocks: the bound when the block is at least
// that large, else one less than the block, so that neighbouring blocks
// always overlap.
inline int stepFor(int block, int bound) { return block >= bound ? bound : block - 1; }

// noise[0] = the plane's noise level, noise[1] = the correlation width, from
// a short-lived median estimator. 1, or 0 with noise untouched when no
// estimate can be had.
int estimatePlane(GIMG<float>* img, float noise[2]);

// Up to twelve owned float planes of one size, released together (a damaged
// guard row raises 103 once all are freed).
class WorkPlanes {
public:
    static constexpr int kMax = 12;
    // Throws 102 (nothing kept) when a plane cannot be had.
    WorkPlanes(int count, int width, int height);

    GIMG<float>* operator[](int i) const { return planes_[i]; }
    GIMG<float>** data() { return planes_.data(); }

private:
    qx::OwnedArray<GIMG<float>, kMax> planes_;
};

} // namespace qxnlm

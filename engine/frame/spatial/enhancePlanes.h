// The last stage of the frame library's enhancement pipelines, on three float
// planes of one size in place: plane 0 is the luma (or the first channel),
// planes 1 and 2 the chroma (or the other two). In this order, each only when
// its parameters ask for it:
// 1. luma: EnhEdge::process of plane 0 by params.edge, when its offset or
//    gain is above 1 or either sigma, as a double, above 0.45;
// 2. chroma blur: the 7-tap Gaussian of planes 1 and 2 with (chromaSigmaX,
//    chromaSigmaY), when either is above 0.4 as a double;
// 3. chroma shift: planes 1 and 2 moved by (chromaShiftX, chromaShiftY)
//    whole pixels (positive right and down), the shifts clamped to -7..7 and
//    stored back, the vacated edge filled by repeating the edge pixels;
// 4. realignment (enhanceChromaStage) when either realign sigma is above 0.4 as
//    a double, guided by the luma as step 1 left it.
// Work planes come from the image allocator and are released before the call
// returns; a failed allocation throws MemoryException, the steps already done
// (and the clamped shifts) staying done. Runs on the calling thread.
#pragma once

#include "frame/spatial/EnhanceParams.h"
#include "frame/core/frameCore.h"

namespace qxframe {

// Always 1.
int enhancePlanes(EnhanceParams& params, PlaneBuffer<float>& plane0, PlaneBuffer<float>& plane1,
                  PlaneBuffer<float>& plane2);

// Luma-guided chroma realignment: out1 and out2 (given the luma's size)
// receive the chroma planes with each sample of the inner window, rx columns
// and ry rows in from the edges, taken from the offset (dx, dy) within
// (+-rx, +-ry) whose guide value (the luma blurred with realignSigmaX and
// realignSigmaY) differs least from the pixel's luma, the difference weighted
// by 1 + 0.3 (|dx| + |dy|) / (rx + ry) (1 when both radii are 0). Offsets are
// scanned row by row from (-rx, -ry); among equal costs the earlier wins.
// Pixels whose luma differs from the guide by less than flatThreshold, and
// the band outside the inner window, keep their own chroma. The radii are
// trunc(sigma + 0.4) limited to 0..6. out1 and out2 are records other than
// the inputs. Returns 1; 0, with nothing written,
// when a chroma plane's size is not the luma's.
int enhanceChromaStage(const EnhanceParams& params, const PlaneBuffer<float>& luma,
                       const PlaneBuffer<float>& chroma1, const PlaneBuffer<float>& chroma2,
                       PlaneBuffer<float>& out1, PlaneBuffer<float>& out2);

} // namespace qxframe

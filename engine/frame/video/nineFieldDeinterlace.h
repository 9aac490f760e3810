// Deinterlacing of one Y/Cb/Cr field with the four fields before it and the
// four after it: the field's own lines cleaned by temporal fusion (O) and the
// missing lines halfway between them rebuilt (M), each from the n best
// predictions per pixel of pairs of fields placed symmetrically in time along
// one velocity of the whole field, fused with a start value (the field itself
// for O, its vertical half-line interpolation for M).
//
// Fields at an odd distance from the centre have the other parity: their line
// k lies half a line below line k of the centre field, as line k of M does.
#pragma once

#include "frame/core/frameBuffers.h"
#include "motionSearch.h"

namespace qxframe {

// F0 the centre field, fm_k the field k periods earlier, fp_k k periods later,
// all W x H; M must be W x H already, O is sized by a copy of F0. s0 and s1
// are the widths (grey levels) of the weight tables of O and M, q0 and q1 the
// start weights (max(255 q, 1e-5) against a perfect match of 255); n slots per
// pixel, 1..8. Only the window of (W - 56) x (H - 36) at (28, 18) is fused;
// M is fused whenever either strength reaches 0.51, O only when s0 does.
// With debug set, half M's weight sum replaces the window of plane 2 of both
// outputs.
//
// Returns 1, or 0 for fields of unequal size, M of another size, a window
// under 2 x 2 or n outside 1..8: O and M then hold copies of F0 (sized to
// it). Apart from those copies M's outer 3-pixel band keeps what the caller
// put there. The fields are only read. Work planes come from the image
// allocator: MemoryException passes out with every one released. Runs on
// the calling thread apart from the weight tables.
int sr_DI9YFieldYCbCr(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>& fm1, const Yuv3Plane<u8>& fm2,
                      const Yuv3Plane<u8>& fm3, const Yuv3Plane<u8>& fm4, const Yuv3Plane<u8>& fp1,
                      const Yuv3Plane<u8>& fp2, const Yuv3Plane<u8>& fp3, const Yuv3Plane<u8>& fp4, Yuv3Plane<u8>& O,
                      Yuv3Plane<u8>& M, int debug, float s0, float s1, float q0, float q1, int n);

// The velocity of the field run per field period, searched over plane 0 of
// the window (W - 40) x (H - 24) at (20, 12): same-parity fields against F0,
// the nearest other-parity fields against each other, on the grid of every
// second velocity within 4 x 2 and then the diagonals of its winner. Both
// components come out odd or both even.
MotionVector nineFieldVelocity(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>* const earlier[4],
                               const Yuv3Plane<u8>* const later[4]);

} // namespace qxframe

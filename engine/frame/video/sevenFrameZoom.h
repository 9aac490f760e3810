// 2x enlargement of the middle frame of seven Y/Cb/Cr frames, as four
// phase planes of the frame's size: (0,0) at the frame's pixels, (1,0) half a
// pixel right, (0,1) half a line down, (1,1) both. Each phase starts as the
// single-frame interpolation of the reference; inside the window of
// (W - 44) x (H - 36) pixels at (22, 18) it is then fused with the n best
// motion-compensated predictions per pixel from pairs of frames placed
// symmetrically in time around one velocity of the whole window.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// frames[0..6] of one size W x H, reference frames[r] with r = 3; outputs in
// phase order, each already W x H. Per phase k: strength s[k] (processed only
// above 0.51; the width of its weight table in grey levels) and start weight
// q[k] (the interpolation weighs max(255 q, 1e-6) against a perfect match of
// 255). n slots per pixel, 1..8. With debug set, half the weight sum of phase
// (1,1) replaces the window of plane 2 of every output (zeros when that phase
// is not processed).
//
// Returns 1, or 0 for r other than 3, frames or outputs of another size, a
// window under 2 x 2 or n outside 1..8: the outputs then hold copies of the
// middle frame (sized to it). The outputs' outer 3-pixel band keeps what the
// caller put there. Frames are only read. Work planes come from the image
// allocator: MemoryException passes out with every one released, the outputs
// holding what was written so far. Runs on the calling thread apart from the
// weight tables.
int sr_2X_7YFrameYCbCr(const Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out00, Yuv3Plane<u8>& out10,
                       Yuv3Plane<u8>& out01, Yuv3Plane<u8>& out11, const float s[4], const float q[4], int n,
                       int debug);

// One candidate of a phase, velocity (vx, vy) applied: the source pair is
// frame r - e2 read at sourceEarlier and frame r + e2 at sourceLater; the
// half-pixel phases first check frame r - e1 at -checkLater against frame
// r + e1 at checkLater (e1 = 0 in phase (0,0), which has no check pair).
struct ZoomCandidate {
    int e1 = 0;
    int e2 = 0;
    int checkLaterX = 0, checkLaterY = 0;
    int sourceEarlierX = 0, sourceEarlierY = 0;
    int sourceLaterX = 0, sourceLaterY = 0;
};
inline constexpr int kMaxZoomCandidates = 50;

// The candidates of phase 0..3 in the order the zoom tries them; returns
// their count (50, 40, 40 and 32).
int zoomCandidates(int phase, int vx, int vy, ZoomCandidate out[kMaxZoomCandidates]);

} // namespace qxframe

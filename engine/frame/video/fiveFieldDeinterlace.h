// Deinterlacing of one Y/Cb/Cr field from five: the current field F0, the two
// before it (P1 one step, P2 two steps) and the two after it (N1, N2). Fields
// one step away have the missing parity: their row y lies between rows y and
// y + 1 of F0, as row y of the missing field does. One velocity of the whole
// picture is searched on smoothed planes; every missing pixel then becomes the
// weighted mean of pairs taken symmetrically from a field before and a field
// after along trajectories around that velocity, each weighted by how well
// the pair agrees with itself and with the half-line interpolation of F0,
// which takes part with a prior weight. With a high enough own-line strength
// the same is done for F0's own lines against their temporal neighbours.
//
// The 8-bit member fills its two 256-entry weight tables in OpenMP regions;
// the 16-bit member (plane 0 in 0..32767) weighs by a 13-point curve and runs
// on the calling thread alone.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// All fields W x H; missingOut must be W x H already, currentOut is sized by a
// copy of F0. Only the window of (W - 40) x (H - 28) at (20, 14) is averaged.
// a and b are the widths of the own-line and missing-line weight curves in
// grey levels (255 or 32767 to a perfect pair), c and d the prior weights of
// F0's own pixel and of the interpolated pixel relative to a perfect pair.
// Nothing but the interpolation and a copy of F0 is done when a and b are
// both below 0.6; the own lines are filtered only from a = 0.9. With
// weightMapFlag set, the missing lines' confidence (the weight sum, 255 or
// 32767 at six perfect pairs) replaces plane 2 of both outputs' windows.
//
// Returns 1, or 0 for fields of unequal size, missingOut of another size or a
// window under 2 x 2: both outputs then hold copies of F0 (sized to it).
// Apart from those copies the missing field's outer 3-pixel band keeps what
// the caller put there. No field is changed. Work planes come from the image
// allocator: MemoryException passes out with every one released.
int sr_DI5YFieldYCbCr(const Yuv3Plane<u8>& F0, const Yuv3Plane<u8>& P1, const Yuv3Plane<u8>& P2,
                      const Yuv3Plane<u8>& N1, const Yuv3Plane<u8>& N2, Yuv3Plane<u8>& currentOut,
                      Yuv3Plane<u8>& missingOut, int weightMapFlag, float a, float b, float c, float d);
int sr_DI5YFieldYCbCr_16s(const Yuv3Plane<s16>& F0, const Yuv3Plane<s16>& P1, const Yuv3Plane<s16>& P2,
                          const Yuv3Plane<s16>& N1, const Yuv3Plane<s16>& N2, Yuv3Plane<s16>& currentOut,
                          Yuv3Plane<s16>& missingOut, int weightMapFlag, float a, float b, float c, float d);

// The pair evaluators, over the size of cost from the origin (x0, y0), output
// pixel (x - x0, y - y0); the caller keeps every read inside the pictures.
//
// With c' = C at (x + dx, y + dyC) and b' = B at (x - dx, y + dyB): value =
// mean(c', b') on the three planes, cost = mean(|c' - A|, |b' - A|) on plane
// 0, A at (x, y). Plane 0 of value serves as scratch first.
void evalBidirPairYuv3_8u(const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& C, int x0, int y0,
                          int dx, int dyB, int dyC, PlaneBuffer<u8>& cost, Yuv3Plane<u8>& value);
void evalBidirPairYuv3_16s(const Yuv3Plane<s16>& A, const Yuv3Plane<s16>& B, const Yuv3Plane<s16>& C, int x0, int y0,
                           int dx, int dyB, int dyC, PlaneBuffer<s16>& cost, Yuv3Plane<s16>& value);
// With q' = Q at (x + dx, y + dyT) and p' = P at (x - dx, y + dyS): match =
// |T - R| + |S - R| with T, S read where q', p' are and R at (x, y), cost =
// |q' - p'| on plane 0, value = mean(q', p') on the three planes.
void evalBidirPairMatchYuv3_8u(const Yuv3Plane<u8>& P, const Yuv3Plane<u8>& Q, const PlaneBuffer<u8>& R,
                               const PlaneBuffer<u8>& S, const PlaneBuffer<u8>& T, int x0, int y0, int dx, int dyS,
                               int dyT, PlaneBuffer<u8>& cost, PlaneBuffer<u8>& match, Yuv3Plane<u8>& value);
void evalBidirPairMatchYuv3_16s(const Yuv3Plane<s16>& P, const Yuv3Plane<s16>& Q, const PlaneBuffer<s16>& R,
                                const PlaneBuffer<s16>& S, const PlaneBuffer<s16>& T, int x0, int y0, int dx, int dyS,
                                int dyT, PlaneBuffer<s16>& cost, PlaneBuffer<s16>& match, Yuv3Plane<s16>& value);

// The 16-bit weight curve of width sigma: the weight of each cost of the
// plane, in place (for the tests).
void fiveFieldWeights16s(float sigma, PlaneBuffer<s16>& costs);

} // namespace qxframe

// Bidirectional prediction of a block of the centre picture from two
// references, each read at its own displacement, with per-pixel errors that
// tell how well the prediction fits; and the local activity of a block (the
// mean absolute difference to the four neighbours) that the temporal filters
// take off their matching costs.
//
// The block is the size of the error plane E (of Out for the activity) and
// starts at (x, y) in the centre picture C; reference R is read at (x + dxR,
// y + dyR). Costs are measured on plane 0 (or on the matching planes); the
// prediction D is the rounded mean of the two displaced references on all
// three planes, formed last. diff is |P - Q|, mean the halved sum rounded to
// nearest with ties to even, (+) the saturating sum and (-) the difference
// saturated at 0. The caller keeps every displaced block (for the activity,
// the block grown by one pixel on every side) inside its picture; debug
// builds assert it. Nothing here keeps state, so calls on distinct planes may
// run at once.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// E = diff(A', C) (+) diff(B', C); plane 0 of D serves as scratch first.
void bidirPredictYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                         int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D);

// E = diff(A', C) (+) diff(B', C) with T as scratch, then every row but the
// last becomes the mean of itself and the summed row below it. No prediction.
void bidirErrorRowAvg_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                         int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, PlaneBuffer<u8>& T);

// Adds to the caller's running error:
// E = mean(E (+) (mean(diff(A', C), diff(B', C)) (-) allow), diff(A', B')).
void bidirPredictAccumYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                              int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, const PlaneBuffer<u8>& allow,
                              Yuv3Plane<u8>& D);

// E = diff(A', B'), the references' disagreement; E2 = mean(diff(B', C),
// diff(A', C)), their mean error against the centre.
void bidirPredictPairYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                             int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2,
                             Yuv3Plane<u8>& D);

// As the pair form, with the centre errors measured on matching planes: Am at
// A's vector, Bm at B's, Cm at (x, y). E stays on plane 0 of A and B.
void bidirPredictMatchPlanes_8u(const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, const PlaneBuffer<u8>& Cm,
                                const PlaneBuffer<u8>& Bm, const PlaneBuffer<u8>& Am, int x, int y, int dxB, int dyB,
                                int dxA, int dyA, PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D);

// As the matching-plane form with plane 0 of C as the centre's matching plane
// and the matching planes read at vectors of their own.
void bidirPredictMatchPlanes4_8u(const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& C,
                                 const PlaneBuffer<u8>& Bm, const PlaneBuffer<u8>& Am, int x, int y, int dxB,
                                 int dyB, int dxA, int dyA, int dxBm, int dyBm, int dxAm, int dyAm,
                                 PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D);

// Out = mean(mean(left, right), mean(up, down)) of the absolute differences
// of plane 0 of F at (x, y) to its four neighbours. The 8-bit form works in
// the caller's T1 and T2 (at least Out's size); the 16-bit form saturates each
// difference to 32767 and allocates its two work planes, throwing
// MemoryException with Out unchanged when it cannot. Both return 1.
int localActivityYuv3_8u(const Yuv3Plane<u8>& F, int x, int y, PlaneBuffer<u8>& Out, PlaneBuffer<u8>& T1,
                         PlaneBuffer<u8>& T2);
int localActivityYuv3_16s(const Yuv3Plane<s16>& F, int x, int y, PlaneBuffer<s16>& Out);

} // namespace qxframe

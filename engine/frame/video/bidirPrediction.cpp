/*
 * Scores and forms bidirectional predictions by chaining whole-block operations: differences to
 * the centre first, then their combination into an error plane, then the mean of the two
 * references. The block size comes from the error or activity plane, and the other output and
 * scratch planes must cover it. Destinations are written from their own (0, 0), while sources are
 * read at picture positions. Several functions borrow planes of D or an error plane as scratch
 * before giving them their final content, so the order of the steps matters.
 */
#include "bidirPrediction.h"

#include "blockOps.h"
#include "frame/core/frameInternal.h"
#include "prim/primArith8u.h"

#include <cassert>

namespace qxframe {

namespace {

// A reference picture read at its displacement.
struct Displaced {
    // Held by reference, so a Displaced must not outlive the picture it was built from. x and y
    // are final picture positions, with the displacement already added to the block's origin.
    const Yuv3Plane<u8>& pic;
    int x;
    int y;

    Block<const u8> plane(int k, Size s) const { return blockAt(pic, k, x, y, s); }
};

// The plane may be larger than s; pixels beyond s are left untouched.
Block<u8> whole(PlaneBuffer<u8>& p, Size s) { return blockAt(p, 0, 0, s); }
Block<const u8> whole(const PlaneBuffer<u8>& p, Size s) { return blockAt(p, 0, 0, s); }

// D = mean(A', B') on the three planes.
void predict(const Displaced& a, const Displaced& b, Yuv3Plane<u8>& D, Size s)
{
    // Overwrites all three planes of D, so anything a caller parked there must have been used
    // before this call.
    for (int k = 0; k < 3; ++k)
        blockMean<u8>(a.plane(k, s), b.plane(k, s), blockAt(D, k, 0, 0, s), s);
}

// E = diff(A', Cm), E2 = mean(diff(B', Cm), E), then E = diff(A', B'): the
// pair forms, whatever planes the centre errors are measured on.
void pairErrors(Block<const u8> am, Block<const u8> bm, Block<const u8> cm, const Displaced& a, const Displaced& b,
                PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Size s)
{
    // E first holds the A' error as scratch, and it must be folded into E2 before the last step
    // replaces it. With A' = 100, B' = 110 and a centre of 104, E is 4 and E2 is 6, E2 becomes 5,
    // and E ends as 10.
    blockDiff<u8>(am, cm, whole(E, s), s);
    blockDiff<u8>(bm, cm, whole(E2, s), s);
    blockMean<u8>(whole(E2, s), whole(E, s), whole(E2, s), s);
    blockDiff<u8>(a.plane(0, s), b.plane(0, s), whole(E, s), s);
}

template <class T>
void activity(const Yuv3Plane<T>& F, int x, int y, PlaneBuffer<T>& out, PlaneBuffer<T>& t1, PlaneBuffer<T>& t2)
{
    // out, t1 and t2 must not overlap plane 0 of F or each other: the centre block is read again
    // for each of the four differences, after out has been written.
    const Size s = out.size;
    assert(detail::covers(t1.size, s) && detail::covers(t2.size, s));
    const Block<const T> c = blockAt(F, 0, x, y, s);
    // For a centre of 50 with left 46, right 58, up 50 and down 57, the differences 4 and 8
    // average to 6, 0 and 7 to 4 (3.5 rounded to even), and the result is 5.
    blockDiff<T>(c, blockAt(F, 0, x - 1, y, s), blockAt(out, 0, 0, s), s);
    blockDiff<T>(c, blockAt(F, 0, x + 1, y, s), blockAt(t1, 0, 0, s), s);
    blockMean<T>(blockAt(out, 0, 0, s), blockAt(t1, 0, 0, s), blockAt(out, 0, 0, s), s);
    // t1 is free again here because the right-hand difference has already gone into out.
    blockDiff<T>(c, blockAt(F, 0, x, y - 1, s), blockAt(t1, 0, 0, s), s);
    blockDiff<T>(c, blockAt(F, 0, x, y + 1, s), blockAt(t2, 0, 0, s), s);
    blockMean<T>(blockAt(t1, 0, 0, s), blockAt(t2, 0, 0, s), blockAt(t1, 0, 0, s), s);
    blockMean<T>(blockAt(out, 0, 0, s), blockAt(t1, 0, 0, s), blockAt(out, 0, 0, s), s);
}

} // namespace

void bidirPredictYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                         int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D)
{
    const Size s = E.size;
    const Displaced a{A, x + dxA, y + dyA}, b{B, x + dxB, y + dyB};
    const Block<const u8> c = blockAt(C, 0, x, y, s);
    const Block<u8> d0 = blockAt(D, 0, 0, 0, s);
    blockDiff<u8>(a.plane(0, s), c, whole(E, s), s);
    blockDiff<u8>(b.plane(0, s), c, d0, s);
    // The sum saturates: errors of 150 and 140 give 255, not a wrapped 34.
    blockAddSat<u8>(whole(E, s), d0, whole(E, s), s);
    // The B' error in plane 0 of D is spent by now, so the prediction may replace it.
    predict(a, b, D, s);
}

void bidirErrorRowAvg_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                         int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, PlaneBuffer<u8>& T)
{
    const Size s = E.size;
    const Displaced a{A, x + dxA, y + dyA}, b{B, x + dxB, y + dyB};
    const Block<const u8> c = blockAt(C, 0, x, y, s);
    blockDiff<u8>(a.plane(0, s), c, whole(E, s), s);
    blockDiff<u8>(b.plane(0, s), c, whole(T, s), s);
    blockAddSat<u8>(whole(E, s), whole(T, s), whole(E, s), s);
    // Top down, so that each row meets the row below still holding its sum.
    const Size row(s.width, 1);
    // Column sums 10, 20, 40 become 15, 30, 40; going bottom up would give 20 in the first row. A
    // block one row high is left as summed.
    for (int r = 0; r + 1 < s.height; ++r)
        blockMean<u8>(blockAt(E, 0, r, row), blockAt(E, 0, r + 1, row), blockAt(E, 0, r, row), row);
}

void bidirPredictAccumYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                              int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, const PlaneBuffer<u8>& allow,
                              Yuv3Plane<u8>& D)
{
    const Size s = E.size;
    const Displaced a{A, x + dxA, y + dyA}, b{B, x + dxB, y + dyB};
    const Block<const u8> c = blockAt(C, 0, x, y, s);
    // Planes 0 and 1 of D carry the two centre errors until the prediction overwrites them. E is
    // an input too, so the caller must have filled it.
    const Block<u8> d0 = blockAt(D, 0, 0, 0, s), d1 = blockAt(D, 1, 0, 0, s);
    blockDiff<u8>(a.plane(0, s), c, d0, s);
    blockDiff<u8>(b.plane(0, s), c, d1, s);
    blockMean<u8>(d1, d0, d1, s);
    const Block<const u8> al = whole(allow, s);
    // The allowance is the first operand and is taken off d1, the second. With E = 20, centre
    // errors 4 and 6 and an allowance of 3, the mean 5 drops to 2 and E rises to 22; a reference
    // difference of 10 then brings E to 16.
    primSubImageInPlace8u(al.data, al.step, d1.data, d1.step, detail::primSize(s));
    blockAddSat<u8>(whole(E, s), d1, whole(E, s), s);
    // d0 can be reused because its centre error already went into d1.
    blockDiff<u8>(a.plane(0, s), b.plane(0, s), d0, s);
    blockMean<u8>(whole(E, s), d0, whole(E, s), s);
    predict(a, b, D, s);
}

void bidirPredictPairYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, int x, int y,
                             int dxB, int dyB, int dxA, int dyA, PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2,
                             Yuv3Plane<u8>& D)
{
    const Size s = E.size;
    const Displaced a{A, x + dxA, y + dyA}, b{B, x + dxB, y + dyB};
    pairErrors(a.plane(0, s), b.plane(0, s), blockAt(C, 0, x, y, s), a, b, E, E2, s);
    predict(a, b, D, s);
}

void bidirPredictMatchPlanes_8u(const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, const PlaneBuffer<u8>& Cm,
                                const PlaneBuffer<u8>& Bm, const PlaneBuffer<u8>& Am, int x, int y, int dxB, int dyB,
                                int dxA, int dyA, PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D)
{
    const Size s = E.size;
    const Displaced a{A, x + dxA, y + dyA}, b{B, x + dxB, y + dyB};
    // Each matching plane is checked against its own size, so the displaced block has to fit
    // inside Am and Bm as well as inside A and B.
    pairErrors(blockAt(Am, x + dxA, y + dyA, s), blockAt(Bm, x + dxB, y + dyB, s), blockAt(Cm, x, y, s), a, b, E,
               E2, s);
    predict(a, b, D, s);
}

// C follows B and A here, while the other forms that take it put it first; the three share one
// type, so swapped arguments still compile.
void bidirPredictMatchPlanes4_8u(const Yuv3Plane<u8>& B, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& C,
                                 const PlaneBuffer<u8>& Bm, const PlaneBuffer<u8>& Am, int x, int y, int dxB,
                                 int dyB, int dxA, int dyA, int dxBm, int dyBm, int dxAm, int dyAm,
                                 PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D)
{
    const Size s = E.size;
    const Displaced a{A, x + dxA, y + dyA}, b{B, x + dxB, y + dyB};
    // The matching vectors affect E2 alone; E and D still follow the vectors of A and B.
    pairErrors(blockAt(Am, x + dxAm, y + dyAm, s), blockAt(Bm, x + dxBm, y + dyBm, s), blockAt(C, 0, x, y, s), a,
               b, E, E2, s);
    predict(a, b, D, s);
}

int localActivityYuv3_8u(const Yuv3Plane<u8>& F, int x, int y, PlaneBuffer<u8>& Out, PlaneBuffer<u8>& T1,
                         PlaneBuffer<u8>& T2)
{
    activity(F, x, y, Out, T1, T2);
    return 1;
}

int localActivityYuv3_16s(const Yuv3Plane<s16>& F, int x, int y, PlaneBuffer<s16>& Out)
{
    PlaneBuffer<s16> t1, t2;
    // Both work planes take the size of Out, which is what the coverage assertion in activity
    // requires.
    allocPlane(t1, Out.size.width, Out.size.height);
    allocPlane(t2, Out.size.width, Out.size.height);
    activity(F, x, y, Out, t1, t2);
    return 1;
}

} // namespace qxframe

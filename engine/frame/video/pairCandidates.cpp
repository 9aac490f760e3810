/*
 * Scores how well two displaced blocks agree with a centre block and forms their mean as the
 * prediction. Most entry points forward to one of two shared bodies, pairCandidate and
 * splitCandidate; the three whose error terms or step order differ are written out from the same
 * helpers. Data flows from the luma error through the chroma term, gain, median and smoothing, as
 * far as a member has them. The planes of D serve as scratch on the way, so the prediction has to
 * be written last, and the caller's scratch plane is reused by nearly every step.
 */
#include "pairCandidates.h"

#include "blockOps.h"
#include "frame/spatial/gaussFilters.h"
#include "prim/primArith8u.h"

#include <type_traits>

namespace qxframe {

namespace {

// The two overloads let pairError read plane 0 of either picture kind with one body.
template <class T>
Block<const T> lumaAt(const PlaneBuffer<T>& p, int x, int y, Size s)
{
    return blockAt(p, x, y, s);
}
template <class T>
Block<const T> lumaAt(const Yuv3Plane<T>& p, int x, int y, Size s)
{
    return blockAt(p, 0, x, y, s);
}
template <class T>
Block<T> origin(PlaneBuffer<T>& p, Size s)
{
    return blockAt(p, 0, 0, s);
}
template <class T>
Block<T> origin(Yuv3Plane<T>& p, int k, Size s)
{
    return blockAt(p, k, 0, 0, s);
}

// dst = mean(|c - a|, |c - b|) through scratch.
template <class T>
void centreMean(SrcBlock<T> c, SrcBlock<T> a, SrcBlock<T> b, Block<T> dst, Block<T> scratch, Size s)
{
    // dst is written before b is compared, so neither dst nor scratch may overlap the source
    // blocks. With c = 100, a = 104 and b = 92 the differences 4 and 8 give 6.
    blockDiff<T>(c, a, dst, s);
    blockDiff<T>(c, b, scratch, s);
    blockMean<T>(dst, scratch, dst, s);
}

// dst = |c - a| (+) |c - b| through scratch.
template <class T>
void centreSum(SrcBlock<T> c, SrcBlock<T> a, SrcBlock<T> b, Block<T> dst, Block<T> scratch, Size s)
{
    // Unlike the mean, the sum can reach the limit of the type: 8-bit differences of 200 and 100
    // stay at 255.
    blockDiff<T>(c, a, dst, s);
    blockDiff<T>(c, b, scratch, s);
    blockAddSat<T>(dst, scratch, dst, s);
}

// The luma error of the common members into E, through T.
template <class T, class Pic>
void pairError(const Pic& C, const Pic& A, const Pic& B, int xc, int yc, int xa, int ya, int xb, int yb,
               PlaneBuffer<T>& E, PlaneBuffer<T>& Tp, Size s)
{
    const auto a = lumaAt(A, xa, ya, s), b = lumaAt(B, xb, yb, s);
    centreMean<T>(lumaAt(C, xc, yc, s), a, b, origin(E, s), origin(Tp, s), s);
    // The scratch plane is free again once the centre mean is in E. For a centre of 100 and
    // members 104 and 92, the centre mean 6 and the disagreement 12 give E = 9.
    blockDiff<T>(a, b, origin(Tp, s), s);
    blockMean<T>(origin(E, s), origin(Tp, s), origin(E, s), s);
}

// E = E (+) scale(mean(first, second), w); w = 64 is exact, so it skips the scaling.
void addChroma(Block<u8> first, Block<u8> second, u8 w, PlaneBuffer<u8>& E, Size s)
{
    // The mean replaces the first block, so both inputs must be disposable. A mean of 20 with w =
    // 32 adds 10 to E.
    blockMean<u8>(first, second, first, s);
    if (w != 64)
        blockScale64<u8>(first, w, s);
    blockAddSat<u8>(origin(E, s), first, origin(E, s), s);
}

// The chroma term of the centre members, D's planes 1 and 2 as scratch.
template <class Terms>
void centreChroma(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, int xc, int yc, int xa,
                  int ya, int xb, int yb, u8 w, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& Tp, Size s,
                  Terms terms)
{
    // A weight of 8 or less leaves the luma error untouched and skips all chroma reads.
    if (w <= 8)
        return;
    // Each plane's term stays in its own plane of D until both are averaged, while Tp is reused
    // from one plane to the next.
    for (int k = 1; k <= 2; ++k)
        terms(blockAt(C, k, xc, yc, s), blockAt(A, k, xa, ya, s), blockAt(B, k, xb, yb, s), origin(D, k, s),
              origin(Tp, s), s);
    addChroma(origin(D, 1, s), origin(D, 2, s), w, E, s);
}

template <class T>
void applyGain(PlaneBuffer<T>& E, T g, Size s)
{
    // The gain can only raise the error here: g = 96 turns 20 into 30, while 64 or less changes
    // nothing.
    if (g > 64)
        blockScale64<T>(origin(E, s), g, s);
}

// Overloads on the element type let cleanImpulses stay one template; 33 selects the 3x3 mask.
inline void medianCross(const u8* s, int ss, u8* d, int ds, PrimSize z) { primMedianCross8u(s, ss, d, ds, z, 33); }
inline void medianCross(const s16* s, int ss, s16* d, int ds, PrimSize z)
{
    primMedianCross16s(s, ss, d, ds, z, 33);
}

// T = E, then E = the cross median of T one pixel inside the block: the outer
// ring keeps the uncleaned error.
template <class T>
void cleanImpulses(PlaneBuffer<T>& E, PlaneBuffer<T>& Tp, Size s)
{
    // The median reads neighbours that an in-place pass would already have replaced, hence the
    // copy. Starting at (1, 1) keeps its reads inside the block; a block two pixels wide or high
    // is left unfiltered.
    blockCopy<T>(origin(E, s), origin(Tp, s), s);
    if (s.width > 2 && s.height > 2) {
        const Size inner(s.width - 2, s.height - 2);
        const Block<T> src = blockAt(Tp, 1, 1, inner), dst = blockAt(E, 1, 1, inner);
        medianCross(src.data, src.step, dst.data, dst.step, detail::primSize(inner));
    }
}

// E = the 5x5 mean of E2 two pixels inside the block.
template <class T>
void boxSmooth(PlaneBuffer<T>& E, const PlaneBuffer<T>& E2, Size s)
{
    // The 5x5 mean reaches two pixels out, so the block must exceed 4 x 4. E2 must already hold
    // the cleaned error, and E outside the inner area keeps what it had.
    if (s.width > 4 && s.height > 4) {
        const Size inner(s.width - 4, s.height - 4);
        blockBox<T>(blockAt(E2, 2, 2, inner), blockAt(E, 2, 2, inner), inner, 55);
    }
}

// The double-precision test of the members that widen sigma.
void gaussSmooth(PlaneBuffer<u8>& E, PlaneBuffer<u8>& Tp, float sigma)
{
    // 0.8f widens to about 0.800000012, so a sigma of exactly 0.8f is smoothed here.
    if (static_cast<double>(sigma) > 0.8)
        guass9Filter(E, Tp, sigma, sigma);
}

// One overload per picture kind; both overwrite D from its origin, which ends its use as scratch.
template <class T>
void predict(const PlaneBuffer<T>& A, int xa, int ya, const PlaneBuffer<T>& B, int xb, int yb, PlaneBuffer<T>& D,
             Size s)
{
    blockMean<T>(blockAt(A, xa, ya, s), blockAt(B, xb, yb, s), origin(D, s), s);
}
template <class T>
void predict(const Yuv3Plane<T>& A, int xa, int ya, const Yuv3Plane<T>& B, int xb, int yb, Yuv3Plane<T>& D, Size s)
{
    for (int k = 0; k < 3; ++k)
        blockMean<T>(blockAt(A, k, xa, ya, s), blockAt(B, k, xb, yb, s), origin(D, k, s), s);
}

enum class Smooth { Box, Gauss };

// The members the kernels call: one body over the picture kind and the smoothing.
template <class T, class Pic>
void pairCandidate(const Pic& C, const Pic& A, const Pic& B, Smooth how, float sigma, u8 w, T g, int xc, int yc,
                   int xa, int ya, int xb, int yb, PlaneBuffer<T>& E, Pic& D, PlaneBuffer<T>& E2,
                   PlaneBuffer<T>& Tp)
{
    // The caller sets the block size through E, so E must be sized before the call.
    const Size s = E.size;
    pairError(C, A, B, xc, yc, xa, ya, xb, yb, E, Tp, s);
    // Compiled for colour pictures alone: a single plane has no chroma planes, and its D could not
    // serve as their scratch.
    if constexpr (std::is_same_v<Pic, Yuv3Plane<u8>>)
        centreChroma(C, A, B, xc, yc, xa, ya, xb, yb, w, E, D, Tp, s, centreMean<u8>);
    applyGain(E, g, s);
    cleanImpulses(E, Tp, s);
    // Taken between median and smoothing: the second cost stays unsmoothed, and boxSmooth needs it
    // as its source.
    blockCopy<T>(origin(E, s), origin(E2, s), s);
    if (how == Smooth::Box) {
        boxSmooth(E, E2, s);
    } else {
        // guass9Filter is applied to 8-bit errors alone; the 16-bit members all ask for the box.
        if constexpr (std::is_same_v<T, u8>)
            gaussSmooth(E, Tp, sigma);
    }
    predict(A, xa, ya, B, xb, yb, D, s);
}

// The two bias-style members: summed centre differences, no median.
void splitCandidate(const Yuv3Plane<u8>& M, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B,
                    const Yuv3Plane<u8>& S1, const Yuv3Plane<u8>& S2, float sigma, u8 w, u8 g, u8 bias, int xc,
                    int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& Tp)
{
    const Size s = E.size;
    const auto a = lumaAt(A, xa, ya, s), b = lumaAt(B, xb, yb, s);
    centreSum<u8>(lumaAt(M, xc, yc, s), a, b, origin(E, s), origin(Tp, s), s);
    // Passing centreSum makes each chroma plane's term a saturated sum too, matching the luma; the
    // two planes are still averaged.
    centreChroma(M, A, B, xc, yc, xa, ya, xb, yb, w, E, D, Tp, s, centreSum<u8>);
    applyGain(E, g, s);
    gaussSmooth(E, Tp, sigma);
    // Must follow the smoothing, which uses Tp as its scratch and would destroy the disagreement
    // the caller gets back in it.
    blockDiff<u8>(a, b, origin(Tp, s), s);
    // Added after gain and smoothing, so neither alters it: a perfect match with bias 5 returns 5
    // in both planes.
    if (bias != 0) {
        blockAddConst<u8>(origin(E, s), bias, s);
        blockAddConst<u8>(origin(Tp, s), bias, s);
    }
    // The displacements found on A and B are applied to S1 and S2, so those must cover the same
    // displaced blocks.
    predict(S1, xa, ya, S2, xb, yb, D, s);
}

} // namespace

void evalPairCandidateGaussYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& R, float sigma, u8 w, u8 g, int xc,
                                   int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D,
                                   PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T)
{
    // One reference passed twice makes both members of the pair positions in the same picture.
    pairCandidate(C, R, R, Smooth::Gauss, sigma, w, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateGauss2RefYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B,
                                       float sigma, u8 w, u8 g, int xc, int yc, int xa, int ya, int xb, int yb,
                                       PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T)
{
    pairCandidate(C, A, B, Smooth::Gauss, sigma, w, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateBoxYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& R, u8 w, u8 g, int xc, int yc, int xa,
                                 int ya, int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& E2,
                                 PlaneBuffer<u8>& T)
{
    // The sigma of 0 is a placeholder that the box path does not read.
    pairCandidate(C, R, R, Smooth::Box, 0.0f, w, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateBox2RefYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, u8 w,
                                     u8 g, int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E,
                                     Yuv3Plane<u8>& D, PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T)
{
    pairCandidate(C, A, B, Smooth::Box, 0.0f, w, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateBox_8u(const PlaneBuffer<u8>& C, const PlaneBuffer<u8>& R, u8 g, int xc, int yc, int xa, int ya,
                             int xb, int yb, PlaneBuffer<u8>& E, PlaneBuffer<u8>& D, PlaneBuffer<u8>& E2,
                             PlaneBuffer<u8>& T)
{
    // The weight 0 is likewise unread, as the chroma step is not compiled for single planes.
    pairCandidate(C, R, R, Smooth::Box, 0.0f, 0, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateBox_16s(const PlaneBuffer<s16>& C, const PlaneBuffer<s16>& R, s16 g, int xc, int yc, int xa,
                              int ya, int xb, int yb, PlaneBuffer<s16>& E, PlaneBuffer<s16>& D, PlaneBuffer<s16>& E2,
                              PlaneBuffer<s16>& T)
{
    pairCandidate(C, R, R, Smooth::Box, 0.0f, 0, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateBox2Ref_8u(const PlaneBuffer<u8>& C, const PlaneBuffer<u8>& A, const PlaneBuffer<u8>& B, u8 g,
                                 int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E,
                                 PlaneBuffer<u8>& D, PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T)
{
    pairCandidate(C, A, B, Smooth::Box, 0.0f, 0, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalPairCandidateBox2Ref_16s(const PlaneBuffer<s16>& C, const PlaneBuffer<s16>& A, const PlaneBuffer<s16>& B,
                                  s16 g, int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<s16>& E,
                                  PlaneBuffer<s16>& D, PlaneBuffer<s16>& E2, PlaneBuffer<s16>& T)
{
    pairCandidate(C, A, B, Smooth::Box, 0.0f, 0, g, xc, yc, xa, ya, xb, yb, E, D, E2, T);
}

void evalIntraPairGaussYuv3_8u(const Yuv3Plane<u8>& F, const Size* block, float sigma, u8 w, u8 g, int xp, int yp,
                               int xq, int yq, PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D,
                               PlaneBuffer<u8>& T)
{
    const Size s = *block;
    blockDiff<u8>(blockAt(F, 0, xp, yp, s), blockAt(F, 0, xq, yq, s), origin(E, s), s);
    if (w > 8) {
        // The two chroma differences go into planes 0 and 1 of D, free until the prediction is
        // formed.
        for (int k = 1; k <= 2; ++k)
            blockDiff<u8>(blockAt(F, k, xp, yp, s), blockAt(F, k, xq, yq, s), origin(D, k - 1, s), s);
        addChroma(origin(D, 0, s), origin(D, 1, s), w, E, s);
    }
    // Unlike applyGain this also scales down: g = 32 turns 20 into 10, and g = 0 clears the error.
    if (g != 64)
        blockScale64<u8>(origin(E, s), g, s);
    cleanImpulses(E, T, s);
    blockCopy<u8>(origin(E, s), origin(E2, s), s);
    // Compared as floats, a sigma of exactly 0.8f is not smoothed, whereas gaussSmooth would
    // smooth it.
    if (sigma > 0.8f)
        guass9Filter(E, T, sigma, sigma);
    predict(F, xp, yp, F, xq, yq, D, s);
}

void evalPairCandidateMaxGaussYuv3_8u(const Yuv3Plane<u8>& G, const Size* block, float sigma, u8 w, u8 g,
                                      const Yuv3Plane<u8>& P, int xp, int yp, const Yuv3Plane<u8>& Q, int xq, int yq,
                                      int xg1, int yg1, const Yuv3Plane<u8>& H1, int xh1, int yh1, int xg2, int yg2,
                                      const Yuv3Plane<u8>& H2, int xh2, int yh2, PlaneBuffer<u8>& E,
                                      PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D, PlaneBuffer<u8>& T)
{
    const Size s = *block;
    // m borrows plane 1 of D. Both maximum steps must be finished before the chroma term, whose
    // second pass overwrites that plane.
    const Block<u8> e = origin(E, s), m = origin(D, 1, s);
    blockDiff<u8>(blockAt(P, 0, xp, yp, s), blockAt(Q, 0, xq, yq, s), e, s);
    blockDiff<u8>(blockAt(G, 0, xg1, yg1, s), blockAt(H1, 0, xh1, yh1, s), m, s);
    blockDiff<u8>(blockAt(G, 0, xg2, yg2, s), blockAt(H2, 0, xh2, yh2, s), origin(T, s), s);
    blockMean<u8>(m, origin(T, s), m, s);
    primMaxEvery8u(m.data, m.step, e.data, e.step, detail::primSize(s));
    // Each row also takes the maximum with the row of m below it: E = 5 with 3 in its own row and
    // 9 below becomes 9. The last row has none below and keeps its own maximum, hence the height
    // less one.
    if (s.height > 1) {
        const Block<u8> below = blockRow(m, 1);
        primMaxEvery8u(below.data, below.step, e.data, e.step, detail::primSize(s.width, s.height - 1));
    }
    if (w > 8) {
        // P and Q alone enter the chroma term; the two pairs against G count in luma only.
        for (int k = 1; k <= 2; ++k)
            blockDiff<u8>(blockAt(P, k, xp, yp, s), blockAt(Q, k, xq, yq, s), origin(D, k - 1, s), s);
        addChroma(origin(D, 0, s), origin(D, 1, s), w, E, s);
    }
    applyGain(E, g, s);
    cleanImpulses(E, T, s);
    blockCopy<u8>(e, origin(E2, s), s);
    gaussSmooth(E, T, sigma);
    predict(P, xp, yp, Q, xq, yq, D, s);
}

void evalPairCandidateBiasGaussYuv3_8u(const Yuv3Plane<u8>& M, const Yuv3Plane<u8>& R, const Yuv3Plane<u8>& S,
                                       float sigma, u8 w, u8 g, u8 bias, int xc, int yc, int xa, int ya, int xb,
                                       int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& T)
{
    // R and S each fill both places of their pair, so the two displacements select blocks within
    // one picture.
    splitCandidate(M, R, R, S, S, sigma, w, g, bias, xc, yc, xa, ya, xb, yb, E, D, T);
}

void evalPairCandidateSplitGaussYuv3_8u(const Yuv3Plane<u8>& M, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B,
                                        const Yuv3Plane<u8>& S1, const Yuv3Plane<u8>& S2, float sigma, u8 w, u8 g,
                                        int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E,
                                        Yuv3Plane<u8>& D, PlaneBuffer<u8>& T)
{
    // With a bias of 0 the shared body skips the addition, and a perfect match keeps an error of
    // 0.
    splitCandidate(M, A, B, S1, S2, sigma, w, g, 0, xc, yc, xa, ya, xb, yb, E, D, T);
}

void evalPairCandidateCentreGaussYuv3_8u(const Yuv3Plane<u8>& C, const Size* block, float sigma, u8 w, u8 g, int xc,
                                         int yc, const Yuv3Plane<u8>& A, int xa, int ya, const Yuv3Plane<u8>& B,
                                         int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& T)
{
    const Size s = *block;
    centreMean<u8>(blockAt(C, 0, xc, yc, s), blockAt(A, 0, xa, ya, s), blockAt(B, 0, xb, yb, s), origin(E, s),
                   origin(T, s), s);
    centreChroma(C, A, B, xc, yc, xa, ya, xb, yb, w, E, D, T, s, centreMean<u8>);
    // Cleaning works on the unscaled error here, because the gain has not been applied yet.
    cleanImpulses(E, T, s);
    gaussSmooth(E, T, sigma);
    // Scaling after the smoothing means a peak is averaged with its neighbours before it can
    // saturate; with the gain first, 200 at g = 128 would be clipped to 255 and then averaged.
    applyGain(E, g, s);
    // Replaces the chroma differences that centreChroma may have left in planes 1 and 2 of D.
    predict(A, xa, ya, B, xb, yb, D, s);
}

} // namespace qxframe

// Pair candidates of the multi-frame kernels: the prediction of a block as the
// rounded mean of two displaced blocks (two positions of one picture, or one
// position in each of two pictures), and per-pixel error planes that say how
// badly the pair fits a centre block.
//
// The error of the common members is
//   E = mean(mean(|C(c) - A(a)|, |C(c) - B(b)|), |A(a) - B(b)|)
// on plane 0, plus, for three-plane pictures with a chroma weight w above 8,
// the mean over planes 1 and 2 of the same centre terms scaled by w/64 (not
// scaled at w = 64). A gain g above 64 then scales E by g/64. E is cleaned of
// impulses by the 3x3 cross median one pixel inside the block (the outer ring
// keeps the uncleaned error), copied into E2 (the second cost), and smoothed:
// the Gauss members by the 9-tap Gaussian of sigma when sigma, as a double,
// exceeds 0.8 (E whole, through T); the box members by the 5x5 mean two pixels
// inside the block, so the second ring keeps the median-cleaned error. The
// prediction is formed last, in every plane, after D's chroma planes have
// served as scratch. Means round to nearest with ties to even; everything
// saturates to the element type. The 16-bit differences saturate before they
// are made absolute, so they never exceed 32767.
//
// The block size is E's size, except in the members that take it by pointer.
// Every displaced block must lie inside its picture (asserted in debug
// builds); the error, scratch and prediction planes cover the block. Nothing
// is allocated and nothing reported; calls on distinct planes may run at once.
// T is scratch: its contents on return are unspecified.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// ---- the members of the kernels ---------------------------------------------

void evalPairCandidateGaussYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& R, float sigma, u8 w, u8 g, int xc,
                                   int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D,
                                   PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T);
void evalPairCandidateGauss2RefYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B,
                                       float sigma, u8 w, u8 g, int xc, int yc, int xa, int ya, int xb, int yb,
                                       PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& E2,
                                       PlaneBuffer<u8>& T);
void evalPairCandidateBoxYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& R, u8 w, u8 g, int xc, int yc, int xa,
                                 int ya, int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& E2,
                                 PlaneBuffer<u8>& T);
void evalPairCandidateBox2RefYuv3_8u(const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, u8 w,
                                     u8 g, int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E,
                                     Yuv3Plane<u8>& D, PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T);

// Single planes: no chroma term; the 16-bit gain is compared signed.
void evalPairCandidateBox_8u(const PlaneBuffer<u8>& C, const PlaneBuffer<u8>& R, u8 g, int xc, int yc, int xa, int ya,
                             int xb, int yb, PlaneBuffer<u8>& E, PlaneBuffer<u8>& D, PlaneBuffer<u8>& E2,
                             PlaneBuffer<u8>& T);
void evalPairCandidateBox_16s(const PlaneBuffer<s16>& C, const PlaneBuffer<s16>& R, s16 g, int xc, int yc, int xa,
                              int ya, int xb, int yb, PlaneBuffer<s16>& E, PlaneBuffer<s16>& D, PlaneBuffer<s16>& E2,
                              PlaneBuffer<s16>& T);
void evalPairCandidateBox2Ref_8u(const PlaneBuffer<u8>& C, const PlaneBuffer<u8>& A, const PlaneBuffer<u8>& B, u8 g,
                                 int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E,
                                 PlaneBuffer<u8>& D, PlaneBuffer<u8>& E2, PlaneBuffer<u8>& T);
void evalPairCandidateBox2Ref_16s(const PlaneBuffer<s16>& C, const PlaneBuffer<s16>& A, const PlaneBuffer<s16>& B,
                                  s16 g, int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<s16>& E,
                                  PlaneBuffer<s16>& D, PlaneBuffer<s16>& E2, PlaneBuffer<s16>& T);

// ---- members without a caller in the kernels ---------------------------------

// Two positions p, q of one picture and no centre: E = |F(p) - F(q)| plus the
// chroma term of the same difference. The gain applies whenever it is not 64,
// so a gain below 64 lowers E; sigma is compared in single precision.
void evalIntraPairGaussYuv3_8u(const Yuv3Plane<u8>& F, const Size* block, float sigma, u8 w, u8 g, int xp, int yp,
                               int xq, int yq, PlaneBuffer<u8>& E, PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D,
                               PlaneBuffer<u8>& T);
// E = |P(p) - Q(q)| raised per pixel to M = mean(|G(g1) - H1(h1)|,
// |G(g2) - H2(h2)|) and then, row by row, to the row of M below it; then the
// chroma term of P against Q, the gain, and the cleaning and smoothing of the
// common members. D = mean(P(p), Q(q)).
void evalPairCandidateMaxGaussYuv3_8u(const Yuv3Plane<u8>& G, const Size* block, float sigma, u8 w, u8 g,
                                      const Yuv3Plane<u8>& P, int xp, int yp, const Yuv3Plane<u8>& Q, int xq, int yq,
                                      int xg1, int yg1, const Yuv3Plane<u8>& H1, int xh1, int yh1, int xg2, int yg2,
                                      const Yuv3Plane<u8>& H2, int xh2, int yh2, PlaneBuffer<u8>& E,
                                      PlaneBuffer<u8>& E2, Yuv3Plane<u8>& D, PlaneBuffer<u8>& T);
// Matched on a separate picture M and predicted from a third one S: E is the
// saturated sum of the two centre differences (no disagreement term, no
// median, no E2), smoothed; T then receives the disagreement |R(a) - R(b)|.
// A non-zero bias is added to both.
void evalPairCandidateBiasGaussYuv3_8u(const Yuv3Plane<u8>& M, const Yuv3Plane<u8>& R, const Yuv3Plane<u8>& S,
                                       float sigma, u8 w, u8 g, u8 bias, int xc, int yc, int xa, int ya, int xb,
                                       int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& T);
// The bias member with two references A, B, two prediction pictures S1, S2
// and no bias.
void evalPairCandidateSplitGaussYuv3_8u(const Yuv3Plane<u8>& M, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B,
                                        const Yuv3Plane<u8>& S1, const Yuv3Plane<u8>& S2, float sigma, u8 w, u8 g,
                                        int xc, int yc, int xa, int ya, int xb, int yb, PlaneBuffer<u8>& E,
                                        Yuv3Plane<u8>& D, PlaneBuffer<u8>& T);
// The centre terms only (no disagreement term): median, smoothing, and the
// gain after the smoothing; no E2.
void evalPairCandidateCentreGaussYuv3_8u(const Yuv3Plane<u8>& C, const Size* block, float sigma, u8 w, u8 g, int xc,
                                         int yc, const Yuv3Plane<u8>& A, int xa, int ya, const Yuv3Plane<u8>& B,
                                         int xb, int yb, PlaneBuffer<u8>& E, Yuv3Plane<u8>& D, PlaneBuffer<u8>& T);

// ---- the builder families of the three-plane kernels -------------------------
// The box and Gauss kernels differ only in these: spatial pairs from one
// picture, temporal pairs from two, by phase p (0 for the same-size kernel).

struct PairWorkYuv3 {
    PlaneBuffer<u8> cost, secondCost, scratch;
    Yuv3Plane<u8> value;
};

struct BoxPairBuilders {
    void spatial(int, const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& R, u8 w, u8 g, int xc, int yc, int xa, int ya,
                 int xb, int yb, PairWorkYuv3& k) const
    {
        evalPairCandidateBoxYuv3_8u(C, R, w, g, xc, yc, xa, ya, xb, yb, k.cost, k.value, k.secondCost, k.scratch);
    }
    void temporal(int, const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, u8 w, u8 g, int xc,
                  int yc, int xa, int ya, int xb, int yb, PairWorkYuv3& k) const
    {
        evalPairCandidateBox2RefYuv3_8u(C, A, B, w, g, xc, yc, xa, ya, xb, yb, k.cost, k.value, k.secondCost,
                                        k.scratch);
    }
};

// Sigmas by phase.
struct GaussPairBuilders {
    const float* spatialSigma;
    const float* temporalSigma;

    void spatial(int p, const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& R, u8 w, u8 g, int xc, int yc, int xa, int ya,
                 int xb, int yb, PairWorkYuv3& k) const
    {
        evalPairCandidateGaussYuv3_8u(C, R, spatialSigma[p], w, g, xc, yc, xa, ya, xb, yb, k.cost, k.value,
                                      k.secondCost, k.scratch);
    }
    void temporal(int p, const Yuv3Plane<u8>& C, const Yuv3Plane<u8>& A, const Yuv3Plane<u8>& B, u8 w, u8 g, int xc,
                  int yc, int xa, int ya, int xb, int yb, PairWorkYuv3& k) const
    {
        evalPairCandidateGauss2RefYuv3_8u(C, A, B, temporalSigma[p], w, g, xc, yc, xa, ya, xb, yb, k.cost, k.value,
                                          k.secondCost, k.scratch);
    }
};

} // namespace qxframe

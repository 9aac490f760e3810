// Candidates of the field super-resolution kernels, evaluated one block at a
// time, and the range limits of an estimate between two field lines.
//
// An interpolation candidate predicts the block as the rounded mean of the
// blocks at a and b of one picture F. Its error E says how well the matching
// plane M1 at a and at b agrees with M0 at (x0, y0), smoothed, plus how much
// the two lines disagree; its second output T is that disagreement plus, in
// colour, the chroma disagreement weighted by w/64. Both are scaled by g/64
// and raised by the bias.
//
// An insertion candidate copies the block of picture S at s. Its error EA is
// |M0(x, y) − N0(s)| + |M1(x, y) − N1(t)|, smoothed; its second error EB is
// |M1(x, y) − N1(t)| averaged over each row and the row below it (the last row
// alone), averaged with |N0(s) − N2(u)|, plus in colour the chroma difference
// of K at (x, y) and L at t weighted by w/64. A gain above 64 scales both (the
// box members scale for any gain but 64).
//
// Smoothing: the Gauss members run guass9Filter with sigma on both axes when
// sigma, as a double, exceeds 0.8; the Blur members the fixed float kernels
// below, whose rows and columns out of reach keep the unsmoothed error; the
// box members write the 3x3 (interpolation) or 5x5 (insertion) box mean two
// pixels inside the block and leave the two-pixel band unsmoothed: there E
// holds |M0 − M1(b)| plus the disagreement, and EA holds |M0 − N0(s)|.
//
// Every error, work and prediction plane holds the block at its origin: E,
// T, EA, EB, W and D at least the block size. The planes of D serve as scratch
// before the prediction is written; W holds nothing of use afterwards. Chroma
// planes are read only when w > 8. Sums saturate, means and gains round to
// nearest with ties to even. The caller keeps every displaced block inside its
// picture; nothing is tested beyond debug assertions, nothing allocated and
// nothing reported, so calls on distinct planes may run at once.
#pragma once

#include "frame/core/frameBuffers.h"

#include <cmath>
#include <cstdint>

namespace qxframe {

// The normalised Gaussians of sigma 1, 2 and 4 (3, 5 and 9 taps) of the Blur
// members.
extern const float fieldBlurKernel3[3];
extern const float fieldBlurKernel5[5];
extern const float fieldBlurKernel9[9];

void fieldAvgCandidateGaussYuv3_8u(const Yuv3Plane<u8>& F, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                   const Size* block, float sigma, u8 w, u8 g, u8 bias, int x0, int y0, int xa,
                                   int ya, int xb, int yb, PlaneBuffer<u8>& E, PlaneBuffer<u8>& T,
                                   Yuv3Plane<u8>& D, PlaneBuffer<u8>& W);
// E's rows 1..h−2 vertically by the 3-tap kernel (into W), then its columns
// 2..w−3 of those rows horizontally by the 5-tap kernel.
void fieldAvgCandidateBlurYuv3_8u(const Yuv3Plane<u8>& F, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                  const Size* block, u8 w, u8 g, u8 bias, int x0, int y0, int xa, int ya, int xb,
                                  int yb, PlaneBuffer<u8>& E, PlaneBuffer<u8>& T, Yuv3Plane<u8>& D,
                                  PlaneBuffer<u8>& W);
void fieldAvgCandidateBox_8u(const PlaneBuffer<u8>& F, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                             const Size* block, u8 g, u8 bias, int x0, int y0, int xa, int ya, int xb, int yb,
                             PlaneBuffer<u8>& E, PlaneBuffer<u8>& T, PlaneBuffer<u8>& D);
void fieldAvgCandidateBox_16s(const PlaneBuffer<s16>& F, const PlaneBuffer<s16>& M1, const PlaneBuffer<s16>& M0,
                              const Size* block, s16 g, s16 bias, int x0, int y0, int xa, int ya, int xb, int yb,
                              PlaneBuffer<s16>& E, PlaneBuffer<s16>& T, PlaneBuffer<s16>& D);

// The picture of the third trajectory point (`third`) is not read: only its
// matching plane N2 is. The box members read neither K nor L.
void fieldCopyCandidateGaussYuv3_8u(const Yuv3Plane<u8>& K, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                    int x, int y, const Size* block, float sigma, u8 w, u8 g, const Yuv3Plane<u8>& S,
                                    const PlaneBuffer<u8>& N0, int xs, int ys, const Yuv3Plane<u8>& L,
                                    const PlaneBuffer<u8>& N1, int xt, int yt, const Yuv3Plane<u8>& third,
                                    const PlaneBuffer<u8>& N2, int xu, int yu, PlaneBuffer<u8>& EA,
                                    PlaneBuffer<u8>& EB, Yuv3Plane<u8>& D, PlaneBuffer<u8>& W);
// EA's rows 2..h−3 vertically by the 5-tap kernel (into W), then its columns
// 4..w−5 of those rows horizontally by the 9-tap kernel.
void fieldCopyCandidateBlurYuv3_8u(const Yuv3Plane<u8>& K, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                   int x, int y, const Size* block, u8 w, u8 g, const Yuv3Plane<u8>& S,
                                   const PlaneBuffer<u8>& N0, int xs, int ys, const Yuv3Plane<u8>& L,
                                   const PlaneBuffer<u8>& N1, int xt, int yt, const Yuv3Plane<u8>& third,
                                   const PlaneBuffer<u8>& N2, int xu, int yu, PlaneBuffer<u8>& EA,
                                   PlaneBuffer<u8>& EB, Yuv3Plane<u8>& D, PlaneBuffer<u8>& W);
void fieldCopyCandidateBox_8u(const PlaneBuffer<u8>& K, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0, int x,
                              int y, const Size* block, u8 g, const PlaneBuffer<u8>& S, const PlaneBuffer<u8>& N0,
                              int xs, int ys, const PlaneBuffer<u8>& L, const PlaneBuffer<u8>& N1, int xt, int yt,
                              const PlaneBuffer<u8>& third, const PlaneBuffer<u8>& N2, int xu, int yu,
                              PlaneBuffer<u8>& EA, PlaneBuffer<u8>& EB, PlaneBuffer<u8>& D, PlaneBuffer<u8>& W);
void fieldCopyCandidateBox_16s(const PlaneBuffer<s16>& K, const PlaneBuffer<s16>& M1, const PlaneBuffer<s16>& M0,
                               int x, int y, const Size* block, s16 g, const PlaneBuffer<s16>& S,
                               const PlaneBuffer<s16>& N0, int xs, int ys, const PlaneBuffer<s16>& L,
                               const PlaneBuffer<s16>& N1, int xt, int yt, const PlaneBuffer<s16>& third,
                               const PlaneBuffer<s16>& N2, int xu, int yu, PlaneBuffer<s16>& EA,
                               PlaneBuffer<s16>& EB, PlaneBuffer<s16>& D, PlaneBuffer<s16>& W);

// Over D's size, with u and v the plane-0 samples of Src at (x + i, y + j)
// and (x + i, y + j + 1): Hi = max(u, v) + t and Lo = min(u, v) − t, both
// saturated, built in Hi and Lo (Mask is compare scratch; all three hold D's
// size). Where D's plane 0 lies above Hi, D takes Fb's three samples at
// (x + i, y + j); then, where it lies below Lo, likewise.
void fallbackOutsideRangeYuv3_8u(u8 t, const Yuv3Plane<u8>& Src, const Yuv3Plane<u8>& Fb, int x, int y,
                                 Yuv3Plane<u8>& D, PlaneBuffer<u8>& Lo, PlaneBuffer<u8>& Hi, PlaneBuffer<u8>& Mask);
// Over the width x height region at (x, y), D and Src addressed alike: of
// s0 = Src(x + i, y + j) and s1 = Src(x + i, y + j + 1) (Horizontal:
// Src(x + i + 1, y + j)), lo is the one of lower plane 0 (s0 on a tie) and hi
// the other. D below lo's plane 0 takes lo's three samples, D above hi's takes
// hi's, anything else stays.
void clampToVerticalPairYuv3_8u(const Yuv3Plane<u8>& Src, Yuv3Plane<u8>& D, int x, int y, int width, int height);
void clampToHorizontalPairYuv3_8u(const Yuv3Plane<u8>& Src, Yuv3Plane<u8>& D, int x, int y, int width, int height);

// ---- gains of the field kernels --------------------------------------------
// In 64ths, from the balance b (0..1) between the spatial and the temporal
// candidates: the kind that b does not favour has its costs scaled up.

// 64 for b ≤ 0.5, else trunc((b + b) · 64) in single precision, low 8 bits.
int fieldSpatialBase(float balance);
// trunc(F · base + 0.499) in double, F = 1.1 for the directions d = ±2 and 1.0
// for the others.
int fieldSpatialGain(int d, int base);
// 64 for b > 0.5, else trunc((1 − b) · 128) in single precision, low 8 bits.
int fieldTemporalBase(float balance);
// trunc(sqrt(A(|i|)² + A(|j|)²) · base + 0.499) in double with A = 1.0, 1.0,
// 1.05, 1.1, 1.15, 1.2 by offset; |i|, |j| ≤ 5.
int fieldTemporalGain(int i, int j, int base);

// The low bits of trunc(v) that T holds, as an 8-bit or 16-bit value is taken
// from a float parameter (2^k wrapping as the integer conversion does); 0 for
// NaN and the infinities.
template <class T>
T truncLowBits(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<T>(static_cast<int64_t>(std::fmod(std::trunc(v), 65536.0)));
}

} // namespace qxframe

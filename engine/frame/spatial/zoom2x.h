// Edge-directed 2x zoom of one three-plane image. The four phase
// planes start from the kernel interpolation and are refined: every pixel of
// the region 6 pixels inside the source becomes a weighted mean of pairs of
// source pixels lying symmetrically around its position, each pair weighted
// by how well it agrees with the current estimate and with itself (luma
// decides, chroma follows). The half-pixel phases are then kept inside the
// luma range of their in-phase neighbours in p00. The caller interleaves the
// planes (mergePhases2x_8u and its relatives).
//
// The outer 6 pixels of each phase keep the kernel interpolation and the
// outer 3 the caller's values. Sources of 12 pixels or fewer in either
// direction get the kernel interpolation alone. Everything runs on the calling
// thread; work planes come from the image allocator, and a failed allocation
// throws MemoryException after releasing them (outputs written until then
// keep their new content).
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// Offsets (dx, dy) of the pairs of a phase (px, py): a = s(x + dx, y + dy) and
// b = s(x + px - dx, y + py - dy), whose midpoint is the phase position.
struct PairOffset {
    int dx;
    int dy;
};
struct PhasePairs {
    int count;
    const PairOffset* offsets;
};
// In phase order (0, 0), (1, 0), (0, 1), (1, 1).
extern const PhasePairs phasePairOffsets[4];

// exp(-x^2) as 13 linear pieces; the 16-bit weights scale the levels (all but
// the last) by the strength.
extern const float pairWeightCurveLevels[13];
extern const float pairWeightCurveValues[13];

// The state of the refinement passes of one zoom: planes of the region
// (source less 6 pixels on every side), the in-plane weight w0, the pair
// weights (a byte table for 8-bit data, the scaled curve levels for 16-bit)
// and the median mode of the agreement plane (0 none, 3 the 5x5 median).
template <class T>
struct PhaseRefineWork {
    static constexpr int kMargin = 6;
    Size region;
    float w0 = 0.0f;
    u8 table[256] = {};
    float levels[13] = {};
    int medianMode = 0;
    Yuv3Plane<float> acc;
    PlaneBuffer<float> weightSum;
    PlaneBuffer<float> scratch;
    PlaneBuffer<float> scratch2; // 16-bit only
    PlaneBuffer<T> t1;
    PlaneBuffer<T> t2;
    PlaneBuffer<u8> mask; // where the weights do not add up to 0
};

// Allocates the planes for a source of the given size; a region of no pixels
// allocates nothing.
template <class T>
void allocPhaseRefineWork(PhaseRefineWork<T>& work, Size source);
// The pair weights for strength s: table[i] = trunc(exp(-(i / s)^2) x
// 254.999), or the curve levels times s.
void setPairWeights(PhaseRefineWork<u8>& work, float s);
void setPairWeights(PhaseRefineWork<s16>& work, float s);

// One refinement pass of the phase plane (read and written) from the source.
// 1; 0 with nothing done for a phase outside {0, 1}, a work region other than
// the source's or a phase plane smaller than the source. A pixel whose weights
// add up to 0 keeps its estimate.
int refinePhaseYuv3_8u(PhaseRefineWork<u8>& work, const Yuv3Plane<u8>& src, Yuv3Plane<u8>& phase, int px, int py);
int refinePhaseYuv3_16s(PhaseRefineWork<s16>& work, const Yuv3Plane<s16>& src, Yuv3Plane<s16>& phase, int px,
                        int py);

// Each phase pixel (i, j) from the margins in, whose luma lies above (below)
// every neighbour luma in the reference - (i, j) and (i + 1, j) for phase
// (1, 0), (i, j) and (i, j + 1) for (0, 1), all four for (1, 1) - takes Y, U
// and V of the largest (smallest) one. Ties go to the first neighbour in that
// order, except the largest of two, which goes to the second. Phase (0, 0)
// and phases outside {0, 1} change nothing; pixels whose neighbours leave
// the reference are left alone.
void limitPhaseOvershootYuv3_8u(Yuv3Plane<u8>& phase, int px, int py, int marginX, int marginY,
                                const Yuv3Plane<u8>& reference);
void limitPhaseOvershootYuv3_16s(Yuv3Plane<s16>& phase, int px, int py, int marginX, int marginY,
                                 const Yuv3Plane<s16>& reference);

// The four phases of src; strength[k] and weight[k] belong to the phases in
// the order p00, p10, p01, p11. A phase is refined twice when its strength is
// above 0.1 (the second pass at 0.75 times the strength), with w0 = 255
// weight[k] (8-bit) or weight[k] (16-bit), and each half-pixel phase is
// limited against p00 after the first pass, and after the second too when
// limitAfterSecondPass is set. 1; 0 with nothing written when an output is
// smaller than the source. The last argument is not read.
int sn2x_8uYUV(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& p00, Yuv3Plane<u8>& p10, Yuv3Plane<u8>& p01,
               Yuv3Plane<u8>& p11, const float strength[4], const float weight[4], int limitAfterSecondPass,
               int unused = 0);
int sn2x_16sYUV(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& p00, Yuv3Plane<s16>& p10, Yuv3Plane<s16>& p01,
                Yuv3Plane<s16>& p11, const float strength[4], const float weight[4], int limitAfterSecondPass,
                int unused = 0);

} // namespace qxframe

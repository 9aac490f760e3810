// Same-size denoising of one YCbCr tile from 2r + 1 frames (r from 0 to 4,
// the reference at index r, all frames of one size W x H):
// every pixel of the interior is fused from the cheapest spatial pairs (the
// reference shifted symmetrically against itself, 16 offsets) and temporal
// pairs (frames r - k and r + k along straight trajectories through the pixel,
// about one global displacement per frame interval) and from the reference
// pixel itself.
//
// The interior is the rectangle at X0 = searchMargin(maxStep.x, r), Y0 =
// searchMargin(maxStep.y, r) of (W - 2 X0) x (H - 2 Y0); the margin holds
// every displaced read. The output is given the frames' size: its interior
// is fused, its margin is the sharpened reference. Every frame's luma is
// sharpened in place first, so each call needs frames of its own; the frames
// are left sharpened.
//
// Contract:
// - weightWidth is the width of the cost-to-weight curve; below 0.50001 the
//   output is a plain copy of the reference.
//   sharpenStrength is the luma unsharp-mask strength; selfWeight the weight
//   of the reference pixel in units of the largest candidate weight;
//   chromaWeight weighs the chroma differences in the cost: it becomes the
//   byte trunc(64 chromaWeight) (the low 8 bits of the truncated value), a
//   weight in 64ths, and chroma is ignored when that byte is 8 or less.
// - keep[0] and keep[1] are the numbers of best spatial and of best temporal
//   candidates kept per pixel: each at least 1, together at most
//   kCandidateLevelSlots.
// - temporalShare (0..1) balances the two kinds (triesSpatial, triesTemporal
//   of candidateList.h): the kind it does not favour has its costs raised,
//   up to twice.
// - maxStep is the largest displacement per frame interval the global search
//   tries, and with the radius sets the margin (searchMargin).
// - showWeights puts the fusion's mean-weight map into the V plane of the
//   interior, to look at.
// - Returns 1, or 0 when the arguments are refused: a radius outside 0..4,
//   frames of unequal size, a negative maxStep, an interior under 2 x 2 or a
//   keep pair outside the ranges above. The output then holds a copy of the
//   unsharpened reference (of frames[0] for a negative radius, which names
//   no frame) and the frames are untouched.
//
// Invariants: a failed allocation throws MemoryException with every work
// plane released; distinct calls on distinct frames and outputs may run at
// once.
#pragma once

#include "frame/core/frameBuffers.h"

#include <cstdint>

namespace qxframe {

// The candidate costs smoothed by the 5x5 mean.
int denoiseNFrameYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth,
                         float sharpenStrength, float selfWeight, float chromaWeight, const int* keep,
                         float temporalShare, const int* maxStep, int showWeights);
// The candidate costs smoothed by the 9-tap Gaussian of costSigmas[0]
// (spatial) and costSigmas[1] (temporal), each only above 0.8.
int denoiseNFrameGaussYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& out, float weightWidth,
                              float sharpenStrength, float selfWeight, float chromaWeight, const int* keep,
                              float temporalShare, const float* costSigmas, const int* maxStep, int showWeights);

// step radius + 8: the margin a radius needs at a largest step, in 64 bits,
// so that no step an int holds overflows it.
int64_t searchMargin(int step, int radius);

} // namespace qxframe

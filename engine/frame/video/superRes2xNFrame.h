// 2x super-resolution of one YCbCr tile from 2r + 1 frames (r = 0..4,
// the reference at index r, all of one size W x H): the four sub-pixel phase
// planes of the reference, in the order (0,0), (1,0), (0,1), (1,1), phase
// (i, j) holding the samples displaced by (i/2, j/2) pixels, so that the
// double-size picture takes phase (i, j) at (2x + i, 2y + j).
//
// Every phase starts as the kernel interpolation of the reference (phase
// (0,0) as a plain copy when it is not refined). Inside the interior at
// (22, 22) of (W - 44) x (H - 44), each phase whose fusion width is at least
// 0.51 is then refined from spatial pairs (two reference samples placed
// point-symmetrically about the phase position) and temporal pairs (frames
// r - d and r + d on a straight trajectory through it along one global
// displacement per frame interval), fused with the interpolated value by
// cost; the half-pixel phases forgive part of the cost where the picture is
// busy. The 22-pixel band keeps the interpolation, whose outermost 3 pixels
// keep what the caller's planes held. Every frame's luma is sharpened in place
// first, so each call needs frames of its own.
//
// Per-phase parameters (four floats each): weightWidth the width of the
// cost-to-weight curve; selfWeight the interpolated value's weight in units
// of the largest candidate weight; chromaWeight the chroma share of the cost
// (the byte trunc(64 w), ignored at 8 or less); temporalShare the balance
// (temporal pairs above 0.05, spatial ones below 0.95, the disfavoured
// kind's costs raised up to twice). keep holds the number of best spatial and
// of best temporal candidates kept per pixel (each at least 1, together at
// most 12). showWeights puts the fusion's mean-weight map into the V plane and
// the gradient map into the U plane of the interiors.
//
// The phase planes must have the frames' size. Returns 1, or 0 when the
// arguments are refused (a radius outside 0..4, frames or phase planes of
// another size, an interior under 2 x 2, a keep pair outside the ranges
// above): the four planes then hold copies of the unsharpened reference (of
// frames[0] for a negative radius) and the frames are untouched. A failed
// allocation throws MemoryException with every work plane released.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// The candidate costs smoothed by the 5x5 mean.
int superRes2xNFrameYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& p00, Yuv3Plane<u8>& p10,
                            Yuv3Plane<u8>& p01, Yuv3Plane<u8>& p11, const float* weightWidth, float sharpenStrength,
                            const float* selfWeight, const float* chromaWeight, const int* keep,
                            const float* temporalShare, int showWeights);
// The candidate costs smoothed by the 9-tap Gaussian of the phase's
// spatialSigma or temporalSigma, each only above 0.8.
int superRes2xNFrameGaussYuv3_8u(Yuv3Plane<u8>* frames, int r, Yuv3Plane<u8>& p00, Yuv3Plane<u8>& p10,
                                 Yuv3Plane<u8>& p01, Yuv3Plane<u8>& p11, const float* weightWidth,
                                 float sharpenStrength, const float* selfWeight, const float* chromaWeight,
                                 const int* keep, const float* temporalShare, const float* spatialSigma,
                                 const float* temporalSigma, int showWeights);

} // namespace qxframe

// Two-times enlargements followed by the frame library's edge enhancement.
// They keep no state: every work record is allocated per call and released
// before it returns, also while a MemoryException passes.
#pragma once

namespace qxframe {

// The packed R, G, B image in the top-left (width / 2) x (height / 2) pixels
// of a buffer of width x height pixels (rows of 3 x width bytes) becomes its
// two-times enlargement filling the buffer: the single-frame zoom (sn2x_8uYUV
// with zoomStrength, zoomWeight and limitAfterSecondPass) in studio-range
// YCbCr, then, when edgeStrength as a double is above 1.01, the three-channel
// enhancement (offset edgeStrength, sigmas edgeSigma, gain edgeGain, eps
// 1e-4, chroma blur 1.0, realignment 1.5 with threshold 0.5) and the whole
// buffer converted to RGB; otherwise the phases are written converted when
// debugView is 0 and as YCbCr when it is not. Nothing is checked: width and
// height are even and the buffer holds the enlargement. Always 1.
int zoom2xEnhanceC3_8u(unsigned char* buffer, int width, int height, const float zoomStrength[4],
                       const float zoomWeight[4], int limitAfterSecondPass, float edgeStrength, float edgeSigma,
                       float edgeGain, int debugView);
// The same for signed 16-bit samples 0..32767 (rows of 3 x width elements) in
// YUV (negatives read as 0).
int zoom2xEnhanceC3_16s(short* buffer, int width, int height, const float zoomStrength[4], const float zoomWeight[4],
                        int limitAfterSecondPass, float edgeStrength, float edgeSigma, float edgeGain, int debugView);

} // namespace qxframe

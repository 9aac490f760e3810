// 2x enlargements followed by the frame library's edge enhancement.
// They keep no state: every work record is allocated per call and released
// before it returns, also while a MemoryException passes.
#pragma once

namespace qxframe {

// One tile of the centre (index 3) of seven frames of four-byte pixels
// (colour in bytes 1..3, a row step each; a null frame stands aside)
// enlarged 2x into dst (2 width x 2 height pixels, colour into bytes
// 1..3 at (2x, 2y), byte 0 never written). The tile (x, y, w, h) is clipped
// to the frame and read with a margin of 38 pixels: the seven-frame
// single-plane kernel (superRes2x7Frame_8u; the four records are its weight
// widths, self weights, keep pair and temporal shares) enlarges the
// studio-range luma, and the chroma of the centre frame is enlarged by
// averaging neighbours. A strength s above 1.0001 keeps half its excess; the
// kernel sharpens by s, and when s as a double is above 1.05 EnhEdge (gain
// 3 s, offset s) sharpens the enlarged luma. debugView goes to the kernel and,
// when non-zero, leaves the written bytes Y, Cb, Cr. A missing frame (null)
// reads the centre's luma and turns the temporal shares of this call to 0;
// the caller's records are only read, so tiles may share them. 1 done; 0,
// with nothing written, when count is not 7, the centre is null or the tile's
// origin lies outside the frame. A failed allocation throws MemoryException.
int sr2xEnhanceTileArgb_8u(const unsigned char* const* frames, const int* steps, int width, int height, int count,
                           int x, float strength, int y, int w, int h, unsigned char* dst, int dstStep,
                           const float* phaseStrength, const float* phaseWeight, const int* candidateRange,
                           const float* blendWeight, int debugView);

// The packed R, G, B image in the top-left (width / 2) x (height / 2) pixels
// of a buffer of width x height pixels (rows of 3 x width bytes) becomes its
// 2x enlargement filling the buffer: the single-frame zoom (sn2x_8uYUV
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

// Single-image phase planes of a 2x enlargement. Phase (px, py) at
// (x, y) estimates the source at (x + px / 2, y + py / 2) and has the source's
// size; the enlarged image takes it at (2x + px, 2y + py).
//
// The kernel interpolators write x = 3 .. W - 4, y = 3 .. H - 4 and leave the
// three-pixel frame as the destination held it; a source under 7 x 7 writes
// nothing. The averaging phases write x = 0 .. W - 2, y = 0 .. H - 2 (phase
// (0, 0) is a whole copy that sizes the destination). Results round to
// nearest with ties to even and saturate.
//
// All return 1 when done and 0, with nothing written or allocated, for a phase
// outside {0, 1}, a mode other than 1 or 2, a destination smaller than the
// source (than the result, for the window enlargement) or a window whose reads
// leave the source. Work planes come from the image
// allocator; a failed allocation throws MemoryException before anything is
// written. Source and destination are distinct planes.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

// One fixed kernel: rows of `width` weights summing to `divisor`. The window
// of output (x, y) starts at source column x - anchorX and row y - anchorY.
struct PhaseKernel2x {
    int width;
    int height;
    int anchorX;
    int anchorY;
    int divisor;
    const int* weights;
};
// In phase order (0, 0), (1, 0), (0, 1), (1, 1).
extern const PhaseKernel2x phaseKernels2x[4];
// The kernel phases write a plane but for this many pixels along each edge:
// a 7-wide kernel reaches 3 pixels either side, a 6-wide one 2 before and 3
// after, so 3 pixels keep every read inside the source.
constexpr int kPhaseBand2x = 3;

int interp2xPhase_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int phaseX, int phaseY);
int interp2xPhase_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int phaseX, int phaseY);
int interp2xPhaseYuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst, int phaseX, int phaseY);
int interp2xPhaseYuv3_16s(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst, int phaseX, int phaseY);

// (1, 0): avg of the pixel and its right neighbour; (0, 1): and the one below;
// (1, 1): avg(avg of the lower pair, avg of the upper pair).
int interp2xPhaseLinear_8u(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int phaseX, int phaseY);
int interp2xPhaseLinear_16s(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int phaseX, int phaseY);
int interp2xPhaseLinearYuv3_8u(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& dst, int phaseX, int phaseY);
int interp2xPhaseLinearYuv3_16s(const Yuv3Plane<s16>& src, Yuv3Plane<s16>& dst, int phaseX, int phaseY);

// The width x height window of src at (x, y) enlarged into dst from its
// origin: mode 1 doubles the rows (width x 2 height), mode 2 both directions
// (2 width x 2 height), the new samples being averages with the next row
// (column). The averages read row y + height (and in mode 2 column x + width),
// which must lie inside src too. An empty window returns 1 at once.
int zoom2xLinear_8u(const PlaneBuffer<u8>& src, int width, int height, int x, int y, PlaneBuffer<u8>& dst,
                    int mode);
int zoom2xLinear_16s(const PlaneBuffer<s16>& src, int width, int height, int x, int y, PlaneBuffer<s16>& dst,
                     int mode);

} // namespace qxframe

// Guided 2x upsampling of up to four planes: the coarse samples go to the even
// positions, every other pixel is the mean of its four nearest known
// neighbours weighted by how alike the guide planes (at the target resolution)
// are at the neighbour and at the pixel, so the guides' edges carry over.
#pragma once

#include "core/IMG.h"

// sources[0..n-1] into destinations[0..n-1] (n 1..4) with guides[0..m-1]
// (m up to 4); sigma is the range scale, the weight falling as
// exp(-d / (2 sigma)) of the summed absolute guide difference d. Pixels not
// written keep their values. Returns 1; 0 with nothing written for more than
// four guides or pairs, a missing plane, a sigma that is not positive, a
// source smaller than the first one's used part or guides that do not cover
// the destination's used part.
int CUpSampleQX2X(GIMG<unsigned char>* sources[], GIMG<unsigned char>* destinations[], int n,
                  GIMG<unsigned char>* guides[], int m, float sigma);
int CUpSampleQX2X(GIMG<float>* sources[], GIMG<float>* destinations[], int n, GIMG<float>* guides[],
                  int m, float sigma);
// 16-bit planes: guide differences summed with saturation at 65535, weights
// from upsampleWeights16u, results rounded to nearest. Signed planes are
// taken in the offset form v + 32768, so they give the unsigned results less
// 32768; the caller's planes are never changed. Throws 102 when the weight
// table cannot be allocated.
int CUpSampleQX2X(GIMG<unsigned short>* sources[], GIMG<unsigned short>* destinations[], int n,
                  GIMG<unsigned short>* guides[], int m, float sigma);
int CUpSampleQX2X(GIMG<short>* sources[], GIMG<short>* destinations[], int n, GIMG<short>* guides[], int m,
                  float sigma);

// The positions the upsampler writes into a destination region from a source
// region, the first pair's regions setting the interpolated cells: even positions
// (2i, 2j) for i < evenX, j < evenY; where both halves of the source have a
// cell to interpolate, centres (2i + 1, 2j + 1) for i < oddX, j < oddY, row
// pixels (2i + 1, 2j + 2) for i < oddX, j < innerY and column pixels
// (2i + 2, 2j + 1) for i < innerX, j < oddY. Row 0 and column 0 keep their
// odd positions, and the far rows and columns stay unwritten.
struct UpsampleCoverage {
    int evenX, evenY, oddX, oddY, innerX, innerY;
    bool written(int x, int y) const;
};
UpsampleCoverage upsampleCoverage(PrimSize destination, PrimSize source, PrimSize firstDestination,
                                  PrimSize firstSource);

// The 16-bit range weights: table[d] = trunc(65535 exp(-d / (2 sigma))), 1
// where that is below 1.4, for d = 0 .. 65534; table[65535] = table[65536] =
// 1. Every weight lies in 1 .. 65535, so no weight sum is 0.
constexpr int kUpsampleWeights16u = 65537;
void upsampleWeights16u(float sigma, unsigned short* table);

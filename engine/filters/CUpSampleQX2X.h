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

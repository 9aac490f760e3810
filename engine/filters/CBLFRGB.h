// Bilateral (or cross bilateral) filter of 8-bit planes with 8-bit integer
// weights: a 256-entry range table of the colour distance summed over the
// guide planes, times an 8-bit spatial factor; sums in float.
#pragma once

// Filters the inner part of the srcChannels (1 to 4) source planes in place;
// a frame of `radius` pixels keeps its values. guide: planes of the same size
// whose first guideChannels (at least one) give the colour distance.
// rangeSigma: the summed distance at which the range weight falls to exp(-3);
// spatialSigma: the distance scale in pixels; centreWeight: the pixel's own
// weight in units of the largest range weight. A pixel whose weights are all
// zero keeps its value. Returns 1; 0 (nothing changed) for a radius outside
// 1..3, an image with fewer than 2 inner rows or columns, a channel count
// outside 1..4 or a missing plane.
int CBLFRGB(int width, int height, unsigned char* src[], int srcStep, int srcChannels,
            unsigned char* guide[], int guideStep, int guideChannels, int radius, float rangeSigma,
            float spatialSigma, float centreWeight);

// Richardson-Lucy deconvolution of a float plane with a known point-spread
// function. The state holds the kernel, its mirror, the threshold and working
// buffers for the largest region it was made for.
#pragma once

#include "prim.h"

struct PrimDeconvLRState;

// kernel: kernelSize x kernelSize values in row order (kernelSize odd, 1..31).
// maxRoi: the largest working area, the region plus kernelSize - 1 in each
// direction. threshold: the division guard of the iterations (0 or more).
int primDeconvLRInit32f(const float* kernel, int kernelSize, PrimSize maxRoi, float threshold,
                        PrimDeconvLRState** state);

// Deconvolves the roi of src (the observation, values expected positive) into
// dst with `iterations` iterations. The observation is continued beyond the roi
// by (kernelSize - 1) / 2 pixels: a position outside takes its nearest roi
// pixel times the ratio of the kernel weight that falls inside the roi when
// centred there to that when centred at the nearest pixel. Reads all of src
// before it writes dst, so they may be one plane.
int primDeconvLR32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize roi,
                    int iterations, PrimDeconvLRState* state);

void primDeconvLRFree(PrimDeconvLRState* state);

// Denoise pipelines over the multi-frame SUSAN-type smoothers: one frame of
// a short sequence of packed R, G, B frames, smoothed with its neighbours as
// further samples, and single images of four pixel formats, smoothed in
// passes with an optional directional edge step after each.
//
// They keep no state, allocate their working images per call and write the
// caller's frame or image only at the end, so a failed allocation
// (MemoryException, passed on) leaves it as it was. The results of the
// filters they call are not examined: a region the smoothers refuse leaves
// the image only converted and back.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// Weights of the seven frames of the temporal pass around `current`: 0.9 one
// step away, 0.81 two steps away, 1 for the frame itself and for every frame
// three or more steps away.
void denoiseFrameWeights(int current, float weights[7]);

// Flags of the multi-frame pipelines.
enum DenoiseFlags : int {
    DenoiseYuv = 1,       // work in Y, U, V planes; clear: R, G, B planes
    DenoiseYuvOutput = 2, // with DenoiseYuv: write Y, U, V pixels back
    DenoiseSmooth = 4,    // with DenoiseYuv: smooth; clear: only convert
    DenoiseMedian = 16,   // median mode for the pre-pass and the temporal pass
};

// Denoises frame `current` of frameCount (1..7) packed frames of width x
// height pixels in place: a spatial pre-pass over the current frame, a
// temporal pass over all frames weighted by denoiseFrameWeights with the
// thresholds times 0.75, then extraPasses single-frame passes; the smoothing
// covers the rectangle (x, y, w, h). depth 0 takes 8-bit frames, any other
// unsigned 16-bit frames, whose results are limited to 32766. thresholds (3)
// are only read; sigmas (2 for Y, U, V, 3 for R, G, B) go to every pass.
// Flags 0 returns 1 at once. 0, nothing written, for a frame count above 7, a
// current index outside the frames or a null frame; else 1. Without
// DenoiseYuv the R, G, B path runs whatever DenoiseSmooth says. With
// DenoiseYuvOutput, U and V gain the offset 128 (8-bit) or 16384 (16-bit)
// inside the part of the rectangle that lies in the frame.
int denoiseFramesC3_32f(int depth, void** frames, int frameCount, int current, int width, int height, int x, int y,
                        int w, int h, const float* thresholds, const float* sigmas, int extraPasses, int flags);
// The same on 8-bit frames and 8-bit planes, U and V carrying the offset 128
// throughout. Without DenoiseYuv it smooths only when DenoiseSmooth is set,
// and returns 1 untouched otherwise.
int denoiseFramesC3_8u(unsigned char** frames, int frameCount, int current, int width, int height, int x, int y,
                       int w, int h, const float* thresholds, const float* sigmas, int extraPasses, int flags);

// Single images denoised in place in extraPasses + 1 passes (none for fewer
// than 1). A pass smooths the rectangle (x, y, w, h) grown by 8 on every side
// against a fresh copy of the image, centre flag 0, then, when mix > 0.1 or
// gain lies outside 0.96..1.04 (as doubles), runs the directional edge
// enhancement with sigma (splitSigma, splitSigma) on the whole interior, and
// multiplies the thresholds the smoother reads by 0.75: the caller's array in
// place (two entries for Y, U, V, three for R, G, B), a local copy for the
// one-plane members. 8-bit data go through the edge step times 64 with noise
// level 2, 16-bit data as they are with noise level 4. 0, nothing allocated or
// written, when the rectangle is negative or keeps less than 16 pixels from an
// edge, or the image is null; else 1. Rows are packed: 3 x width samples for
// R, G, B images, width for planes.
int denoiseFrameYuvC3_8u(unsigned char* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                         const float* sigmas, int extraPasses, float splitSigma, float gain, float mix);
int denoiseFrameRgbC3_8u(unsigned char* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                         const float* sigmas, int extraPasses, float splitSigma, float gain, float mix);
// Signed 16-bit R, G, B worked as float planes; written back rounded and
// saturated.
int denoiseFrameYuvC3_16s(short* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                          const float* sigmas, int extraPasses, float splitSigma, float gain, float mix);
int denoiseFrameRgbC3_16s(short* image, int width, int height, int x, int y, int w, int h, float* thresholds,
                          const float* sigmas, int extraPasses, float splitSigma, float gain, float mix);
int denoisePlane_8u(unsigned char* plane, int width, int height, int x, int y, int w, int h, int extraPasses,
                    float threshold, float sigma, float splitSigma, float gain, float mix);
int denoisePlane_16s(short* plane, int width, int height, int x, int y, int w, int h, int extraPasses,
                     float threshold, float sigma, float splitSigma, float gain, float mix);

} // namespace qxframe

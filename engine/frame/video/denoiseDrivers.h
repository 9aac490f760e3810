// Drivers that denoise a run of frames of four-byte pixels (colour in bytes
// 0, 1, 2) over time, at the input size or enlarged 2x, tile by tile
// with the multi-frame tile kernels, writing into `out` (rows of outStep
// bytes; the input size, or twice its width and height). Byte 3 of `out` is
// never written.
//
// Common rules:
// - the strength s picks the number of candidates kept per pixel, k = 2
//   below 0.5, 3 below 1.5, else 4, and with the combined noise N = Y +
//   (Cb + Cr) / 2 of the noise record the weight width: max(4, s N) at the
//   input size; s N for the in-phase samples and max(N, 4, s N) for the
//   others when enlarging. factor is the sharpening strength;
// - the same-size drivers take 3, 5, 7 or 9 frames (the centre one is
//   denoised), the 2x drivers 7; any other count returns 0 with `out`
//   untouched;
// - progress, when given, is told a position that rises by max(1,
//   (progressEnd - progressStart) / tiles) after every tile and stops at
//   progressEnd; its answer 0 stops the run: tiles not yet started are
//   skipped (their part of `out` keeps what it held) and the result is 0;
// - 1 when done.
#pragma once

#include "videoTypes.h"

namespace qxframe {

// What the drivers hand the tile kernels, from the noise record, the
// strength s and the sharpening factor (the rules above): the keep pair, the
// same-size weight width and self weight 0.5 / (k + 1), and per output phase
// of the 2x path the weight widths, self weights 1/255, chroma
// weights 1 and temporal shares 0.62; the sequential drivers' cost sigmas are
// 4.5.
struct DenoiseSettings {
    DenoiseSettings(const VideoNoise& noise, float s, float factor);

    int keep[2];
    float weightWidth;
    float selfWeight;
    float weightWidths[4];
    float selfWeights[4];
    float chromaWeights[4];
    float temporalShares[4];
    float costSigmas[4];
    float sharpen;
};

// In parallel over tiles of about 96 x 96 (same size) or 192 x 128 input
// pixels (2x), at least 2 x 2; the callback runs under the engine
// lock after each tile, never two at once, so it must not call back into the
// engine. A failed allocation inside a tile (MemoryException) stops the tiles
// not yet started and comes out after the loop.
int denoiseAndEnhance_v5(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                         int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                         void* context, int progressStart, int progressEnd);
int denoiseAnd2X_v5(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                    int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                    void* context, int progressStart, int progressEnd);

// One tile after another through packed three-byte tiles and the
// Gaussian-cost kernels (cost sigmas 4.5), calling back on the calling
// thread; also 0 when a tile buffer cannot be had.
int denoiseAndEnhanceC3(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                        int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                        void* context, int progressStart, int progressEnd);
int denoiseAnd2XC3(unsigned char** frames, int count, int step, int width, int height, unsigned char* out,
                   int outStep, const VideoNoise& noise, float s, float factor, VideoProgressFn progress,
                   void* context, int progressStart, int progressEnd);

} // namespace qxframe

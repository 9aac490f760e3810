// Noise-normalising colour conversion. Photographic noise is stronger in some
// tones than in others; the forward table stretches the tones where the noise is
// weak and compresses those where it is strong, so that the denoiser sees about
// the same noise level everywhere, and the inverse table maps the result back.
// Linear samples are 0..32767; an 8-bit sample v stands for v x 128.
#pragma once

#include "core/IMG.h"
#include "core/hostImage.h"

struct NoiseTables {
    short* forward = nullptr; // 32768 entries, linear -> normalised, non-decreasing
    short* inverse = nullptr; // 32768 entries, normalised -> linear
    float dark = 0.0f;        // noise levels (fractions of full scale) at black,
    float mid = 0.0f;         // mid-grey
    float bright = 0.0f;      // and white, each at least 0
    float scale = 0.0f;       // shape of the clipping terms near black and white
    float midLevel = 0.0f;    // mid-grey noise level after normalisation
};

constexpr int kNoiseTableSize = 32768;

// Allocates both tables (102 when that fails); releaseNoiseTables frees them.
void allocNoiseTables(NoiseTables& tables);
void releaseNoiseTables(NoiseTables& tables);

// Owns a table pair for one call.
class NoiseTablePair {
public:
    NoiseTablePair() { allocNoiseTables(t_); }
    ~NoiseTablePair() { releaseNoiseTables(t_); }
    NoiseTablePair(const NoiseTablePair&) = delete;
    NoiseTablePair& operator=(const NoiseTablePair&) = delete;
    NoiseTables& get() { return t_; }

private:
    NoiseTables t_;
};

// Fills both tables for the noise model through (0, dark), (sqrt 0.5, mid) and
// (1, bright) in the square root of the value; returns midLevel.
float buildNoiseTables(NoiseTables& tables, float dark, float mid, float bright, float scale);

// Host RGB into Y, U, V planes through each channel's forward table; the image
// is centred in the planes and their margins replicate its edges. 16-bit input
// must lie in 0..32767; its rows may start at any byte.
int qxRGBToYUV(const unsigned char* data, int rowBytes, int width, int height, GIMG<short>* planes[3],
               NoiseTables* tables[3]);
int qxRGBToYUV(const HostU16* data, int rowBytes, int width, int height, GIMG<short>* planes[3],
               NoiseTables* tables[3]);
// The planes' centres back into every host pixel through the inverse tables.
int qxYUVToRGB(GIMG<short>* planes[3], unsigned char* data, int rowBytes, int width, int height,
               NoiseTables* tables[3]);
int qxYUVToRGB(GIMG<short>* planes[3], HostU16* data, int rowBytes, int width, int height,
               NoiseTables* tables[3]);

// Green and colour-difference planes (G, B - G, R - G) and back. With a mask
// (laid out like the planes), 255 keeps the unprocessed image and `strength`
// decides how much of its colour difference survives there. 16-bit rows may
// start at any byte.
int qxPSRGBToGDbDr(bool is16, void* data, int rowBytes, int width, int height, GIMG<short>* planes[3],
                   NoiseTables* tables);
int qxGDbDrToPSRGB(GIMG<short>* planes[3], bool is16, void* data, int rowBytes, int width, int height,
                   NoiseTables* tables, GIMG<unsigned char>* mask, float strength);

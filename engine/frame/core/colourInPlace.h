// In-place utilities of packed three-byte images (rows rowStep bytes apart).
// Each returns 1.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

// RGB to 8-bit YUV (U, V offset by 128) and back, by the primitive kit.
int rgbToYuvInPlace_8uC3(u8* data, int rowStep, int width, int height);
int yuvToRgbInPlace_8uC3(u8* data, int rowStep, int width, int height);

// Channels 1 and 2 scaled in 16-bit fixed point with 5 fraction bits:
// channel 1 becomes about a (c1 + 128), channel 2 about b c2 + 128 a, both
// clamped to 0..255 (so a = b = 1 raises the chroma by 128); channel 0 comes
// back unchanged. Throws MemoryException, the image unchanged, when its work
// image cannot be had.
int scaleChromaInPlace_8uC3(u8* data, int rowStep, int width, int height, float a, float b);

} // namespace qxframe

// Colour management between two ICC profiles with LittleCMS, in place on the
// 32-bit display buffer or on host rows. A null or empty profile stands for
// sRGB. Both return 1 when done (or when there was nothing to do) and 0 when a
// profile cannot be opened or no transform can be made, the pixels unchanged.
#pragma once

#include "prim/prim.h"

// w x h display pixels (bytes blue, green, red, alpha; rowBytes apart); the
// alpha byte keeps its value.
int iccConvertQImage(const void* srcProfile, int srcSize, const void* displayProfile, int displaySize,
                     u8* buf, int rowBytes, int w, int h);

// height host rows of width pixels: 3 bytes (host type 1) when is8bit, else 3
// unsigned 16-bit samples of 0..32768 (host type 3), which come back as 0..32767.
int iccConvert(const void* srcProfile, int srcSize, const void* dstProfile, int dstSize, u8* data,
               bool is8bit, int rowBytes, int width, int height);

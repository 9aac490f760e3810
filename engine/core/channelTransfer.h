// Samples between an interleaved RGB host image (8 or 16 bits per channel) and
// signed 16-bit planes on the 0..32767 scale.
#pragma once

#include "core/IMG.h"

int qxPSGet1Ch(int is16, void* data, int rowBytes, int width, int height, GIMG<short>& plane, int channel);
int qxPSSet1Ch(int is16, void* data, int rowBytes, int width, int height, GIMG<short>& plane, int channel);
int qxRGBPSToP3(int is16, void* data, int rowBytes, int width, int height, GIMG<short>* planes[3]);
int qxRGBP3ToPS(GIMG<short>* planes[3], int is16, void* data, int rowBytes, int width, int height);

// Preview auto levels: brightening of a packed 8-bit RGB buffer towards a
// target level, and grey views of its channels, luma and chroma. The exports
// are declared in the public header; these are the pieces under them.
#pragma once

#include "prim/prim.h"

// Stretches a chroma plane around 128 so that its larger one-sided mean
// distance from 128 approaches target (gain at most 4). 0 when target < 1
// (plane unchanged), else 1. Throws the container codes of its work plane.
int chromaStretchPlane(u8* plane, int step, PrimSize size, int target);
// The same with one gain for both planes, measured on their sides above 128.
int chromaStretchPair(u8* cb, u8* cr, int step, PrimSize size, int target);

namespace qx {
// As qxRGB2YCbCrAutoLevel with the planes G, (B - G) / 2 + 128 and
// (R - G) / 2 + 128 in place of Y, Cb, Cr. Not exported.
int _qxRGB2GDbDrAutoLevel(u8* rgb, int step, int w, int h, int mode, int target);
} // namespace qx

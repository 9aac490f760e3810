// The in-place orthonormal 8x8 DCT of the primitives layer (the JPEG
// definition: F(u, v) = 1/4 C(u) C(v) sum f(x, y) cos((2x+1) u pi/16)
// cos((2y+1) v pi/16), so F(0, 0) is 1/8 of the block sum). 64 contiguous
// floats, row-major.
#pragma once

#include "prim.h"

int primDct8x8Fwd32f(float* srcDst);
int primDct8x8Inv32f(float* srcDst);

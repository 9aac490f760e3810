// The curves shared by the tonal filters and the band-pass maps.
#pragma once

#include "core/IMG.h"

// Maps the plane's region in place through the nine points (i top / 8,
// top (i / 8)^exponent), i = 0 .. 8 (levels in single precision, values in
// double rounded to float), by the cubic lookup of primLutCubicInPlace32f:
// values below 0, at or above top, and every value when top is not positive,
// are left as they are.
void powerCurve9(GIMG<float>& plane, float top, float exponent);

// The curves shared by the tonal filters and the band-pass maps.
#pragma once

#include "core/IMG.h"

// Maps the plane's region in place through the nine points (i top / 8,
// top (i / 8)^exponent), i = 0 .. 8 (levels in single precision, values in
// double rounded to float), by the cubic lookup of primLutCubicInPlace32f:
// values below 0, at or above top, and every value when top is not positive,
// are left as they are.
void powerCurve9(GIMG<float>& plane, float top, float exponent);

// Reshapes a detail layer by the power curve of its magnitudes, keeping every
// sign and the largest magnitude: d becomes sign(d) top (|d| / top)^exponent,
// top the largest |d| + 1e-12.
void detailCurve(GIMG<float>& detail, float exponent);

// Splits the plane's region into a base layer, left in the plane, and a
// detail layer, the plane minus its base, written into detail's region (of at
// least the plane's region size). With medianPrefilter the plane first passes
// the 5x5 cross median of crossMedian16. The base is the bilateral filter over
// the range 0 .. 1 with the given cell: for a range step below 0.05 one pass
// guided by the plane itself, else a pass over a copy guided by the plane and
// a pass over the plane at a quarter of the step guided by that copy. A step
// or cell the filter refuses leaves the base unfiltered.
void decomposeBaseDetail(GIMG<float>& plane, GIMG<float>& detail, float rangeStep, int cell, bool medianPrefilter);

#pragma once

#include "core/IMG.h"

// Removes isolated colour speckles from a signed 16-bit chroma plane with a 3x3
// cross median; level 1 leaves a one-pixel frame untouched, 2 and above a
// two-pixel frame. The plane leaves with its region of interest reset.
int smoothChromaPlane(GIMG<short>& plane, int level);

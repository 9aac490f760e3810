// Brush painting into 8-bit masks: a horizontal span, a filled disc and a thick
// line stamped with discs. Coordinates may lie outside the buffer; everything
// is clipped to it.
#pragma once

#include "prim/prim.h"

// Paints columns min(x0, x1) .. max(x0, x1) of row y; 1 when something was
// painted, else 0.
int fillRowSpan_8u(u8* data, int step, int width, int height, int x0, int x1, int y, u8 value);
// A disc of radius r (half-widths rounded a little inside the true circle);
// r = 0 paints the centre pixel. 0 for r < 0 and for r = 0 outside, else 1.
int fillDisc_8u(u8* data, int step, int width, int height, int cx, int cy, int r, u8 value);
// A stroke from (x0, y0) to (x1, y1): the brush is stamped at the start and at
// every step along the major axis. Returns 1.
int drawThickLine_8u(u8* data, int step, int width, int height, int x0, int y0, int x1, int y1, int r,
                     u8 value);

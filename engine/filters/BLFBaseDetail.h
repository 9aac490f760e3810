// Base and detail split of float planes: the base layer is the bilateral-grid
// filtering of the plane after a 16-bit 5x5 cross median and a Gaussian blur,
// guided by itself; the detail is the plane minus its base.
#pragma once

#include "core/IMG.h"

class BLFBaseDetail {
public:
    // img becomes its base layer, detail the former img minus the base, so
    // base + detail gives img back. Larger strength smooths more. 0; 2
    // (nothing changed) when the regions differ in size; 4 for a value range
    // no grid can serve (more than 246 bins, or rMax below rMin): img is
    // then its own base, unchanged, and detail is 0.
    int proc(GIMG<float>& img, GIMG<float>& detail, float strength);

    float rMin = 0.0f;
    float rMax = 1.0f;
};

// Splits three planes, each with its own strength (params[9], [10], [11]),
// and rebuilds each from its base layer and its detail layer.
class BLF3CnBaseDetail {
public:
    // 0; 2 (nothing changed) when the three regions differ in size.
    int proc(GIMG<float>& p0, GIMG<float>& p1, GIMG<float>& p2);

    float params[12] = {};
};

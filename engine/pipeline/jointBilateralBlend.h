// Joint bilateral smoothing of three colour planes, once with each plane as
// the guide, blended pixel by pixel by how much local detail each guide lost.
#pragma once

#include "core/IMG.h"

// planes[0..2] (the size of planes[0]) are replaced by
//   sum_g W_g X_g[j] / sum_g W_g,
// where X_g are the three planes bilateral-filtered with plane g as the guide
// (grid cell spatial[g] pixels, range cell range[g] over 0..1) and W_g is the
// local energy of the detail plane g lost, scaled by gain[g]. Returns 0, or 5
// with the planes untouched when a bilateral set-up is refused (a spatial cell
// below 1.75 pixels, or a range cell the grid cannot hold).
int jointBilateralBlend(const float* gain, GIMG<float>* planes[3], const float* spatial, const float* range);

// Blur reduction of the luma plane: Richardson-Lucy deconvolution in
// overlapping tiles, computed in parallel and saved in walk order, so the
// plane does not depend on the thread count.
#pragma once

#include "core/IMG.h"

// Deconvolves the whole plane in place for a strength above 0.01. Returns false
// (plane unchanged) when the tiling is refused; throws engine errors.
bool deblurLumaTiles(GIMG<short>& luma, float deblur);

// Level making shared by the detail and mask pyramids: a coarser level is the
// 2:1 decimation of the finer one, smoothed by the 3x3 Gaussian first for
// image planes and taken as it is for masks.
#pragma once

#include "core/IMG.h"

namespace qxpyr {

// The size of the level below a w x h region: ceil(w / 2) x ceil(h / 2).
inline PrimSize coarser(PrimSize fine) { return {(fine.width + 1) / 2, (fine.height + 1) / 2}; }

// Whether n levels can be made from a region of that size: each from one of
// at least 2 x 2.
bool levelsFit(PrimSize fine, int n);

// level(x, y) = src(2x, 2y) over floor(half of src's region), at most the
// level's size; the last column (row) of the level repeats the one before it
// when the finer width (height) is odd, as the level's size already counts
// it. Rows run in parallel.
template <class T>
void decimate(const GIMG<T>& src, GIMG<T>& level, bool oddW, bool oddH);

// decimate of src after the 3x3 Gaussian of its interior, its one-pixel frame
// taken unfiltered. src's region is read, never moved.
template <class T>
void smoothDecimate(const GIMG<T>& src, GIMG<T>& level, bool oddW, bool oddH);

} // namespace qxpyr

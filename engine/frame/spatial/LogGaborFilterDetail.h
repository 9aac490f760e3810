// The tile grids of LogGaborFilter and a way in to its tile step, for the
// filter's own source and its tests.
#pragma once

#include "LogGaborFilter.h"

#include <algorithm>

namespace qxframe::detail {

// The tiles an analysis of a w x h image visits, as image rectangles: tiles
// of tileW x tileH (one tile of the image's width or height where it is
// smaller), every other one in a direction that has five or more.
template <class Visit>
void forLogGaborAnalysisTiles(int w, int h, int tileW, int tileH, Visit visit)
{
    int nx = w / tileW, ny = h / tileH;
    if (nx == 0) {
        tileW = w;
        nx = 1;
    }
    if (ny == 0) {
        tileH = h;
        ny = 1;
    }
    const int sx = nx >= 5 ? 2 : 1, sy = ny >= 5 ? 2 : 1;
    for (int ty = 0; ty < ny; ty += sy)
        for (int tx = 0; tx < nx; tx += sx)
            visit(Rect(tx * tileW, ty * tileH, tileW, tileH));
}

// The output blocks of the filtering: a grid of (tileW - 60) x (tileH - 60)
// over the image, the last ones clipped to it; each comes from the tile whose
// pixel (30, 30) is the block's first.
template <class Visit>
void forLogGaborOutputBlocks(int w, int h, int tileW, int tileH, Visit visit)
{
    const int bw = tileW - 60, bh = tileH - 60;
    for (int y = 0; y < h; y += bh)
        for (int x = 0; x < w; x += bw)
            visit(Rect(x, y, std::min(bw, w - x), std::min(bh, h - y)));
}

struct LogGaborAccess {
    // Filters tileComplex into tileReal with the current levels and scales.
    static void filterTile(LogGaborFilter& f) { f.filterTile(); }
    // Filters the residual already prepared into output.
    static int applyToResidual(LogGaborFilter& f) { return f.applyToResidual(); }
    static PlaneBuffer<Complex32f>& tileComplex(LogGaborFilter& f) { return f.tileComplex; }
    static PlaneBuffer<float>& tileReal(LogGaborFilter& f) { return f.tileReal; }
};

} // namespace qxframe::detail

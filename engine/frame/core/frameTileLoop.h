// The tile loop of the concrete frames of the evaluation graph: tiles are
// handed out one at a time to a parallel team, and before each tile the
// frame's progress callback is asked, under the engine lock, whether to go
// on. The first non-zero answer is kept and stops the start of later tiles
// (running ones finish); a null callback means go on. Because the callback
// runs under the engine lock, it must not call back into the engine: that
// would deadlock. A tile that throws stops the tiles not yet started, and its
// exception is raised again on the calling thread after the loop.
#pragma once

#include "core/engine.h"
#include "core/progress.h"

namespace qxframe::detail {

// A grid of tiles over w x h: n = max(size / cell, least) tiles each way, of
// min(size, size / n + extra) pixels rounded up to a multiple of `multiple`
// (a power of two); tile i starts at ((i mod nx) tw, (i / nx) th), and the
// last column and row may reach past the plane.
struct TileGrid {
    int nx, ny, tw, th;
    TileGrid(int w, int h, int cellX, int cellY, int least, int extra, int multipleX, int multipleY)
    {
        nx = w / cellX > least ? w / cellX : least;
        ny = h / cellY > least ? h / cellY : least;
        tw = roundUp(w < w / nx + extra ? w : w / nx + extra, multipleX);
        th = roundUp(h < h / ny + extra ? h : h / ny + extra, multipleY);
    }
    int tiles() const { return nx * ny; }
    int x(int i) const { return (i % nx) * tw; }
    int y(int i) const { return (i / nx) * th; }

private:
    static int roundUp(int v, int multiple) { return (v + multiple - 1) & ~(multiple - 1); }
};

// Returns the kept answer (0 when every tile ran).
template <class Tile>
int runFrameTiles(int tiles, int (*progress)(void*), void* user, bool trace, Tile tile)
{
    qx::ErrorCarrier carrier;
    int stop = 0; // guarded by the engine lock
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(tiles, progress, user, trace, tile, carrier, stop)
    for (int t = 0; t < tiles; ++t) {
        carrier.run([&] {
            int answer;
            {
                QX_ENGINE_LOCKED;
                if (stop == 0 && progress) {
                    stop = progress(user);
                    if (trace)
                        ::traceValue("CB: Progress  rc=", stop);
                }
                answer = stop;
            }
            if (answer == 0)
                tile(t);
        });
    }
    carrier.rethrow();
    return stop;
}

} // namespace qxframe::detail

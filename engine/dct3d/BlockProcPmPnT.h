// The tile processor of the denoiser bands and the deconvolution tiles: walks a
// set of equally sized 16-bit planes in overlapping tiles, hands the tile
// origins out to any thread, fetches tiles as floats (sample / 32768) and
// writes processed tiles back so that neighbours cross-fade in their overlap.
// It never owns the planes.
//
// A tile writes nothing into its outermost `trim` pixels outside the ramp
// bands, so after the walk the pixels within `trim` of the plane's border
// still hold the unwritten marker -32768, apart from where the ramps of the
// border tiles cross them. Callers pad their planes by at least `trim` (and
// read only the inside), or they get that frame of -32768 back.
//
// The ramps blend with whatever an earlier tile left in the overlap, so the
// order of the saves decides the result: callers that compute tiles in
// parallel save them in walk order, which gives the same planes at any
// thread count.
#pragma once

#include "core/IMG.h"

// Tile count along an axis of extent n for tiles of about `tile` pixels that
// overlap by `margin`; writes the tile size (margins included) and the
// distance between tile origins.
int blockLayoutEven(int n, int tile, int margin, int* block, int* step);

struct TileOrigin {
    int x = 0, y = 0;
};

class BlockProcPmPnT {
public:
    static constexpr int kMaxPlanes = 6;
    // Output pixels that no tile has written yet.
    static constexpr short kUnwritten = -32768;

    int nIn = 0;
    GIMG<short>* in[kMaxPlanes] = {};
    int nOut = 0;
    GIMG<short>* out[kMaxPlanes] = {};
    int blockW = 0, blockH = 0;
    int stepX = 0, stepY = 0;
    int countX = 0, countY = 0;
    int margin = 8;
    int trim = 0;
    int curX = 0, curY = 0;
    float scaleIn = 1.0f / 32768.0f;
    float scaleOut = 32768.0f;

    BlockProcPmPnT() = default;

    // Lays out the walk over output plane 0 and marks every output pixel as
    // unwritten. Returns 0 (nothing changed) for plane counts outside
    // 0..6 inputs and 1..6 outputs, else 1. tileW and tileH must exceed margin.
    int init(int nIn, GIMG<short>* const* inputs, int nOut, GIMG<short>* const* outputs, int tileW, int tileH,
             int margin, int trim);

    // Next tile origin (pixels from the ROI origin); false when the walk is
    // done. Safe from any thread.
    bool getABlockLoc(int* x, int* y);
    // Up to `max` next origins in walk order; returns how many (0 when the
    // walk is done).
    int takeOrigins(TileOrigin* origins, int max);
    // Advances the walk without reporting an origin (single thread only).
    int nextBlock();

    // Input plane k at (x, y), the size of the tile's ROI, as floats / 32768.
    int getInBlock(int x, int y, int k, GIMG<float>* tile);
    // The same without conversion.
    int getInBlock(int x, int y, int k, GIMG<short>* tile);

    // Writes a blockW x blockH float tile (scaled by 32768 in place, limited to
    // +-32767, NaN taken as 0) into output plane k at (x, y): the inner part
    // replaces the plane, the ramp bands cross-fade with what an earlier tile
    // left there.
    int saveOutBlock(int x, int y, int k, GIMG<float>* tile);
    int saveOutBlock(int x, int y, int k, GIMG<short>* tile);

private:
    void advance();
    GIMG<short> outView(int x, int y, int k) const;
};

// The bilateral grid shared by the single- and multi-channel bilateral filters:
// its layout, the range layer of each pixel, the splat, the blur of the grid,
// the normalisation and the trilinear slicing.
//
// Cell (x, y, z) is element (y * gridX + x) * gridZ + z: z runs fastest and each
// y is a slab of gridX rows by gridZ columns. Along every axis index 0 and the
// last index form the outer ring (kept), index 1 and the last but one the margin
// (filled by replication before the blur), the data in between.
#pragma once

#include "core/IMG.h"

#include <cstddef>

namespace qxbg {

struct Geometry {
    int gridX = 0, gridY = 0, gridZ = 0;
    int s = 0;
    int padS = 1, padR = 1;
    int width = 0, height = 0;
    float rMin = 0.0f, rMax = 0.0f, rStep = 0.0f;

    size_t cells() const { return size_t(gridX) * size_t(gridY) * size_t(gridZ); }
};

// Copies the layout into a filter's public fields of the same names.
template <class Filter>
void publish(Filter& f, const Geometry& g)
{
    f.gridX = g.gridX;
    f.gridY = g.gridY;
    f.gridZ = g.gridZ;
    f.width = g.width;
    f.height = g.height;
    f.rMin = g.rMin;
    f.rMax = g.rMax;
    f.s = g.s;
    f.rStep = g.rStep;
}

// Lays out the grid for w x h planes with spatial step s over the guide range
// [rMin, rMax] in steps of rStep. Returns false, leaving g unchanged, for
// values no grid can serve: s < 2, an empty plane, a range step that is not
// positive, an inverted or non-finite range, more range layers than maxGridZ
// (or than a one-byte layer index reaches), or 2^31 cells and more.
bool layout(Geometry& g, int w, int h, int s, float rMin, float rMax, float rStep, int maxGridZ);

// Range layer of every pixel for the splat: trunc((clamp(g) - rMin) / rStep) +
// padR + 1, a guide value at the very top of the range kept in the last data
// layer. Values that are not numbers count as rMin.
void splatLayers(const Geometry& g, const GIMG<float>& guide, GIMG<unsigned char>& layer);

// Range coordinate of every pixel for the slicing, split into its layer (the
// integer part) and fraction.
void sliceCoords(const Geometry& g, const GIMG<float>& guide, GIMG<unsigned char>& layer,
                 GIMG<float>& frac);

// Adds every pixel's value (or 1.0 when values is null) into its cell. Slabs
// are disjoint per band of s image rows, so the bands run in parallel and each
// cell still receives its pixels in row order.
void splat(const Geometry& g, const GIMG<unsigned char>& layer, const GIMG<float>* values,
           float* grid);

// Blurs the grid with (1 2 1) along every axis (the sum across slabs is left
// undivided), using scratch, a grid of the same size.
void blur(const Geometry& g, float* grid, float* scratch);

void fill(float* grid, size_t n, float value);
// values /= weights, cell by cell.
void normalise(float* values, const float* weights, size_t n);

// Writes the trilinear interpolation of the normalised grid into out.
void slice(const Geometry& g, const float* grid, const GIMG<unsigned char>& layer,
           const GIMG<float>& frac, GIMG<float>& out);

} // namespace qxbg

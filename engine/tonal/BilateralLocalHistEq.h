// Local histogram equalisation of a float plane whose values lie in a known
// range. The image is cut into square cells with one histogram each; each
// histogram is clip-limited and optionally flattened, the grid of histograms
// (two spatial axes, one axis of value bins) is smoothed across neighbouring
// cells and bins and turned into gain-weighted cumulative maps, and every
// pixel is replaced by the map value interpolated trilinearly over its cell
// position and value.
//
// Grid layout: bin z of cell (gx, gy) is element (gy gridX + gx) gridZ + z.
// Cells below spatialPad + 1 and above spatialPad + ceil(size / cellSize) are
// padding; bins 0 .. rangePad and gridZ - rangePad - 1 .. gridZ - 1 are
// padding bins.
#pragma once

#include "core/owned.h"
#include "filters/bilateralGrid.h"
#include "filters/filterSupport.h"

class BilateralLocalHistEq {
public:
    BilateralLocalHistEq();
    ~BilateralLocalHistEq() noexcept(false);
    BilateralLocalHistEq(const BilateralLocalHistEq&) = delete;
    BilateralLocalHistEq& operator=(const BilateralLocalHistEq&) = delete;

    // 0, or 5 with nothing changed for a cellSize below 2, an empty size, an
    // empty or inverted range, a step that is not positive, or a range and
    // step that need more than 256 bins (a pixel's bin is held in one byte).
    // Reallocates the grids only when their size, the image size or historyOn
    // changes; marks the object fresh. Throws 1 when a grid cannot be
    // allocated.
    int setup(int width, int height, int cellSize, int historyOn, float rangeMin, float rangeMax,
              float rangeStep, float outputOffset, float outputScale, float gainAmplitude, float gainCentre);

    // Equalises the image in place: 0; 2 with the image unchanged when no
    // set-up has succeeded or the image or its region is not the set-up size.
    int proc(GIMG<float>& image, float flatten, float historyWeight, float clipStrength);

    // The two halves of proc: the cumulative maps of the image, and the
    // slicing of the image through them.
    int buildGrid(GIMG<float>& image, float flatten);
    int interpGrid(GIMG<float>& image);

    // Weight of bin z in the cumulative maps: 1 + a e, or 1 - a (1 - e) for a
    // negative amplitude, with e a Gaussian in the distance from the centre.
    float binGain(int z) const;

    int gridX = 0, gridY = 0, gridZ = 0;
    qxfilt::GuardedGrid grid;
    static constexpr int spatialPad = 1;
    static constexpr int rangePad = 1;
    int width = 0, height = 0;
    float rangeMin = 0.0f, rangeMax = 0.0f;
    int cellSize = 0;
    float rangeStep = 0.0f;
    float clipStrength = 1.0f;
    float gainAmplitude = 0.0f;
    float gainCentre = 0.5f;
    float outputOffset = 0.05f;
    float outputScale = 0.95f;
    float gainWidth = 0.3f;
    float clipMultiple = 12.0f;
    qx::Owned<GIMG<unsigned char>> binPlane; // per-pixel bin index
    qx::Owned<GIMG<float>> fracPlane;         // per-pixel fraction within the bin
    qxfilt::GuardedGrid blurGrid;
    int historyOn = 0;
    qxfilt::GuardedGrid historyGrid;
    int fresh = 1;

private:
    void release();
    void allocate(const qxbg::Geometry& g, int history);
    void clipAndFlatten(float flatten);
    void cumulativeMaps();

    qxbg::Geometry geom_;
};

// The output offset and scale that make the inner bins span exactly [low,
// upper]: an inner bin maps to offset + scale (1 - offset) fraction, so the
// offset is low and the scale (upper - low) / (1 - low).
struct EqualiserOutput {
    float offset;
    float scale;
};
EqualiserOutput equaliserOutput(float low, float upper);

// One run of a fresh equaliser without history over the range 0 .. 1 on the
// plane's region, as the adjusters use it; a refused set-up leaves the plane
// as it is.
void equaliseOnce(GIMG<float>& plane, int cellSize, float rangeStep, EqualiserOutput out, float gainAmplitude,
                  float gainCentre, float flatten, float clipStrength);

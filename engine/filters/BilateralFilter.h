// Edge-preserving smoothing of a float plane on a bilateral grid: every pixel
// is splatted into the cell of its position and guide value, the grid is
// blurred and normalised, and the plane is sliced back out of it by trilinear
// interpolation. An optional history blends each call's grid with the last.
#pragma once

#include "core/owned.h"
#include "filters/bilateralGrid.h"
#include "filters/filterSupport.h"

class BilateralFilter {
public:
    BilateralFilter();
    ~BilateralFilter() noexcept(false);
    BilateralFilter(const BilateralFilter&) = delete;
    BilateralFilter& operator=(const BilateralFilter&) = delete;

    // 0, or 5 (nothing changed) for s < 2 and for a size or range no grid of
    // at most 250 range layers can hold. Reallocates only when a grid size,
    // the history flag or the plane size changes; always restarts the history.
    int setup(int w, int h, int s, bool history, float rMin, float rMax, float rStep);

    // Filters values in place, guided by guide (which may be the same plane).
    // 0; 2 (nothing changed) unless both regions and the full size of values
    // are the size given to setup; 4 before a successful setup.
    int proc(GIMG<float>& values, GIMG<float>& guide, float historyWeight);

    void buildGrid(GIMG<float>& values, GIMG<float>& guide);
    void interpGrid(GIMG<float>& values, GIMG<float>& guide);
    void releaseGrids();
    void allocGrids();

    int gridX = 0, gridY = 0, gridZ = 0;
    int padS = 1, padR = 1;
    int width = 0, height = 0;
    float rMin = 0.0f, rMax = 0.0f;
    int s = 0;
    float rStep = 0.0f;
    int history = 0;
    int restart = 1;

    static constexpr int kMaxGridZ = 250;

    const float* weightGrid() const { return weight_.data(); }
    const float* valueGrid() const { return value_.data(); }
    const float* historyGrid() const { return history_.data(); }
    // For tests of the guard checks.
    float* rawGrid(int which) const;

private:
    qxbg::Geometry geom_;
    qxfilt::GuardedGrid weight_, value_, scratch_, history_;
    qx::Owned<GIMG<unsigned char>> rangeIndex_;
    qx::Owned<GIMG<float>> workA_;
};

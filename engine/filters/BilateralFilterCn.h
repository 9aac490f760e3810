// The bilateral grid for one to eight float planes sharing one guide: one
// weight grid, one range index and one set of slicing coordinates serve all
// planes, each plane has its own value grid.
#pragma once

#include "core/owned.h"
#include "filters/bilateralGrid.h"
#include "filters/filterSupport.h"

class BilateralFilterCn {
public:
    static constexpr int kMaxChannels = 8;

    BilateralFilterCn();
    ~BilateralFilterCn() noexcept(false);
    BilateralFilterCn(const BilateralFilterCn&) = delete;
    BilateralFilterCn& operator=(const BilateralFilterCn&) = delete;

    // 0; 5 (nothing changed) for a channel count outside 1..8, s < 2, or a
    // size or range no grid can serve (a range layer must fit one byte).
    // Reallocates only when a grid size, the channel count or the plane size
    // changes.
    int setup(int channels, int w, int h, int s, float rMin, float rMax, float rStep);

    // Filters values[0 .. channels - 1] in place, guided by guide. 0; 2
    // (nothing changed) unless every value plane's region has the guide's
    // size and the first plane is the size given to setup; 4 before setup or
    // with a missing plane.
    int proc(GIMG<float>* values[], GIMG<float>& guide);

    void buildGrid(GIMG<float>* values[], GIMG<float>& guide);
    void interpGrid(GIMG<float>* values[], GIMG<float>& guide);
    void releaseGrids();
    void allocGrids();

    int gridX = 0, gridY = 0, gridZ = 0;
    int channels = 0;
    int padS = 1, padR = 1;
    int width = 0, height = 0;
    float rMin = 0.0f, rMax = 0.0f;
    int s = 0;
    float rStep = 0.0f;

    // For tests of the guard checks: 0 the weight grid, 1 + c value grid c.
    float* rawGrid(int which) const;

private:
    qxbg::Geometry geom_;
    qxfilt::GuardedGrid weight_, values_[kMaxChannels], scratch_;
    qx::Owned<GIMG<unsigned char>> rangeIndex_;
    qx::Owned<GIMG<float>> workA_;
};

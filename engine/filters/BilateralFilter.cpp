/*
 * Smooths a plane by way of a coarse grid whose cells are addressed by position and guide value. A
 * successful setup fixes the geometry and allocates the grids, and proc refuses to run until the
 * weight grid exists. Each proc clears the weight and value grids, fills and blurs them through
 * buildGrid, optionally mixes in the stored history, and lets interpGrid write the result over the
 * input plane.
 */
#include "filters/BilateralFilter.h"

#include <algorithm>

BilateralFilter::BilateralFilter() = default;

BilateralFilter::~BilateralFilter() noexcept(false) { releaseGrids(); }

int BilateralFilter::setup(int w, int h, int s_, bool hist, float lo, float hi, float step)
{
    // Layout works on a copy, so a refusal leaves the grids and geometry of an earlier setup
    // usable.
    qxbg::Geometry g = geom_;
    if (!qxbg::layout(g, w, h, s_, lo, hi, step, kMaxGridZ))
        return qxfilt::SetupRefused;
    const bool sizeChanged = w != width || h != height;
    const bool keep = !sizeChanged && g.gridX == gridX && g.gridY == gridY && g.gridZ == gridZ &&
                      int(hist) == history && weight_;
    if (!keep) {
        releaseGrids();
        // The new geometry goes in between the two calls because releaseGrids clears geom_ and
        // allocGrids takes its sizes from it.
        geom_ = g;
        history = hist ? 1 : 0;
        allocGrids();
    }
    // Also needed when the grids are kept: a new range or step can lead to the same cell counts.
    geom_ = g;
    qxbg::publish(*this, g);
    restart = 1;
    return qxfilt::Done;
}

void BilateralFilter::allocGrids()
{
    const size_t n = geom_.cells();
    weight_.allocate(n);
    value_.allocate(n);
    scratch_.allocate(n);
    if (history)
        history_.allocate(n);
    rangeIndex_.emplace(geom_.width, geom_.height);
    workA_.emplace(geom_.width, geom_.height);
}

void BilateralFilter::releaseGrids()
{
    qx::ReleaseAll all;
    all.step([&] { weight_.release(); });
    all.step([&] { value_.release(); });
    all.step([&] { scratch_.release(); });
    all.step([&] { history_.release(); });
    all.step([&] { rangeIndex_.reset(); });
    all.step([&] { workA_.reset(); });
    gridX = gridY = gridZ = 0;
    width = height = 0;
    geom_ = qxbg::Geometry();
    all.finish();
}

int BilateralFilter::proc(GIMG<float>& values, GIMG<float>& guide, float historyWeight)
{
    if (!weight_)
        return qxfilt::Refused;
    if (values.roiWidth != guide.roiWidth || values.roiHeight != guide.roiHeight ||
        values.width != width || values.height != height || values.roiWidth != width ||
        values.roiHeight != height)
        return qxfilt::SizeMismatch;
    const size_t n = geom_.cells();
    // The tiny starting weight keeps the later normalisation finite in cells that no pixel
    // reaches.
    qxbg::fill(weight_.data(), n, 1e-11f);
    qxbg::fill(value_.data(), n, 0.0f);
    buildGrid(values, guide);
    if (history) {
        float* hg = history_.data();
        float* vg = value_.data();
        // The first call after setup has no earlier grid to blend. Later, a historyWeight of 0.25
        // gives 0.75 of the new grid plus 0.25 of the stored one, and the blend itself is stored,
        // so older calls fade out gradually.
        if (!restart) {
            float w = historyWeight;
            w = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
            const float rest = 1.0f - w;
            for (size_t i = 0; i < n; ++i)
                vg[i] = rest * vg[i] + w * hg[i];
        }
        std::copy(vg, vg + n, hg);
    }
    interpGrid(values, guide);
    restart = 0;
    return qxfilt::Done;
}

void BilateralFilter::buildGrid(GIMG<float>& values, GIMG<float>& guide)
{
    qxbg::splatLayers(geom_, guide, *rangeIndex_);
    qxbg::splat(geom_, *rangeIndex_, &values, value_.data());
    qxbg::splat(geom_, *rangeIndex_, nullptr, weight_.data());
    qxbg::fill(scratch_.data(), geom_.cells(), 0.0f);
    qxbg::blur(geom_, weight_.data(), scratch_.data());
    qxbg::blur(geom_, value_.data(), scratch_.data());
    // Both grids must be blurred before this step, since it relates the blurred values to the
    // blurred weights.
    qxbg::normalise(value_.data(), weight_.data(), geom_.cells());
}

void BilateralFilter::interpGrid(GIMG<float>& values, GIMG<float>& guide)
{
    // The coordinates are taken from the whole guide before slice overwrites values, which lets
    // both be the same plane.
    qxbg::sliceCoords(geom_, guide, *rangeIndex_, *workA_);
    qxbg::slice(geom_, value_.data(), *rangeIndex_, *workA_, values);
}

float* BilateralFilter::rawGrid(int which) const
{
    switch (which) {
    case 0: return weight_.data();
    case 1: return value_.data();
    case 2: return scratch_.data();
    default: return history_.data();
    }
}

/*
 * Runs the grid filter on several planes while doing the guide's share of the work once per call.
 * The layer index, weight grid and slicing coordinates come from the guide alone, so the loops
 * over channels repeat just the value steps. Setup must succeed before proc, which checks every
 * plane before it clears a grid. Nothing carries over from one proc to the next except the
 * allocations.
 */
#include "filters/BilateralFilterCn.h"

#include <limits>

BilateralFilterCn::BilateralFilterCn() = default;

BilateralFilterCn::~BilateralFilterCn() noexcept(false) { releaseGrids(); }

int BilateralFilterCn::setup(int ch, int w, int h, int s_, float lo, float hi, float step)
{
    if (ch < 1 || ch > kMaxChannels)
        return qxfilt::SetupRefused;
    qxbg::Geometry g = geom_;
    if (!qxbg::layout(g, w, h, s_, lo, hi, step, std::numeric_limits<int>::max()))
        return qxfilt::SetupRefused;
    const bool keep = weight_ && w == width && h == height && ch == channels && g.gridX == gridX &&
                      g.gridY == gridY && g.gridZ == gridZ;
    if (!keep) {
        releaseGrids();
        geom_ = g;
        // The count is set after releaseGrids, which zeroes it, and before allocGrids, which uses
        // it to decide how many value grids to allocate.
        channels = ch;
        allocGrids();
    }
    geom_ = g;
    qxbg::publish(*this, g);
    return qxfilt::Done;
}

void BilateralFilterCn::allocGrids()
{
    const size_t n = geom_.cells();
    weight_.allocate(n);
    for (int c = 0; c < channels; ++c)
        values_[c].allocate(n);
    scratch_.allocate(n);
    rangeIndex_.emplace(geom_.width, geom_.height);
    workA_.emplace(geom_.width, geom_.height);
}

void BilateralFilterCn::releaseGrids()
{
    qx::ReleaseAll all;
    all.step([&] { weight_.release(); });
    // Goes through the whole array, so the release does not depend on the current channel count.
    for (auto& v : values_)
        all.step([&] { v.release(); });
    all.step([&] { scratch_.release(); });
    all.step([&] { rangeIndex_.reset(); });
    all.step([&] { workA_.reset(); });
    gridX = gridY = gridZ = 0;
    width = height = channels = 0;
    geom_ = qxbg::Geometry();
    all.finish();
}

int BilateralFilterCn::proc(GIMG<float>* values[], GIMG<float>& guide)
{
    // An allocated weight grid also means that channels is at least 1, which the use of values[0]
    // further down relies on.
    if (!weight_ || !values)
        return qxfilt::Refused;
    for (int c = 0; c < channels; ++c)
        if (!values[c])
            return qxfilt::Refused;
    if (values[0]->width != width || values[0]->height != height)
        return qxfilt::SizeMismatch;
    for (int c = 0; c < channels; ++c)
        if (values[c]->roiWidth != width || values[c]->roiHeight != height)
            return qxfilt::SizeMismatch;
    if (guide.roiWidth != width || guide.roiHeight != height)
        return qxfilt::SizeMismatch;
    const size_t n = geom_.cells();
    qxbg::fill(weight_.data(), n, 1e-11f);
    for (int c = 0; c < channels; ++c)
        qxbg::fill(values_[c].data(), n, 0.0f);
    buildGrid(values, guide);
    interpGrid(values, guide);
    return qxfilt::Done;
}

void BilateralFilterCn::buildGrid(GIMG<float>* values[], GIMG<float>& guide)
{
    const size_t n = geom_.cells();
    qxbg::splatLayers(geom_, guide, *rangeIndex_);
    qxbg::splat(geom_, *rangeIndex_, nullptr, weight_.data());
    for (int c = 0; c < channels; ++c)
        qxbg::splat(geom_, *rangeIndex_, values[c], values_[c].data());
    qxbg::fill(scratch_.data(), n, 0.0f);
    // The weight grid is blurred once, ahead of the loop, because every channel is normalised by
    // the blurred weights. The same scratch grid serves all the blurs in turn.
    qxbg::blur(geom_, weight_.data(), scratch_.data());
    for (int c = 0; c < channels; ++c) {
        qxbg::blur(geom_, values_[c].data(), scratch_.data());
        qxbg::normalise(values_[c].data(), weight_.data(), n);
    }
}

void BilateralFilterCn::interpGrid(GIMG<float>* values[], GIMG<float>& guide)
{
    // By now every value grid is complete and the coordinates are stored before the first plane is
    // overwritten, so the guide may be one of the filtered planes.
    qxbg::sliceCoords(geom_, guide, *rangeIndex_, *workA_);
    for (int c = 0; c < channels; ++c)
        qxbg::slice(geom_, values_[c].data(), *rangeIndex_, *workA_, *values[c]);
}

float* BilateralFilterCn::rawGrid(int which) const
{
    // Value grids are numbered from 1, so 3 gives the grid of channel 2; which must stay within 0
    // to kMaxChannels.
    return which == 0 ? weight_.data() : values_[which - 1].data();
}

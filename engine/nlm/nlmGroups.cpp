/*
 * Supplies the steps a block-grouping denoiser goes through. takeNearest picks a member and blocks
 * its surroundings, so repeated calls yield spaced positions; stackBlocks lays the members out as
 * slices for the planned transforms, and rampGains turns magnitudes into gains. RowSums gathers
 * filtered blocks in the order begin, add, commit.
 */
#include "nlm/nlmGroups.h"

#include "core/blockMatching.h"
#include "core/errors.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qxnlm {

qx::Owned<GIMG<float>> newHammingWindow(int bw, int bh)
{
    qx::Owned<GIMG<float>> w;
    w.emplace(bw, bh);
    // The window routine multiplies in place, so the plane has to start at one.
    primSet32f(1.0f, w->roi, w->step, w->roiSize());
    // Rows, then the transposed rows: h(x) h(y) on a square block.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < bh; ++y)
            primHammingWindowVec32f(w->row(y), bw);
        if (pass == 0)
            primTransposeInPlace32f(w->roi, w->step, w->roiSize());
    }
    return w;
}

void planGroups(int bw, int bh, const int* depths, int count, PrimFftPlan* forward, PrimFftPlan* inverse)
{
    const int rowFloats = primFftRealRowFloats(bw);
    // The planning buffer has room for 32 slices, which bounds the entries of depths.
    qxbm::FftBuffer buf(static_cast<size_t>(bh > 0 ? bh : 1) * 32 * rowFloats);
    if (!buf.p)
        qxerr::fail(qxerr::FftBuffers);
    for (int i = 0; i < count; ++i) {
        const int d = depths[i];
        forward[i] = d == 1 ? primFftPlanR2C2D(bh, bw, buf.p, kPlanFlags)
                            : primFftPlanR2C3D(d, bh, bw, buf.p, kPlanFlags);
        inverse[i] = d == 1 ? primFftPlanC2R2D(bh, bw, buf.p, kPlanFlags)
                            : primFftPlanC2R3D(d, bh, bw, buf.p, kPlanFlags);
        if (!forward[i] || !inverse[i])
            qxerr::fail(qxerr::FftSetup);
    }
}

void destroyPlans(PrimFftPlan* forward, PrimFftPlan* inverse, int count)
{
    for (int i = 0; i < count; ++i) {
        primFftDestroyPlan(forward[i]);
        primFftDestroyPlan(inverse[i]);
        forward[i] = inverse[i] = nullptr;
    }
}

void blockAround(GIMG<float>& dist, int x, int y, int ex, int ey)
{
    qxbm::suppress(dist.roi, static_cast<size_t>(dist.step) / sizeof(float), dist.roiWidth, dist.roiHeight, x, y, ex,
                   ey);
}

float takeNearest(GIMG<float>& dist, int candW, int candH, int ex, int ey, int& x, int& y)
{
    // The minimum is read before blocking, which covers its own entry too and keeps it from being
    // picked again.
    float d = 0.0f;
    primMinWithIndex32f(dist.roi, dist.step, {candW, candH}, &d, &x, &y);
    blockAround(dist, x, y, ex, ey);
    return d;
}

void stackBlocks(const GIMG<float>& plane, const int* x, const int* y, int count, int bw, int bh, float* buf,
                 int sliceFloats, int rowFloats)
{
    for (int i = 0; i < count; ++i)
        primCopy32(plane.roiRow(y[i]) + x[i], plane.step, buf + static_cast<size_t>(i) * sliceFloats,
                   rowFloats * static_cast<int>(sizeof(float)), {bw, bh});
}

// With tau = 2 and rampEnd = 1.5, inv is 1: magnitude 2.5 gives 0.5, 3 gives 1, and 1 gives -1,
// which is raised to lowest.
void rampGains(float* gain, int n, float tau, float rampEnd, float lowest)
{
    const float inv = 1.0f / ((rampEnd - 1.0f) * tau);
    // The negated test catches NaN as well as infinity.
    if (!(std::fabs(inv) < INFINITY)) {
        for (int i = 0; i < n; ++i)
            gain[i] = 1.0f;
        return;
    }
    primSubConstVec32f(tau, gain, n);
    primMulConstVec32f(gain, inv, gain, n);
    primClampBelowVec32f(lowest, gain, n);
    primClampAboveVec32f(1.0f, gain, n);
}

void RowSums::begin(int width, int top, int rows)
{
    // Capacity never shrinks, so a shorter row reuses the storage and the bands keep their
    // spacing.
    if (!sums_ || width > sums_->width || rows > capacity_) {
        capacity_ = std::max(rows, capacity_);
        sums_.emplace(std::max(width, 1), std::max(capacity_ * count_, 1));
    }
    width_ = width;
    top_ = top;
    rows_ = rows;
    for (int k = 0; k < count_; ++k)
        primSet32f(0.0f, sums_->row(k * capacity_), sums_->step, {width_, rows_});
}

// Band k starts at row k * capacity_: with capacity 10 and top 64, plane 1's row 70 lands in row
// 10 + 70 - 64 = 16.
void RowSums::add(int k, int x, int y, const float* block, int rowFloats, int bw, int bh)
{
    primAddImageInPlace32f(block, rowFloats * static_cast<int>(sizeof(float)),
                           sums_->row(k * capacity_ + y - top_) + x, sums_->step, {bw, bh});
}

void RowSums::commit(GIMG<float>* const* planes) const
{
    // Only the width and rows given to begin are added, since storage beyond them was not zeroed
    // and may hold older sums.
    for (int k = 0; k < count_; ++k)
        primAddImageInPlace32f(sums_->row(k * capacity_), sums_->step, planes[k]->roiRow(top_), planes[k]->step,
                               {width_, rows_});
}

} // namespace qxnlm

/*
 * Carries out the arithmetic of an FFT block search. The window is transformed once, and its
 * spectrum then serves each block correlated with it; the summed squares supply the energies that
 * turn correlations into distances. Both transforms must use the same buffer layout and matching
 * plans, because the spectra are multiplied element by element.
 */
#include "core/blockMatching.h"

#include "core/errors.h"
#include "prim/prim.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cstring>

namespace qxbm {

SquaredSums::~SquaredSums() { release(); }

void SquaredSums::release()
{
    primFreeVec(s_);
    s_ = nullptr;
    w_ = h_ = 0;
}

void SquaredSums::resize(int width, int height)
{
    if (s_ && width == w_ && height == h_)
        return;
    release();
    const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    s_ = static_cast<double*>(primAllocVec(sizeof(double) * n));
    if (!s_)
        qxerr::fail(qxerr::Alloc);
    // Stored only after the allocation succeeded, so a failed resize leaves an empty 0 x 0 table.
    w_ = width;
    h_ = height;
}

void SquaredSums::compute(const float* roi, int step)
{
    for (int y = 0; y < h_; ++y) {
        const float* r = primRow(roi, step, y);
        double rowSum = 0.0;
        double* out = s_ + static_cast<size_t>(y) * w_;
        const double* above = y > 0 ? out - w_ : nullptr;
        for (int x = 0; x < w_; ++x) {
            rowSum += static_cast<double>(r[x]) * r[x];
            out[x] = above ? rowSum + above[x] : rowSum;
        }
    }
}

double SquaredSums::block(int x, int y, int bw, int bh) const
{
    // Terms left of or above the region are omitted.
    const size_t w = static_cast<size_t>(w_);
    const int x1 = x + bw - 1, y1 = y + bh - 1;
    // For the samples 1 2 / 3 4 the table is 1 5 / 10 30, and the block of one sample at (1, 1)
    // gives 30 - 10 - 5 + 1 = 16.
    double e = s_[y1 * w + x1];
    if (x > 0)
        e -= s_[y1 * w + x - 1];
    if (y > 0)
        e -= s_[(y - 1) * w + x1];
    if (x > 0 && y > 0)
        e += s_[(y - 1) * w + x - 1];
    return e;
}

void suppress(float* plane, size_t stepFloats, int w, int h, int x, int y, int rx, int ry)
{
    const int x0 = std::max(0, x - rx), x1 = std::min(w - 1, x + rx);
    for (int yy = std::max(0, y - ry); yy <= std::min(h - 1, y + ry); ++yy)
        for (int xx = x0; xx <= x1; ++xx)
            plane[yy * stepFloats + xx] = kBlocked;
}

void windowSpectrum(const float* src, int step, int cols, int rows, float* buf, int rowFloats, PrimFftPlan forward)
{
    for (int row = 0; row < rows; ++row)
        std::memcpy(buf + static_cast<size_t>(row) * rowFloats, primRow(src, step, row), sizeof(float) * cols);
    primFftExecR2C(forward, buf);
}

void correlateBlock(const float* block, int step, int bw, int bh, const float* spectrum, float* buf, int rows,
                    int rowFloats, PrimFftPlan forward, PrimFftPlan inverse)
{
    // The block flipped both ways and convolved with the window.
    const int floats = rows * rowFloats;
    // Everything outside the block must be zero, or leftovers of the previous result would enter
    // the correlation.
    primZeroVec32f(buf, floats);
    for (int i = 0; i < bh; ++i) {
        const float* src = primRow(block, step, i);
        float* dst = buf + static_cast<size_t>(bh - 1 - i) * rowFloats;
        for (int j = 0; j < bw; ++j)
            dst[bw - 1 - j] = src[j];
    }
    primFftExecR2C(forward, buf);
    // Two floats form one complex value, hence half the count.
    primMulVecInPlace32fc(spectrum, buf, floats / 2);
    primFftExecC2R(inverse, buf);
}

} // namespace qxbm

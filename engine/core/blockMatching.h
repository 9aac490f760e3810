// Pieces shared by the FFT block matchers: block energies from a summed-area
// table of the squared samples, the correlation of one block with a whole
// search window through the window's spectrum, and the blocking of a
// neighbourhood in a score plane so that a chosen block is not chosen again.
//
// The squared distance of two blocks is then E(a) + E(b) - 2 corr(a, b), for
// every candidate of the window at once.
#pragma once

#include "prim/primFft.h"

#include <cstddef>

namespace qxbm {

// What a blocked score holds: larger than any distance of samples in 0..1.
constexpr float kBlocked = 1e20f;

// Inclusive summed-area table of the squared samples of a region, in double
// precision: single-precision sums lose the block energies of large planes.
class SquaredSums {
public:
    SquaredSums() = default;
    ~SquaredSums();
    SquaredSums(const SquaredSums&) = delete;
    SquaredSums& operator=(const SquaredSums&) = delete;

    // Keeps the storage while the size holds; throws 102 when it cannot be had.
    void resize(int width, int height);
    void release();
    // The table of the width x height samples from roi (row stride in bytes).
    void compute(const float* roi, int step);
    // Sum of the squares over the bw x bh block at (x, y).
    double block(int x, int y, int bw, int bh) const;

    int width() const { return w_; }
    int height() const { return h_; }
    bool empty() const { return s_ == nullptr; }

private:
    double* s_ = nullptr;
    int w_ = 0, h_ = 0;
};

// Sets the entries within rx columns and ry rows of (x, y) of a w x h score
// plane (rows stepFloats apart) to kBlocked, clipped to the plane.
void suppress(float* plane, size_t stepFloats, int w, int h, int x, int y, int rx, int ry);

// A transform buffer from primFftMalloc, freed on every exit; p is null when
// the allocation failed.
struct FftBuffer {
    float* p = nullptr;
    explicit FftBuffer(size_t floats) : p(primFftMalloc(floats)) {}
    ~FftBuffer() { primFftFree(p); }
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
};

// The cols x rows window whose top-left sample is src (row stride in bytes),
// copied into buf with rows rowFloats apart and transformed forward in place.
void windowSpectrum(const float* src, int step, int cols, int rows, float* buf, int rowFloats, PrimFftPlan forward);

// The correlation of a bw x bh block (top-left sample block, row stride in
// bytes) with the window whose spectrum is given: buf (rows x rowFloats
// floats) receives at row bh - 1 + i, column bw - 1 + j the correlation with
// the window's block at (j, i), unnormalised (times rows x cols of the plan).
void correlateBlock(const float* block, int step, int bw, int bh, const float* spectrum, float* buf, int rows,
                    int rowFloats, PrimFftPlan forward, PrimFftPlan inverse);

} // namespace qxbm

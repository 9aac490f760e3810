// The banks of oriented quadrature filter pairs shared by the wavelet denoiser
// and the frame library's directional filters.
//
// Kernel 2k of a table is the even (line) kernel and kernel 2k + 1 the odd
// (edge) kernel of pair k, side x side floats each, row by row from the top
// row, left column first, the centre at (side / 2, side / 2). Pair k's axis
// lies k * 180 / pairs degrees from +x, turning towards the top row
// (anticlockwise on the screen); the odd kernel's positive lobe lies on the
// side the axis points to. Even kernels are point-symmetric, odd kernels
// point-antisymmetric, so correlation and convolution give the same even
// response and odd responses of opposite sign.
//
// The kernels are derived on first use (thread-safe), which a program that
// never runs these filters must not pay for at load time; fetch them before a
// parallel region.
#pragma once

#include "prim/prim.h"

#include <cstddef>

class QuadratureTable {
public:
    constexpr QuadratureTable(int pairs, int side) : pairs_(pairs), side_(side) {}

    int pairs() const { return pairs_; }
    int side() const { return side_; }
    PrimSize kernelSize() const { return {side_, side_}; }
    PrimSize anchor() const { return {side_ / 2, side_ / 2}; }

    // All 2 * pairs kernels, one after the other.
    const float* kernels() const;
    const float* even(int k) const { return kernels() + size_t(2 * k) * side_ * side_; }
    const float* odd(int k) const { return kernels() + size_t(2 * k + 1) * side_ * side_; }

private:
    int pairs_;
    int side_;
};

extern const QuadratureTable quadratureTable7; // 4 pairs of 7 x 7, axes 45 degrees apart
extern const QuadratureTable quadratureTable9; // 8 pairs of 9 x 9, axes 22.5 degrees apart

// quadratureTable9 indexed by entry: [i][0] the even, [i][1] the odd kernel.
struct QuadKernelBank {
    using Entry = float[2][81];
    const Entry& operator[](int i) const;
};
extern const QuadKernelBank quadKernels9x9;

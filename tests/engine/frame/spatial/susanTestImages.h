// Byte images of the SUSAN tests: packed rows of w bytes.
#pragma once

#include "prim/prim.h"

#include <random>
#include <vector>

namespace susantest {

using Bytes = std::vector<u8>;

// Uniform noise in lo..hi from a fixed seed.
inline Bytes noisy(int w, int h, unsigned seed, int lo = 0, int hi = 255)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(lo, hi);
    Bytes b(size_t(w) * h);
    for (u8& v : b)
        v = u8(u(rng));
    return b;
}

// lo where inside(x, y) is false, hi where it is true.
template <class Inside>
Bytes twoLevel(int w, int h, int lo, int hi, Inside inside)
{
    Bytes b(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b[size_t(y) * w + x] = u8(inside(x, y) ? hi : lo);
    return b;
}

} // namespace susantest

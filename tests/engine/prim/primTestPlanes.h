// A padded test plane for the primitive tests: rows longer than the width
// (odd row steps in bytes for u8), seeded random content, and a pointer to any
// pixel, so an operation can run on an inner rectangle and read around it.
#pragma once

#include "prim/prim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace primtest {

template <class T>
struct Plane {
    int width = 0, height = 0, stride = 0; // stride in elements
    std::vector<T> data;

    Plane(int w, int h, int pad = 3) : width(w), height(h), stride(w + pad), data(size_t(stride) * h) {}
    T* at(int x, int y) { return data.data() + size_t(y) * stride + x; }
    const T* at(int x, int y) const { return data.data() + size_t(y) * stride + x; }
    T& operator()(int x, int y) { return *at(x, y); }
    T operator()(int x, int y) const { return *at(x, y); }
    int step() const { return stride * int(sizeof(T)); }

    void fillRandom(unsigned seed, int lo, int hi)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(lo, hi);
        for (auto& v : data)
            v = static_cast<T>(d(rng));
    }
    void fill(T v) { std::fill(data.begin(), data.end(), v); }
};

// Nearest integer with ties to even, saturated to T: the reference rounding of
// a quotient taken in double (exact enough for the small divisors tested).
template <class T>
T roundQuotient(long long sum, long long divisor)
{
    const double q = std::nearbyint(double(sum) / double(divisor));
    const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    return static_cast<T>(std::clamp(q, lo, hi));
}

} // namespace primtest

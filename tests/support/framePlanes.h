// Seeded fills and comparisons of the frame library's planes for the engine
// tests, and a guard that injects allocation failures for one scope.
#pragma once

#include "frame/core/frameBuffers.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <type_traits>

namespace qxtest {

// Every element of the first width x channels elements of each row drawn from
// [lo, hi] with a fixed seed; integers uniformly, floats from the real range.
template <class T>
void fillRandom(T* data, int step, int width, int height, unsigned seed, double lo, double hi, int channels = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> real(lo, hi);
    std::uniform_int_distribution<long> integer(static_cast<long>(lo), static_cast<long>(hi));
    for (int y = 0; y < height; ++y) {
        T* row = qxframe::rowAt(data, step, y);
        for (int x = 0; x < width * channels; ++x) {
            if constexpr (std::is_floating_point_v<T>)
                row[x] = static_cast<T>(real(rng));
            else
                row[x] = static_cast<T>(integer(rng));
        }
    }
}

template <class T>
void fillRandom(qxframe::PlaneBuffer<T>& p, unsigned seed, double lo, double hi, int channels = 1)
{
    fillRandom(p.data, p.step, p.size.width, p.size.height, seed, lo, hi, channels);
}

template <class T>
void fillRandom(qxframe::Yuv3Plane<T>& p, unsigned seed, double lo, double hi)
{
    for (int k = 0; k < 3; ++k)
        fillRandom(p.plane[k], p.step, p.size.width, p.size.height, seed + 101u * k, lo, hi);
}

// "" when the two regions hold the same elements, else where they first differ.
template <class A, class B>
std::string firstDifference(const A* a, int aStep, const B* b, int bStep, int width, int height, int channels = 1)
{
    for (int y = 0; y < height; ++y) {
        const A* ra = qxframe::rowAt(a, aStep, y);
        const B* rb = qxframe::rowAt(b, bStep, y);
        for (int x = 0; x < width * channels; ++x)
            if (!(ra[x] == rb[x])) {
                std::ostringstream os;
                os << "element " << x << " of row " << y << ": " << +ra[x] << " vs " << +rb[x];
                return os.str();
            }
    }
    return "";
}

template <class T>
std::string firstDifference(const qxframe::PlaneBuffer<T>& a, const qxframe::PlaneBuffer<T>& b, int channels = 1)
{
    if (!(a.size == b.size))
        return "sizes differ";
    return firstDifference(a.data, a.step, b.data, b.step, a.size.width, a.size.height, channels);
}

template <class T>
std::string firstDifference(const qxframe::Yuv3Plane<T>& a, const qxframe::Yuv3Plane<T>& b)
{
    if (!(a.size == b.size))
        return "sizes differ";
    for (int k = 0; k < 3; ++k) {
        const std::string d = firstDifference(a.plane[k], a.step, b.plane[k], b.step, a.size.width, a.size.height);
        if (!d.empty())
            return "plane " + std::to_string(k) + ", " + d;
    }
    return "";
}

// While alive, the primitive allocations after the first `okBefore` fail.
class AllocFailureScope {
public:
    explicit AllocFailureScope(int okBefore) { primSetAllocFailure({okBefore, -1}); }
    ~AllocFailureScope() { primSetAllocFailure({-1, -1}); }
    AllocFailureScope(const AllocFailureScope&) = delete;
    AllocFailureScope& operator=(const AllocFailureScope&) = delete;
};

} // namespace qxtest

namespace qxtest {

// While alive, every new image block starts filled with the byte `fill`, so a
// test can show that no result depends on what an own work plane held.
class AllocFillScope {
public:
    explicit AllocFillScope(int fill) { primSetAllocFill(fill); }
    ~AllocFillScope() { primSetAllocFill(-1); }
    AllocFillScope(const AllocFillScope&) = delete;
    AllocFillScope& operator=(const AllocFillScope&) = delete;
};

} // namespace qxtest

namespace qxtest {

// Runs attempt(ok) with the primitive allocations after the first ok failing,
// for ok = 0, 1, 2, ... until an attempt completes without a MemoryException
// (at most `limit` attempts); after each failed one, afterFailure(ok) checks
// what it left. Returns the number of failed attempts.
template <class Attempt, class Check>
int failAllocationsInTurn(const Attempt& attempt, const Check& afterFailure, int limit = 400)
{
    int failures = 0;
    for (int ok = 0; ok < limit; ++ok) {
        bool failed = false;
        {
            AllocFailureScope failing(ok);
            try {
                attempt(ok);
            } catch (const qxframe::MemoryException&) {
                failed = true;
            }
        }
        if (!failed)
            return failures;
        ++failures;
        afterFailure(ok);
    }
    ADD_FAILURE() << "still failing after " << limit << " attempts";
    return failures;
}

} // namespace qxtest

// Row-parallel passes: a plane's rows split into one band per thread, for
// row-wise work (most primitives) on planes large enough to pay for a team.
#pragma once

#include <omp.h>

#include <algorithm>

namespace qx {

// Rows of at least this many samples per thread make a parallel pass worth it.
constexpr long long kParallelSamples = 1 << 16;

inline int threadsFor(long long samples)
{
    return samples >= 2 * kParallelSamples ? omp_get_max_threads() : 1;
}

// A team sized to its work: one thread for every kParallelSamples samples, at
// least one, at most the threads allowed and the items there are to share.
// Threads beyond that would only wait at the end of the region, and on a
// busy machine the region waits in turn for every one of them.
inline int teamFor(long long samples, long long items = 1LL << 30)
{
    const long long n = std::min({samples / kParallelSamples, items, static_cast<long long>(omp_get_max_threads())});
    return n > 1 ? static_cast<int>(n) : 1;
}

// One thread an item, at least one, at most the threads allowed: the team for
// a few large items (planes, channels, offsets), where a thread beyond the
// items would only wait at the end of the region.
inline int teamOf(long long items)
{
    return static_cast<int>(std::max(1LL, std::min(items, static_cast<long long>(omp_get_max_threads()))));
}

// Runs f(y0, rows) over bands of rows 0 .. h-1, in parallel when w x h x taps
// samples are worth it. Every row lands in exactly one band, so the result
// does not depend on the thread count. f must not throw.
template <class F>
void overRowBands(int w, int h, int taps, F f)
{
    const int threads = threadsFor(static_cast<long long>(w) * h * taps);
    if (threads <= 1) {
        if (h > 0)
            f(0, h);
        return;
    }
#pragma omp parallel num_threads(threads) default(none) shared(f, h)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const int y0 = static_cast<int>(static_cast<long long>(h) * t / nt);
        const int y1 = static_cast<int>(static_cast<long long>(h) * (t + 1) / nt);
        if (y1 > y0)
            f(y0, y1 - y0);
    }
}

} // namespace qx

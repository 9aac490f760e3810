// The team's rule for parallel code: the same input and parameters give the
// same output, bit for bit, across runs and at any thread count.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qxtest {

// run() at 1, 4 and 16 threads and a second time at 16, each result a
// vector of samples; success when all four agree bit for bit. run() makes
// its own objects and inputs, so the second run at 16 shows whether anything
// depends on the run itself.
template <class F>
testing::AssertionResult sameBitsAtAnyThreadCount(F run)
{
    const int counts[] = {1, 4, 16, 16};
    const int saved = omp_get_max_threads();
    std::vector<std::vector<float>> results;
    for (int n : counts) {
        omp_set_num_threads(n);
        results.push_back(run());
    }
    omp_set_num_threads(saved);
    if (results[0].empty())
        return testing::AssertionFailure() << "no result";
    for (size_t i = 1; i < results.size(); ++i) {
        const std::vector<float>& a = results[0];
        const std::vector<float>& b = results[i];
        if (a.size() != b.size())
            return testing::AssertionFailure() << "run " << i << " at " << counts[i] << " threads: " << b.size()
                                               << " samples against " << a.size();
        if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0)
            continue;
        size_t differ = 0;
        double largest = 0.0;
        for (size_t k = 0; k < a.size(); ++k)
            if (std::memcmp(&a[k], &b[k], sizeof(float)) != 0) {
                ++differ;
                largest = std::max(largest, std::fabs(double(a[k]) - b[k]));
            }
        return testing::AssertionFailure() << "run " << i << " at " << counts[i] << " threads differs from 1 thread in "
                                           << differ << " of " << a.size() << " samples, by up to " << largest;
    }
    return testing::AssertionSuccess();
}

} // namespace qxtest

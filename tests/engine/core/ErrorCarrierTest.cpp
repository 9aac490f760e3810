/*
 * Checks that an error thrown inside an OpenMP loop is held by the carrier and raised again after
 * the loop. An exception must not leave a parallel region by itself, so each loop body goes
 * through run.
 */
#include "core/engine.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

TEST(ErrorCarrier, FirstErrorLeavesTheRegionAndStopsNewWork)
{
    qx::ErrorCarrier errors;
    std::atomic<int> after{0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
    for (int i = 0; i < 1000; ++i)
        errors.run([&] {
            if (i == 10)
                qxerr::fail(qxerr::GuardRow);
            if (errors.failed())
                ++after;
        });
    EXPECT_EQ(after.load(), 0);
    try {
        errors.rethrow();
        FAIL();
    } catch (int code) {
        EXPECT_EQ(code, qxerr::GuardRow);
    }
    // The first rethrow also empties the carrier.
    EXPECT_NO_THROW(errors.rethrow());
}

TEST(ErrorCarrier, CarriesNonIntErrors)
{
    qx::ErrorCarrier errors;
#pragma omp parallel for num_threads(2)
    for (int i = 0; i < 4; ++i)
        errors.run([] { throw std::bad_alloc(); });
    EXPECT_THROW(errors.rethrow(), std::bad_alloc);
}

} // namespace

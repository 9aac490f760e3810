/*
 * Checks a smoother that solves (I + L) u = d, where the link between two neighbouring pixels
 * weakens as the guide differs across it. The reference is the same system built as a sparse
 * matrix and factorised directly, so the iterative result is judged by an independent solution.
 * Planes come from small generator functions; run clamps its data, estimate and guide in place, so
 * a plane is rebuilt where its first values are needed again. The estimate is both the starting
 * point and the result. Further tests cover the whole-number exponent, the inputs that end after
 * clamping, and the work arrays across sizes and failed allocations.
 */
#include "tonal/WLSFilterI.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "planes.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace qxtest;

namespace {

using Plane = std::unique_ptr<GIMG<float>>;

Plane makePlane(int w, int h, float (*f)(int x, int y))
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = f(x, y);
    return p;
}

// A step with a ramp and some texture, inside 0..1.
float stepGuide(int x, int y) { return (x < 17 ? 0.2f : 0.75f) + 0.01f * float((x * 7 + y * 13) % 5) + 0.002f * y; }
float flatGuide(int, int) { return 0.4f; }
float noisyData(int x, int y) { return 0.5f + 0.3f * std::sin(0.7f * x + 1.3f * y) + (x < 17 ? -0.1f : 0.1f); }

// (I + L) u = d solved directly: every link between 4-neighbours carries
// lambda / (|g_i - g_j|^p + eps).
std::vector<double> directSolve(const GIMG<float>& data, const GIMG<float>& guide, double lambda, int p, bool logGuide)
{
    const int w = data.roiWidth, h = data.roiHeight, n = w * h;
    auto g = [&](int x, int y) {
        // The log form first maps 0..1 to 0.1..0.9, so a guide of 0 still has a finite logarithm.
        const double v = std::clamp(guide.at(x, y), 0.0f, 1.0f);
        return logGuide ? double(std::log(0.8f * float(v) + 0.1f)) : v;
    };
    std::vector<Eigen::Triplet<double>> t;
    // The diagonal starts at 1 for the identity and collects the weight of each link at both of
    // its ends. Every row of the matrix therefore sums to 1, and a constant image is its own
    // solution.
    std::vector<double> diag(size_t(n), 1.0);
    auto link = [&](int i, int j, double gi, double gj) {
        const double wgt = lambda / (std::pow(std::fabs(gi - gj), p) + double(1e-4f));
        t.emplace_back(i, j, -wgt);
        t.emplace_back(j, i, -wgt);
        diag[size_t(i)] += wgt;
        diag[size_t(j)] += wgt;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Linking just to the right and downwards counts each pair of neighbours once. The
            // diagonal entries can be added to the triplets only after this loop, when their sums
            // are complete.
            if (x + 1 < w)
                link(y * w + x, y * w + x + 1, g(x, y), g(x + 1, y));
            if (y + 1 < h)
                link(y * w + x, (y + 1) * w + x, g(x, y), g(x, y + 1));
        }
    for (int i = 0; i < n; ++i)
        t.emplace_back(i, i, diag[size_t(i)]);
    Eigen::SparseMatrix<double> a(n, n);
    a.setFromTriplets(t.begin(), t.end());
    Eigen::VectorXd d(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d[y * w + x] = std::clamp(data.at(x, y), 0.0f, 1.0f);
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(a);
    const Eigen::VectorXd u = solver.solve(d);
    return std::vector<double>(u.data(), u.data() + n);
}

TEST(WLSFilterI, MatchesADirectSolve)
{
    struct Case {
        const char* name;
        int w, h;
        float (*guide)(int, int);
        float lambda, alpha;
        bool logGuide;
    };
    const Case cases[] = {
        {"step guide, alpha 1.2", 40, 30, stepGuide, 0.3f, 1.2f, false},
        {"log guide, alpha 2.7", 40, 30, stepGuide, 0.05f, 2.7f, true},
        {"constant guide", 40, 30, flatGuide, 0.002f, 1.0f, false},
        {"alpha below 1: every link alike", 40, 30, stepGuide, 0.5f, 0.6f, false},
        {"one row: tridiagonal", 37, 1, stepGuide, 0.4f, 1.0f, false},
    };
    for (const Case& c : cases) {
        Plane data = makePlane(c.w, c.h, noisyData), guide = makePlane(c.w, c.h, c.guide);
        // The exponent is cut to a whole number: 1.2 acts as 1, 2.7 as 2, and 0.6 as 0, where each
        // difference to the power 0 is 1 and all links weigh the same.
        const std::vector<double> want = directSolve(*data, *guide, c.lambda, int(c.alpha), c.logGuide);
        Plane estimate = makePlane(c.w, c.h, [](int, int) { return 0.0f; });
        WLSFilterI f;
        ASSERT_EQ(f.run(*data, *estimate, *guide, c.lambda, c.alpha, c.logGuide, 2000), 1) << c.name;
        // The solver stops at a relative residual; the eigenvalues of I + L
        // are at least 1, so a second run from the first one's result brings
        // the error below the residual it stops at.
        guide = makePlane(c.w, c.h, c.guide);
        // The second run starts from the estimate the first one left. The guide was made anew
        // because run changes the plane it is given.
        ASSERT_EQ(f.run(*data, *estimate, *guide, c.lambda, c.alpha, c.logGuide, 2000), 1) << c.name;
        double worst = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                worst = std::max(worst, std::fabs(estimate->at(x, y) - want[size_t(y) * c.w + x]));
        EXPECT_LT(worst, 1e-4) << c.name;
    }
}

TEST(WLSFilterI, WholeNumberExponent)
{
    for (auto [alpha, whole] : {std::pair{1.2f, 1.0f}, std::pair{2.7f, 2.0f}}) {
        std::vector<Image> results;
        for (float a : {alpha, whole}) {
            Plane data = makePlane(23, 17, noisyData), guide = makePlane(23, 17, stepGuide);
            Plane estimate = makePlane(23, 17, [](int, int) { return 0.5f; });
            WLSFilterI f;
            f.run(*data, *estimate, *guide, 0.2f, a, true, 30);
            results.push_back(fromPlane(*estimate));
        }
        // Bitwise equality is fair here: once the exponent is cut to the same whole number, both
        // runs perform identical arithmetic.
        EXPECT_EQ(results[0].data, results[1].data) << alpha;
    }
}

// Nothing but the clamps: no iterations, an empty region, or an estimate or
// guide region smaller than the data's.
TEST(WLSFilterI, ClampsOnlyWhenThereIsNothingToSolve)
{
    // The values run from -0.5 at the first pixel to 1.6 at the last, so both clamp limits are
    // met.
    auto outside = [](int x, int y) { return -0.5f + 0.2f * float(x) + 0.1f * float(y); };
    struct Case {
        const char* name;
        int iterations, dataW, estimateW, guideW;
    };
    const Case cases[] = {{"no iterations", 0, 9, 9, 9},
                          {"empty region", 30, 0, 9, 9},
                          {"estimate smaller", 30, 9, 8, 9},
                          {"guide smaller", 30, 9, 9, 8}};
    for (const Case& c : cases) {
        Plane data = makePlane(9, 6, outside), estimate = makePlane(9, 6, outside), guide = makePlane(9, 6, outside);
        data->roiWidth = c.dataW;
        estimate->roiWidth = c.estimateW;
        guide->roiWidth = c.guideW;
        WLSFilterI f;
        EXPECT_EQ(f.run(*data, *estimate, *guide, 0.5f, 1.0f, true, c.iterations), 0) << c.name;
        for (GIMG<float>* p : {data.get(), estimate.get(), guide.get()})
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 9; ++x) {
                    const float v = outside(x, y);
                    // row(y)[x] reaches past the narrowed region, so this also checks that columns
                    // beyond roiWidth keep their raw values.
                    EXPECT_EQ(p->row(y)[x], x < p->roiWidth ? std::clamp(v, 0.0f, 1.0f) : v) << c.name;
                }
    }
}

// The same size allocates nothing (a failing allocator does not matter);
// another size allocates afresh, and a failure there gives 120 with the
// arrays and the stored size cleared, so the following run works.
TEST(WLSFilterI, ArraysFollowTheSize)
{
    WLSFilterI f;
    auto run = [&](int w, int h) {
        Plane data = makePlane(w, h, noisyData), guide = makePlane(w, h, stepGuide);
        Plane estimate = makePlane(w, h, [](int, int) { return 0.5f; });
        return thrownCode([&] { EXPECT_EQ(f.run(*data, *estimate, *guide, 0.2f, 1.0f, false, 20), 1); });
    };
    ASSERT_EQ(run(12, 9), 0);
    const double* block = f.workBlock;
    // Three entries for each of the 108 pixels, 324 in all.
    EXPECT_EQ(f.nonZeroCapacity, 3 * 12 * 9);
    // Failing at different depths leaves a different number of arrays already allocated, and each
    // time they must all be released.
    for (int failAfter : {0, 3, 6}) {
        primSetAllocFailure({0, -1});
        EXPECT_EQ(run(12, 9), 0);
        EXPECT_EQ(f.workBlock, block);
        primSetAllocFailure({failAfter, -1});
        Plane data = makePlane(10, 9, noisyData), guide = makePlane(10, 9, stepGuide), estimate = makePlane(10, 9, noisyData);
        EXPECT_EQ(thrownCode([&] { f.run(*data, *estimate, *guide, 0.2f, 1.0f, false, 20); }), qxerr::SmootherWork) << failAfter;
        primSetAllocFailure({});
        EXPECT_EQ(f.workBlock, nullptr);
        EXPECT_EQ(f.width, 0);
        // With the stored size cleared, the former size counts as new and the arrays are allocated
        // again, hence the new block pointer kept below.
        EXPECT_EQ(run(12, 9), 0);
        EXPECT_EQ(f.width, 12);
        block = f.workBlock;
    }
    // 3n past the 32-bit indices: refused before allocating.
    EXPECT_EQ(thrownCode([&] { f.resize(40000, 20000); }), qxerr::SmootherWork);
    // 40000 x 20000 is 8e8 pixels, which fits an int, but three entries for each make 2.4e9,
    // beyond 2147483647.
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.matrixValues, nullptr);
}

} // namespace

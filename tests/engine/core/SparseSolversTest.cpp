/*
 * Checks the conjugate gradient and direct sparse solvers against a dense elimination that works
 * on the uncompressed matrix. A test fills dense in a System, then calls compress to derive the
 * one-based row arrays handed to the solvers, so compress has to run again whenever dense changes.
 * The conjugate gradient calls report through their return value, the direct ones through a status
 * or an exception whose code thrownCode extracts. The progress test shares the counter gKicks with
 * its callback, and the memory test runs in a child process because it lowers a process-wide
 * limit.
 */
#include "core/sparseSolvers.h"
#include "core/errors.h"

#include "core/progress.h"

#include "engineErrors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <random>
#include <vector>

namespace {

using qxtest::thrownCode;

// A dense matrix, its upper triangle in one-based compressed rows, and a
// dense reference solve by Gaussian elimination with partial pivoting.
struct System {
    // The row length behind the index i * n + j, so it has to be set before dense is sized and
    // before compress is called.
    int n = 0;
    std::vector<double> dense; // row-major n x n
    std::vector<double> a;
    std::vector<int> ia, ja;

    // Rebuilds a, ia and ja from dense by scanning row by row, which leaves the columns of a row
    // in ascending order. The 2 x 2 matrix {0, 1, 1, 0} in upper form gives a = {0, 1, 0}, ja =
    // {1, 2, 2} and ia = {1, 3, 4}.
    void compress(bool upperOnly)
    {
        a.clear();
        ja.clear();
        // The leading 1 is the one-based start of the first row. Appending the next free position
        // after each row leaves n + 1 entries, the last being the number of stored values plus
        // one.
        ia.assign(1, 1);
        for (int i = 0; i < n; ++i) {
            // Starting at i leaves out the lower triangle. A zero on the diagonal is stored all
            // the same, so in upper form a row begins with its diagonal element and is never
            // empty.
            for (int j = upperOnly ? i : 0; j < n; ++j)
                if (dense[size_t(i) * n + j] != 0.0 || i == j) {
                    a.push_back(dense[size_t(i) * n + j]);
                    ja.push_back(j + 1);
                }
            ia.push_back(int(a.size()) + 1);
        }
    }

    // Eliminates on copies, b being passed by value, so one System can solve for several
    // right-hand sides. The matrix must not be singular: the pivot is used as a divisor without a
    // test.
    std::vector<double> solveDense(std::vector<double> b) const
    {
        std::vector<double> m = dense;
        for (int c = 0; c < n; ++c) {
            // The row with the largest magnitude in column c becomes the pivot row, which also
            // copes with a zero diagonal. A tie keeps the upper row.
            int piv = c;
            for (int r = c + 1; r < n; ++r)
                if (std::fabs(m[size_t(r) * n + c]) > std::fabs(m[size_t(piv) * n + c]))
                    piv = r;
            for (int k = 0; k < n; ++k)
                std::swap(m[size_t(c) * n + k], m[size_t(piv) * n + k]);
            // The right-hand side follows the row swap, otherwise its entries would belong to
            // other equations.
            std::swap(b[c], b[piv]);
            for (int r = c + 1; r < n; ++r) {
                const double f = m[size_t(r) * n + c] / m[size_t(c) * n + c];
                for (int k = c; k < n; ++k)
                    m[size_t(r) * n + k] -= f * m[size_t(c) * n + k];
                b[r] -= f * b[c];
            }
        }
        std::vector<double> x(n);
        // Back substitution from the last row up, as x[r] needs the unknowns to its right.
        for (int r = n - 1; r >= 0; --r) {
            double s = b[r];
            for (int k = r + 1; k < n; ++k)
                s -= m[size_t(r) * n + k] * x[k];
            x[r] = s / m[size_t(r) * n + r];
        }
        return x;
    }
};

// A 5 x 5 grid Laplacian with a varying positive shift: symmetric positive
// definite, badly scaled rows so the preconditioner matters.
System gridSystem()
{
    System s;
    const int g = 5;
    s.n = g * g;
    s.dense.assign(size_t(s.n) * s.n, 0.0);
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            const int i = y * g + x;
            // The shift makes the diagonal larger than the sum of its neighbours' magnitudes. Node
            // 0 has two links and gets 0.1 + 2 = 2.1, the centre node 12 gets 0.1 + 3.6 + 4 = 7.7.
            double d = 0.1 + 0.3 * i;
            // Writes one direction of a link and counts it into the diagonal. The neighbour writes
            // the other direction on its own turn, which is what makes the matrix symmetric.
            auto link = [&](int j) {
                s.dense[size_t(i) * s.n + j] = -1.0;
                d += 1.0;
            };
            if (x > 0)
                link(i - 1);
            if (x < g - 1)
                link(i + 1);
            if (y > 0)
                link(i - g);
            if (y < g - 1)
                link(i + g);
            s.dense[size_t(i) * s.n + i] = d;
        }
    s.compress(true);
    return s;
}

// A fixed seed gives the same vector again, so a failure can be repeated; the tests use different
// seeds to get independent right-hand sides.
std::vector<double> rhs(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> b(n);
    for (double& v : b)
        v = d(rng);
    return b;
}

TEST(ConjugateGradients, BothSolversMatchDenseSolve)
{
    const System s = gridSystem();
    const auto b = rhs(s.n, 1);
    const auto want = s.solveDense(b);
    for (bool pre : {false, true}) {
        // Both solvers are handed a work area of 4 n values, and x starts from zero for each of
        // them.
        std::vector<double> x(s.n, 0.0), tmp(4 * size_t(s.n));
        const int it = pre ? sparsePCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(),
                                            200, 1e-24)
                           : sparseCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(),
                                           200, 1e-24);
        EXPECT_GT(it, 0);
        // In exact arithmetic conjugate gradients end after at most n steps, 25 here.
        EXPECT_LE(it, s.n);
        for (int i = 0; i < s.n; ++i)
            EXPECT_NEAR(x[i], want[i], 1e-8) << "preconditioned " << pre << " at " << i;
    }
}

TEST(ConjugateGradients, IterationLimits)
{
    const System s = gridSystem();
    const auto b = rhs(s.n, 2);
    std::vector<double> x(s.n, 0.0), tmp(4 * size_t(s.n));
    // The plain form never runs more than n iterations.
    EXPECT_LE(sparseCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(), 1000, 0.0),
              s.n);
    // The preconditioned one honours the limit as given, keeping the iterate.
    std::fill(x.begin(), x.end(), 0.0);
    // The tolerance is out of reach in three steps, so the return value is the limit itself. As x
    // was cleared before, a nonzero x[0] shows that the unfinished iterate was written.
    EXPECT_EQ(sparsePCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(), 3, 1e-30), 3);
    EXPECT_NE(x[0], 0.0);
    std::fill(x.begin(), x.end(), 0.0);
    EXPECT_EQ(sparseCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(), 2, 1e-30), 2);
}

TEST(ConjugateGradients, DiagonalConvergesInOneIterationAndBadInputIsRefused)
{
    System d;
    d.n = 6;
    d.dense.assign(36, 0.0);
    for (int i = 0; i < 6; ++i)
        d.dense[size_t(i) * 6 + i] = 1.0 + i * i;
    d.compress(true);
    const auto b = rhs(6, 3);
    std::vector<double> x(6, 0.0), tmp(24);
    // Scaling by the inverse diagonal turns this matrix into the identity, so the first step
    // already lands on b[i] / d[i], with the diagonal 1, 2, 5, 10, 17, 26.
    EXPECT_EQ(sparsePCGSolve(6, d.a.data(), d.ia.data(), d.ja.data(), b.data(), x.data(), tmp.data(), 50, 1e-12), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(x[i], b[i] / (1.0 + i * i), 1e-12);

    std::vector<int> badJa = d.ja;
    badJa[2] = 7; // column outside the matrix
    EXPECT_EQ(sparsePCGSolve(6, d.a.data(), d.ia.data(), badJa.data(), b.data(), x.data(), tmp.data(), 50, 1e-12), -1);
    std::vector<int> badIa = d.ia;
    // One-based row starts begin with 1, so a leading 0 has to be refused with -1 like the bad
    // column.
    badIa[0] = 0;
    EXPECT_EQ(sparseCGSolve(6, d.a.data(), badIa.data(), d.ja.data(), b.data(), x.data(), tmp.data(), 50, 1e-12), -1);
}

// Counts callback calls; a test sets it to zero before each run it measures.
int gKicks = 0;
int countKicks(int, int, void*)
{
    ++gKicks;
    return 1;
}

TEST(ConjugateGradients, PreconditionedReportsProgress)
{
    // A long chain converges slowly: many iterations.
    System s;
    s.n = 200;
    s.dense.assign(size_t(s.n) * s.n, 0.0);
    for (int i = 0; i < s.n; ++i) {
        // Just above 2, the sum of the two neighbours' magnitudes, so the chain is barely positive
        // definite and 105 iterations do not reach the tolerance.
        s.dense[size_t(i) * s.n + i] = 2.0001;
        if (i + 1 < s.n)
            s.dense[size_t(i) * s.n + i + 1] = s.dense[size_t(i + 1) * s.n + i] = -1.0;
    }
    s.compress(true);
    const auto b = rhs(s.n, 4);
    std::vector<double> x(s.n, 0.0), tmp(4 * size_t(s.n));
    int user = 0;
    gKicks = 0;
    progressInit(countKicks, &user, 1000, 1);
    const int it = sparsePCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(), 105,
                                  1e-30);
    // Running into the limit fixes the number of steps: 105 iterations make 210 steps, and 210 /
    // 21 gives the 10 calls expected next.
    EXPECT_EQ(it, 105);
    EXPECT_EQ(gKicks, 10); // every 21 solver steps, two a iteration
    gKicks = 0;
    sparseCGSolve(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), tmp.data(), 105, 1e-30);
    EXPECT_EQ(gKicks, 0);
    // progressInit was given the address of the local variable user, so the reset comes before
    // that variable goes out of scope.
    progressReset();
}

TEST(DirectSolver, SingleAndDoublePrecisionAgainstDenseSolve)
{
    const System s = gridSystem();
    const auto b0 = rhs(s.n, 5), b1 = rhs(s.n, 6);
    const auto want0 = s.solveDense(b0), want1 = s.solveDense(b1);
    const std::vector<float> af(s.a.begin(), s.a.end());
    // In PARDISO's numbering 2 is real symmetric positive definite and -2 real symmetric
    // indefinite. The grid matrix qualifies for both, so the answers must agree.
    for (int mtype : {2, -2})
        for (auto solve : {sparsePardisoSolve, sparsePardisoSolve2, sparsePardisoSolveOOC}) {
            std::vector<float> b(2 * size_t(s.n)), x(2 * size_t(s.n), 0.0f);
            for (int i = 0; i < s.n; ++i) {
                b[i] = float(b0[i]);
                // Right-hand sides lie one after the other: the second starts at element 25.
                b[s.n + i] = float(b1[i]);
            }
            ASSERT_EQ(solve(s.n, af.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), 2, mtype), 1);
            for (int i = 0; i < s.n; ++i) {
                EXPECT_NEAR(b[i], want0[i], 1e-5) << mtype; // the solution replaces b
                EXPECT_NEAR(b[s.n + i], want1[i], 1e-5) << mtype;
            }
        }

    // Unlike the single-precision calls above, this one returns the solution in x and leaves b
    // alone.
    std::vector<double> b = b0, x(s.n, 0.0);
    ASSERT_EQ(sparsePardisoSolve64f(s.n, s.a.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), 1, -2), 1);
    EXPECT_EQ(b, b0); // kept
    for (int i = 0; i < s.n; ++i)
        EXPECT_NEAR(x[i], want0[i], 1e-12);
}

TEST(DirectSolver, IndefiniteAndGeneralMatrices)
{
    // Symmetric indefinite: a diagonal of mixed signs with couplings.
    System s;
    s.n = 7;
    s.dense.assign(49, 0.0);
    for (int i = 0; i < 7; ++i) {
        // The diagonal becomes 4, -2.5, 5, 0, 6, -0.5, 7. The zero in the middle reaches the
        // solver as a stored value, because compress keeps diagonal zeros.
        s.dense[size_t(i) * 7 + i] = i == 3 ? 0.0 : (i % 2 ? -3.0 : 4.0) + 0.5 * i;
        if (i + 2 < 7)
            s.dense[size_t(i) * 7 + i + 2] = s.dense[size_t(i + 2) * 7 + i] = 1.5;
    }
    s.compress(true);
    const auto b = rhs(7, 7);
    const auto want = s.solveDense(b);
    std::vector<double> bb = b, x(7);
    ASSERT_EQ(thrownCode([&] { sparsePardisoSolve64f(7, s.a.data(), s.ia.data(), s.ja.data(), bb.data(), x.data(), 1, -2); }), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(x[i], want[i], 1e-12);

    // Every order of elimination meets a zero pivot first: the solver must pivot.
    const double swapVals[3] = {0.0, 1.0, 0.0};
    const int swapIa[3] = {1, 3, 4}, swapJa[3] = {1, 2, 2};
    double swapB[2] = {3.0, -5.0}, swapX[2];
    ASSERT_EQ(thrownCode([&] { sparsePardisoSolve64f(2, swapVals, swapIa, swapJa, swapB, swapX, 1, -2); }), 0);
    EXPECT_NEAR(swapX[0], -5.0, 1e-12);
    EXPECT_NEAR(swapX[1], 3.0, 1e-12);

    // Not symmetric: every element stored.
    System g = s;
    // Both places were zero and their mirror images stay zero, which breaks the symmetry. The
    // arrays copied from s still describe the old upper triangle until compress(false) rebuilds
    // them.
    g.dense[size_t(1) * 7 + 5] = 2.5;
    g.dense[size_t(6) * 7 + 0] = -0.75;
    g.compress(false);
    const auto wantG = g.solveDense(b);
    bb = b;
    ASSERT_EQ(thrownCode([&] { sparsePardisoSolve64f(7, g.a.data(), g.ia.data(), g.ja.data(), bb.data(), x.data(), 1, 11); }), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(x[i], wantG[i], 1e-12);
}

TEST(DirectSolver, FailuresThrowThePhaseCode)
{
    const System s = gridSystem();
    std::vector<float> af(s.a.begin(), s.a.end()), b(s.n, 1.0f), x(s.n);
    std::vector<int> badJa = s.ja;
    badJa[0] = 0;
    EXPECT_EQ(thrownCode([&] { sparsePardisoSolve(s.n, af.data(), s.ia.data(), badJa.data(), b.data(), x.data(), 1, -2); }),
              qxerr::SolverAnalysis);
    EXPECT_EQ(thrownCode([&] { sparsePardisoSolve(s.n, af.data(), s.ia.data(), s.ja.data(), b.data(), x.data(), 1, 13); }),
              qxerr::SolverAnalysis); // complex matrix types are not supported

    // A singular matrix fails in the factorisation.
    System z;
    z.n = 3;
    // The first two rows are equal, so eliminating one with the other leaves a pivot of 1 - 1 = 0.
    // The structure is valid, hence the analysis passes and the factorisation reports the error.
    z.dense = {1, 1, 0, 1, 1, 0, 0, 0, 2};
    z.compress(true);
    std::vector<double> bz(3, 1.0), xz(3);
    EXPECT_EQ(thrownCode([&] { sparsePardisoSolve64f(3, z.a.data(), z.ia.data(), z.ja.data(), bz.data(), xz.data(), 1, -2); }),
              qxerr::SolverFactor);
}

TEST(DirectSolver, OutOfMemoryReturnsZeroOrThrows)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer reserves its shadow memory and aborts on a failed allocation";
#endif
    // Runs in a child whose address space is capped just above what it uses.
    auto run = [](bool doublePrecision) {
        const int n = 4 << 20;
        std::vector<int> ia(n + 1), ja(n);
        // The arrays for the precision not under test stay empty. Those needed are allocated and
        // filled before the limit is set, so that a later failure comes from the solver.
        std::vector<double> ad(doublePrecision ? n : 0, 2.0), bd(doublePrecision ? n : 0, 1.0),
            xd(doublePrecision ? n : 0);
        std::vector<float> af(doublePrecision ? 0 : n, 2.0f), bf(doublePrecision ? 0 : n, 1.0f),
            xf(doublePrecision ? 0 : n);
        for (int i = 0; i < n; ++i) {
            ia[i] = i + 1;
            ja[i] = i + 1;
        }
        ia[n] = n + 1;
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        // The first field of statm is the total size in pages. The 16 MiB on top equal one array
        // of n four-byte values, which leaves no room for larger workspace.
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16u << 20);
        const rlimit lim{cap, cap};
        setrlimit(RLIMIT_AS, &lim);
        if (!doublePrecision)
            std::exit(sparsePardisoSolve(n, af.data(), ia.data(), ja.data(), bf.data(), xf.data(), 1, 2) == 0 ? 0 : 1);
        // The exit status carries the verdict to the parent: 0 if the call failed in the expected
        // way. The float form returns 0 when memory runs out, the double form throws.
        std::exit(thrownCode([&] { sparsePardisoSolve64f(n, ad.data(), ia.data(), ja.data(), bd.data(), xd.data(), 1, 2); }) ==
                          qxerr::SolverAnalysis
                      ? 0
                      : 1);
    };
    // This style starts the test program afresh for the child instead of continuing from a plain
    // fork, which matters once the parent has worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0), "");
}

} // namespace

/*
 * Solves sparse linear systems in two ways, both of which check the index arrays first. The
 * iterative path improves the caller's x by conjugate gradients, working directly on the
 * compressed rows. The direct path builds an Eigen matrix in double precision, then analyses,
 * factorises and solves, and tracks the current phase so that a failure can be reported by where
 * it happened. The entry points at the end only choose limits, the progress behaviour and how a
 * failure reaches the caller.
 */
#include "core/sparseSolvers.h"

#include "core/errors.h"
#include "core/progress.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <cmath>
#include <new>
#include <vector>

namespace {

// ---- matrix access ------------------------------------------------------------

// True when the arrays describe n rows in one-based compressed rows with every
// column index inside the matrix.
bool validCsr(int n, const int* ia, const int* ja)
{
    // The row starts are proved to begin at 1 and never decrease before ja is read, since ia[n] -
    // 1 is then the element count that bounds the second loop.
    if (n <= 0 || !ia || !ja || ia[0] != 1)
        return false;
    for (int i = 0; i < n; ++i)
        if (ia[i + 1] < ia[i])
            return false;
    for (int k = 0; k < ia[n] - 1; ++k)
        if (ja[k] < 1 || ja[k] > n)
            return false;
    return true;
}

// y = A x with A symmetric, its upper triangle stored.
template <class T>
void symmetricProduct(int n, const T* a, const int* ia, const int* ja, const double* x, double* y)
{
    // Each stored element above the diagonal serves twice, once for its own row and once mirrored.
    // For rows (2 1) and (. 3) with x = (1, 2), row 0 gives y[0] = 4 and adds 1 to y[1]; row 1
    // adds 6, making 7. x and y must not overlap, because y is cleared and written while x is
    // still being read.
    for (int i = 0; i < n; ++i)
        y[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        double acc = 0.0;
        const double xi = x[i];
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            if (j < i)
                continue;
            const double v = a[k];
            acc += v * x[j];
            if (j != i)
                y[j] += v * xi;
        }
        // Added rather than assigned, because earlier rows have already left their mirrored terms
        // in y[i].
        y[i] += acc;
    }
}

inline double dot(int n, const double* u, const double* v)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += u[i] * v[i];
    return s;
}

// ---- conjugate gradients ------------------------------------------------------

// Kicks the progress registry once every 21 solver steps; a preconditioned
// iteration takes two (the product and the preconditioner).
class ProgressPacer {
public:
    void steps(int k)
    {
        // The remainder carries over between calls. At two steps an iteration, the kicks fall in
        // iterations 11, 21 and 32.
        for (int i = 0; i < k; ++i)
            if (++count_ == 21) {
                count_ = 0;
                progressKick();
            }
    }

private:
    int count_ = 0;
};

int conjugateGradients(int n, const double* a, const int* ia, const int* ja, const double* b, double* x,
                       double* tmp, int maxIter, double tol, bool jacobi)
{
    if (!validCsr(n, ia, ja) || !a || !b || !x || !tmp || maxIter < 1)
        return -1;
    // tmp is cut into four vectors of n: the residual, the search direction, the product A p and
    // the preconditioned residual. The offsets are widened so that 3n cannot overflow an int.
    double* r = tmp;
    double* p = tmp + n;
    double* ap = tmp + 2 * static_cast<size_t>(n);
    double* z = tmp + 3 * static_cast<size_t>(n);

    // The inverse diagonal of the preconditioner; a row without a positive
    // diagonal is left unscaled.
    std::vector<double> invDiag;
    if (jacobi) {
        // Starting from 1.0 leaves a row with a zero or absent diagonal unscaled. Any other
        // diagonal is inverted, a negative one included, and if a row stores its diagonal more
        // than once the last nonzero one counts.
        invDiag.assign(static_cast<size_t>(n), 1.0);
        for (int i = 0; i < n; ++i)
            for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k)
                if (ja[k] - 1 == i && a[k] != 0.0)
                    invDiag[i] = 1.0 / a[k];
    }
    auto precondition = [&](const double* in, double* out) {
        if (jacobi)
            for (int i = 0; i < n; ++i)
                out[i] = in[i] * invDiag[i];
        else
            for (int i = 0; i < n; ++i)
                out[i] = in[i];
    };

    // ap holds A x here, only to form the first residual; the loop overwrites it with A p.
    symmetricProduct(n, a, ia, ja, x, ap);
    for (int i = 0; i < n; ++i)
        r[i] = b[i] - ap[i];
    // An exact initial guess returns here with no iterations done, before anything is divided by a
    // zero product.
    const double r0 = dot(n, r, r);
    if (r0 == 0.0)
        return 0;
    // Both sides are squared norms, so a tol of 1e-6 asks for a residual norm a thousandth of the
    // first.
    const double stop = tol * r0;
    precondition(r, z);
    for (int i = 0; i < n; ++i)
        p[i] = z[i];
    double rz = dot(n, r, z);

    ProgressPacer pacer;
    for (int it = 1; it <= maxIter; ++it) {
        symmetricProduct(n, a, ia, ja, p, ap);
        // Tested before x is touched, so the count returned leaves out the broken step. A NaN
        // passes the comparison with zero and is caught by isfinite.
        const double pap = dot(n, p, ap);
        if (!(pap != 0.0) || !std::isfinite(pap) || !std::isfinite(rz))
            return it - 1; // breakdown: the last iterate stays
        const double alpha = rz / pap;
        for (int i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * ap[i];
        }
        // Only the preconditioned form reports progress. The steps are counted before the
        // convergence test, so the last iteration counts too.
        if (jacobi)
            pacer.steps(2);
        // r is updated along with x and not recomputed from b - A x, so this test sees the
        // recurrence's residual.
        if (dot(n, r, r) <= stop)
            return it;
        precondition(r, z);
        const double rzNext = dot(n, r, z);
        // beta needs the old rz, so rz is replaced only afterwards.
        const double beta = rzNext / rz;
        rz = rzNext;
        for (int i = 0; i < n; ++i)
            p[i] = z[i] + beta * p[i];
    }
    return maxIter;
}

// ---- direct solver ------------------------------------------------------------

enum Phase { Analysis = 11, Factorisation = 22, Solve = 33 };

inline qxerr::Code phaseError(Phase p)
{
    return p == Analysis ? qxerr::SolverAnalysis : (p == Factorisation ? qxerr::SolverFactor : qxerr::SolverSolve);
}

// A failed phase: out of memory, or anything else.
struct PhaseFailure {
    Phase phase;
    bool outOfMemory;
};

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

template <class T>
SpMat buildMatrix(int n, const T* a, const int* ia, const int* ja, bool symmetric)
{
    // Indices become zero-based and values double. The columns of a row may come in any order, and
    // setFromTriplets adds up repeated positions. ia[n] - 1 is an upper bound for the reserve, as
    // elements below the diagonal may be dropped.
    std::vector<Eigen::Triplet<double, int>> entries;
    entries.reserve(static_cast<size_t>(ia[n] - 1));
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            if (symmetric && j < i)
                continue;
            entries.emplace_back(i, j, static_cast<double>(a[k]));
        }
    SpMat m(n, n);
    m.setFromTriplets(entries.begin(), entries.end());
    return m;
}

// Factorises once and solves every right-hand side with a few steps of
// iterative refinement against the stored matrix.
template <class Solver, class T>
void factorAndSolve(Solver& solver, const SpMat& m, int n, bool symmetric, const T* b, T* x, int nrhs,
                    bool kickAnalysis, Phase& phase)
{
    solver.analyzePattern(m);
    if (kickAnalysis)
        progressKick();
    // The phase moves on before the work starts, so that directSolve can name the right one if
    // memory runs out inside it.
    phase = Factorisation;
    solver.factorize(m);
    if (solver.info() != Eigen::Success)
        throw PhaseFailure{Factorisation, false};
    progressKick();

    phase = Solve;
    constexpr int kRefinementSteps = 5;
    Eigen::VectorXd rhs(n), sol(n), res(n);
    // A symmetric m holds only its upper triangle, and the residuals below need the mirrored
    // elements as well.
    const Eigen::SparseMatrix<double> full =
        symmetric ? SpMat(m.selfadjointView<Eigen::Upper>()) : m;
    for (int c = 0; c < nrhs; ++c) {
        const T* bc = b + static_cast<size_t>(c) * n;
        for (int i = 0; i < n; ++i)
            rhs[i] = bc[i];
        sol = solver.solve(rhs);
        if (solver.info() != Eigen::Success || !sol.allFinite())
            throw PhaseFailure{Solve, false};
        double prev = (rhs - full * sol).norm();
        for (int s = 0; s < kRefinementSteps && prev > 0.0; ++s) {
            res = rhs - full * sol;
            // The correction solves for the current residual with the same factors, so a
            // refinement step costs no new factorisation.
            const Eigen::VectorXd next = sol + solver.solve(res);
            const double norm = (rhs - full * next).norm();
            // A step is kept only if it lowers the residual norm. The test is written so that a
            // NaN norm also stops the loop, with the previous solution still in sol.
            if (!(norm < prev))
                break;
            sol = next;
            prev = norm;
        }
        T* xc = x + static_cast<size_t>(c) * n;
        for (int i = 0; i < n; ++i)
            xc[i] = static_cast<T>(sol[i]);
    }
    progressKick();
}

// Runs the phases; the solver's memory is released when this returns or
// throws. Failures come out as PhaseFailure.
template <class T>
void directSolve(int n, const T* a, const int* ia, const int* ja, const T* b, T* x, int nrhs, int mtype,
                 bool kickAnalysis)
{
    const bool symmetric = mtype == 2 || mtype == -2;
    const bool general = mtype == 1 || mtype == 11;
    if ((!symmetric && !general) || nrhs < 1 || !a || !b || !x || !validCsr(n, ia, ja))
        throw PhaseFailure{Analysis, false};
    // Declared outside the try block so that the handler can still read how far the solver got.
    Phase phase = Analysis;
    try {
        const SpMat m = buildMatrix(n, a, ia, ja, symmetric);
        if (symmetric) {
            // The inner block also limits the LDL^T solver's lifetime: its factors are freed
            // before the LU allocates its own.
            try {
                Eigen::SimplicialLDLT<SpMat, Eigen::Upper> solver;
                factorAndSolve(solver, m, n, true, b, x, nrhs, kickAnalysis, phase);
                return;
            } catch (const PhaseFailure& f) {
                // LDL^T does not pivot: an indefinite matrix that meets a zero
                // pivot is solved by the pivoting LU of its full form.
                if (mtype != -2 || f.phase != Factorisation || f.outOfMemory)
                    throw;
            }
            // Set back because expanding the matrix and analysing it can run out of memory too,
            // and would otherwise be reported as factorisation.
            phase = Analysis;
            const SpMat full = m.selfadjointView<Eigen::Upper>();
            Eigen::SparseLU<SpMat> lu;
            // The first attempt has already kicked the registry for its analysis, so the LU does
            // not; either route makes three kicks in a successful single-precision solve.
            factorAndSolve(lu, full, n, false, b, x, nrhs, false, phase);
        } else {
            Eigen::SparseLU<SpMat> solver;
            factorAndSolve(solver, m, n, false, b, x, nrhs, kickAnalysis, phase);
        }
    } catch (const std::bad_alloc&) {
        throw PhaseFailure{phase, true};
    }
}

// Single-precision entry points: the solution replaces b; out of memory gives
// 0, other failures throw the phase's code.
int solveIntoB(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs, int mtype)
{
    try {
        directSolve(n, a, ia, ja, b, x, nrhs, mtype, true);
    } catch (const PhaseFailure& f) {
        if (f.outOfMemory)
            return 0;
        qxerr::fail(phaseError(f.phase));
    }
    // b is overwritten only after every column has been solved, so a failed call leaves the
    // right-hand sides as they were.
    for (size_t i = 0; i < static_cast<size_t>(n) * nrhs; ++i)
        b[i] = x[i];
    return 1;
}

} // namespace

int sparseCGSolve(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double* tmp,
                  int maxIter, double tol)
{
    // In exact arithmetic conjugate gradients end within n iterations, hence the limit: n = 50
    // with maxIter 200 runs at most 50.
    return conjugateGradients(n, a, ia, ja, b, x, tmp, maxIter < n ? maxIter : n, tol, false);
}

int sparsePCGSolve(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double* tmp,
                   int maxIter, double tol)
{
    return conjugateGradients(n, a, ia, ja, b, x, tmp, maxIter, tol, true);
}

int sparsePardisoSolve(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs, int mtype)
{
    return solveIntoB(n, a, ia, ja, b, x, nrhs, mtype);
}

int sparsePardisoSolve2(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs, int mtype)
{
    return solveIntoB(n, a, ia, ja, b, x, nrhs, mtype);
}

int sparsePardisoSolveOOC(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                          int mtype)
{
    return solveIntoB(n, a, ia, ja, b, x, nrhs, mtype);
}

int sparsePardisoSolve64f(int n, const double* a, const int* ia, const int* ja, double* b, double* x, int nrhs,
                          int mtype)
{
    try {
        // The solver writes straight into the caller's x, so a failure at a later column leaves
        // the earlier ones already stored. The analysis kick is turned off here.
        directSolve(n, a, ia, ja, b, x, nrhs, mtype, false);
    } catch (const PhaseFailure& f) {
        qxerr::fail(phaseError(f.phase));
    }
    return 1;
}

// Solvers of large sparse linear systems A x = b for the edge-preserving and
// matting filters.
//
// Matrix format: n rows in compressed sparse rows with one-based indices: ia
// holds n + 1 row starts (ia[0] = 1), ja the column of every stored element,
// a the values. Symmetric matrices store their upper triangle, diagonal
// included (elements below the diagonal are ignored).
//
// Every call runs on the calling thread and owns its state, so calls on
// different systems may run at the same time.
#pragma once

// Conjugate gradients from the initial guess in x; stops when the squared
// residual norm falls to tol times the squared initial residual norm, at the
// iteration limit (min(n, maxIter) for the plain form, maxIter for the
// preconditioned one) or at a breakdown, leaving the last iterate in x. tmp is
// work space of 4n doubles. Returns the iterations done, or -1 for a matrix
// that is not in the format above or a non-positive limit. The preconditioned
// form divides by the diagonal (Jacobi) and reports progress through the
// progress registry (progressKick) about every ten iterations.
int sparseCGSolve(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double* tmp,
                  int maxIter, double tol);
int sparsePCGSolve(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double* tmp,
                   int maxIter, double tol);

// Direct solves of nrhs right-hand sides (b and x hold n x nrhs values, one
// column after the other). mtype 2 (symmetric positive definite) and -2
// (symmetric indefinite) read the upper triangle; 1 and 11 (real,
// structurally symmetric or not) read the whole matrix.
//
// The single-precision entry points leave the solution in b (x is work
// space); they return 1, or 0 when memory runs out. Other failures throw 121
// (analysis: bad input or matrix type), 122 (factorisation: singular matrix) or
// 123 (solve). sparsePardisoSolve2 and sparsePardisoSolveOOC behave as
// sparsePardisoSolve.
int sparsePardisoSolve(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                       int mtype);
int sparsePardisoSolve2(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                        int mtype);
int sparsePardisoSolveOOC(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                          int mtype);
// Double precision: the solution goes to x and b is kept; returns 1 and throws
// 121, 122 or 123 for every failure, running out of memory included.
int sparsePardisoSolve64f(int n, const double* a, const int* ia, const int* ja, double* b, double* x, int nrhs,
                          int mtype);

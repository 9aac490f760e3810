/*
 * Smooths an image by solving a sparse linear system whose links between neighbouring pixels
 * weaken where the guide changes. A run clamps the planes, sizes the arrays, packs the regions
 * into doubles without row gaps, and lets assemble build the matrix and solve it. The solution
 * array carries the starting estimate in and the result out. The weights, the diagonal and the
 * scratch space share one block that the solver overwrites, so they do not survive a solve.
 */
#include "tonal/WLSFilterI.h"

#include "core/errors.h"
#include "core/sparseSolvers.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"
#include "prim/primVec64f.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kTolerance = 1e-5;

template <class T>
T* allocArray(uint64_t count)
{
    // A null result is passed on; resize checks all its arrays together.
    return static_cast<T*>(primAllocVec(size_t(count) * sizeof(T)));
}

void clamp01(GIMG<float>& p)
{
    p.status = primClampLowInPlace32f(0.0f, p.roi, p.step, p.roiSize());
    p.status = primClampHighInPlace32f(1.0f, p.roi, p.step, p.roiSize());
}

// Whole-number exponent of alpha, toward zero; NaN as 0.
int wholeExponent(double alpha)
{
    // Only NaN differs from itself. The clamp comes before the cast because converting a double
    // outside the int range is undefined; 1.8 gives 1 and -0.5 gives 0.
    if (!(alpha == alpha))
        return 0;
    return int(std::clamp(std::trunc(alpha), double(INT_MIN), double(INT_MAX)));
}

// weights[0..len) = -lambda / (|b - a|^p + epsilon), with scratch for the
// differences.
void linkWeights(const double* a, const double* b, int len, int p, double lambda, double epsilon, double* scratch,
                 double* weights)
{
    primSubVec64f(b, a, scratch, len);
    primAbsVec64f(scratch, scratch, len);
    QXvdPowx(len, scratch, p, scratch);
    // Epsilon keeps the divisor above zero where the guide is flat. With lambda 1, p = 1 and
    // epsilon 1e-4, equal neighbours get about -10000 and a difference of 0.5 gets about -2.
    for (int i = 0; i < len; ++i)
        scratch[i] += epsilon;
    std::fill(weights, weights + len, -lambda);
    primDivVecInPlace64f(scratch, weights, len);
}

} // namespace

void QXvdPowx(int n, const double* a, int p, double* r)
{
    // A zero exponent gives 1 even for a zero base, so with p = 0 the guide has no influence on
    // the weights.
    for (int i = 0; i < n; ++i)
        r[i] = std::pow(a[i], p);
}

WLSFilterI::~WLSFilterI() { release(); }

void WLSFilterI::release()
{
    for (double** p : {&dataValues, &solution, &guideValues, &workBlock, &matrixValues}) {
        primFreeVec(*p);
        *p = nullptr;
    }
    primFreeVec(rowStart);
    primFreeVec(columnIndex);
    rowStart = columnIndex = nullptr;
    // These point into the work block, so they are cleared and not freed. The stored size is left
    // as it was, and the caller has to set it.
    verticalWeights = horizontalWeights = diagonal = nullptr;
}

void WLSFilterI::resize(int w, int h)
{
    if (w == width && h == height)
        return;
    if (w < 1 || h < 1)
        return;
    release();
    const uint64_t n = uint64_t(w) * uint64_t(h);
    // The size is computed in 64 bits, so the test itself cannot overflow. Above 715827882 pixels
    // the pointers stay null and the check below treats that as a failed allocation.
    if (3 * n <= uint64_t(INT_MAX)) {
        dataValues = allocArray<double>(n);
        solution = allocArray<double>(n);
        guideValues = allocArray<double>(n);
        workBlock = allocArray<double>(4 * n);
        matrixValues = allocArray<double>(3 * n);
        rowStart = allocArray<int>(n + 1);
        columnIndex = allocArray<int>(3 * n);
    }
    if (!dataValues || !solution || !guideValues || !workBlock || !matrixValues || !rowStart || !columnIndex) {
        release();
        // With the old size still stored, a later call for that size would return early without
        // any arrays.
        width = height = pixelCount = nonZeroCapacity = 0;
        qxerr::fail(qxerr::SmootherWork);
    }
    // The last quarter of the block, from 3n on, is the scratch space that assemble uses.
    horizontalWeights = workBlock;
    verticalWeights = workBlock + n;
    diagonal = workBlock + 2 * n;
    width = w;
    height = h;
    pixelCount = int(n);
    nonZeroCapacity = int(3 * n);
}

int WLSFilterI::run(GIMG<float>& data, GIMG<float>& estimate, GIMG<float>& guide, float lambda, float alpha,
                    bool logGuide, int maxIterations)
{
    clamp01(data);
    clamp01(estimate);
    clamp01(guide);
    const int w = data.roiWidth, h = data.roiHeight;
    if (w < 1 || h < 1 || estimate.roiWidth < w || estimate.roiHeight < h || guide.roiWidth < w ||
        guide.roiHeight < h)
        return 0;
    if (w != width || h != height)
        resize(w, h);
    if (maxIterations <= 0)
        return 0;
    // The guide's region is left holding the logarithms, which are all negative. It has to be
    // refilled before another run, whose clamp would turn them all to 0.
    if (logGuide) {
        // With the clamp the values lie between ln 0.1 and ln 0.9.
        primMulConstInPlace32f(0.8f, guide.roi, guide.step, guide.roiSize());
        primAddConstInPlace32f(0.1f, guide.roi, guide.step, guide.roiSize());
        guide.status = primLnInPlace32f(guide.roi, guide.step, guide.roiSize());
    }
    for (int y = 0; y < h; ++y) {
        const size_t row = size_t(y) * size_t(w);
        primConvertVec32f64f(data.roiRow(y), dataValues + row, w);
        primConvertVec32f64f(estimate.roiRow(y), solution + row, w);
        primConvertVec32f64f(guide.roiRow(y), guideValues + row, w);
    }
    if (!assemble(dataValues, solution, w, h, guideValues, lambda, alpha, maxIterations))
        return 0;
    for (int y = 0; y < h; ++y)
        primConvertVec64f32f(solution + size_t(y) * size_t(w), estimate.roiRow(y), w);
    clamp01(estimate);
    return 1;
}

int WLSFilterI::assemble(const double* data, double* x, int w, int h, const double* guide, double lambda,
                         double alpha, int maxIterations)
{
    // The arrays are sized for the stored problem only.
    if (w != width || h != height || !workBlock)
        return 0;
    const int n = w * h;
    const int p = wholeExponent(alpha);
    double* scratch = workBlock + 3 * size_t(n);
    // Links that do not exist, to the right of the last column and below the last row, keep this
    // zero.
    std::fill(horizontalWeights, horizontalWeights + n, 0.0);
    std::fill(verticalWeights, verticalWeights + n, 0.0);
    for (int y = 0; y + 1 < h; ++y) {
        const double* g = guide + size_t(y) * w;
        linkWeights(g, g + w, w, p, lambda, epsilon, scratch, verticalWeights + size_t(y) * w);
    }
    if (w > 1)
        for (int y = 0; y < h; ++y) {
            const double* g = guide + size_t(y) * w;
            linkWeights(g, g + 1, w - 1, p, lambda, epsilon, scratch, horizontalWeights + size_t(y) * w);
        }

    // Every row of the full matrix sums to 1: the diagonal is 1 plus the
    // magnitudes of the four links.
    std::fill(diagonal, diagonal + n, 1.0);
    // The weights are negative, so subtracting them adds their magnitudes. The first two calls add
    // each pixel's right and lower links; the shifted ones add the same links to the pixel at
    // their other end, as its left and upper links.
    primSubVecInPlace64f(horizontalWeights, diagonal, n);
    primSubVecInPlace64f(verticalWeights, diagonal, n);
    if (n > 1)
        primSubVecInPlace64f(horizontalWeights, diagonal + 1, n - 1);
    if (n > w)
        primSubVecInPlace64f(verticalWeights, diagonal + w, n - w);

    // Upper triangle: the diagonal, the right link (0 at a row's end) and the
    // link below.
    int c = 1;
    // For a 3 x 2 image row 1 stores columns 1, 2 and 4, row 3 stores 3, 4 (a zero weight) and 6,
    // and row 6 only itself. The row starts are 1, 4, 7, 10, 12, 14 and the closing 15.
    for (int k = 1; k <= n; ++k) {
        rowStart[k - 1] = c;
        matrixValues[c - 1] = diagonal[k - 1];
        columnIndex[c - 1] = k;
        ++c;
        if (k < n) {
            matrixValues[c - 1] = horizontalWeights[k - 1];
            columnIndex[c - 1] = k + 1;
            ++c;
        }
        if (k + w <= n) {
            matrixValues[c - 1] = verticalWeights[k - 1];
            columnIndex[c - 1] = k + w;
            ++c;
        }
    }
    // The closing entry is one past the last stored value, so the length of every row is the
    // difference of two neighbouring starts.
    rowStart[n] = c;
    // The weights are in the matrix now, so the solver may take the block.
    return sparsePCGSolve(n, matrixValues, rowStart, columnIndex, data, x, workBlock, maxIterations, kTolerance) < 0
               ? 0
               : 1;
}

/*
 * Solves for the alpha of undecided pixels from the colours around them, as a sparse linear
 * system. An entry point makes a map of known pixels and erodes it; buildLaplacian then visits
 * each 3x3 window around a zero pixel of the map, and addWindow appends its pair weights to member
 * arrays. solveSystem sorts, merges and compresses those entries, solves for solution, and
 * writeAlpha puts the values back into the image. The member arrays carry the data between the
 * steps, so the order is fixed and one object can handle one solve at a time.
 */
#include "tonal/MattingSolver.h"

#include "core/errors.h"
#include "core/margins.h"
#include "core/progress.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "prim/primMorph.h"
#include "prim/primVec64f.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

constexpr long long kMaxPixels = 25000000;
constexpr double kInv255 = 0.00392156862745098;

template <class T>
T* allocArray(long long count)
{
    // The division keeps the byte count from wrapping around. Null stands for an empty or
    // oversized request as well as for lack of memory, so callers need only one test.
    if (count <= 0 || static_cast<unsigned long long>(count) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(primAllocVec(static_cast<size_t>(count) * sizeof(T)));
}

template <class T>
void freeArray(T*& p)
{
    // The pointer is cleared, so release can be called again, or after a partial build, without
    // freeing twice.
    primFreeVec(p);
    p = nullptr;
}

template <class T>
using Array = std::unique_ptr<T[], PrimVecFree>;

[[noreturn]] void throwArrays() { qxerr::fail(qxerr::MattingArrays); }

template <class T>
Array<T> localArray(long long count)
{
    // Owned by a smart pointer, so these arrays are freed when a later step throws; the member
    // arrays rely on release instead.
    Array<T> a(allocArray<T>(count));
    if (!a)
        throwArrays();
    return a;
}

// Inverse of a 3x3 matrix by its cofactors; 0 when it is singular, which an
// epsilon above 0 rules out for a covariance.
bool invert3x3(const double s[3][3], double inv[3][3])
{
    const double c00 = s[1][1] * s[2][2] - s[1][2] * s[2][1];
    const double c01 = s[1][2] * s[2][0] - s[1][0] * s[2][2];
    const double c02 = s[1][0] * s[2][1] - s[1][1] * s[2][0];
    const double det = s[0][0] * c00 + s[0][1] * c01 + s[0][2] * c02;
    // A NaN determinant passes the comparison with 0 and is caught by isfinite. The zeroed inverse
    // makes addWindow give each pair the plain weight 1/9.
    if (!(det != 0.0) || !std::isfinite(det)) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                inv[i][j] = 0.0;
        return false;
    }
    const double r = 1.0 / det;
    inv[0][0] = c00 * r;
    inv[1][0] = c01 * r;
    inv[2][0] = c02 * r;
    inv[0][1] = (s[0][2] * s[2][1] - s[0][1] * s[2][2]) * r;
    inv[1][1] = (s[0][0] * s[2][2] - s[0][2] * s[2][0]) * r;
    inv[2][1] = (s[0][1] * s[2][0] - s[0][0] * s[2][1]) * r;
    inv[0][2] = (s[0][1] * s[1][2] - s[0][2] * s[1][1]) * r;
    inv[1][2] = (s[0][2] * s[1][0] - s[0][0] * s[1][2]) * r;
    inv[2][2] = (s[0][0] * s[1][1] - s[0][1] * s[1][0]) * r;
    return true;
}

// The region of m from (b, b) on.
u8* inner(GIMG<u8>& m, int b) { return primRow(m.roi, m.step, b) + b; }

} // namespace

MattingSolver::~MattingSolver() { release(); }

void MattingSolver::release()
{
    freeArray(weights);
    freeArray(degree);
    freeArray(rowIndex);
    freeArray(colIndex);
    freeArray(unknownIndex);
    freeArray(knownValue);
    freeArray(alphaValue);
    freeArray(solution);
}

// ---- windows ------------------------------------------------------------------

void MattingSolver::gatherWindow3x3_32s(const int* src, int gap, int out[9])
{
    // gap counts the elements from the end of one window row to the start of the next: a row step
    // of 100 elements gives a gap of 97, and src advances by 3 + 97.
    for (int r = 0; r < 3; ++r, src += 3 + gap)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = src[c];
}

void MattingSolver::gatherWindow3x3_32f(const float* src, int gap, double out[9])
{
    // Unlike the 8-bit versions this one does not scale, so epsilon acts on the float planes' own
    // range.
    for (int r = 0; r < 3; ++r, src += 3 + gap)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = src[c];
}

void MattingSolver::gatherWindow3x3_8u(const u8* src, int gap, double out[9])
{
    for (int r = 0; r < 3; ++r, src += 3 + gap)
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = src[c];
    primMulConstVec64f(kInv255, out, 9);
}

void MattingSolver::gatherWindow3x3_8uC3(const u8* src, int gap, double out[27])
{
    for (int r = 0; r < 3; ++r, src += 9 + gap)
        for (int c = 0; c < 3; ++c)
            for (int ch = 0; ch < 3; ++ch)
                out[ch * 9 + 3 * r + c] = src[3 * c + ch];
    primMulConstVec64f(kInv255, out, 27);
}

void MattingSolver::windowIndices3x3(int x, int y, int w, int idx[9])
{
    // Pixel numbers in raster order, top left first. For w = 10 and centre (4, 2), k = 0 gives 13,
    // k = 4 the centre 24 and k = 8 gives 35.
    for (int k = 0; k < 9; ++k)
        idx[k] = (y - 1 + k / 3) * w + (x - 1 + k % 3);
}

// ---- known map and Laplacian ------------------------------------------------------

void MattingSolver::erodeKnown(GIMG<unsigned char>& map)
{
    const int w = map.roiWidth, h = map.roiHeight;
    // The filter needs an untouched source, hence the copy. Its border repeats the edge pixels, so
    // the outside of the image does not count as unknown.
    GIMG<u8> work(w + 2, h + 2);
    status = primCopy8u(map.roi, map.step, inner(work, 1), work.step, {w, h});
    replicateMargins_8u(work, 1, 1, 1, 1);
    // A pixel stays known only if its whole 3x3 neighbourhood is known; a single zero grows into a
    // 3x3 block of zeros.
    map.status = primFilterMin8u(inner(work, 1), work.step, map.roi, map.step, {w, h}, {3, 3}, {1, 1});
}

void MattingSolver::addWindow(double I[27], const int idx[9], long long& e)
{
    double mu[3], s[3][3], inv[3][3];
    for (int c = 0; c < 3; ++c)
        status = primMeanVec64f(I + 9 * c, 9, &mu[c]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = 0.0;
            status = primDotProdVec64f(I + 9 * i, I + 9 * j, 9, &d);
            s[i][j] = d / 9 - mu[i] * mu[j];
        }
    // A window of one flat colour has zero covariance, which only this term makes invertible.
    for (int i = 0; i < 3; ++i)
        s[i][i] += epsilon / 9;
    if (!invert3x3(s, inv))
        status = primStsBadArgErr;
    // The means may be removed only now, since the covariance above was formed from the raw
    // products less mu[i] * mu[j].
    for (int c = 0; c < 3; ++c)
        status = primSubConstVec64f(mu[c], I + 9 * c, 9);
    // t = transpose(I) inverse(S), 9 x 3; g = t I, 9 x 9.
    double t[9][3], g[81];
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 3; ++j)
            t[k][j] = I[k] * inv[0][j] + I[9 + k] * inv[1][j] + I[18 + k] * inv[2][j];
    for (int k = 0; k < 9; ++k)
        for (int l = 0; l < 9; ++l)
            g[9 * k + l] = t[k][0] * I[l] + t[k][1] * I[9 + l] + t[k][2] * I[18 + l];
    // In a flat window the deviations are 0 and all 81 weights become 1/9.
    primAddConstVec64f(1.0, g, 81);
    status = primMulConstVec64f(0.1111111111111111, g, 81);
    for (int k = 0; k < 9; ++k)
        for (int l = 0; l < 9; ++l) {
            const float v = static_cast<float>(g[9 * k + l]);
            // The degree takes in all 81 weights, both halves of the symmetric matrix. The
            // deviations sum to 0, so apart from rounding a window adds 1 to each of its nine
            // pixels.
            degree[idx[k]] += v;
            // Keeps the upper triangle with its diagonal, 9 * 10 / 2 = 45 entries per window.
            if (idx[k] <= idx[l]) {
                weights[e] = v;
                rowIndex[e] = idx[k];
                colIndex[e] = idx[l];
                ++e;
            }
        }
}

// Fills weights, rowIndex, colIndex and degree from each window whose centre is zero in consts,
// with gather fetching the colours. Entries for the same pixel pair repeat across windows and are
// left for solveSystem to merge. Returns 4 when there is no window.
template <class Gather>
int MattingSolver::buildLaplacian(GIMG<unsigned char>& consts, int perWindow, Gather gather, int& count)
{
    const int w = consts.roiWidth, h = consts.roiHeight;
    consts.resetRoi();
    count = 0;
    long long estimate = 0;
    if (w >= 3 && h >= 3) {
        // Only interior pixels can be window centres, so the count of known pixels leaves out the
        // one-pixel frame.
        consts.shiftOrigin(1, 1);
        consts.roiWidth = w - 2;
        consts.roiHeight = h - 2;
        double sum = 0.0;
        status = primSum8u(consts.roi, consts.step, consts.roiSize(), &sum);
        consts.resetRoi();
        // The map holds 255 for known, so the sum over 255 is their number, and 0.4 absorbs
        // rounding before the cut to an integer. Smaller non-zero values count for less, which can
        // only make the estimate larger.
        const long long known = static_cast<long long>(sum / 255 + 0.4);
        estimate = (static_cast<long long>(w - 2) * (h - 2) - known) * perWindow;
    }
    if (estimate <= 0)
        return 4;
    // Pixel and entry numbers are 32-bit in the sparse system.
    if (static_cast<long long>(w) * h > INT_MAX || estimate > INT_MAX) {
        release();
        throwArrays();
    }
    freeArray(weights);
    freeArray(rowIndex);
    freeArray(colIndex);
    freeArray(degree);
    const long long pixels = static_cast<long long>(w) * h;
    weights = allocArray<float>(estimate);
    rowIndex = allocArray<int>(estimate);
    colIndex = allocArray<int>(estimate);
    degree = allocArray<float>(pixels);
    if (!weights || !rowIndex || !colIndex || !degree) {
        release();
        throwArrays();
    }
    // addWindow adds into degree, so it has to start from zero.
    std::fill(degree, degree + pixels, 0.0f);
    long long e = 0;
    double I[27];
    int idx[9];
    for (int y = 1; y < h - 1; ++y) {
        const u8* c = consts.roiRow(y);
        for (int x = 1; x < w - 1; ++x) {
            if (c[x])
                continue;
            windowIndices3x3(x, y, w, idx);
            gather(x, y, I);
            addWindow(I, idx, e);
        }
    }
    // The entries really written, 45 per window, are fewer than the estimate, and only these are
    // valid.
    count = static_cast<int>(e);
    if (count == 0) {
        // Only non-zero centres: the estimate counted windows that do not exist.
        freeArray(weights);
        freeArray(rowIndex);
        freeArray(colIndex);
        freeArray(degree);
        return 4;
    }
    return 0;
}

int MattingSolver::buildLaplacianC3_8u(GIMG<unsigned char>& consts, const u8* rgb, int rgbStep, int& count)
{
    return buildLaplacian(consts, 81, [&](int x, int y, double I[27]) {
        gatherWindow3x3_8uC3(primRow(rgb, rgbStep, y - 1) + 3 * (x - 1), rgbStep - 9, I);
    }, count);
}

int MattingSolver::buildLaplacianP3_8u(GIMG<unsigned char>& consts, const u8* const planes[3], int planeStep,
                                       int& count)
{
    // 50 entries per window cover the 45 that addWindow writes.
    return buildLaplacian(consts, 50, [&](int x, int y, double I[27]) {
        for (int c = 0; c < 3; ++c)
            gatherWindow3x3_8u(primRow(planes[c], planeStep, y - 1) + (x - 1), planeStep - 3, I + 9 * c);
    }, count);
}

int MattingSolver::buildLaplacianP3_32f(GIMG<unsigned char>& consts, GIMG<float>* const planes[3], int& count)
{
    return buildLaplacian(consts, 81, [&](int x, int y, double I[27]) {
        for (int c = 0; c < 3; ++c) {
            const GIMG<float>& p = *planes[c];
            // The step is in bytes while the gap is in floats, hence the division.
            gatherWindow3x3_32f(p.roiRow(y - 1) + (x - 1), p.step / int(sizeof(float)) - 3, I + 9 * c);
        }
    }, count);
}

// ---- system ---------------------------------------------------------------------

int MattingSolver::solveSystem(int w, int h, int count, GIMG<unsigned char>& known, GIMG<unsigned char>& consts,
                               GIMG<unsigned char>& alpha)
{
    // The arrays come from a successful build; without them there is nothing to solve and nothing
    // is changed.
    if (count < 1 || !weights || !rowIndex || !colIndex || !degree)
        return 4;
    try {
        // 1-2. Rows ascending, then the columns of each row; the sort is
        // stable, so repeats merge in the order the windows made them.
        Array<int> perm = localArray<int>(count);
        Array<int> scratch = localArray<int>(count);
        // Sorts the keys in place and leaves in perm the old position of each, so that reorder can
        // bring the matching arrays into the same order.
        auto sortBy = [&](int* keys, int len) {
            const int st = primSortIndexAscendVec32s(keys, perm.get(), len);
            if (st == primStsMemAllocErr)
                throwArrays();
            status = st;
        };
        auto reorder = [&](auto* v, int from, int len) {
            using T = std::remove_reference_t<decltype(*v)>;
            // One scratch buffer serves both the int and the float arrays, whose elements have the
            // same size.
            T* tmp = reinterpret_cast<T*>(scratch.get());
            for (int i = 0; i < len; ++i)
                tmp[i] = v[from + perm[i]];
            std::memcpy(v + from, tmp, size_t(len) * sizeof(T));
        };
        sortBy(rowIndex, count);
        progressKick();
        reorder(colIndex, 0, count);
        reorder(weights, 0, count);
        int start = 0;
        // Sorts a row's columns once the next row begins, so the last row is left as it is. That
        // row needs no sort: any larger column would have a diagonal entry, and so a row, of its
        // own, which leaves only repeats of the diagonal.
        for (int i = 0; i + 1 < count; ++i) {
            if (rowIndex[start] == rowIndex[i + 1])
                continue;
            const int len = i - start + 1;
            if (len > 1) {
                sortBy(colIndex + start, len);
                reorder(weights, start, len);
            }
            start = i + 1;
        }
        perm.reset();
        scratch.reset();

        // 3. Merge repeats.
        int j = 0;
        // Equal pairs are adjacent after the sorts, so comparing with the last kept entry is
        // enough: (5,5), (5,5), (5,6) shrinks to two entries. j never passes i, so nothing unread
        // is overwritten.
        for (int i = 1; i < count; ++i) {
            if (rowIndex[i] == rowIndex[j] && colIndex[i] == colIndex[j]) {
                weights[j] += weights[i];
            } else {
                ++j;
                rowIndex[j] = rowIndex[i];
                colIndex[j] = colIndex[i];
                weights[j] = weights[i];
            }
        }
        const int merged = j + 1;

        // 4-5. Every pixel of a window is now an unknown.
        progressKick();
        // After this second erosion, the pixels named by the entries are all zero in the map and
        // get a number below. writeAlpha must be given this same map, as it counts the values off
        // by it.
        erodeKnown(consts);
        double sum = 0.0;
        status = primSum8u(consts.roi, consts.step, consts.roiSize(), &sum);
        const long long knownCount = static_cast<long long>(sum / 255 + 0.4);
        const long long pixels = static_cast<long long>(w) * h;
        freeArray(knownValue);
        freeArray(alphaValue);
        unknownIndex = allocArray<int>(pixels);
        // knownCount cannot exceed the number of non-zero pixels, so the room covers the n pixels
        // collected below.
        knownValue = allocArray<u8>(pixels - knownCount + 128);
        alphaValue = allocArray<u8>(pixels - knownCount + 128);
        if (!unknownIndex || !knownValue || !alphaValue)
            throwArrays();
        std::fill(unknownIndex, unknownIndex + pixels, -1);
        int n = 0;
        for (int y = 0; y < h; ++y) {
            const u8* c = consts.roiRow(y);
            const u8* k = known.roiRow(y);
            const u8* a = alpha.roiRow(y);
            // Numbering in raster order keeps pixel order, so the sorted entries are also sorted
            // by unknown number and the upper triangle stays one.
            for (int x = 0; x < w; ++x)
                if (!c[x]) {
                    unknownIndex[static_cast<long long>(y) * w + x] = n;
                    knownValue[n] = k[x];
                    alphaValue[n] = a[x];
                    ++n;
                }
        }

        // 6-7. The upper triangle in one-based rows; a row without entries of
        // its own keeps its constraint alone.
        solution = allocArray<float>(n + 8);
        if (!solution)
            throwArrays();
        // Enough for the merged entries plus one constraint for each row that has no entries.
        const long long room = static_cast<long long>(merged) + n + 8;
        Array<int> rowStart = localArray<int>(n + 8);
        Array<int> columns = localArray<int>(room);
        Array<float> valuesF;
        Array<double> valuesD, x, rhs;
        if (useDirectSolver) {
            valuesF = localArray<float>(room);
        } else {
            valuesD = localArray<double>(room);
            x = localArray<double>(n + 8);
            rhs = localArray<double>(n + 8);
        }
        int e = 0;
        auto put = [&](float vf, double vd, int column) {
            if (useDirectSolver)
                valuesF[e] = vf;
            else
                valuesD[e] = vd;
            columns[e] = column;
            ++e;
        };
        int t = 0;
        for (int r = 0; r < n; ++r) {
            // k is the weight that ties a pixel to its given alpha a: the diagonal gains k and the
            // right side k * a / 255. For k = 0 the right side is 0, and alpha becomes the
            // weighted mean of its neighbours.
            const int k = knownValue[r], a = alphaValue[r];
            if (useDirectSolver) {
                solution[r] = static_cast<float>(k * a) / 255.0f;
            } else {
                x[r] = a / 255.0;
                rhs[r] = x[r] * k;
            }
            // Row starts and columns count from one, as the added 1 shows here and in put.
            rowStart[r] = e + 1;
            while (t < merged && unknownIndex[rowIndex[t]] < r)
                ++t;
            if (t >= merged || unknownIndex[rowIndex[t]] > r) {
                put(static_cast<float>(k), k, r + 1);
                continue;
            }
            // The matrix is the degree on the diagonal minus the weights. A pixel's weight with
            // itself is contained in its degree, so it comes off the diagonal again.
            for (; t < merged && unknownIndex[rowIndex[t]] == r; ++t) {
                const int c = unknownIndex[colIndex[t]];
                const float d = degree[rowIndex[t]], wt = weights[t];
                if (c == r)
                    put(static_cast<float>(k) + d - wt, double(k) + double(d) - double(wt), r + 1);
                else if (c > r)
                    put(-wt, -double(wt), c + 1);
            }
        }
        // The closing start gives the last row its end.
        rowStart[n] = e + 1;
        // The compressed rows now hold what the solver needs, so these arrays go before the work
        // arrays are taken, which lowers the peak memory.
        freeArray(degree);
        freeArray(rowIndex);
        freeArray(colIndex);
        freeArray(unknownIndex);
        freeArray(weights);
        progressKick();

        // 8. Solve.
        if (useDirectSolver) {
            Array<float> work = localArray<float>(n + 8);
            // solution goes in as the right side and comes back as the result; a return of 0 means
            // failure.
            if (solvers.direct(n, valuesF.get(), rowStart.get(), columns.get(), solution, work.get(), 1, -2) == 0)
                qxerr::fail(qxerr::MattingOutOfMemory);
        } else {
            Array<double> work = localArray<double>(4LL * n + 8);
            // The two runs share x, which starts at the given alpha; the second run continues from
            // the first one's result with a limit a hundred times smaller. Only the second run's
            // return value decides on failure.
            const int maxIter = std::min(n, 500);
            solvers.iterative(n, valuesD.get(), rowStart.get(), columns.get(), rhs.get(), x.get(), work.get(),
                              maxIter, 0.001);
            const int r = solvers.iterative(n, valuesD.get(), rowStart.get(), columns.get(), rhs.get(), x.get(),
                                            work.get(), maxIter, 0.00001);
            status = primConvertVec64f32f(x.get(), solution, n);
            if (r < 0)
                qxerr::fail(qxerr::SolverSolve);
        }

        // 9. Back to 0..255.
        const PrimSize row{n, 1};
        const int bytes = n * int(sizeof(float));
        // The system is solved on a 0 .. 1 scale, and its result can stray slightly beyond either
        // end.
        primMulConstInPlace32f(255.0f, solution, bytes, row);
        primClampHighInPlace32f(255.0f, solution, bytes, row);
        primClampLowInPlace32f(0.0f, solution, bytes, row);
        return 0;
    } catch (...) {
        // A failure at any step empties the member arrays, so the next build starts afresh.
        release();
        throw;
    }
}

// ---- entry points -------------------------------------------------------------------

void MattingSolver::makeKnownMask(bool stretch, GIMG<unsigned char>& alpha, GIMG<unsigned char>& known,
                                  GIMG<unsigned char>& scratch)
{
    const int lo = stretch ? 0 : lowThreshold, hi = stretch ? 255 : highThreshold;
    // Without a valid range known stays unwritten, which is why solveFromAlpha refuses such
    // thresholds first.
    if (stretch && lowThreshold >= highThreshold)
        return;
    if (stretch && highThreshold - lowThreshold < 255) {
        alpha.status = primSubConstInPlace8u(lowThreshold, alpha.roi, alpha.step, alpha.roiSize());
        // The factor is in 64ths, as the final shift by 6 shows, and 16320 is 64 * 255. A range of
        // 204 gives 80, a gain of 1.25, which takes 204 to 255.
        const int f = std::min(16320 / (highThreshold - lowThreshold), 255);
        alpha.status = primMulConstInPlace8u(u16(f), alpha.roi, alpha.step, alpha.roiSize(), 6);
    }
    // Known means at or below lo, or at or above hi. The second test needs a plane of its own
    // before the two are joined, so scratch is overwritten.
    known.status = primCompareConst8u(alpha.roi, alpha.step, u8(lo), known.roi, known.step, known.roiSize(),
                                      primCmpLessEq);
    scratch.status = primCompareConst8u(alpha.roi, alpha.step, u8(hi), scratch.roi, scratch.step,
                                        scratch.roiSize(), primCmpGreaterEq);
    known.status = primOrImageInPlace8u(scratch.roi, scratch.step, known.roi, known.step, known.roiSize());
}

void MattingSolver::writeAlpha(const float* values, int w, int h, const GIMG<unsigned char>& known,
                               const GIMG<unsigned char>& consts, GIMG<unsigned char>& out)
{
    for (int y = 0; y < h; ++y) {
        const u8* c = consts.roiRow(y);
        const u8* k = known.roiRow(y);
        u8* o = out.roiRow(y);
        for (int x = 0; x < w; ++x) {
            if (c[x])
                continue;
            // A value is consumed for each zero pixel of consts, also where known keeps the old
            // alpha. Skipping it there would shift all later values.
            const float v = *values++;
            if (!k[x])
                o[x] = static_cast<u8>(v > 0.0f ? (v < 255.0f ? int(v) : 255) : 0);
        }
    }
}

int MattingSolver::solveWithMask8u(const u8* const planes[3], int planeStep, int w, int h, const u8* known,
                                   int knownStep, u8* alpha, int alphaStep)
{
    if (!planes || !planes[0] || !planes[1] || !planes[2] || !known || !alpha)
        return 2;
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels)
        return 2;
    // Views over the caller's buffers; only C is a copy, as it gets eroded while known must keep
    // its values as weights.
    GIMG<u8> K(w, h, const_cast<u8*>(known), knownStep), A(w, h, alpha, alphaStep), C(w, h);
    status = primCopy8u(K.roi, K.step, C.roi, C.step, {w, h});
    erodeKnown(C);
    int count = 0;
    // With no window to solve, the code is passed on and alpha is left unchanged.
    if (const int r = buildLaplacianP3_8u(C, planes, planeStep, count))
        return r;
    progressKick();
    solveSystem(w, h, count, K, C, A);
    writeAlpha(solution, w, h, K, C, A);
    freeArray(solution);
    progressKick();
    return 0;
}

template <class Build>
int MattingSolver::solveFromAlpha(int w, int h, GIMG<unsigned char>& alpha, Build build)
{
    if (alpha.roiWidth < w || alpha.roiHeight < h || lowThreshold >= highThreshold)
        return 2;
    GIMG<u8> K(w, h), C(w, h);
    // Stretches the caller's alpha in place, so it is changed even when no window is found
    // afterwards. C serves as scratch here and gets its real content in the copy below.
    makeKnownMask(true, alpha, K, C);
    progressKick();
    status = primCopy8u(K.roi, K.step, C.roi, C.step, {w, h});
    erodeKnown(C);
    int count = 0;
    if (const int r = build(C, count))
        return r;
    progressKick();
    solveSystem(w, h, count, K, C, alpha);
    progressKick();
    writeAlpha(solution, w, h, K, C, alpha);
    freeArray(solution);
    return 0;
}

int MattingSolver::solveImage32f(GIMG<float>* const planes[3], GIMG<unsigned char>& alpha)
{
    if (!planes || !planes[0] || !planes[1] || !planes[2])
        return 2;
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels)
        return 2;
    // The first plane sets the size; the others may be larger but not smaller, since windows are
    // read at the same positions in all three.
    for (int c = 1; c < 3; ++c)
        if (planes[c]->roiWidth < w || planes[c]->roiHeight < h)
            return 2;
    return solveFromAlpha(w, h, alpha, [&](GIMG<u8>& consts, int& count) {
        return buildLaplacianP3_32f(consts, planes, count);
    });
}

int MattingSolver::solveImage8u(const u8* const planes[3], int planeStep, int w, int h, GIMG<unsigned char>& alpha)
{
    if (!planes || !planes[0] || !planes[1] || !planes[2])
        return 2;
    const long long pixels = static_cast<long long>(w) * h;
    if (w <= 0 || h <= 0 || pixels < 10 || pixels > kMaxPixels)
        return 2;
    return solveFromAlpha(w, h, alpha, [&](GIMG<u8>& consts, int& count) {
        return buildLaplacianP3_8u(consts, planes, planeStep, count);
    });
}

int MattingSolver::solveBuffer8u(const u8* const planes[3], int planeStep, int w, int h, u8* alpha, int alphaStep)
{
    if (!alpha || w <= 0 || h <= 0)
        return 2;
    // The solve and the refinement work on a copy, and the caller's alpha is written once, at the
    // end, whatever the result code.
    GIMG<u8> A(w, h);
    status = primCopy8u(alpha, alphaStep, A.roi, A.step, {w, h});
    const int r = solveImage8u(planes, planeStep, w, h, A);
    progressKick();
    if (refineStrength > 0.2f)
        refineAlpha(A);
    status = primCopy8u(A.roi, A.step, alpha, alphaStep, {w, h});
    // From 3x3 on, the builder finds no window only when no pixel is free
    // after the stretch: the alpha is complete, which is done. A narrower
    // image keeps free pixels no window reaches, and a refused size solved
    // nothing; both are passed on.
    return r == 4 && w >= 3 && h >= 3 ? 0 : r;
}

void MattingSolver::refineAlpha(GIMG<unsigned char>& alpha)
{
    const int w = alpha.roiWidth, h = alpha.roiHeight;
    // The 5x5 blur needs two pixels on each side of at least one interior pixel.
    if (w < 5 || h < 5)
        return;
    // A view of the region alone: the margin copies span their source's
    // whole size.
    GIMG<u8> a(w, h, alpha.roi, alpha.step);
    GIMG<u8> G(w, h), E(w, h), D(w, h);
    status = primGaussFilter8u(inner(a, 2), a.step, inner(G, 2), G.step, {w - 4, h - 4}, 55);
    copyMargins_8u(a, G, 2, 2);
    status = primFilterMin8u(inner(a, 1), a.step, inner(E, 1), E.step, {w - 2, h - 2}, {3, 3}, {1, 1});
    status = primFilterMax8u(inner(a, 1), a.step, inner(D, 1), D.step, {w - 2, h - 2}, {3, 3}, {1, 1});
    copyMargins_8u(a, E, 1, 1);
    copyMargins_8u(a, D, 1, 1);
    const PrimSize z{w, h};
    // D becomes the local range, maximum minus minimum, and E the opposite, 255 in flat areas and
    // low at edges.
    status = primSubImageInPlace8u(E.roi, E.step, D.roi, D.step, z);
    status = primSet8u(255, E.roi, E.step, z);
    status = primSubImageInPlace8u(D.roi, D.step, E.roi, E.step, z);
    // E becomes a gain in 64ths, with 64 meaning 1. At strength 1, f is 64: a flat area gets about
    // 64 + 64 = 128, a gain of 2, and a full edge stays at 64. Sums above 255 saturate, which
    // limits the gain to just under 4.
    const float scaled = 64.0f * refineStrength;
    const int f = scaled > 255.0f ? 255 : (scaled > 0.0f ? int(scaled) : 0);
    status = primMulConstInPlace8u(u16(f), E.roi, E.step, z, 8);
    status = primAddConstInPlace8u(64, E.roi, E.step, z, 0);
    status = primSubImages8u(G.roi, G.step, a.roi, a.step, D.roi, D.step, z, 0);
    status = primMulImageInPlace8u(E.roi, E.step, D.roi, D.step, z, 6);
    // Unsigned results stop at 0, so the difference from the blur is kept in two planes, a and D.
    // Both are scaled by the same gain and applied to the blur with opposite signs.
    status = primSubImageInPlace8u(G.roi, G.step, a.roi, a.step, z);
    status = primMulImageInPlace8u(E.roi, E.step, a.roi, a.step, z, 6);
    status = primAddImageInPlace8u(a.roi, a.step, G.roi, G.step, z, 0);
    status = primSubImageInPlace8u(D.roi, D.step, G.roi, G.step, z);
    status = primCopy8u(G.roi, G.step, a.roi, a.step, z);
}

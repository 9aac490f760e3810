// Closed-form matting: the opacity of the pixels a known map leaves free is
// the minimiser of alpha' L alpha + sum k (alpha - alpha_in / 255)^2, L the
// matting Laplacian of all 3x3 windows of the colour image and k the known
// map's value (0 for a free pixel), so known pixels act as soft constraints.
//
// A solve runs: known map; constant map = the known map eroded once (0 marks
// the windows that enter L); Laplacian entries; the second erosion, which
// makes every pixel of those windows an unknown of the system; the sparse
// solve; the write-back into the free pixels.
//
// The arrays come from the vector allocator and are owned by the solver; a
// failed allocation releases them all and throws 130. Results: 0 done, 2 image
// size or buffers refused (nothing changed), 4 no window to solve. One solver
// serves one call at a time, on the calling thread.
#pragma once

#include "core/IMG.h"
#include "core/sparseSolvers.h"

class MattingSolver {
public:
    float* weights = nullptr; // window weight of each Laplacian entry
    float* degree = nullptr;  // per pixel: the sum of its entries' rows
    int* rowIndex = nullptr;
    int* colIndex = nullptr;
    int* unknownIndex = nullptr; // per pixel: its place among the unknowns
    u8* knownValue = nullptr;    // per unknown: constraint weight
    u8* alphaValue = nullptr;    // per unknown: input alpha
    bool useDirectSolver = true;
    float* solution = nullptr; // per unknown: the solved alpha, 0..255
    int status = 0;            // status of the last primitive call
    double epsilon = 1e-7;     // added to every window covariance
    u8 lowThreshold = 0;       // alpha at or below: known background
    u8 highThreshold = 255;    // alpha at or above: known foreground
    float refineStrength = 0.0f;

    // The sparse solvers a solve calls; tests put doubles in their place to
    // reach the failure paths.
    struct Solvers {
        int (*direct)(int, const float*, const int*, const int*, float*, float*, int, int) = sparsePardisoSolve;
        int (*iterative)(int, const double*, const int*, const int*, const double*, double*, double*, int,
                         double) = sparsePCGSolve;
    } solvers;

    MattingSolver() = default;
    ~MattingSolver();
    MattingSolver(const MattingSolver&) = delete;
    MattingSolver& operator=(const MattingSolver&) = delete;

    // Frees every array; the parameters stay.
    void release();

    // 3x3 minimum of the map's region in place, the border replicated: a
    // pixel stays non-zero only where its whole neighbourhood is.
    void erodeKnown(GIMG<unsigned char>& map);

    // Laplacian entries of every window whose centre is 0 in consts (its
    // region the whole map): 45 per window (the upper triangle), all 81
    // weights into degree. 0 with count the number of entries; 4 with count 0
    // when there is no such window (nothing kept). consts' region is reset.
    int buildLaplacianC3_8u(GIMG<unsigned char>& consts, const u8* rgb, int rgbStep, int& count);
    int buildLaplacianP3_8u(GIMG<unsigned char>& consts, const u8* const planes[3], int planeStep, int& count);
    // Float colour as it stands (no 1/255), each plane read through its own
    // region and step; consts has the first plane's region size.
    int buildLaplacianP3_32f(GIMG<unsigned char>& consts, GIMG<float>* const planes[3], int& count);

    // Sorts and merges the entries, erodes consts once more, assembles
    // (L + diag(k)) alpha = k alpha_in / 255 over the unknowns and solves it;
    // solution then holds the alpha of each unknown, 0..255. Throws 130, 125
    // (direct solver out of memory), 121-123 (from the solvers), 102/103.
    int solveSystem(int w, int h, int count, GIMG<unsigned char>& known, GIMG<unsigned char>& consts,
                    GIMG<unsigned char>& alpha);

    // Known = 255 where alpha <= lo or alpha >= hi. With stretch, alpha is
    // first mapped from lowThreshold..highThreshold onto 0..255 (a gain of at
    // most 255 / 64) and lo, hi are 0 and 255; without, they are the
    // thresholds. Nothing is done when the thresholds are not ordered.
    void makeKnownMask(bool stretch, GIMG<unsigned char>& alpha, GIMG<unsigned char>& known,
                       GIMG<unsigned char>& scratch);
    // Consumes one value per zero of consts in raster order and writes it,
    // truncated, where known is 0.
    void writeAlpha(const float* values, int w, int h, const GIMG<unsigned char>& known,
                    const GIMG<unsigned char>& consts, GIMG<unsigned char>& out);

    // The caller's known map (any non-zero value is a known pixel and its
    // constraint weight). 2 for an absent buffer or more than 25,000,000 pixels.
    int solveWithMask8u(const u8* const planes[3], int planeStep, int w, int h, const u8* known, int knownStep,
                        u8* alpha, int alphaStep);
    // The known map derived from the alpha with the stretch. 2 for more than
    // 25,000,000 pixels, regions that do not match, or thresholds not in
    // order; the 8-bit form also for fewer than 10 pixels.
    int solveImage32f(GIMG<float>* const planes[3], GIMG<unsigned char>& alpha);
    int solveImage8u(const u8* const planes[3], int planeStep, int w, int h, GIMG<unsigned char>& alpha);
    // solveImage8u on a copy of the buffer, then refineAlpha when
    // refineStrength is above 0.2, and the copy goes back whatever the solve
    // returned (the stretch included). 0 also when no pixel was left to
    // solve; the solve's 2 (size) and 4 (free pixels no 3x3 window reaches)
    // otherwise; 2 without touching anything for an absent buffer.
    int solveBuffer8u(const u8* const planes[3], int planeStep, int w, int h, u8* alpha, int alphaStep);

    // Unsharp masking of the alpha against its 5x5 Gaussian with the gain
    // 1 + f / 64 (f = 64 refineStrength, at most 255) falling to 1 where the
    // alpha's 3x3 range is full, in 8-bit saturating steps. A region under
    // 5x5 stays as it is.
    void refineAlpha(GIMG<unsigned char>& alpha);

    // One window each, as the builders gather theirs. gap: elements (bytes for
    // the three-channel form) from the end of one window row to the start of
    // the next. The 8-bit forms scale by 1/255; the three-channel form is
    // channel-major, out[c * 9 + k].
    static void gatherWindow3x3_32s(const int* src, int gap, int out[9]);
    static void gatherWindow3x3_32f(const float* src, int gap, double out[9]);
    static void gatherWindow3x3_8u(const u8* src, int gap, double out[9]);
    static void gatherWindow3x3_8uC3(const u8* src, int gap, double out[27]);
    // idx[k] = (y - 1 + k / 3) w + (x - 1 + k % 3).
    static void windowIndices3x3(int x, int y, int w, int idx[9]);

private:
    template <class Gather>
    int buildLaplacian(GIMG<unsigned char>& consts, int perWindow, Gather gather, int& count);
    void addWindow(double I[27], const int idx[9], long long& e);
    // The chain of the entry points that derive the known map from the alpha.
    template <class Build>
    int solveFromAlpha(int w, int h, GIMG<unsigned char>& alpha, Build build);
};

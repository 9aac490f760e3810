// Edge-preserving smoothing by weighted least squares: the image u that stays
// close to the data while its neighbours pull it toward them with the weight
// lambda / (|guide difference|^p + epsilon), p = alpha truncated to a whole
// number, so smoothing stops at the guide's edges. The system (I + L) u = data,
// L the weighted 5-point Laplacian, is assembled in one-based compressed rows
// (upper triangle) and solved in double precision by preconditioned conjugate
// gradients from the caller's estimate.
//
// The arrays (about 96 bytes per pixel, from the vector allocator) are kept
// while the problem size stays the same. One instance serves one thread at a
// time; the solver runs on the calling thread.
#pragma once

#include "core/IMG.h"

// r[i] = a[i]^p for i < n, with a whole-number exponent (r may be a).
void QXvdPowx(int n, const double* a, int p, double* r);

class WLSFilterI {
public:
    double epsilon = double(1e-4f); // added to every gradient power
    double reserved = double(0.1f); // kept with the tuning values; nothing reads it

    // The allocated problem and its arrays, owned by the object. The weights
    // and the diagonal live in the work block, which the solver then reuses.
    int width = 0;
    int height = 0;
    double* dataValues = nullptr;
    double* solution = nullptr;
    double* guideValues = nullptr;
    int pixelCount = 0;
    double* workBlock = nullptr; // 4n
    double* verticalWeights = nullptr;
    double* horizontalWeights = nullptr;
    double* diagonal = nullptr;
    double* matrixValues = nullptr; // 3n
    int* rowStart = nullptr;        // n + 1
    int* columnIndex = nullptr;     // 3n
    int nonZeroCapacity = 0;

    WLSFilterI() = default;
    ~WLSFilterI();
    WLSFilterI(const WLSFilterI&) = delete;
    WLSFilterI& operator=(const WLSFilterI&) = delete;

    // Arrays for width x height; nothing for the stored size or an empty one.
    // Throws 120 when an allocation fails or 3 width height does not fit the
    // 32-bit indices; everything is then released and the stored size cleared,
    // so the next call allocates afresh.
    void resize(int width, int height);

    // Smooths data's region guided by guide's (log-transformed first when
    // logGuide is set) into estimate's, whose values are the starting point.
    // All three are clamped to 0..1 first, data and guide in place too.
    // Returns 1 after a solve; 0 with only the clamps when maxIterations is not
    // positive, a region is empty, estimate's or guide's region is smaller
    // than data's, or the solver refuses the system. Throws 120 as resize.
    int run(GIMG<float>& data, GIMG<float>& estimate, GIMG<float>& guide, float lambda, float alpha, bool logGuide,
            int maxIterations);

    // Builds the weights and the matrix from the guide and solves into
    // solution (width x height packed). 1, or 0 when the size is not the
    // allocated one or the solver refuses.
    int assemble(const double* data, double* solution, int width, int height, const double* guide, double lambda,
                 double alpha, int maxIterations);

private:
    void release();
};

/*
 * Sharpens or softens a plane in place with a separable blur. The region is copied into a padded
 * plane, filtered down the columns into a second one and along the rows back into the first, which
 * then holds the blur for the final mix.
 */
#include "tonal/Unsharpen.h"

#include "core/margins.h"
#include "core/rowBands.h"
#include "prim/primFilter.h"
#include "prim/primPlane.h"
#include "tonal/tonalSupport.h"

#include <cmath>

namespace {

constexpr int kTaps = 7;
constexpr int kHalf = 3;

void gaussKernel(float* k, float sigma)
{
    const float d = 2.0f * sigma * sigma + 1e-8f;
    float sum = 0.0f;
    for (int i = 0; i < kTaps; ++i) {
        const float x = static_cast<float>(i - kHalf);
        k[i] = std::exp(-(x * x) / d);
        sum += k[i];
    }
    // Weights that add to 1 keep flat areas unchanged. Sigma 0.5 gives a neighbour e^-2 = 0.135
    // before scaling and the centre 0.787 after it.
    for (int i = 0; i < kTaps; ++i)
        k[i] /= sum;
}

} // namespace

int Unsharpen::proc(GIMG<float>& plane) const
{
    if (std::fabs(double(amount) - 1.0) <= 0.001 || sigma <= 0.4f)
        return 0;
    float kernel[kTaps];
    gaussKernel(kernel, sigma);
    const int w = plane.roiWidth, h = plane.roiHeight;
    const PrimSize padded{w + 2 * kHalf, h + 2 * kHalf};
    GIMG<float> a(padded.width, padded.height), b(padded.width, padded.height);
    float* aIn = a.roiRow(kHalf) + kHalf;
    float* bIn = b.roiRow(kHalf) + kHalf;
    primCopy32(plane.roi, plane.step, aIn, a.step, {w, h});
    replicateEdges_32f(a.roi, a.step, padded, kHalf, kHalf, kHalf, kHalf);
    // Bands read rows beyond their own, which works because each pass writes to a different plane.
    qx::overRowBands(w, h, kTaps, [&](int y0, int rows) {
        primColumnFilter32f(primRow(aIn, a.step, y0), a.step, primRow(bIn, b.step, y0), b.step, {w, rows}, kernel,
                            kTaps, kHalf);
    });
    // The column pass filled only the inner region, so the margins the row pass reads must be set
    // now.
    replicateEdges_32f(b.roi, b.step, padded, kHalf, kHalf, kHalf, kHalf);
    qx::overRowBands(w, h, kTaps, [&](int y0, int rows) {
        primRowFilter32f(primRow(bIn, b.step, y0), b.step, primRow(aIn, a.step, y0), a.step, {w, rows}, kernel,
                         kTaps, kHalf);
    });
    // value = blur + amount (value - blur)
    const float k = amount;
    qx::overRowBands(w, h, 3, [&](int y0, int rows) {
        const float* blur = primRow(aIn, a.step, y0);
        float* p = plane.roiRow(y0);
        const PrimSize band{w, rows};
        // With value 0.6, blur 0.5 and amount 2, the steps give 0.1, 0.2 and 0.7.
        primSubImageInPlace32f(blur, a.step, p, plane.step, band);
        primMulConstInPlace32f(k, p, plane.step, band);
        primAddImageInPlace32f(blur, a.step, p, plane.step, band);
    });
    return 0;
}

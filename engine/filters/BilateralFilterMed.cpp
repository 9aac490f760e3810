/*
 * Replaces the plane by its cross median, computed on 16-bit copies, and then smooths that result
 * on a bilateral grid with the plane as its own guide. The median thus shapes the output as well
 * as the guide. The work planes and the grid stay allocated between calls of the same size.
 */
#include "filters/BilateralFilterMed.h"

#include "core/rowBands.h"
#include "prim/primKernels.h"

namespace {

// As an example, 0.25 becomes 8191.75, is stored as 8192 and returns as about 0.250008.
constexpr float kToShort = 32767.0f;
constexpr float kFromShort = 3.0518509e-05f; // 1 / 32767

} // namespace

void crossMedian16(GIMG<float>& img, int mask, GIMG<short>& a, GIMG<short>& b)
{
    const int w = img.roiWidth, h = img.roiHeight;
    // Scaled while converted, so the caller's plane holds its own values
    // until the result is written back.
    qx::overRowBands(w, h, 1, [&](int y0, int rows) {
        for (int y = y0; y < y0 + rows; ++y) {
            const float* s = img.roiRow(y);
            short* d = a.roiRow(y);
            for (int x = 0; x < w; ++x)
                d[x] = primk::roundSat<short>(s[x] * kToShort);
        }
    });
    // The median writes just the interior of b, so this copy supplies its two-pixel frame, or the
    // whole plane when a side is 4 or less.
    primCopy16(a.roi, a.step, b.roi, b.step, {w, h});
    if (w > 4 && h > 4)
        qx::overRowBands(w - 4, h - 4, 9, [&](int y0, int rows) {
            primMedianCross16s(a.roiRow(2 + y0) + 2, a.step, b.roiRow(2 + y0) + 2, b.step, {w - 4, rows}, mask);
        });
    qx::overRowBands(w, h, 1, [&](int y0, int rows) {
        for (int y = y0; y < y0 + rows; ++y) {
            const short* s = b.roiRow(y);
            float* d = img.roiRow(y);
            for (int x = 0; x < w; ++x)
                d[x] = float(s[x]) * kFromShort;
        }
    });
}

BilateralFilterMed::BilateralFilterMed() = default;
BilateralFilterMed::~BilateralFilterMed() noexcept(false) = default;

void BilateralFilterMed::prepare(int w, int h)
{
    if (!work16A || work16A->width != w || work16A->height != h || !work16B) {
        // Cleared first: a failed allocation leaves no plane, and the next
        // call creates both again.
        work16A.reset();
        work16B.reset();
        work16A.emplace(w, h);
        work16B.emplace(w, h);
    }
    if (!grid)
        grid.emplace();
}

int BilateralFilterMed::proc(GIMG<float>& img)
{
    if (medianMode != 0 && medianMode != 3 && medianMode != 5)
        return qxfilt::Refused;
    // Written as a negation so that a NaN step is refused too.
    if (!(rStep > 0.004f) || s < 4)
        return qxfilt::Refused;
    const int w = img.width, h = img.height;
    if (img.roiWidth != w || img.roiHeight != h)
        return qxfilt::Refused;
    prepare(w, h);
    // The grid is set up before the median touches img, so a refusal leaves the plane unchanged.
    if (grid->setup(w, h, s, false, 0.0f, 1.0f, rStep) != qxfilt::Done)
        return qxfilt::Refused;
    if (medianMode)
        crossMedian16(img, medianMode == 3 ? 33 : 55, *work16A, *work16B);
    grid->proc(img, img, 0.0f);
    return qxfilt::Done;
}

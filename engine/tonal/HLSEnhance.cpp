/*
 * Adjusts an RGB image by way of HLS, in the image's own buffer. proc converts all pixels, then
 * takes one channel at a time into a single scratch plane, changes it and writes it back:
 * lightness first, then saturation, then hue. As the plane is reused, each channel must be
 * inserted before the next is extracted. A final clamp brings all three channels into 0 .. 1
 * before the way back to RGB.
 */
#include "tonal/HLSEnhance.h"

#include "core/rowBands.h"
#include "prim/primColour.h"
#include "prim/primDenoise.h"
#include "tonal/Unsharpen.h"
#include "tonal/tonalSupport.h"

#include <cmath>

namespace {

// Runs f(first pixel of the band, band size) over the image's region.
template <class F>
void overPixels(IMG3<float>& image, F f)
{
    qx::overRowBands(image.roiWidth, image.roiHeight, 3,
                     [&](int y0, int rows) { f(image.roiRow(y0), PrimSize{image.roiWidth, rows}); });
}

void extractChannel(IMG3<float>& image, int c, GIMG<float>& plane)
{
    qx::overRowBands(plane.roiWidth, plane.roiHeight, 1, [&](int y0, int rows) {
        primExtractChannel32C3(image.roiRow(y0) + c, image.step, plane.roiRow(y0), plane.step,
                               {plane.roiWidth, rows});
    });
}

void insertChannel(const GIMG<float>& plane, int c, IMG3<float>& image)
{
    qx::overRowBands(plane.roiWidth, plane.roiHeight, 1, [&](int y0, int rows) {
        primInsertChannel32C3(plane.roiRow(y0), plane.step, image.roiRow(y0) + c, image.step,
                              {plane.roiWidth, rows});
    });
}

} // namespace

HLSEnhance::HLSEnhance() { saturation.mode = 0; }

int HLSEnhance::proc(IMG3<float>& image)
{
    const int w = image.roiWidth, h = image.roiHeight;
    const int step = image.step;
    // Converted in place: each pixel is read whole before it is written.
    overPixels(image, [&](float* p, PrimSize band) { primRgbToHls32f(p, step, p, step, band); });

    GIMG<float> plane(w, h);
    extractChannel(image, 1, plane);
    // An amount of 1 is neutral, so values within 0.001 of it skip the sharpening.
    if (std::fabs(double(sharpenAmount) - 1.0) > 0.001 && sharpenSigma > 0.5f) {
        Unsharpen sharpen;
        sharpen.amount = sharpenAmount;
        sharpen.sigma = sharpenSigma;
        sharpen.proc(plane);
        // Sharpening overshoots at edges, and the lightness adjuster expects values in 0 .. 1.
        qxtonal::overRegion(plane, [&](float* p, PrimSize band) {
            primClampLowInPlace32f(0.0f, p, plane.step, band);
            primClampHighInPlace32f(1.0f, p, plane.step, band);
        });
    }
    lightness.forceDecompose = decomposeLightness != 0;
    lightness.procNow(plane);
    insertChannel(plane, 1, image);

    extractChannel(image, 2, plane);
    saturation.procNow(plane);
    insertChannel(plane, 2, image);

    if (std::fabs(hueShift) > 1e-7f) {
        extractChannel(image, 0, plane);
        // Hue is circular: 0.9 shifted by 0.25 gives 1.15 and wraps to 0.15, while 0.1 shifted by
        // -0.25 gives -0.15 and wraps to 0.85. The sign of the shift tells which end can be
        // crossed.
        qxtonal::overRegion(plane, [&](float* p, PrimSize band) { primAddConstInPlace32f(hueShift, p, plane.step, band); });
        // One wrap only: a shift beyond a full turn is clamped below.
        if (hueShift > 0.0f)
            qxtonal::wrapOnce(plane, 1.0f, primCmpGreater, -1.0f);
        else
            qxtonal::wrapOnce(plane, 0.0f, primCmpLess, 1.0f);
        insertChannel(plane, 0, image);
    }

    const float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {1.0f, 1.0f, 1.0f};
    overPixels(image, [&](float* p, PrimSize band) {
        primClampLowInPlace32fC3(lo, p, step, band);
        primClampHighInPlace32fC3(hi, p, step, band);
        primHlsToRgb32f(p, step, p, step, band);
    });
    return 0;
}

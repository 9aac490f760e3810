#include "filters/BLFBaseDetail.h"

#include "core/linearFilters.h"
#include "core/margins.h"
#include "filters/BilateralFilter.h"
#include "filters/filterSupport.h"
#include "prim/primKernels.h"
#include "prim/primPlane.h"

#include <cmath>

int BLFBaseDetail::proc(GIMG<float>& img, GIMG<float>& detail, float strength)
{
    if (img.roiWidth != detail.roiWidth || img.roiHeight != detail.roiHeight)
        return qxfilt::SizeMismatch;
    const int w = img.roiWidth, h = img.roiHeight;

    // Range and spatial steps grow together with the strength.
    float r = strength * 4.5f / 6.3f;
    r = r < 0.005f ? 0.005f : (r < 0.2f ? r : 0.2f);
    const int s = static_cast<int>(r * 800.0f + 16.0f);
    BilateralFilter grid;
    if (grid.setup(w, h, s, false, rMin, rMax, r) != qxfilt::Done) {
        // The plane stays its own base with no detail, so a caller that adds
        // the detail back, whatever the result, gets the plane back.
        primSet32f(0.0f, detail.roi, detail.step, {w, h});
        return qxfilt::Refused;
    }

    primCopy32(img.roi, img.step, detail.roi, detail.step, {w, h});

    // The guide: the plane quantised to 16 bits over the range, 5x5 cross
    // median (its 2-pixel frame unfiltered), back to float, blurred.
    GIMG<float> guide(w, h);
    const bool offset = std::fabs(double(rMin)) > 1e-15;
    const float scale = 65535.0f / (rMax - rMin);
    const float lo = offset ? rMin : 0.0f;
    {
        GIMG<unsigned short> q1(w, h), q2(w, h);
        for (int y = 0; y < h; ++y) {
            const float* src = img.roiRow(y);
            unsigned short* d = q1.roiRow(y);
            for (int x = 0; x < w; ++x)
                d[x] = primk::roundSat<unsigned short>((offset ? src[x] - lo : src[x]) * scale);
        }
        if (w > 4 && h > 4) {
            q1.shiftOrigin(2, 2);
            q2.shiftOrigin(2, 2);
            q2.status = primMedianCross16u(q1.roi, q1.step, q2.roi, q2.step, {w - 4, h - 4}, 55);
            q1.resetRoi();
            q2.resetRoi();
            copyMargins_16u(q1, q2, 2, 2);
        } else {
            primCopy16u(q1.roi, q1.step, q2.roi, q2.step, {w, h});
        }
        const float inv = 1.0f / scale;
        for (int y = 0; y < h; ++y) {
            const unsigned short* src = q2.roiRow(y);
            float* d = guide.roiRow(y);
            for (int x = 0; x < w; ++x) {
                const float v = float(src[x]) * inv;
                d[x] = offset ? v + lo : v;
            }
        }
    }
    guassFilter(guide, 2.0f, 2.0f);
    primCopy32(guide.roi, guide.step, img.roi, img.step, {w, h});
    grid.proc(img, guide, 0.0f);
    primSubImageInPlace32f(img.roi, img.step, detail.roi, detail.step, {w, h});
    return qxfilt::Done;
}

int BLF3CnBaseDetail::proc(GIMG<float>& p0, GIMG<float>& p1, GIMG<float>& p2)
{
    if (p1.roiWidth != p0.roiWidth || p1.roiHeight != p0.roiHeight || p2.roiWidth != p0.roiWidth ||
        p2.roiHeight != p0.roiHeight)
        return qxfilt::SizeMismatch;
    const int w = p0.roiWidth, h = p0.roiHeight;
    GIMG<float> base0(w, h), d0(w, h), d1(w, h), d2(w, h);
    primCopy32(p0.roi, p0.step, base0.roi, base0.step, {w, h});
    BLFBaseDetail split;
    split.proc(base0, d0, params[9]);
    split.proc(p1, d1, params[10]);
    split.proc(p2, d2, params[11]);
    // The detail layers go back as they are: this split carries no detail
    // filter of its own.
    primCopy32(base0.roi, base0.step, p0.roi, p0.step, {w, h});
    primAddImageInPlace32f(d0.roi, d0.step, p0.roi, p0.step, {w, h});
    primAddImageInPlace32f(d1.roi, d1.step, p1.roi, p1.step, {w, h});
    primAddImageInPlace32f(d2.roi, d2.step, p2.roi, p2.step, {w, h});
    return qxfilt::Done;
}

#include "filters/BilateralFilterMed.h"

#include "prim/primKernels.h"

namespace {

constexpr float kToShort = 32767.0f;
constexpr float kFromShort = 3.0518509e-05f; // 1 / 32767

void toShort(const GIMG<float>& img, GIMG<short>& dst)
{
    for (int y = 0; y < dst.roiHeight; ++y) {
        const float* s = img.roiRow(y);
        short* d = dst.roiRow(y);
        for (int x = 0; x < dst.roiWidth; ++x)
            d[x] = primk::roundSat<short>(s[x] * kToShort);
    }
}

void fromShort(const GIMG<short>& src, GIMG<float>& img)
{
    for (int y = 0; y < src.roiHeight; ++y) {
        const short* s = src.roiRow(y);
        float* d = img.roiRow(y);
        for (int x = 0; x < src.roiWidth; ++x)
            d[x] = float(s[x]) * kFromShort;
    }
}

} // namespace

BilateralFilterMed::BilateralFilterMed() = default;
BilateralFilterMed::~BilateralFilterMed() noexcept(false) = default;

void BilateralFilterMed::prepare(int w, int h)
{
    if (!work16A || work16A->width != w || work16A->height != h || !work16B) {
        // Cleared first: a failed allocation leaves no plane, and the next
        // call creates both again.
        work16A.reset();
        work16B.reset();
        work16A.reset(new GIMG<short>(w, h));
        work16B.reset(new GIMG<short>(w, h));
    }
    if (!grid)
        grid.reset(new BilateralFilter);
}

int BilateralFilterMed::proc(GIMG<float>& img)
{
    if (medianMode != 0 && medianMode != 3 && medianMode != 5)
        return qxfilt::Refused;
    if (!(rStep > 0.004f) || s < 4)
        return qxfilt::Refused;
    const int w = img.width, h = img.height;
    if (img.roiWidth != w || img.roiHeight != h)
        return qxfilt::Refused;
    prepare(w, h);
    if (grid->setup(w, h, s, false, 0.0f, 1.0f, rStep) != qxfilt::Done)
        return qxfilt::Refused;
    if (medianMode) {
        toShort(img, *work16A);
        primCopy16(work16A->roi, work16A->step, work16B->roi, work16B->step, work16A->size());
        if (w > 4 && h > 4) {
            const int mask = medianMode == 3 ? 33 : 55;
            work16A->shiftOrigin(2, 2);
            work16B->shiftOrigin(2, 2);
            work16B->status = primMedianCross16s(work16A->roi, work16A->step, work16B->roi, work16B->step,
                                                 {w - 4, h - 4}, mask);
            work16A->resetRoi();
            work16B->resetRoi();
        }
        fromShort(*work16B, img);
    }
    grid->proc(img, img, 0.0f);
    return qxfilt::Done;
}

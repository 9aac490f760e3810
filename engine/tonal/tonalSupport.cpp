/*
 * Finds a region's maximum by a parallel reduction over rows, copies and adds layers in row bands,
 * and wraps cyclic values in three whole-region passes.
 */
#include "tonal/tonalSupport.h"

#include <algorithm>
#include <limits>

namespace qxtonal {

float maxOf(const GIMG<float>& p)
{
    const int w = p.roiWidth, h = p.roiHeight;
    float m = -std::numeric_limits<float>::infinity();
    const int threads = qx::threadsFor(static_cast<long long>(w) * h);
#pragma omp parallel for schedule(static) num_threads(threads) default(none) shared(p) firstprivate(w, h) reduction(max : m)
    for (int y = 0; y < h; ++y) {
        float r = m;
        primMax32f(p.roiRow(y), p.step, {w, 1}, &r);
        // The argument order matters: a NaN in r compares false, so m is kept.
        m = std::max(m, r);
    }
    return m;
}

void copyRegion(const GIMG<float>& src, GIMG<float>& dst)
{
    overRegions(src, dst, [&](const float* s, float* d, PrimSize band) { primCopy32(s, src.step, d, dst.step, band); });
}

void addDetail(GIMG<float>& plane, GIMG<float>& detail, float gain)
{
    overRegions(detail, plane, [&](float* d, float* p, PrimSize band) {
        // The detail plane stays scaled: a second call with gain 0.5 would add it at 0.25.
        primMulConstInPlace32f(gain, d, detail.step, band);
        primAddImageInPlace32f(d, detail.step, p, plane.step, band);
    });
}

void wrapOnce(GIMG<float>& plane, float limit, int op, float delta)
{
    const PrimSize size = plane.roiSize();
    GIMG<unsigned char> mask(size.width, size.height);
    GIMG<float> shifted(size.width, size.height);
    // Mask and shifted copy are both taken before the plane changes, so a value moves once at
    // most: for primCmpGreater, limit 1 and delta -1, 2.5 ends at 1.5.
    plane.status = primCompareConst32f(plane.roi, plane.step, limit, mask.roi, mask.step, size, op);
    plane.status = primAddConst32f(plane.roi, plane.step, delta, shifted.roi, shifted.step, size);
    plane.status = primCopyMasked32(shifted.roi, shifted.step, plane.roi, plane.step, size, mask.roi, mask.step);
}

} // namespace qxtonal

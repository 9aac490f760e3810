/*
 * Filters float planes in place by rank within a neighbourhood. The median moves samples to a
 * 16-bit scale, filters into a second buffer and maps the result back. The toggle grows a dilated
 * and an eroded copy by repeated 3x3 passes, then picks one of the two for each pixel.
 */
#include "core/rankFilters.h"

#include "core/engine.h"
#include "prim/primMorph.h"

#include <algorithm>

namespace {

struct MedianShape {
    int radius;
    int crossCode; // 0 for a square window
};

MedianShape medianShape(int mode)
{
    switch (mode) {
    case 1:
        return {1, 33};
    case 2:
        return {2, 55};
    case 3:
        return {3, 0};
    case 4:
        return {4, 0};
    default:
        return {5, 0};
    }
}

void medianPlane(GIMG<float>& plane, int w, int h, int mode, float scale, float centre)
{
    GIMG<short> a(w, h), b(w, h);
    const PrimSize size{w, h};
    plane.status = primAddConstInPlace32f(-centre, plane.roi, plane.step, size);
    plane.status = primMulConstInPlace32f(scale, plane.roi, plane.step, size);
    primConvert32f16s(plane.roi, plane.step, a.roi, a.step, size);

    const MedianShape shape = medianShape(mode);
    const int r = shape.radius;
    const PrimSize inner{w - 2 * r, h - 2 * r};
    // The median starts r pixels in from each side, so its window never reads outside the plane. A
    // plane no wider or higher than 2r skips it.
    if (inner.width > 0 && inner.height > 0) {
        const short* src = a.roiRow(r) + r;
        short* dst = b.roiRow(r) + r;
        if (shape.crossCode)
            plane.status = primMedianCross16s(src, a.step, dst, b.step, inner, shape.crossCode);
        else
            plane.status = primMedianFilter16s(src, a.step, dst, b.step, inner, {2 * r + 1, 2 * r + 1}, {r, r});
    }
    // The border strips keep their quantised values.
    const int rows = std::min(r, h), cols = std::min(r, w);
    // b has no values outside the inner region yet. The four strips fill the rest, and they cover
    // the whole plane when the median was skipped: with h = 8 and r = 5 they write rows 0-4 and
    // 3-7.
    primCopy16(a.roi, a.step, b.roi, b.step, {w, rows});
    primCopy16(a.roiRow(h - rows), a.step, b.roiRow(h - rows), b.step, {w, rows});
    primCopy16(a.roi, a.step, b.roi, b.step, {cols, h});
    primCopy16(a.roi + (w - cols), a.step, b.roi + (w - cols), b.step, {cols, h});

    primConvert16s32f(b.roi, b.step, plane.roi, plane.step, size);
    plane.status = primMulConstInPlace32f(1.0f / scale, plane.roi, plane.step, size);
    plane.status = primAddConstInPlace32f(centre, plane.roi, plane.step, size);
}

// n passes of a 3x3 extreme over the inner region, the edges replicated after
// every pass.
template <class Pass>
void iterate3x3(GIMG<float>& img, int n, Pass pass)
{
    const int w = img.width, h = img.height;
    for (int i = 0; i < n; ++i) {
        pass(img.roiRow(1) + 1, img.step, PrimSize{w - 2, h - 2});
        std::copy(img.roiRow(1), img.roiRow(1) + w, img.roiRow(0));
        std::copy(img.roiRow(h - 2), img.roiRow(h - 2) + w, img.roiRow(h - 1));
        // Columns come after the rows, so the corners copy a neighbour that this pass has already
        // refreshed.
        for (int y = 0; y < h; ++y) {
            float* r = img.roiRow(y);
            r[0] = r[1];
            r[w - 1] = r[w - 2];
        }
    }
}

} // namespace

int medianFilter(GIMG<float>* planes[], int count, const int* modes, float hi, float lo)
{
    // With hi 1 and lo 0 the scale is 65435 and the centre 0.5, so the range lands within about
    // +-32718 and fits a short. hi must differ from lo.
    const float scale = 65435.0f / (hi - lo);
    const float centre = (hi + lo) * 0.5f;
    const int w = planes[0]->width, h = planes[0]->height;
    qx::forEach(count, [&](int i) {
        if (modes[i] >= 1)
            medianPlane(*planes[i], w, h, modes[i], scale, centre);
    });
    return 1;
}

int morphToggle_32f(GIMG<float>& plane, int n)
{
    n = std::min(n, 32);
    if (n < 1)
        return 1;
    const int w = plane.width, h = plane.height;
    // Both extremes grow from copies, so the plane keeps its original values for the comparison at
    // the end.
    GIMG<float> dil(w, h), ero(w, h);
    primCopy32(plane.roi, plane.step, dil.roi, dil.step, {w, h});
    primCopy32(plane.roi, plane.step, ero.roi, ero.step, {w, h});
    iterate3x3(dil, n, primDilate3x3InPlace32f);
    iterate3x3(ero, n, primErode3x3InPlace32f);
    for (int y = 0; y < h; ++y) {
        float* p = plane.roiRow(y);
        const float* d = dil.roiRow(y);
        const float* e = ero.roiRow(y);
        for (int x = 0; x < w; ++x) {
            // For a pixel of 10 with dilation 14 and erosion 7, up is 4 and down is 3, so it
            // becomes 7.
            const float up = d[x] - p[x];
            const float down = p[x] - e[x];
            p[x] = up > down ? e[x] : d[x];
        }
    }
    return 1;
}

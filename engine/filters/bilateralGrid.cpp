/*
 * Smooths an image through a coarse grid over column, row and guide value: pixels are summed into
 * cells, the grid is blurred, and each pixel reads its result back by interpolation. layout fixes
 * the dimensions the other steps index with. splatLayers has to run before splat, and sliceCoords
 * before slice; their layers are measured half a cell apart, so one cannot stand in for the other.
 * splat only adds, so the grid needs its starting values first. When values and weights go through
 * the same blur, normalise cancels the scale they share.
 */
#include "filters/bilateralGrid.h"

#include "core/margins.h"
#include "core/rowBands.h"
#include "prim/primPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The guide value clamped to the range; NaN falls to the bottom.
inline float clampRange(float v, float lo, float hi)
{
    v = v >= lo ? v : lo;
    return v <= hi ? v : hi;
}

// The width is widened before the multiplication: 70000 x 70000 is 4.9e9, which would overflow an
// int.
inline long long pixels(const qxbg::Geometry& g) { return static_cast<long long>(g.width) * g.height; }

inline int truncSat8(float v)
{
    // The negated test also catches NaN, whose conversion to int would be undefined, as it would
    // be for values beyond the int range.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<int>(v);
}

// One slab: replicate the inner rectangle's edges, then the 3x3 (1 2 1) Gaussian
// of it into the same rectangle of the scratch slab.
void blurSlab(float* slab, float* out, int rows, int cols)
{
    // The stride is in bytes while the pointers advance in floats, so slab + cols + 1 is row 1,
    // column 1.
    const int stride = cols * int(sizeof(float));
    replicateEdges_32f(slab + cols + 1, stride, {cols - 2, rows - 2}, 1, 1, 1, 1);
    primGaussFilter32f(slab + cols + 1, stride, out + cols + 1, stride, {cols - 2, rows - 2}, 33);
}

} // namespace

namespace qxbg {

bool layout(Geometry& g, int w, int h, int s, float rMin, float rMax, float rStep, int maxGridZ)
{
    if (s < 2 || w < 1 || h < 1)
        return false;
    if (!std::isfinite(rMin) || !std::isfinite(rMax) || !(rStep > 0.0f) || !std::isfinite(rStep))
        return false;
    const float span = rMax - rMin;
    if (!(span >= 0.0f))
        return false;
    const double q = double(span) / double(rStep);
    // Keeps the conversion to int below in range, and also stops a span that overflowed to
    // infinity.
    if (q > 1e6)
        return false;
    // Counts the steps needed to cover the span, rounding up. With a span of 1 and rStep 0.3, q is
    // 3.33 and k starts at 3; 3 * 0.3 falls short of 1, so k becomes 4.
    int k = static_cast<int>(q);
    if (span > float(k) * rStep)
        ++k;
    // Built in a copy and assigned only after the last check, so a refusal cannot leave a
    // half-changed layout.
    Geometry n = g;
    n.padS = n.padR = 1;
    // For k = 4 this gives 8 layers: data in 2 to 5, margins 1 and 6, outer ring 0 and 7.
    n.gridZ = k + 2 * n.padR + 2;
    // The layer index is one byte per pixel, and the last data layer is gridZ - 3.
    if (n.gridZ > maxGridZ || n.gridZ - 3 > 255)
        return false;
    // A partial cell at the edge counts as a whole one: w = 100 with s = 8 gives 12 + 1 cells and
    // a gridX of 17.
    n.gridX = (w / s + (w % s ? 1 : 0)) + 2 * n.padS + 2;
    n.gridY = (h / s + (h % s ? 1 : 0)) + 2 * n.padS + 2;
    if (n.cells() >= (size_t(1) << 31))
        return false;
    n.s = s;
    n.width = w;
    n.height = h;
    n.rMin = rMin;
    n.rMax = rMax;
    n.rStep = rStep;
    g = n;
    return true;
}

void splatLayers(const Geometry& g, const GIMG<float>& guide, GIMG<unsigned char>& layer)
{
    const float inv = 1.0f / g.rStep;
    const float lo = g.rMin, hi = g.rMax;
    const float off = float(g.padR + 1);
    const int top = g.gridZ - 3;
    const int team = qx::teamFor(pixels(g), g.height);
#pragma omp parallel for num_threads(team) schedule(static) default(none) shared(g, guide, layer) \
    firstprivate(inv, lo, hi, off, top)
    for (int y = 0; y < g.height; ++y) {
        const float* src = guide.roiRow(y);
        unsigned char* dst = layer.roiRow(y);
        for (int x = 0; x < g.width; ++x) {
            const float u = (clampRange(src[x], lo, hi) - lo) * inv + off;
            const int z = truncSat8(u);
            // With range 0 to 1 and rStep 0.25, a guide of 1 gives u = 6, which is the margin
            // layer; the limit puts it in layer 5, the last with data.
            dst[x] = static_cast<unsigned char>(z < top ? z : top);
        }
    }
}

void sliceCoords(const Geometry& g, const GIMG<float>& guide, GIMG<unsigned char>& layer,
                 GIMG<float>& frac)
{
    const float inv = 1.0f / g.rStep;
    const float lo = g.rMin, hi = g.rMax;
    // Half a cell less than the splat's offset, so that a guide value in the middle of a layer
    // gets fraction 0. With rMin 0 and rStep 0.25, guide 0.125 splats at 2.5 into layer 2 and is
    // sliced at exactly 2.0.
    const float off = float(g.padR) + 0.5f;
    const int top = g.gridZ - 2;
    const int team = qx::teamFor(pixels(g), g.height);
#pragma omp parallel for num_threads(team) schedule(static) default(none) shared(g, guide, layer, frac) \
    firstprivate(inv, lo, hi, off, top)
    for (int y = 0; y < g.height; ++y) {
        const float* src = guide.roiRow(y);
        unsigned char* zi = layer.roiRow(y);
        float* fz = frac.roiRow(y);
        for (int x = 0; x < g.width; ++x) {
            const float u = (clampRange(src[x], lo, hi) - lo) * inv + off;
            int z = truncSat8(u);
            // slice reads layers z and z + 1, so z may not pass gridZ - 2.
            z = z < top ? z : top;
            const float f = u - float(z);
            zi[x] = static_cast<unsigned char>(z);
            fz[x] = f < 1.0f ? f : 1.0f;
        }
    }
}

void splat(const Geometry& g, const GIMG<unsigned char>& layer, const GIMG<float>* values, float* grid)
{
    const int bands = g.height / g.s + (g.height % g.s ? 1 : 0);
    const int team = qx::teamFor(pixels(g), bands);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) default(none) shared(g, layer, values, grid) \
    firstprivate(bands)
    for (int band = 0; band < bands; ++band) {
        const int y0 = band * g.s, y1 = std::min(g.height, y0 + g.s);
        // Data starts at index 2, after ring and margin. With s = 8, pixel (20, 9) lands in slab
        // 3, row 4. A slab belongs to one band, so threads never add to the same cell and the
        // float sums do not depend on their number.
        float* slab = grid + size_t(band + 2) * g.gridX * g.gridZ;
        for (int y = y0; y < y1; ++y) {
            const unsigned char* zr = layer.roiRow(y);
            if (values) {
                const float* vr = values->roiRow(y);
                for (int x = 0; x < g.width; ++x)
                    slab[size_t(2 + x / g.s) * g.gridZ + zr[x]] += vr[x];
            } else {
                for (int x = 0; x < g.width; ++x)
                    slab[size_t(2 + x / g.s) * g.gridZ + zr[x]] += 1.0f;
            }
        }
    }
}

void blur(const Geometry& g, float* grid, float* scratch)
{
    const size_t slab = size_t(g.gridX) * g.gridZ;
    const int rows = g.gridX, cols = g.gridZ, slabs = g.gridY;
    const int team = qx::teamFor(static_cast<long long>(g.cells()), slabs);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) default(none) shared(grid, scratch) \
    firstprivate(slab, rows, cols, slabs)
    for (int y = 0; y < slabs; ++y)
        blurSlab(grid + y * slab, scratch + y * slab, rows, cols);

    // Fills the margin slabs from the nearest data slabs. This has to wait until the loop above
    // has finished, because it copies slabs that are already blurred within themselves, and it
    // must precede the pass across slabs, which reads them.
    std::memcpy(scratch + slab, scratch + 2 * slab, slab * sizeof(float));
    std::memcpy(scratch + (slabs - 2) * slab, scratch + (slabs - 3) * slab, slab * sizeof(float));

#pragma omp parallel for num_threads(team) schedule(dynamic, 1) default(none) shared(grid, scratch) \
    firstprivate(slab, rows, cols, slabs)
    // Reads only scratch and writes only grid, so neighbouring slabs can be processed at the same
    // time. The weights add up to 4, and the outer ring of grid is not written.
    for (int y = 1; y < slabs - 1; ++y) {
        const float* prev = scratch + (y - 1) * slab;
        const float* mid = scratch + y * slab;
        const float* next = scratch + (y + 1) * slab;
        float* out = grid + y * slab;
        for (int x = 1; x < rows - 1; ++x) {
            const size_t o = size_t(x) * cols;
            for (int z = 1; z < cols - 1; ++z)
                out[o + z] = (2.0f * mid[o + z] + prev[o + z]) + next[o + z];
        }
    }
}

void fill(float* grid, size_t n, float value) { std::fill(grid, grid + n, value); }

// A zero weight is not tested for and would give NaN or infinity, so the weights must be non-zero
// in the cells slice reads.
void normalise(float* values, const float* weights, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        values[i] /= weights[i];
}

void slice(const Geometry& g, const float* grid, const GIMG<unsigned char>& layer,
           const GIMG<float>& frac, GIMG<float>& out)
{
    std::vector<int> xi(size_t(g.width));
    std::vector<float> fx(size_t(g.width));
    const float fs = float(g.s);
    // Places cell centres at whole coordinates. With s = 8, x = 4 maps to 2.0, the first data cell
    // alone, while x = 0 maps to 1.5, half margin and half data.
    const float offS = float(g.padS) + 0.5f;
    for (int x = 0; x < g.width; ++x) {
        const float xc = float(x) / fs + offS;
        xi[x] = static_cast<int>(xc);
        fx[x] = xc - float(xi[x]);
    }
    const size_t gz = size_t(g.gridZ), rowCells = size_t(g.gridX) * gz;
    const int team = qx::teamFor(pixels(g), g.height);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) default(none) \
    shared(g, grid, layer, frac, out, xi, fx) firstprivate(fs, offS, gz, rowCells)
    for (int y = 0; y < g.height; ++y) {
        const float yc = float(y) / fs + offS;
        const int yi = static_cast<int>(yc);
        const float fy = yc - float(yi);
        const float* r0 = grid + size_t(yi) * rowCells;
        const float* r1 = r0 + rowCells;
        const unsigned char* zr = layer.roiRow(y);
        const float* fr = frac.roiRow(y);
        float* o = out.roiRow(y);
        for (int x = 0; x < g.width; ++x) {
            const size_t c = size_t(xi[x]) * gz + zr[x];
            const float fz = fr[x], fxx = fx[x];
            const float* a = r0 + c;
            const float* b = r1 + c;
            // Neighbours in range are adjacent elements, neighbours in x lie gz elements apart,
            // and b is the same position one slab further. Interpolation goes by range, then x,
            // then y.
            const float top = (1.0f - fxx) * ((1.0f - fz) * a[0] + fz * a[1]) +
                              fxx * ((1.0f - fz) * a[gz] + fz * a[gz + 1]);
            const float bot = (1.0f - fxx) * ((1.0f - fz) * b[0] + fz * b[1]) +
                              fxx * ((1.0f - fz) * b[gz] + fz * b[gz + 1]);
            o[x] = (1.0f - fy) * top + fy * bot;
        }
    }
}

} // namespace qxbg

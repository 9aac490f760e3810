/*
 * Splits a 16-bit plane into a base and a float detail, measures the detail's line and edge
 * responses per orientation, and turns a float sum back into 16-bit pixels. A filter fetches its
 * table first and splits once, then runs respond and magnitude per orientation, shapes weights
 * with the element-wise steps, sums them up and ends with writeBack. From respond on, each step
 * writes the interior only, so the bands of the response, weight and sum planes keep whatever they
 * held.
 */
#include "frame/spatial/directionalSteps.h"

#include "frame/spatial/gaussFilters.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

namespace qxframe::directional {

const QuadratureTable* tableFor(int orientations)
{
    const QuadratureTable* table = orientations == 4 ? &quadratureTable7
                                   : orientations == 8 ? &quadratureTable9
                                                       : nullptr;
    // Called for its effect alone: it makes the table build its kernels here, so that later
    // respond calls find them ready.
    if (table)
        table->kernels();
    return table;
}

void splitDetail(const PlaneBuffer<s16>& plane, bool withBase, float sigmaX, float sigmaY, PlaneBuffer<s16>& base,
                 PlaneBuffer<s16>& detail16, PlaneBuffer<float>& detail)
{
    // base and detail16 are not touched on this path, so their contents mean nothing to a caller
    // that asked for no base.
    if (!withBase) {
        convertPlane_16s32f(plane, detail);
        return;
    }
    // The blur works in place, hence the copy: the untouched plane is still needed for the
    // subtraction.
    copyPlane_16s(plane, base);
    guass9Filter(base, sigmaX, sigmaY);
    primSubImages16s(plane.data, plane.step, base.data, base.step, detail16.data, detail16.step,
                     qxframe::detail::primSize(plane.size), 0);
    convertPlane_16s32f(detail16, detail);
}

void splitDetail(const Yuv3Plane<s16>& frame, bool withBase, float sigmaX, float sigmaY, Yuv3Plane<s16>& base,
                 Yuv3Plane<s16>& detail16, Yuv3Plane<float>& detail)
{
    if (!withBase) {
        convertYuv3_16s32f(frame, detail);
        return;
    }
    copyYuv3_16s(frame, base);
    const float sx[3] = {sigmaX, sigmaX, sigmaX}, sy[3] = {sigmaY, sigmaY, sigmaY};
    guass9FilterYuv3_16s(base, sx, sy);
    for (int p = 0; p < 3; ++p)
        primSubImages16s(frame.plane[p], frame.step, base.plane[p], base.step, detail16.plane[p], detail16.step,
                         qxframe::detail::primSize(frame.size), 0);
    convertYuv3_16s32f(detail16, detail);
}

void respond(const QuadratureTable& table, int k, const PlaneBuffer<float>& detail, PlaneBuffer<float>& even,
             PlaneBuffer<float>& odd)
{
    // A 100 x 60 plane gives 84 x 44 responses; the kernels read beyond that area, so detail must
    // be valid in the band too.
    const PrimSize size = innerSize(detail.size);
    primConvolve32f(inner(detail), detail.step, inner(even), even.step, size, table.even(k), table.kernelSize(),
                    table.anchor());
    primConvolve32f(inner(detail), detail.step, inner(odd), odd.step, size, table.odd(k), table.kernelSize(),
                    table.anchor());
}

void magnitude(const PlaneBuffer<float>& even, PlaneBuffer<float>& odd, PlaneBuffer<float>& magnitude)
{
    const PrimSize size = innerSize(even.size);
    // even stays signed because the filters rebuild from it; only odd is overwritten. Even -3 and
    // odd 4 give magnitude 7.
    primAbs32f(inner(even), even.step, inner(magnitude), magnitude.step, size);
    primAbsInPlace32f(inner(odd), odd.step, size);
    primAddImageInPlace32f(inner(odd), odd.step, inner(magnitude), magnitude.step, size);
}

void setInterior(PlaneBuffer<float>& v, float value) { primSet32f(value, inner(v), v.step, innerSize(v.size)); }
void subConst(PlaneBuffer<float>& v, float c) { primSubConstInPlace32f(c, inner(v), v.step, innerSize(v.size)); }
void subConst(const PlaneBuffer<float>& src, float c, PlaneBuffer<float>& dst)
{
    primSubConst32f(inner(src), src.step, c, inner(dst), dst.step, innerSize(src.size));
}
void mulConst(PlaneBuffer<float>& v, float c) { primMulConstInPlace32f(c, inner(v), v.step, innerSize(v.size)); }
void clampLow(PlaneBuffer<float>& v, float lo) { primClampLowInPlace32f(lo, inner(v), v.step, innerSize(v.size)); }
void clamp(PlaneBuffer<float>& v, float lo, float hi)
{
    clampLow(v, lo);
    primClampHighInPlace32f(hi, inner(v), v.step, innerSize(v.size));
}
void add(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst)
{
    primAddImageInPlace32f(inner(src), src.step, inner(dst), dst.step, innerSize(src.size));
}
void accumulate(const PlaneBuffer<float>& a, const PlaneBuffer<float>& b, PlaneBuffer<float>& dst)
{
    primAccumProduct32f(inner(a), a.step, inner(b), b.step, inner(dst), dst.step, innerSize(a.size));
}

void writeBack(const PlaneBuffer<float>& result, const PlaneBuffer<s16>* base, PlaneBuffer<s16>& work16,
               PlaneBuffer<s16>& plane)
{
    const PrimSize size = innerSize(result.size);
    if (!base) {
        primConvert32f16s(inner(result), result.step, inner(plane), plane.step, size);
        return;
    }
    // Rounding and saturation come before the base is added: a result of 40000 over a base of
    // -10000 becomes 32767, then 22767, not 30000.
    primConvert32f16s(inner(result), result.step, inner(work16), work16.step, size);
    primAddImages16s(inner(work16), work16.step, inner(*base), base->step, inner(plane), plane.step, size, 0);
}

} // namespace qxframe::directional

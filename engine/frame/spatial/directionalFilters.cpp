#include "frame/spatial/directionalFilters.h"

#include "frame/spatial/directionalSteps.h"
#include "frame/spatial/medianRankFilters.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>

namespace qxframe {

using namespace directional;

namespace {

bool isMedianMode(int mode) { return mode >= 1 && mode <= 4; }

// A sigma asks for a base from 0.2 on, taken to double precision like the
// Gaussians' own 0.4 test.
bool asksForBase(float sigma) { return double(sigma) >= 0.2; }

template <class T>
PlaneBuffer<T> newPlane(Size s)
{
    PlaneBuffer<T> p;
    allocPlane(p, s.width, s.height);
    return p;
}

// The element-wise steps of the weights, over the interior.
void subConst(FloatView v, float c) { primSubConstInPlace32f(c, v.inner(), v.step, v.innerSize()); }
void mulConst(FloatView v, float c) { primMulConstInPlace32f(c, v.inner(), v.step, v.innerSize()); }
void clamp(FloatView v, float lo, float hi)
{
    primClampLowInPlace32f(lo, v.inner(), v.step, v.innerSize());
    primClampHighInPlace32f(hi, v.inner(), v.step, v.innerSize());
}
// dst += a * b
void accumulate(ConstFloatView a, ConstFloatView b, FloatView dst)
{
    primAccumProduct32f(a.inner(), a.step, b.inner(), b.step, dst.inner(), dst.step, dst.innerSize());
}

// The base, 16-bit work plane and float detail of the one-plane filters.
struct Detail {
    PlaneBuffer<s16> base, work16;
    PlaneBuffer<float> detail;
    bool withBase = false;

    explicit Detail(Size s) : base(newPlane<s16>(s)), work16(newPlane<s16>(s)), detail(newPlane<float>(s)) {}

    void split(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode)
    {
        if (isMedianMode(medianMode))
            medianByModeInPlace_16s(plane, medianMode);
        withBase = asksForBase(sigma[0]);
        splitDetail(plane, withBase, sigma[0], sigma[1], base, work16, detail);
    }

    void writeBack(ConstFloatView result, PlaneBuffer<s16>& plane)
    {
        const PlaneView<const s16> b(base);
        directional::writeBack(result, withBase ? &b : nullptr, work16, plane);
    }
};

} // namespace

int tdwlsmooth_16s_C1IR(PlaneBuffer<s16>& plane, const float sigma[2], int medianMode, int orientations, float a,
                        float b, float hi, float lo)
{
    const Size s = plane.size;
    if (!hasInterior(s) || (a < 1e-20 && b < 0.5))
        return 0;
    const QuadratureTable* table = tableFor(orientations);
    if (!table)
        return 0;
    Detail d(s);
    PlaneBuffer<float> result = newPlane<float>(s), even = newPlane<float>(s), odd = newPlane<float>(s),
                       weight = newPlane<float>(s);
    d.split(plane, sigma, medianMode);

    setPlane_32f(0.0f, result);
    // An a below 1e-20 with b of 0.5 or more passes the refusal; the guard
    // keeps the factor finite, so every weight there is clamped, not NaN.
    const float f = 1.0f / std::max(1e-15f, b * a);
    for (int k = 0; k < orientations; ++k) {
        respond(*table, k, d.detail, even, odd);
        magnitude(even, odd, weight);
        subConst(weight, a);
        mulConst(weight, f);
        clamp(weight, lo, hi);
        accumulate(weight, even, result);
    }
    d.writeBack(result, plane);
    return 1;
}

} // namespace qxframe

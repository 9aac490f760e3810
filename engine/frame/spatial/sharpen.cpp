#include "sharpen.h"

#include "gaussFilters.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"
#include "spatialSupport.h"

#include <algorithm>
#include <cmath>

namespace qxframe {

namespace {

using spatial::BorrowedPlane;

// The gain in 1/32 for a strength, or 0 when the strength does not sharpen
// (compared as a double, so a float 1.05 does not). Strengths of 8 and more
// give 256, a gain of 8.
int gainOf(float strength)
{
    if (!(static_cast<double>(strength) > 1.05))
        return 0;
    return static_cast<int>(32.0f * std::min(strength, 8.0f));
}

// trunc(v) saturated to 16 bits, NaN as 0, so that no constant of the coring
// sharpener is formed by an undefined conversion.
s16 truncSat16(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<s16>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

s16 negSat16(s16 v) { return static_cast<s16>(v == -32768 ? 32767 : -v); }

// All three work planes of the plane's size. A failed allocation empties the
// record, so the next call allocates again instead of trusting a partial one.
template <class T>
void sizeWork(SharpenWork<T>& work, Size s)
{
    if (work.w0.size == s && work.w1.size == s && work.w2.size == s)
        return;
    freePlane(&work.w0);
    freePlane(&work.w1);
    freePlane(&work.w2);
    try {
        allocPlane(work.w0, s.width, s.height);
        allocPlane(work.w1, s.width, s.height);
        allocPlane(work.w2, s.width, s.height);
    } catch (...) {
        freePlane(&work.w0);
        freePlane(&work.w1);
        freePlane(&work.w2);
        throw;
    }
}

// w0 = the blur of the plane by mode, its band the plane's own, so that the
// detail there is 0 and the band comes back unchanged.
template <class T>
void blurWithBand(PlaneBuffer<T>& plane, PlaneBuffer<T>& w0, int mode)
{
    const int r = mode == 0 ? 1 : 2;
    if (spatial::interiorOf(plane.size, r, r).empty()) {
        spatial::copyRegion(plane, w0, plane.size);
        return;
    }
    spatial::copyBorder(plane, w0, r, r);
    spatial::fixedGauss(plane, w0, r);
}

// blur + (g / 32)(plane - blur), the positive and negative detail amplified
// and saturated apart since 8-bit planes cannot hold negative values.
void sharpenPlane(SharpenWork<u8>& work, PlaneBuffer<u8>& plane, int mode, int g)
{
    blurWithBand(plane, work.w0, mode);
    const PrimSize z = detail::primSize(plane.size);
    const auto& w0 = work.w0;
    auto& w1 = work.w1;
    auto& w2 = work.w2;
    primSubImages8u(plane.data, plane.step, w0.data, w0.step, w1.data, w1.step, z, 0);
    primMulConstInPlace8u(static_cast<u16>(g), w1.data, w1.step, z, 5);
    primSubImages8u(w0.data, w0.step, plane.data, plane.step, w2.data, w2.step, z, 0);
    primMulConstInPlace8u(static_cast<u16>(g), w2.data, w2.step, z, 5);
    primAddImages8u(w0.data, w0.step, w1.data, w1.step, plane.data, plane.step, z, 0);
    primSubImageInPlace8u(w2.data, w2.step, plane.data, plane.step, z);
}

void sharpenPlane(SharpenWork<s16>& work, PlaneBuffer<s16>& plane, int mode, int g)
{
    blurWithBand(plane, work.w0, mode);
    const PrimSize z = detail::primSize(plane.size);
    const auto& w0 = work.w0;
    auto& w1 = work.w1;
    primSubImages16s(plane.data, plane.step, w0.data, w0.step, w1.data, w1.step, z, 0);
    primMulConstInPlace16s(static_cast<s16>(g), w1.data, w1.step, z, 5);
    primAddImages16s(w0.data, w0.step, w1.data, w1.step, plane.data, plane.step, z, 0);
}

template <class T>
void sharpenOne(SharpenWork<T>& work, PlaneBuffer<T>& plane, int mode, float strength)
{
    sizeWork(work, plane.size);
    if (const int g = gainOf(strength))
        sharpenPlane(work, plane, mode, g);
}

template <class T>
void sharpenThree(SharpenWork<T>& work, Yuv3Plane<T>& yuv, const float strengths[3], int mode)
{
    sizeWork(work, yuv.size);
    for (int k = 0; k < 3; ++k)
        if (const int g = gainOf(strengths[k])) {
            BorrowedPlane<T> p(yuv, k);
            sharpenPlane(work, *p, mode, g);
        }
}

} // namespace

void sharpen_8u(SharpenWork<u8>& work, PlaneBuffer<u8>& plane, int mode, float strength)
{
    sharpenOne(work, plane, mode, strength);
}

void sharpen_16s(SharpenWork<s16>& work, PlaneBuffer<s16>& plane, int mode, float strength)
{
    sharpenOne(work, plane, mode, strength);
}

void sharpenYuv3_8u(SharpenWork<u8>& work, Yuv3Plane<u8>& yuv, const float strengths[3], int mode)
{
    sharpenThree(work, yuv, strengths, mode);
}

void sharpenYuv3_16s(SharpenWork<s16>& work, Yuv3Plane<s16>& yuv, const float strengths[3], int mode)
{
    sharpenThree(work, yuv, strengths, mode);
}

int sharpenCoring_16s(PlaneBuffer<s16>& plane, const float sigmas[2], float gain, float threshold, float baseGain)
{
    const float d = std::max(0.0f, gain - baseGain);
    const s16 cq = truncSat16(static_cast<double>(baseGain) * 256.0);
    const s16 dq = truncSat16(8.0 * static_cast<double>(d));
    const double e = static_cast<double>(d * threshold);
    const s16 t1 = truncSat16(e + 0.49), t2 = truncSat16(e + 0.5);

    PlaneBuffer<s16> base, part;
    allocPlane(base, plane.size.width, plane.size.height);
    allocPlane(part, plane.size.width, plane.size.height);
    copyPlane_16s(plane, base);
    guass9Filter(base, sigmas[0], sigmas[1]);

    const PrimSize z = detail::primSize(plane.size);
    s16* p = plane.data;
    const int ps = plane.step;
    primSubImageInPlace16s(base.data, base.step, p, ps, z, 0);              // D
    primMulConst16s(p, ps, cq, part.data, part.step, z, 8);                 // baseGain D
    primAddImageInPlace16s(part.data, part.step, base.data, base.step, z, 0); // B + baseGain D
    primMulConstInPlace16s(dq, p, ps, z, 3);                                // E = d D
    // E shrunk toward 0 by t1 above and t2 below, 0 in between.
    primAddConst16s(p, ps, negSat16(t1), part.data, part.step, z, 0);
    primClampLowInPlace16s(0, part.data, part.step, z);
    primAddConstInPlace16s(t2, p, ps, z, 0);
    primClampHighInPlace16s(0, p, ps, z);
    primAddImageInPlace16s(p, ps, part.data, part.step, z, 0);
    primAddImages16s(part.data, part.step, base.data, base.step, p, ps, z, 0);
    return 1;
}

} // namespace qxframe

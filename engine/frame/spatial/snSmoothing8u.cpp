#include "snSmoothing.h"

#include "prim/primArith8u.h"
#include "prim/primMorph.h"
#include "prim/primPlane.h"
#include "snSmoothingSupport.h"
#include "susanFilter.h"

#include <cmath>

namespace qxframe {

namespace {

using sn::BandScratch;
using sn::Offset;
using spatial::at;

// A 256-entry similarity table, one per threshold of the member.
struct Lut {
    u8 v[256];
};

// dst = min(255, round_even(L[|frame - reference|] m / 128)) over z, through
// the difference plane diff.
void weigh(const u8* frame, int frameStep, const u8* ref, int refStep, const Lut& lut, u16 m,
           PlaneBuffer<u8>& diff, PlaneBuffer<u8>& dst, PrimSize z)
{
    primAbsDiff8u(frame, frameStep, ref, refStep, diff.data, diff.step, z);
    primLut8u(diff.data, diff.step, dst.data, dst.step, z, lut.v);
    primMulConstInPlace8u(m, dst.data, dst.step, z, 7);
}

// acc = min(acc, term), through the comparison mask.
void keepSmaller(PlaneBuffer<u8>& acc, const PlaneBuffer<u8>& term, PlaneBuffer<u8>& mask, PrimSize z)
{
    primCompare8u(acc.data, acc.step, term.data, term.step, mask.data, mask.step, z, primCmpGreater);
    primCopyMasked8u(term.data, term.step, acc.data, acc.step, z, mask.data, mask.step);
}

// c = the smallest of the three planes' weights, plane k through its own
// table lut[k], all with the factor m; through the planes diff, term and mask.
void jointWeight(const u8* const* fs, int sStep, const u8* const* ref, int refStep, const Lut* const (&lut)[3], u16 m,
                 PlaneBuffer<u8>& diff, PlaneBuffer<u8>& c, PlaneBuffer<u8>& term, PlaneBuffer<u8>& mask, PrimSize z)
{
    weigh(fs[0], sStep, ref[0], refStep, *lut[0], m, diff, c, z);
    for (int k = 1; k < 3; ++k) {
        weigh(fs[k], sStep, ref[k], refStep, *lut[k], m, diff, term, z);
        keepSmaller(c, term, mask, z);
    }
}

// W += c, through the float plane cf.
void accumulate(const PlaneBuffer<u8>& c, PlaneBuffer<float>& cf, float* W, int wStep, PrimSize z)
{
    primConvert8u32f(c.data, c.step, cf.data, cf.step, z);
    primAddImageInPlace32f(cf.data, cf.step, W, wStep, z);
}

// The planes of one member's ending, allocated with the sums before anything
// is written: the rounded result, the gathered-weight masks and the median.
struct Ending {
    PlaneBuffer<u8> rounded, median, mask[2];
    Ending(Size s, int masks)
    {
        allocPlane(rounded, s.width, s.height);
        allocPlane(median, s.width, s.height);
        for (int k = 0; k < masks; ++k)
            allocPlane(mask[k], s.width, s.height);
    }
};

// mask = 255 where round(W) is not 0: some weight of 1 or more was added.
void gathered(const PlaneBuffer<float>& W, PlaneBuffer<u8>& mask)
{
    primConvert32f8u(W.data, W.step, mask.data, mask.step, detail::primSize(W.size));
}

// The rectangle of one reference plane: the rounded result where the mask is
// set; elsewhere the 3x3 median of the plane as it was (median mode) or the
// plane's own value.
void writePlane(const PlaneBuffer<float>& result, const PlaneBuffer<u8>& mask, u8* plane, int step, const Rect& rect,
                bool median, Ending& e)
{
    const PrimSize z = detail::primSize(result.size);
    u8* r = detail::pixelAt(plane, step, rect.x, rect.y);
    primConvert32f8u(result.data, result.step, e.rounded.data, e.rounded.step, z);
    if (median) {
        primMedianFilter8u(r, step, e.median.data, e.median.step, z, PrimSize{3, 3}, PrimSize{1, 1});
        primCopy8u(e.median.data, e.median.step, r, step, z);
    }
    primCopyMasked8u(e.rounded.data, e.rounded.step, r, step, z, mask.data, mask.step);
}

// trunc(250 exp(-(d/t)^2)) in double precision. The difference 0 is 250
// for every t: exp(0), and the limit as t goes to 0, where 0 / 0 has no value.
u8 lutEntry(int d, float t)
{
    if (d == 0)
        return 250;
    const double q = static_cast<double>(d) / static_cast<double>(t);
    const double v = 250.0 * std::exp(-(q * q));
    return v > 0.0 ? static_cast<u8>(static_cast<int>(v)) : u8(0);
}

// The tables of N thresholds, entry by entry in parallel.
template <int N>
void buildLuts(const float* thresholds, Lut (&luts)[N])
{
    spatial::fillTable(0, 255, [&luts, thresholds](int d) {
        for (int k = 0; k < N; ++k)
            luts[k].v[d] = lutEntry(d, thresholds[k]);
    });
}

} // namespace

void snBrightnessLut(float t, u8 table[256])
{
    Lut lut[1];
    buildLuts(&t, lut);
    for (int d = 0; d < 256; ++d)
        table[d] = lut[0].v[d];
}

int snSmoothing_8uFn(const PlaneBuffer<u8>* const* frames, int frameCount, PlaneBuffer<u8>& reference, Rect rect,
                     const float* weights, int centre, float t, float sigma)
{
    const int r = sn::acceptedRadius(frames, frameCount, reference, rect, &sigma, 1);
    if (r < 0)
        return 0;
    Lut lut[1];
    buildLuts(&t, lut);
    const sn::Offsets offsets(frameCount, weights, centre, &sigma, 1, r, false);
    const Size rs(rect.width, rect.height);
    PlaneBuffer<float> A, W;
    sn::allocRect(A, rs, 0.0f);
    sn::allocRect(W, rs, 1e-12f);
    Ending ending(rs, 1);
    std::vector<BandScratch> scratch = sn::bandScratch(rs, 2, 1);

    sn::forOffsetBands(offsets, frames, reference, rect, scratch,
                       [&](const Offset& o, const u8* fs, int sStep, const u8* ref, int refStep,
                           int y, PrimSize z, BandScratch& s) {
        weigh(fs, sStep, ref, refStep, lut[0], sn::weightFactor(o.w[0]), s.b[0], s.b[1], z);
        accumulate(s.b[1], s.f[0], W.row(y), W.step, z);
        primAccumProduct8u32f(s.b[1].data, s.b[1].step, fs, sStep, A.row(y), A.step, z);
    });

    primDivImageInPlace32f(W.data, W.step, A.data, A.step, detail::primSize(rs));
    gathered(W, ending.mask[0]);
    writePlane(A, ending.mask[0], reference.data, reference.step, rect, centre == 0, ending);
    return 1;
}

int snSmoothing_8uYUVFn(const Yuv3Plane<u8>* const* frames, int frameCount, Yuv3Plane<u8>& reference, Rect rect,
                        const float thresholds[2], const float sigmas[2], const float* weights, int centre)
{
    const int r = sn::acceptedRadius(frames, frameCount, reference, rect, sigmas, 2);
    if (r < 0)
        return 0;
    Lut lut[2]; // luma, chroma
    buildLuts(thresholds, lut);
    const Lut& lutT = sigmas[0] > sigmas[1] ? lut[0] : lut[1];
    const Lut* const chromaLuts[3] = {&lutT, &lut[1], &lut[1]};
    const sn::Offsets offsets(frameCount, weights, centre, sigmas, 2, r, false);
    const Size rs(rect.width, rect.height);
    PlaneBuffer<float> A[3], WY, WC, F;
    for (PlaneBuffer<float>& a : A)
        sn::allocRect(a, rs, 0.0f);
    sn::allocRect(WY, rs, 1e-7f);
    sn::allocRect(WC, rs, 1e-7f);
    allocPlane(F, rs.width, rs.height);
    Ending ending(rs, 2);
    std::vector<BandScratch> scratch = sn::bandScratch(rs, 5, 1);

    sn::forOffsetBands(offsets, frames, reference, rect, scratch,
                       [&](const Offset& o, const u8* const* fs, int sStep, const u8* const* ref, int refStep,
                           int y, PrimSize z, BandScratch& s) {
        PlaneBuffer<u8>&diff = s.b[0], &c = s.b[1], &term = s.b[2], &mask = s.b[3];
        if (o.w[0] > 0.05f) {
            weigh(fs[0], sStep, ref[0], refStep, lut[0], sn::weightFactor(o.w[0]), diff, c, z);
            accumulate(c, s.f[0], WY.row(y), WY.step, z);
            primAccumProduct8u32f(c.data, c.step, fs[0], sStep, A[0].row(y), A[0].step, z);
        }
        if (o.w[1] > 0.05f) {
            jointWeight(fs, sStep, ref, refStep, chromaLuts, sn::weightFactor(o.w[1]), diff, c, term, mask, z);
            accumulate(c, s.f[0], WC.row(y), WC.step, z);
            for (int k = 1; k < 3; ++k)
                primAccumProduct8u32f(c.data, c.step, fs[k], sStep, A[k].row(y), A[k].step, z);
        }
    });

    primDivImageInPlace32f(WY.data, WY.step, A[0].data, A[0].step, detail::primSize(rs));
    PlaneBuffer<float>* chroma[2] = {&A[1], &A[2]};
    sn::timesReciprocal(WC, F, chroma, 2);
    gathered(WY, ending.mask[0]);
    gathered(WC, ending.mask[1]);
    for (int k = 0; k < 3; ++k)
        writePlane(A[k], ending.mask[k == 0 ? 0 : 1], reference.plane[k], reference.step, rect, centre == 0, ending);
    return 1;
}

int snSmoothing_8uRGBFn(const Yuv3Plane<u8>* const* frames, int frameCount, Yuv3Plane<u8>& reference, Rect rect,
                        const float thresholds[3], const float sigmas[3], const float* weights, int centre)
{
    const int r = sn::acceptedRadius(frames, frameCount, reference, rect, sigmas, 3);
    if (r < 0)
        return 0;
    Lut lut[3];
    buildLuts(thresholds, lut);
    const Lut* const luts[3] = {&lut[0], &lut[1], &lut[2]};
    const sn::Offsets offsets(frameCount, weights, centre, sigmas, 3, r, true);
    const Size rs(rect.width, rect.height);
    PlaneBuffer<float> A[3], W, F;
    for (PlaneBuffer<float>& a : A)
        sn::allocRect(a, rs, 0.0f);
    sn::allocRect(W, rs, 1e-11f);
    allocPlane(F, rs.width, rs.height);
    Ending ending(rs, 1);
    std::vector<BandScratch> scratch = sn::bandScratch(rs, 4, 1);

    sn::forOffsetBands(offsets, frames, reference, rect, scratch,
                       [&](const Offset& o, const u8* const* fs, int sStep, const u8* const* ref, int refStep,
                           int y, PrimSize z, BandScratch& s) {
        PlaneBuffer<u8>&diff = s.b[0], &c = s.b[1], &term = s.b[2], &mask = s.b[3];
        // The first plane's spatial weight scales all three terms; the
        // others only decide whether the offset counts.
        jointWeight(fs, sStep, ref, refStep, luts, sn::weightFactor(o.w[0]), diff, c, term, mask, z);
        accumulate(c, s.f[0], W.row(y), W.step, z);
        for (int k = 0; k < 3; ++k)
            primAccumProduct8u32f(c.data, c.step, fs[k], sStep, A[k].row(y), A[k].step, z);
    });

    PlaneBuffer<float>* planes[3] = {&A[0], &A[1], &A[2]};
    sn::timesReciprocal(W, F, planes, 3);
    gathered(W, ending.mask[0]);
    for (int k = 0; k < 3; ++k)
        writePlane(A[k], ending.mask[0], reference.plane[k], reference.step, rect, centre == 0, ending);
    return 1;
}

} // namespace qxframe

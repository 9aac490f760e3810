#include "frame/spatial/directionalBands.h"

#include "core/engine.h"
#include "frame/core/frameInternal.h"
#include "frame/spatial/directionalSteps.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/medianRankFilters.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <omp.h>

namespace qxframe {

using namespace directional;

namespace {

using FloatPlane = PlaneBuffer<float>;
using FloatFrame = Yuv3Plane<float>;
using Borrowed = spatial::BorrowedPlane<float>;

// The band count and sigmas a scales argument selects: the image split first,
// then the band splits from coarse to fine.
struct Bands {
    int count;
    float sigma[4];
};

Bands bandsFor(int scales)
{
    switch (scales) {
    case 2:
        return {2, {4.0f, 1.5f}};
    case 3:
        return {3, {5.0f, 2.2f, 1.0f}};
    default:
        return {4, {6.0f, 3.0f, 1.5f, 0.75f}};
    }
}

// The table of a call on an image of size s, or null when the size or the
// orientation count refuses it.
const QuadratureTable* tableOrRefusal(Size s, int orientations)
{
    return s.width > 24 && s.height > 24 ? tableFor(orientations) : nullptr;
}

// Plane p of a work image, as a plane record.
Borrowed planeOf(FloatPlane& image, int) { return Borrowed(image.data, image.step, image.size); }
Borrowed planeOf(FloatFrame& image, int p) { return Borrowed(image, p); }

template <class Image>
constexpr int planesIn = 3;
template <>
constexpr int planesIn<FloatPlane> = 1;

template <class Image>
Image newImage(Size s)
{
    if constexpr (planesIn<Image> == 1)
        return newPlane<float>(s);
    else
        return newFrame<float>(s);
}

// The band outside the interior set to 0, so that each orientation's band
// splits see its responses and nothing left by the orientation before.
void clearBand(FloatPlane& v)
{
    const int w = v.size.width, h = v.size.height;
    primSet32f(0.0f, v.data, v.step, PrimSize{w, kBand});
    primSet32f(0.0f, v.row(h - kBand), v.step, PrimSize{w, kBand});
    primSet32f(0.0f, v.row(kBand), v.step, PrimSize{kBand, h - 2 * kBand});
    primSet32f(0.0f, v.row(kBand) + w - kBand, v.step, PrimSize{kBand, h - 2 * kBand});
}

// src -= lp over the whole plane.
void subtract(const FloatPlane& lp, FloatPlane& src)
{
    primSubImageInPlace32f(lp.data, lp.step, src.data, src.step, qxframe::detail::primSize(src.size));
}

// The per-plane loops of a member: in turn on the calling thread, or spread
// over a team no larger than the planes, one plane per chunk. Every iteration
// writes only its own planes, so the result is the same either way; a throw
// is carried out of the loop and raised after it.
struct InTurn {
    template <class F>
    void forPlanes(int n, const F& f) const
    {
        for (int p = 0; p < n; ++p)
            f(p);
    }
};

struct InParallel {
    template <class F>
    void forPlanes(int n, const F& f) const
    {
        qx::ErrorCarrier carrier;
        const int team = qx::teamOf(n);
#pragma omp parallel for schedule(dynamic, 1) num_threads(team) default(none) shared(carrier, f) firstprivate(n)
        for (int p = 0; p < n; ++p)
            carrier.run([&] { f(p); });
        carrier.rethrow();
    }
};

struct Weights {
    const float* a;
    const float* b;
    const float* hi;
    float lo;
};

// The work images of a member besides its detail.
template <class Image>
struct BandWork {
    Image low, even, odd, evenBand, oddBand;
    FloatPlane weight;

    explicit BandWork(Size s)
        : low(newImage<Image>(s)), even(newImage<Image>(s)), odd(newImage<Image>(s)),
          evenBand(newImage<Image>(s)), oddBand(newImage<Image>(s)), weight(newPlane<float>(s))
    {
    }
};

// The orientations and bands of the family: for every orientation the detail's
// responses, split into bands from coarse to fine, each band's even response
// added to the low-pass part with its weight. magnitudes is a work plane of
// the three-plane members (null for one plane). split(src, lp, sigma) is the
// member's band split.
template <class Image, class Loops, class Split>
void addBands(const QuadratureTable& table, int orientations, const Bands& bands, const Weights& wt, Image& detail,
              BandWork<Image>& w, FloatPlane* magnitudes, const Loops& loops, const Split& split)
{
    constexpr int P = planesIn<Image>;
    float factor[4][3];
    for (int j = 0; j < bands.count; ++j)
        for (int p = 0; p < P; ++p)
            factor[j][p] = P == 3 ? planeFactor(wt.a[3 * j + p], wt.b[3 * j + p])
                                  : 1.0f / std::max(1e-15f, wt.a[j] * wt.b[j]);

    // The weight of band j from its even and odd parts, on the calling thread
    // in plane order (the odd parts become their magnitudes).
    auto weigh = [&](Image& even, Image& odd, int j) {
        if constexpr (P == 1) {
            magnitude(even, odd, w.weight);
            subConst(w.weight, wt.a[j]);
            mulConst(w.weight, factor[j][0]);
        } else {
            setInterior(w.weight, 0.0f);
            for (int p = 0; p < P; ++p) {
                Borrowed e = planeOf(even, p), o = planeOf(odd, p);
                magnitude(*e, *o, *magnitudes);
                subConst(*magnitudes, wt.a[3 * j + p]);
                mulConst(*magnitudes, factor[j][p]);
                add(*magnitudes, w.weight);
            }
        }
        clamp(w.weight, wt.lo, wt.hi[j]);
    };
    auto addWeighted = [&](Image& even) {
        loops.forPlanes(P, [&](int p) {
            Borrowed e = planeOf(even, p), l = planeOf(w.low, p);
            accumulate(w.weight, *e, *l);
        });
    };

    const int finest = bands.count - 1;
    for (int k = 0; k < orientations; ++k) {
        loops.forPlanes(P, [&](int p) {
            Borrowed d = planeOf(detail, p), e = planeOf(w.even, p), o = planeOf(w.odd, p);
            clearBand(*e);
            clearBand(*o);
            respond(table, k, *d, *e, *o);
        });
        for (int j = 0; j < finest; ++j) {
            split(w.even, w.evenBand, bands.sigma[j + 1]);
            split(w.odd, w.oddBand, bands.sigma[j + 1]);
            weigh(w.evenBand, w.oddBand, j);
            addWeighted(w.evenBand);
        }
        weigh(w.even, w.odd, finest);
        addWeighted(w.even);
    }
}

} // namespace

int bandCountOf(int scales) { return bandsFor(scales).count; }

int guassLPFHPF(PlaneBuffer<float>& src, PlaneBuffer<float>& lp, float sigma)
{
    copyPlane_32f(src, lp);
    guassFilter(lp, sigma, sigma);
    subtract(lp, src);
    return 1;
}

int guassLPFHPF(Yuv3Plane<float>& src, Yuv3Plane<float>& lp, PlaneBuffer<float>& work, float sigma)
{
    // The Gaussian leaves lp's band columns as they were: a copy of src there
    // keeps the split whole, and a sigma that blurs nothing gives lp = src.
    copyYuv3_32f(src, lp);
    if (!spatial::holds(work, src.size))
        reallocPlane(work, src.size.width, src.size.height);
    guassFilter(src, lp, work, sigma);
    for (int p = 0; p < 3; ++p) {
        Borrowed s(src, p), l(lp, p);
        subtract(*l, *s);
    }
    return 1;
}

int guassLPFHPF(Yuv3Plane<float>& src, Yuv3Plane<float>& lp, float sigma)
{
    qxframe::detail::sizeTo(lp, src.size);
    const InParallel loops;
    loops.forPlanes(3, [&](int p) {
        Borrowed s(src, p), l(lp, p);
        spatial::copyRegion(*s, *l, src.size);
    });
    guassFilter(src, lp, sigma);
    loops.forPlanes(3, [&](int p) {
        Borrowed s(src, p), l(lp, p);
        subtract(*l, *s);
    });
    return 1;
}

int tdwlhm4scale_16s_C1IR(PlaneBuffer<s16>& plane, int medianMode, const float* a, const float* b, const float* hi,
                          int orientations, float lo, int scales)
{
    const Size s = plane.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    FloatPlane detail = newPlane<float>(s);
    BandWork<FloatPlane> w(s);
    if (isMedianMode(medianMode))
        medianByModeInPlace_16s(plane, medianMode);

    const Bands bands = bandsFor(scales);
    convertPlane_16s32f(plane, detail);
    guassLPFHPF(detail, w.low, bands.sigma[0]);
    addBands(*table, orientations, bands, Weights{a, b, hi, lo}, detail, w, nullptr, InTurn{},
             [](FloatPlane& src, FloatPlane& lp, float sigma) { guassLPFHPF(src, lp, sigma); });
    convertPlane_32f16s(w.low, plane);
    return 1;
}

int tdwlhm4scale_32f_C1IR(PlaneBuffer<float>& plane, const float* a, const float* b, const float* hi,
                          int orientations, int scales, float lo)
{
    const Size s = plane.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    BandWork<FloatPlane> w(s);

    const Bands bands = bandsFor(scales);
    guassLPFHPF(plane, w.low, bands.sigma[0]);
    addBands(*table, orientations, bands, Weights{a, b, hi, lo}, plane, w, nullptr, InTurn{},
             [](FloatPlane& src, FloatPlane& lp, float sigma) { guassLPFHPF(src, lp, sigma); });
    copyPlane_32f(w.low, plane);
    return 1;
}

int tdwlhm4scale_16s_P3IR(Yuv3Plane<s16>& frame, int medianMode, const float* a, const float* b, const float* hi,
                          int orientations, float lo, int scales)
{
    const Size s = frame.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    FloatFrame detail = newFrame<float>(s);
    BandWork<FloatFrame> w(s);
    FloatPlane magnitudes = newPlane<float>(s), work = newPlane<float>(s);
    if (isMedianMode(medianMode))
        medianByModeYuv3_16s(frame, medianMode);

    const Bands bands = bandsFor(scales);
    convertYuv3_16s32f(frame, detail);
    guassLPFHPF(detail, w.low, work, bands.sigma[0]);
    addBands(*table, orientations, bands, Weights{a, b, hi, lo}, detail, w, &magnitudes, InTurn{},
             [&work](FloatFrame& src, FloatFrame& lp, float sigma) { guassLPFHPF(src, lp, work, sigma); });
    convertYuv3_32f16s(w.low, frame);
    return 1;
}

int tdwlhm4scale_32fRGB_P3IR(Yuv3Plane<float>& frame, const float* a, const float* b, const float* hi,
                             int orientations, int scales, float lo)
{
    const Size s = frame.size;
    const QuadratureTable* table = tableOrRefusal(s, orientations);
    if (!table)
        return 0;
    BandWork<FloatFrame> w(s);
    FloatPlane magnitudes = newPlane<float>(s);

    const Bands bands = bandsFor(scales);
    guassLPFHPF(frame, w.low, bands.sigma[0]);
    addBands(*table, orientations, bands, Weights{a, b, hi, lo}, frame, w, &magnitudes, InParallel{},
             [](FloatFrame& src, FloatFrame& lp, float sigma) { guassLPFHPF(src, lp, sigma); });
    copyYuv3_32f(w.low, frame);
    return 1;
}

} // namespace qxframe

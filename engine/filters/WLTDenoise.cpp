/*
 * Removes noise by shrinking weak oriented detail and keeping strong detail. proc separates each
 * plane into base and detail, converts the details to luma and colour differences, has tdwltDn
 * shrink them, converts back and adds them to the planes. For each orientation tdwltDn filters the
 * luma, splits the responses with splitBands, derives one gain per pixel and band, and sums the
 * weighted even responses of all three planes. The odd responses only steer the gains.
 */
#include "filters/WLTDenoise.h"

#include "core/colourConversions.h"
#include "core/linearFilters.h"
#include "core/margins.h"
#include "filters/BLFBaseDetail.h"
#include "filters/filterSupport.h"
#include "prim/primPlane.h"

#include <cmath>

namespace {

// The response to a 9 x 9 kernel centred on every pixel of the interior (the
// plane less a 4-pixel frame).
void respond(const GIMG<float>& src, const float* kernel, GIMG<float>& dst)
{
    // src and dst must be different planes, because source rows are still read while output rows
    // are written. The frame of dst is left untouched, so callers fill it themselves.
    const int w = src.roiWidth - 8, h = src.roiHeight - 8;
#pragma omp parallel for schedule(static) default(none) shared(src, kernel, dst) firstprivate(w, h)
    for (int y = 0; y < h; ++y) {
        float* out = dst.roiRow(y + 4) + 4;
        for (int x = 0; x < w; ++x)
            out[x] = 0.0f;
        for (int r = 0; r < 9; ++r) {
            const float* in = src.roiRow(y + r);
            for (int c = 0; c < 9; ++c) {
                const float k = kernel[r * 9 + c];
                // Kernel entry (r, c) reads the source at (x + c, y + r) while the result lands at
                // (x + 4, y + 4), which puts the centre entry (4, 4) on the output pixel. The
                // kernel is not flipped, so this is a correlation.
                const float* p = in + c;
                for (int x = 0; x < w; ++x)
                    out[x] += k * p[x];
            }
        }
    }
}

// gain = max((m - t) / (m + 1e-10), 0.1) with m = |even| + |odd| of one band.
void bandGain(const GIMG<float>& even, const GIMG<float>& odd, float t, GIMG<float>& gain)
{
    for (int y = 0; y < gain.roiHeight; ++y) {
        const float* e = even.roiRow(y);
        const float* o = odd.roiRow(y);
        float* g = gain.roiRow(y);
        for (int x = 0; x < gain.roiWidth; ++x) {
            const float m = std::fabs(e[x]) + std::fabs(o[x]);
            // With t = 0.02, m = 0.1 gives a gain of about 0.8, while m = 0.021 gives about 0.05
            // and is raised to 0.1. The small addend keeps the division defined where both
            // responses are 0.
            const float v = (m - t) / (m + 1e-10f);
            g[x] = v < 0.1f ? 0.1f : v;
        }
    }
}

// Pointer and size of the interior of a plane.
struct Interior {
    float* p;
    int step;
    PrimSize size;
};
Interior interior(GIMG<float>& img) { return {primRow(img.roi, img.step, 4) + 4, img.step, {img.roiWidth - 8, img.roiHeight - 8}}; }

// acc += gHi * eHi, then += gLo * eLo, over the interior.
void accumulate(GIMG<float>& acc, GIMG<float>& gHi, GIMG<float>& eHi, GIMG<float>& gLo, GIMG<float>& eLo)
{
    const Interior a = interior(acc), gh = interior(gHi), eh = interior(eHi), gl = interior(gLo), el = interior(eLo);
    primAccumProduct32f(gh.p, gh.step, eh.p, eh.step, a.p, a.step, a.size);
    primAccumProduct32f(gl.p, gl.step, el.p, el.step, a.p, a.step, a.size);
}

} // namespace

WLTDenoise::WLTDenoise() = default;
WLTDenoise::~WLTDenoise() = default;

int WLTDenoise::splitBands(GIMG<float>& plane, GIMG<float>& high)
{
    // The copy has to come before the blur, which overwrites plane. Subtracting the blurred plane
    // afterwards leaves the rest in high, so the two bands add up to the input again.
    primCopy32(plane.roi, plane.step, high.roi, high.step, plane.roiSize());
    guassFilter(plane, 2.0f, 2.0f);
    primSubImageInPlace32f(plane.roi, plane.step, high.roi, high.step, plane.roiSize());
    return 1;
}

int WLTDenoise::tdwltDn(GIMG<float>* p[3], const float* strength)
{
    const int w = p[0]->roiWidth, h = p[0]->roiHeight;
    if (w <= 24 || h <= 24)
        return 0;
    for (int k = 1; k < 3; ++k)
        if (p[k]->roiWidth != w || p[k]->roiHeight != h)
            return 0;
    GIMG<float> eLo(w, h), eHi(w, h), oLo(w, h), oHi(w, h), gHi(w, h), gLo(w, h);
    GIMG<float> acc0(w, h), acc1(w, h), acc2(w, h);
    GIMG<float>* acc[3] = {&acc0, &acc1, &acc2};
    for (GIMG<float>* a : acc)
        primSet32f(0.0f, a->roi, a->step, a->roiSize());
    const int n = orientations < 1 ? 1 : (orientations > 8 ? 8 : orientations);
    // Dividing by n shares the strength among the orientations: strength 0.04 gives 0.01005 with 8
    // of them and 0.02005 with 4. The small addend keeps the high-band threshold above 0 at zero
    // strength.
    const float tHi = 2.0f * strength[0] / float(n) + 0.00005f;
    const float tLo = 2.0f * strength[1] / float(n);

    for (int i = 0; i < n; ++i) {
        const float* even = quadKernels9x9[i][0];
        const float* odd = quadKernels9x9[i][1];
        // The luma's even and odd responses, each split into its bands.
        qxfilt::forEach(2, [&](int k) {
            GIMG<float>& lo = k ? oLo : eLo;
            GIMG<float>& hi = k ? oHi : eHi;
            // The blur in splitBands reads the frame too, and respond does not write it, so it
            // must be cleared first.
            primSet32f(0.0f, lo.roi, lo.step, lo.roiSize());
            respond(*p[0], k ? odd : even, lo);
            splitBands(lo, hi);
        });
        qxfilt::forEach(2, [&](int k) {
            if (k == 0)
                bandGain(eHi, oHi, tHi, gHi);
            else
                bandGain(eLo, oLo, tLo, gLo);
        });
        // Must run before the colour loop, which reuses eLo and eHi as its own buffers; gHi and
        // gLo stay valid through it.
        accumulate(acc0, gHi, eHi, gLo, eLo);
        // The colour differences take the luma's gains; their responses carry
        // the plane's own frame into the band split.
        for (int k = 1; k < 3; ++k) {
            primSet32f(0.0f, eLo.roi, eLo.step, eLo.roiSize());
            respond(*p[k], even, eLo);
            copyMargins_32f(*p[k], eLo, 4, 4, 4, 4);
            splitBands(eLo, eHi);
            accumulate(*acc[k], gHi, eHi, gLo, eLo);
        }
    }
    // Written back only after the last orientation, since each one filters the original contents
    // of p.
    for (int k = 0; k < 3; ++k)
        primCopy32(acc[k]->roi, acc[k]->step, p[k]->roi, p[k]->step, {w, h});
    return 1;
}

int WLTDenoise::proc(GIMG<float>* planes[3], const float* strength)
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    for (int k = 1; k < 3; ++k)
        if (planes[k]->roiWidth != w || planes[k]->roiHeight != h)
            return qxfilt::SizeMismatch;
    BLFBaseDetail split;
    GIMG<float> d0(w, h), d1(w, h), d2(w, h);
    GIMG<float>* detail[3] = {&d0, &d1, &d2};
    for (int k = 0; k < 3; ++k)
        split.proc(*planes[k], *detail[k], 1.5f * strength[0]);
    qxP3RGB2YUV_32f(detail, true);
    // The result is not checked: planes too small for the bank keep their details unshrunk, and
    // these are still converted back and added.
    tdwltDn(detail, strength);
    qxP3YUV2RGB_32f(detail, true);
    for (int k = 0; k < 3; ++k)
        primAddImageInPlace32f(detail[k]->roi, detail[k]->step, planes[k]->roi, planes[k]->step, {w, h});
    return qxfilt::Done;
}

/*
 * Denoises a plane with the help of a second one, or luma together with two chroma planes, by
 * scaling wavelet coefficients. Each denoise checks the sizes, loads every plane into its own
 * transform, derives thresholds per level, scales the six orientations and stores the planes it
 * changes. The transforms are kept between calls, and init has to succeed before the first one.
 */
#include "filters/CDTDWT2dDnCR.h"

#include "core/rankFilters.h"
#include "filters/dtcwtShrink.h"

using namespace qxdt;

namespace {

// Gain min(max(r, m, 0), cap) with r the guide's thresholded scaled magnitude
// over the plane's, m the plane's own mask.
void shrinkByRatio(Subband plane, Subband guide, float f, float guideT, Ramp own, float cap)
{
    const int w = plane.re->roiWidth, h = plane.re->roiHeight;
    for (int y = 0; y < h; ++y) {
        float* pr = plane.re->roiRow(y);
        float* pi = plane.im->roiRow(y);
        const float* gr = guide.re->roiRow(y);
        const float* gi = guide.im->roiRow(y);
        for (int x = 0; x < w; ++x) {
            // The small offset keeps the division below finite where the plane's coefficient is
            // zero.
            const float a = magnitude(pr[x], pi[x]) * f + 1e-10f;
            // When this ratio wins and stays below the cap, the plane's coefficient gets the
            // guide's thresholded magnitude with its own phase. With scaled magnitudes 4 for the
            // plane and 3 for the guide and guideT = 1, r is 0.5 and the result is 2 = 3 - 1.
            const float r = (magnitude(gr[x], gi[x]) * f - guideT) / a;
            const float m = own(a);
            // A guide below its threshold makes r negative; the lower bound turns that into 0 so
            // no coefficient changes sign.
            const float g = clampGain(r > m ? r : m, 0.0f, cap);
            pr[x] *= g;
            pi[x] *= g;
        }
    }
}

// Luma by its own mask within [lumaFloor, lumaCap]; each chroma plane by the
// larger of the luma guide mask and its own, within [chromaFloor, chromaCap].
struct YccGains {
    Ramp luma, guide, own[2];
    float lumaFloor, lumaCap, chromaFloor, chromaCap;
};

void shrinkYcc(Subband luma, Subband chroma[2], const YccGains& k)
{
    const int w = luma.re->roiWidth, h = luma.re->roiHeight;
    for (int y = 0; y < h; ++y) {
        float* lr = luma.re->roiRow(y);
        float* li = luma.im->roiRow(y);
        float* cr[2] = {chroma[0].re->roiRow(y), chroma[1].re->roiRow(y)};
        float* ci[2] = {chroma[0].im->roiRow(y), chroma[1].im->roiRow(y)};
        for (int x = 0; x < w; ++x) {
            // Y is taken before luma is scaled, so the chroma gains depend on the luma as loaded
            // and not on its denoised value.
            const float Y = magnitude(lr[x], li[x]);
            const float gl = clampGain(k.luma(Y), k.lumaFloor, k.lumaCap);
            const float mg = k.guide(Y);
            for (int p = 0; p < 2; ++p) {
                const float mc = k.own[p](magnitude(cr[p][x], ci[p][x]));
                // Masks of 0.4 and -0.2 give 0.4; if both are negative, chromaFloor remains, so a
                // trace of the coefficient survives.
                const float g = clampGain(mg > mc ? mg : mc, k.chromaFloor, k.chromaCap);
                cr[p][x] *= g;
                ci[p][x] *= g;
            }
            lr[x] *= gl;
            li[x] *= gl;
        }
    }
}

} // namespace

CDTDWT2dDnCR::CDTDWT2dDnCR() = default;
CDTDWT2dDnCR::~CDTDWT2dDnCR() noexcept(false) = default;

int CDTDWT2dDnCR::init(int w, int h, int lv)
{
    return qxdt::initTransforms(planeTransform && guideTransform, {&planeTransform, &guideTransform}, width, height,
                                levels, w, h, lv);
}

int CDTDWT2dDnCR::denoise(GIMG<float>& plane, GIMG<float>& guide, float guideSigma, float ownSigma,
                          float strength)
{
    if (!planeTransform || !guideTransform || plane.roiWidth != width || plane.roiHeight != height ||
        guide.roiWidth != width || guide.roiHeight != height)
        return qxfilt::Refused;
    // The planes need separate transforms because both sets of coefficients are read side by side
    // below.
    CDTDWT2d* t[2] = {planeTransform.get(), guideTransform.get()};
    GIMG<float>* p[2] = {&plane, &guide};
    if (!qxdt::loadAll(2, t, p))
        return qxfilt::Refused;
    // Six gains are enough because init refuses more than 6 levels, which keeps g[l] in range.
    float g[6];
    CDTDWT2d::strengthToGains(strength, g);
    for (int l = 0; l < planeTransform->levels; ++l) {
        const float f = CDTDWT2d::levelScale[l];
        const float ownT = ownSigma * g[l];
        // The added 1e-8 keeps the second value finite when ownSigma or the level's gain is 0.
        const Ramp own{ownT, 1.0f / (ownThreshold * ownSigma * g[l] + 1e-8f)};
        const float guideT = guideSigma * g[l], cap = levelCap[l];
        qxdt::forEach(6, [&](int o) {
            shrinkByRatio(subband(*planeTransform, l, o), subband(*guideTransform, l, o), f, guideT, own, cap);
        });
    }
    // Only the plane is reconstructed; the guide's coefficients were just read, so its samples
    // need no writing back.
    return qxdt::store(*planeTransform, plane) ? qxfilt::Refused : qxfilt::Done;
}

CDTDWT2dDnYCbCr::CDTDWT2dDnYCbCr() = default;
CDTDWT2dDnYCbCr::~CDTDWT2dDnYCbCr() noexcept(false) = default;

// lumaTransform stands for all three here and in denoise, so the three must be built and dropped
// together.
int CDTDWT2dDnYCbCr::init(int w, int h, int lv)
{
    return qxdt::initTransforms(bool(lumaTransform), {&lumaTransform, &cbTransform, &crTransform}, width, height,
                                levels, w, h, lv);
}

int CDTDWT2dDnYCbCr::denoise(GIMG<float>& luma, GIMG<float>& cb, GIMG<float>& cr, int toggleIterations,
                             float lumaSigma, float lumaStrength, float guideSigma, float cbSigma,
                             float crSigma, float chromaStrength)
{
    if (!lumaTransform)
        return qxfilt::Refused;
    for (const GIMG<float>* p : {&luma, &cb, &cr})
        if (p->roiWidth != width || p->roiHeight != height)
            return qxfilt::Refused;
    // Both arrays share one order, and index 0 must remain luma because the step after storing
    // picks out chroma by i > 0.
    CDTDWT2d* t[3] = {lumaTransform.get(), cbTransform.get(), crTransform.get()};
    GIMG<float>* p[3] = {&luma, &cb, &cr};
    if (!qxdt::loadAll(3, t, p))
        return qxfilt::Refused;
    const qxdt::LevelThresholds lumaT(lumaStrength), chromaT(chromaStrength);
    for (int l = 0; l < cbTransform->levels; ++l) {
        const float cap = chromaCap[l];
        // The guide ramp mixes both settings: its threshold follows lumaStrength and guideSigma,
        // its other arguments come from chroma. Changing lumaStrength therefore also moves the
        // chroma gains. lumaWeight and chromaCap each serve twice, in the ramp and as the upper
        // clamp.
        const YccGains k{qxdt::ramp(lumaT(lumaSigma, l), lumaWeight[l], lumaThreshold),
                         qxdt::ramp(lumaT(guideSigma, l), cap, chromaThreshold),
                         {qxdt::ramp(chromaT(cbSigma, l), cap, chromaThreshold),
                          qxdt::ramp(chromaT(crSigma, l), cap, chromaThreshold)},
                         lumaFloor,
                         lumaWeight[l],
                         chromaFloor,
                         cap};
        qxdt::forEach(6, [&](int o) {
            Subband c[2] = {subband(*cbTransform, l, o), subband(*crTransform, l, o)};
            shrinkYcc(subband(*lumaTransform, l, o), c, k);
        });
    }
    // The toggle works on samples, not coefficients, so it has to follow the reconstruction; each
    // call touches only its own plane.
    const bool stored = qxdt::storeAll(3, t, p, [&](int i) {
        if (i > 0 && toggleIterations > 0)
            morphToggle_32f(*p[i], toggleIterations);
    });
    return stored ? qxfilt::Done : qxfilt::Refused;
}

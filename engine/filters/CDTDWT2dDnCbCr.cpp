#include "filters/CDTDWT2dDnCbCr.h"

#include "filters/dtcwtShrink.h"


namespace {

using qxdt::clampGain;
using qxdt::magnitude;
using qxdt::Ramp;
using qxdt::Subband;
using qxdt::subband;

enum class Mask { Guide, Own, Larger };

// One orientation of the three-plane form: the gain of each chroma
// coefficient from the guide mask, its own mask or the larger of the two,
// clamped to [0, cap].
template <Mask mask>
void shrinkGuided(Subband g, Subband c[2], Ramp guide, const Ramp own[2], float cap)
{
    const int w = c[0].re->roiWidth, h = c[0].re->roiHeight;
    for (int y = 0; y < h; ++y) {
        const float* gr = g.re->roiRow(y);
        const float* gi = g.im->roiRow(y);
        for (int p = 0; p < 2; ++p) {
            float* cr = c[p].re->roiRow(y);
            float* ci = c[p].im->roiRow(y);
            const Ramp r = own[p];
            for (int x = 0; x < w; ++x) {
                float m;
                if constexpr (mask == Mask::Guide) {
                    m = guide(magnitude(gr[x], gi[x]));
                } else {
                    m = r(magnitude(cr[x], ci[x]));
                    if constexpr (mask == Mask::Larger) {
                        const float mg = guide(magnitude(gr[x], gi[x]));
                        m = mg > m ? mg : m;
                    }
                }
                m = clampGain(m, 0.0f, cap);
                cr[x] *= m;
                ci[x] *= m;
            }
        }
    }
}

// One orientation of the form with a luma reference: the ratio of the guide's
// thresholded magnitude to the reference's, alone at level 0, else the larger
// of it and the own mask.
void shrinkRelative(Subband ref, Subband g, Subband c[2], float tg, const Ramp own[2], bool ratioOnly,
                    float cap)
{
    const int w = c[0].re->roiWidth, h = c[0].re->roiHeight;
    for (int y = 0; y < h; ++y) {
        const float* lr = ref.re->roiRow(y);
        const float* li = ref.im->roiRow(y);
        const float* gr = g.re->roiRow(y);
        const float* gi = g.im->roiRow(y);
        for (int p = 0; p < 2; ++p) {
            float* cr = c[p].re->roiRow(y);
            float* ci = c[p].im->roiRow(y);
            const Ramp r = own[p];
            for (int x = 0; x < w; ++x) {
                float m = (magnitude(gr[x], gi[x]) - tg) / (magnitude(lr[x], li[x]) + 1e-15f);
                if (!ratioOnly) {
                    const float mc = r(magnitude(cr[x], ci[x]));
                    m = m > mc ? m : mc;
                }
                m = clampGain(m, 0.0f, cap);
                cr[x] *= m;
                ci[x] *= m;
            }
        }
    }
}

} // namespace

CDTDWT2dDnCbCr::CDTDWT2dDnCbCr() = default;

CDTDWT2dDnCbCr::~CDTDWT2dDnCbCr() noexcept(false) { clear(); }

void CDTDWT2dDnCbCr::clear()
{
    width = height = levels = 0;
    qxfilt::ReleaseAll all;
    for (auto* t : {&lumaTransform, &guideTransform, &cbTransform, &crTransform})
        all.step([&] { t->reset(); });
    all.finish();
}

int CDTDWT2dDnCbCr::init(int w, int h, int lv, bool luma)
{
    if (w == width && h == height && lv == levels && lumaTransform)
        return qxfilt::Done;
    if (qxdt::setupRefused(w, h, lv))
        return qxfilt::SetupRefused;
    withLuma = luma ? 1 : 0;
    clear();
    const int st = withLuma ? qxdt::buildTransforms({&lumaTransform, &guideTransform, &cbTransform, &crTransform}, w, h, lv)
                            : qxdt::buildTransforms({&guideTransform, &cbTransform, &crTransform}, w, h, lv);
    if (st == qxfilt::Done) {
        width = w;
        height = h;
        levels = lv;
    }
    return st;
}

int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& guide, GIMG<float>& cb, GIMG<float>& cr, float cbSigma,
                             float crSigma, float chromaStrength, float guideSigma, float guideStrength)
{
    if (!cbTransform || !sizeOk(guide) || !sizeOk(cb) || !sizeOk(cr))
        return qxfilt::Refused;
    CDTDWT2d* t[3] = {guideTransform.get(), cbTransform.get(), crTransform.get()};
    GIMG<float>* p[3] = {&guide, &cb, &cr};
    if (!qxdt::loadAll(3, t, p))
        return qxfilt::Refused;

    float g1[6], g2[6];
    CDTDWT2d::strengthToGains(guideStrength, g1);
    CDTDWT2d::strengthToGains(chromaStrength, g2);
    for (int l = 0; l < cbTransform->levels; ++l) {
        const float f = CDTDWT2d::levelScale[l];
        const float tg = guideSigma / f * g1[l];
        const Ramp guideRamp{tg, 1.0f / (guideThreshold * tg + 1e-15f)};
        const float tcb = cbSigma / f * g2[l], tcr = crSigma / f * g2[l];
        const Ramp own[2] = {{tcb, 1.0f / (ownThreshold * tcb + 1e-15f)},
                             {tcr, 1.0f / (ownThreshold * tcr + 1e-15f)}};
        const Mask mask = useGuideMask[l] && !useOwnMask[l]   ? Mask::Guide
                          : !useGuideMask[l] && useOwnMask[l] ? Mask::Own
                                                              : Mask::Larger;
        const float cap = levelCap[l];
        qxdt::forEach(6, [&](int o) {
            Subband c[2] = {subband(*cbTransform, l, o), subband(*crTransform, l, o)};
            const Subband g = subband(*guideTransform, l, o);
            if (mask == Mask::Guide)
                shrinkGuided<Mask::Guide>(g, c, guideRamp, own, cap);
            else if (mask == Mask::Own)
                shrinkGuided<Mask::Own>(g, c, guideRamp, own, cap);
            else
                shrinkGuided<Mask::Larger>(g, c, guideRamp, own, cap);
        });
    }
    return qxdt::storeAll(2, t + 1, p + 1) ? qxfilt::Done : qxfilt::Refused;
}

int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& lumaRef, GIMG<float>& guide, GIMG<float>& cb, GIMG<float>& cr,
                             float cbSigma, float crSigma, float chromaStrength, float guideSigma,
                             float guideStrength)
{
    if (!lumaTransform || !cbTransform || !sizeOk(lumaRef) || !sizeOk(guide) || !sizeOk(cb) ||
        !sizeOk(cr))
        return qxfilt::Refused;
    CDTDWT2d* t[4] = {lumaTransform.get(), guideTransform.get(), cbTransform.get(), crTransform.get()};
    GIMG<float>* p[4] = {&lumaRef, &guide, &cb, &cr};
    if (!qxdt::loadAll(4, t, p))
        return qxfilt::Refused;

    float g1[6], g2[6];
    CDTDWT2d::strengthToGains(guideStrength, g1);
    CDTDWT2d::strengthToGains(chromaStrength, g2);
    for (int l = 0; l < cbTransform->levels; ++l) {
        const float f = CDTDWT2d::levelScale[l];
        const float tg = guideSigma / f * g1[l];
        const float tcb = cbSigma / f * g2[l], tcr = crSigma / f * g2[l];
        const Ramp own[2] = {{tcb, 1.0f / (ownThreshold * tcb + 1e-15f)},
                             {tcr, 1.0f / (ownThreshold * tcr + 1e-15f)}};
        const float cap = levelCap[l];
        qxdt::forEach(6, [&](int o) {
            Subband c[2] = {subband(*cbTransform, l, o), subband(*crTransform, l, o)};
            shrinkRelative(subband(*lumaTransform, l, o), subband(*guideTransform, l, o), c, tg, own,
                           l == 0, cap);
        });
    }
    return qxdt::storeAll(2, t + 2, p + 2) ? qxfilt::Done : qxfilt::Refused;
}

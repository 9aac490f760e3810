/*
 * Denoises two chroma planes under the control of a guide plane and, in the second form, a luma
 * reference. Both forms load all their planes, compute thresholds per level, scale the chroma
 * subbands through scaleChroma and reconstruct chroma alone. They differ in the gain: masks chosen
 * per level, or a guide-to-reference ratio. The second form needs an init with luma set, since
 * only that builds the fourth transform.
 */
#include "filters/CDTDWT2dDnCbCr.h"

#include "filters/dtcwtShrink.h"

using namespace qxdt;

namespace {

// Which mask sets a chroma gain; as a template argument it is settled once per subband instead of
// at each coefficient.
enum class Mask { Guide, Own, Larger };

// Scales both chroma subbands of one orientation coefficient by coefficient
// by a gain clamped to [0, cap]; rowGain(y, p) gives the gain of row y of
// plane p as a function of (x, re, im).
template <class RowGain>
void scaleChroma(Subband c[2], float cap, RowGain rowGain)
{
    const int w = c[0].re->roiWidth, h = c[0].re->roiHeight;
    for (int y = 0; y < h; ++y) {
        for (int p = 0; p < 2; ++p) {
            float* cr = c[p].re->roiRow(y);
            float* ci = c[p].im->roiRow(y);
            const auto gain = rowGain(y, p);
            for (int x = 0; x < w; ++x) {
                // The gain sees both parts before either is scaled; scaling the real part first
                // would falsify the own magnitude.
                const float m = clampGain(gain(x, cr[x], ci[x]), 0.0f, cap);
                cr[x] *= m;
                ci[x] *= m;
            }
        }
    }
}

// One orientation of the three-plane form: the gain of each chroma
// coefficient from the guide mask, its own mask or the larger of the two.
template <Mask mask>
void shrinkGuided(Subband g, Subband c[2], Ramp guide, const Ramp own[2], float cap)
{
    scaleChroma(c, cap, [&](int y, int p) {
        const float* gr = g.re->roiRow(y);
        const float* gi = g.im->roiRow(y);
        const Ramp r = own[p];
        // Captures by value, since the returned function outlives the locals of the enclosing
        // call.
        return [gr, gi, guide, r](int x, float re, float im) {
            if constexpr (mask == Mask::Guide) {
                // The chroma values are ignored here, so both planes get the same gain at a given
                // position.
                return guide(magnitude(gr[x], gi[x]));
            } else {
                float m = r(magnitude(re, im));
                if constexpr (mask == Mask::Larger) {
                    const float mg = guide(magnitude(gr[x], gi[x]));
                    m = mg > m ? mg : m;
                }
                return m;
            }
        };
    });
}

// One orientation of the form with a luma reference: the ratio of the guide's
// thresholded magnitude to the reference's, alone at level 0, else the larger
// of it and the own mask.
void shrinkRelative(Subband ref, Subband g, Subband c[2], float tg, const Ramp own[2], bool ratioOnly,
                    float cap)
{
    scaleChroma(c, cap, [&](int y, int p) {
        const float* lr = ref.re->roiRow(y);
        const float* li = ref.im->roiRow(y);
        const float* gr = g.re->roiRow(y);
        const float* gi = g.im->roiRow(y);
        const Ramp r = own[p];
        return [lr, li, gr, gi, tg, r, ratioOnly](int x, float re, float im) {
            // With guide 5, tg = 1 and reference 8 the ratio is 0.5. A zero reference makes it
            // huge in either direction, and the clamp in scaleChroma then yields the cap or 0.
            float m = (magnitude(gr[x], gi[x]) - tg) / (magnitude(lr[x], li[x]) + 1e-15f);
            // With that ratio of 0.5 and an own mask of 0.9, level 0 still uses 0.5 while the
            // coarser levels use 0.9.
            if (!ratioOnly) {
                const float mc = r(magnitude(re, im));
                m = m > mc ? m : mc;
            }
            return m;
        };
    });
}

// Each chroma plane's own mask at level l.
struct OwnRamps {
    // Cb first, then Cr, the order in which the callers fill the subband pair that p indexes.
    Ramp r[2];
    OwnRamps(const qxdt::LevelThresholds& t, int l, float cbSigma, float crSigma, float threshold)
        : r{qxdt::ramp(t(cbSigma, l), 1.0f, threshold), qxdt::ramp(t(crSigma, l), 1.0f, threshold)}
    {
    }
};

} // namespace

CDTDWT2dDnCbCr::CDTDWT2dDnCbCr() = default;

CDTDWT2dDnCbCr::~CDTDWT2dDnCbCr() noexcept(false) { clear(); }

void CDTDWT2dDnCbCr::clear()
{
    // The sizes go to 0 before anything is released, so a release that throws cannot leave the old
    // size on record.
    width = height = levels = 0;
    qx::ReleaseAll all;
    for (auto* t : {&lumaTransform, &guideTransform, &cbTransform, &crTransform})
        all.step([&] { t->reset(); });
    all.finish();
}

int CDTDWT2dDnCbCr::init(int w, int h, int lv, bool luma)
{
    if (w == width && h == height && lv == levels && lumaTransform)
        return qxfilt::Done;
    // Refusing before clear() leaves the existing transforms and their sizes usable after a bad
    // request.
    if (qxdt::setupRefused(w, h, lv))
        return qxfilt::SetupRefused;
    withLuma = luma ? 1 : 0;
    // The old transforms go before the new ones are allocated, so the two sets never occupy memory
    // together. The false passed below then says that nothing is ready to be kept.
    clear();
    if (withLuma)
        return qxdt::initTransforms(false, {&lumaTransform, &guideTransform, &cbTransform, &crTransform}, width,
                                    height, levels, w, h, lv);
    return qxdt::initTransforms(false, {&guideTransform, &cbTransform, &crTransform}, width, height, levels, w, h,
                                lv);
}

int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& guide, GIMG<float>& cb, GIMG<float>& cr, float cbSigma,
                             float crSigma, float chromaStrength, float guideSigma, float guideStrength)
{
    // Only cbTransform is tested, so the guide and Cr transforms must exist whenever it does.
    if (!cbTransform || !sizeOk(guide) || !sizeOk(cb) || !sizeOk(cr))
        return qxfilt::Refused;
    CDTDWT2d* t[3] = {guideTransform.get(), cbTransform.get(), crTransform.get()};
    GIMG<float>* p[3] = {&guide, &cb, &cr};
    if (!qxdt::loadAll(3, t, p))
        return qxfilt::Refused;

    const qxdt::LevelThresholds guideT(guideStrength), chromaT(chromaStrength);
    for (int l = 0; l < cbTransform->levels; ++l) {
        const Ramp guideRamp = qxdt::ramp(guideT(guideSigma, l), 1.0f, guideThreshold);
        const OwnRamps own(chromaT, l, cbSigma, crSigma, ownThreshold);
        // Setting both flags and clearing both have the same effect: the larger mask is used.
        const Mask mask = useGuideMask[l] && !useOwnMask[l]   ? Mask::Guide
                          : !useGuideMask[l] && useOwnMask[l] ? Mask::Own
                                                              : Mask::Larger;
        const float cap = levelCap[l];
        qxdt::forEach(6, [&](int o) {
            Subband c[2] = {subband(*cbTransform, l, o), subband(*crTransform, l, o)};
            const Subband g = subband(*guideTransform, l, o);
            if (mask == Mask::Guide)
                shrinkGuided<Mask::Guide>(g, c, guideRamp, own.r, cap);
            else if (mask == Mask::Own)
                shrinkGuided<Mask::Own>(g, c, guideRamp, own.r, cap);
            else
                shrinkGuided<Mask::Larger>(g, c, guideRamp, own.r, cap);
        });
    }
    // The offset of 1 skips the guide, which is only read; the slots of t and p must keep
    // matching.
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

    const qxdt::LevelThresholds guideT(guideStrength), chromaT(chromaStrength);
    for (int l = 0; l < cbTransform->levels; ++l) {
        // The bare threshold is enough, as the guide enters through a ratio and not through a
        // ramp. This form does not consult useGuideMask or useOwnMask; the level alone decides
        // whether the own mask counts.
        const float tg = guideT(guideSigma, l);
        const OwnRamps own(chromaT, l, cbSigma, crSigma, ownThreshold);
        const float cap = levelCap[l];
        qxdt::forEach(6, [&](int o) {
            Subband c[2] = {subband(*cbTransform, l, o), subband(*crTransform, l, o)};
            shrinkRelative(subband(*lumaTransform, l, o), subband(*guideTransform, l, o), c, tg, own.r,
                           l == 0, cap);
        });
    }
    // Starts at slot 2, past the reference and the guide, so only Cb and Cr are written back.
    return qxdt::storeAll(2, t + 2, p + 2) ? qxfilt::Done : qxfilt::Refused;
}

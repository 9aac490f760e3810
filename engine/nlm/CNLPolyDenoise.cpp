#include "nlm/CNLPolyDenoise.h"

#include "core/colourConversions.h"
#include "nlm/PolyphaseSet.h"
#include "nlm/nlmDrivers.h"
#include "prim/primPlane.h"

#include <algorithm>

using qxnlm::WorkPlanes;

namespace {

constexpr float kAskForEstimate = 0.0001f;

struct Tuning {
    float thresholdScale, rampEnd, localNoiseScale;
};

// The checks before anything is touched: 0; 4 for a factor outside 1..4, a
// missing plane or a plane smaller than the search tile; 2 for planes of
// unequal size.
int fits(int factor, int searchSize, GIMG<float>* const* planes, int n)
{
    if (factor < 1 || factor > 4 || !planes)
        return 4;
    for (int k = 0; k < n; ++k)
        if (!planes[k])
            return 4;
    const GIMG<float>& first = *planes[0];
    if (searchSize > first.roiWidth || searchSize > first.roiHeight)
        return 4;
    for (int k = 1; k < n; ++k)
        if (planes[k]->roiWidth != first.roiWidth || planes[k]->roiHeight != first.roiHeight)
            return 2;
    return 0;
}

// The denoiser of the multi-plane driver and of the phase planes: blocks of
// 10 at full resolution, of 8 on phase planes with the search cut by the
// factor.
void makeMultiPlane(qx::Owned<CNLImDnCn>& slot, int factor, int searchSize, bool fastMode)
{
    const int block = factor == 1 ? 10 : 8;
    CNLImDnCn& d = slot.emplace(fastMode ? 8 : 12, 1, block, searchSize / factor);
    const int bound = factor == 1 ? (fastMode ? 5 : 4) : (fastMode ? 4 : 3);
    d.stepX = d.stepY = qxnlm::stepFor(block, bound);
}

// The plane the estimate and the group gains read: the guide itself, or the
// luma of three guides, made in luma.
GIMG<float>* referenceOf(int n, GIMG<float>** guides, GIMG<float>* luma)
{
    if (n == 1)
        return guides[0];
    lumaFromP3_32f(guides, *luma);
    return luma;
}

// Makes the estimate when noise asks for one, sets the tuning, and filters
// src into dst matched on one guide, or on three by matchMode. 4 with
// nothing written when no estimate can be had.
int filterMatched(CNLImDnCn& dn, int n, GIMG<float>** guides, int matchMode, int channels, GIMG<float>** src,
                  GIMG<float>** dst, float noise[2], const Tuning& t)
{
    const int w = guides[0]->roiWidth, h = guides[0]->roiHeight;
    WorkPlanes extra(n == 3 ? 2 : 0, w, h); // the luma and the mean of planes 0 and 2
    GIMG<float>* ref = referenceOf(n, guides, extra[0]);
    if (noise[0] < kAskForEstimate && !qxnlm::estimatePlane(ref, noise))
        return 4;
    dn.setParam(0.11f, t.thresholdScale, t.rampEnd, noise[0], 1.5f, 0.03f, t.localNoiseScale, 0.0f, 2);
    GIMG<float>* match[3] = {guides[0], n == 3 ? guides[1] : nullptr, n == 3 ? guides[2] : nullptr};
    int matchCount = n;
    if (n == 3 && matchMode == 2) {
        GIMG<float>& mean = *extra[1];
        const GIMG<float>& a = *guides[0];
        const GIMG<float>& c = *guides[2];
        primCopy32(a.roi, a.step, mean.roi, mean.step, mean.roiSize());
        primAddImageInPlace32f(c.roi, c.step, mean.roi, mean.step, mean.roiSize());
        primMulConstInPlace32f(0.5f, mean.roi, mean.step, mean.roiSize());
        match[0] = guides[1];
        match[1] = &mean;
        matchCount = 2;
    }
    return dn.denoise(matchCount, match, ref, nullptr, channels, src, dst);
}

// n images split into factor x factor phases each, filtered together on the
// phase means and merged back into planes. The planes are written only by
// the merge, after a successful filtering.
int denoisePhases(CNLImDnCn& dn, int factor, int n, GIMG<float>** planes, int matchMode, float noise[2],
                  const Tuning& t)
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    PolyphaseSet split(n, planes, factor, factor);
    PolyphaseSet filtered(n, w, h, factor, factor);
    WorkPlanes means(n, split.phasePlanes[0]->width, split.phasePlanes[0]->height);
    split.average(n, means.data());
    if (const int r = filterMatched(dn, n, means.data(), matchMode, split.planeCount(), split.phasePlanes.data(),
                                    filtered.phasePlanes.data(), noise, t))
        return r;
    return filtered.merge(n, planes);
}

// The estimate of both drivers: on the plane, or on the mean of its phases.
int estimateGuides(int factor, int n, GIMG<float>** planes, float noise[2])
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    if (factor == 1) {
        WorkPlanes luma(n == 3 ? 1 : 0, w, h);
        return qxnlm::estimatePlane(referenceOf(n, planes, luma[0]), noise);
    }
    PolyphaseSet split(n, planes, factor, factor);
    const int cw = split.phasePlanes[0]->width, ch = split.phasePlanes[0]->height;
    WorkPlanes means(n, cw, ch), luma(n == 3 ? 1 : 0, cw, ch);
    split.average(n, means.data());
    return qxnlm::estimatePlane(referenceOf(n, means.data(), luma[0]), noise);
}

} // namespace

// ---- one plane --------------------------------------------------------------

CNLPolyDenoise::~CNLPolyDenoise() noexcept(false) { releaseDenoisers(); }

void CNLPolyDenoise::releaseDenoisers()
{
    qx::ReleaseAll all;
    all.step([&] { imageDenoiser.reset(); });
    all.step([&] { phaseDenoiser.reset(); });
    all.finish();
}

int CNLPolyDenoise::setup(int f, int search, bool fast)
{
    if (f < 1 || f > 4)
        return 4;
    releaseDenoisers();
    if (f == 1) {
        CNLImDenoise& d = imageDenoiser.emplace(fast ? 3 : 4, 2, 10, search);
        d.stepX = d.stepY = qxnlm::stepFor(10, fast ? 5 : 4);
    } else {
        makeMultiPlane(phaseDenoiser, f, search, fast);
    }
    factor = f;
    searchSize = search;
    fastMode = fast;
    return 0;
}

int CNLPolyDenoise::estimateNoise(GIMG<float>* img, float noise[2])
{
    GIMG<float>* planes[1] = {img};
    if (!noise || fits(factor, searchSize, planes, 1))
        return 0;
    return estimateGuides(factor, 1, planes, noise);
}

int CNLPolyDenoise::denoise(float tScale, float ramp, float localScale, GIMG<float>* img, float noise[2])
{
    if (factor == 1 ? !imageDenoiser : !phaseDenoiser)
        return 5;
    GIMG<float>* planes[1] = {img};
    if (!noise || fits(factor, searchSize, planes, 1))
        return 4;
    thresholdScale = tScale;
    rampEnd = ramp;
    localNoiseScale = localScale;
    if (factor > 1)
        return denoisePhases(*phaseDenoiser, factor, 1, planes, 0, noise, {tScale, ramp, localScale});

    if (noise[0] < kAskForEstimate && !qxnlm::estimatePlane(img, noise))
        return 4;
    CNLImDenoise& dn = *imageDenoiser;
    dn.thresholdScale[0] = tScale;
    dn.rampEnd = ramp;
    dn.noiseSigma[0] = noise[0];
    dn.groupFactor = 2.5f;
    GIMG<float> copy(img->roiWidth, img->roiHeight);
    primCopy32(img->roi, img->step, copy.roi, copy.step, copy.roiSize());
    GIMG<float>* src[1] = {&copy};
    return dn.denoise(&copy, 1, src, planes);
}

int CNLPolyDenoise::estimatePlane(GIMG<float>* img, float noise[2]) { return qxnlm::estimatePlane(img, noise); }

// ---- three planes -------------------------------------------------------------

CNLPolyDnC3::~CNLPolyDnC3() noexcept(false) = default;

int CNLPolyDnC3::setup(int f, int search, bool fast)
{
    if (f < 1 || f > 4)
        return 4;
    makeMultiPlane(phaseDenoiser, f, search, fast);
    factor = f;
    searchSize = search;
    fastMode = fast;
    return 0;
}

int CNLPolyDnC3::estimateNoise(GIMG<float>* planes[3], float noise[2])
{
    if (!noise || fits(factor, searchSize, planes, 3))
        return 0;
    return estimateGuides(factor, 3, planes, noise);
}

int CNLPolyDnC3::denoise(float tScale, float ramp, float localScale, GIMG<float>* planes[3], float noise[2])
{
    if (!phaseDenoiser)
        return 5;
    if (!noise)
        return 4;
    if (const int r = fits(factor, searchSize, planes, 3))
        return r;
    thresholdScale = tScale;
    rampEnd = ramp;
    localNoiseScale = localScale;
    const Tuning t{tScale, ramp, localScale};
    if (factor > 1)
        return denoisePhases(*phaseDenoiser, factor, 3, planes, matchMode, noise, t);
    WorkPlanes copies(3, planes[0]->roiWidth, planes[0]->roiHeight);
    for (int c = 0; c < 3; ++c)
        primCopy32(planes[c]->roi, planes[c]->step, copies[c]->roi, copies[c]->step, copies[c]->roiSize());
    return filterMatched(*phaseDenoiser, 3, copies.data(), matchMode, 3, copies.data(), planes, noise, t);
}

int CNLPolyDnC3::estimatePlane(GIMG<float>* img, float noise[2]) { return qxnlm::estimatePlane(img, noise); }

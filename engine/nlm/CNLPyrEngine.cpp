/*
 * Denoises a Y, U, V image in place, at half resolution first and then on the full-resolution
 * detail, with optional deblurring and bilateral smoothing. A six-number noise profile, made by
 * estimateProfile or supplied by the caller, goes through setup, which picks the block and search
 * sizes and builds the denoiser that later process calls reuse. Both engines share the helpers
 * here and differ in their pass settings; processWavelet also hands the chroma to a wavelet
 * denoiser. A copy of the input luma travels beside the working luma, serving later stages as a
 * reference until deblur overwrites it.
 */
#include "nlm/CNLPyrEngine.h"

#include "core/margins.h"
#include "filters/BilateralFilter.h"
#include "filters/DeblurLR.h"
#include "nlm/PyramidLap32f.h"
#include "nlm/nlmDrivers.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"

#include <algorithm>
#include <cmath>

using qxnlm::WorkPlanes;

namespace {

constexpr float kNonLocalOn = 0.009f; // strengths above it run the non-local-means stages
constexpr float kChromaLo = -0.61176f, kChromaHi = 0.46275f; // centred chroma of RGB in 0..1

// ---- set-up -------------------------------------------------------------------

NLPyrParams tableRow(const float profile[6], bool fast, bool pilot, bool wavelet)
{
    float x = profile[1];
    // Dark images count as noisier: a mean of 0.25 with noise 0.07 gives 0.07 * 0.5 / 0.25 = 0.14,
    // which falls in the middle row of the three-row tables. A mean of zero gives infinity or NaN,
    // and both end in the last row.
    if (!(profile[0] > 0.5f))
        x = x * 0.5f / profile[0]; // relative to mid-grey
    // The limits are 30, 40 and 45 divided by 255.
    constexpr float b30 = 0.11764706f, b40 = 0.15686275f, b45 = 0.1764706f;
    // Comparisons that fail for NaN fall through to the last entry.
    if (!pilot && !fast)
        return x < b30 ? NLPyrParams{8, 8, 4, 32} : x < b45 ? NLPyrParams{12, 12, 6, 48} : NLPyrParams{12, 16, 8, 48};
    if (!pilot)
        return x < b40 ? NLPyrParams{8, 12, 7, 32} : NLPyrParams{12, 16, 9, 48};
    if (fast) {
        // The wavelet flag matters only here, with fast and pilot both set. These rows equal those
        // of the plain case, so the two lower noise classes end in 32 and 48 instead of 24 and 32.
        if (wavelet)
            return x < b30 ? NLPyrParams{8, 8, 4, 32} : x < b45 ? NLPyrParams{12, 12, 6, 48} : NLPyrParams{12, 16, 8, 48};
        return x < b30 ? NLPyrParams{8, 8, 4, 24} : x < b45 ? NLPyrParams{12, 12, 6, 32} : NLPyrParams{12, 16, 8, 48};
    }
    return x < b30 ? NLPyrParams{12, 8, 3, 48} : x < b45 ? NLPyrParams{16, 12, 5, 64} : NLPyrParams{16, 16, 7, 64};
}

template <class Engine>
int setupEngine(Engine& e, const float profile[6], bool fast, bool pilot, bool wavelet)
{
    // The old denoiser goes first, so if building the new one throws, the engine holds none and
    // process answers 5 instead of running with mismatched settings.
    e.nl.reset();
    // Kept because the process methods read the noise levels in entries 1 and 4 long after setup.
    std::copy(profile, profile + 6, e.profile);
    const NLPyrParams p = tableRow(profile, fast, pilot, wavelet);
    e.groupMax = p.groupMax;
    e.blockSize = p.blockSize;
    e.blockStep = p.blockStep;
    e.searchSize = p.searchSize;
    e.nl.emplace(p.groupMax, 2, p.blockSize, p.searchSize);
    e.nl->stepX = e.nl->stepY = qxnlm::stepFor(p.blockSize, p.blockStep);
    e.fastMode = fast;
    e.pilotPass = pilot;
    return 0;
}

// Fills the profile in two halves of mean, noise level and correlation width: entries 0 to 2 for
// full resolution, 3 to 5 for half. Both halves share the mean of the half-resolution plane.
// Nothing is written until both estimates have succeeded, so a return of 0 leaves the caller's
// profile as it was.
int estimateProfile(const GIMG<float>& luma, float profile[6])
{
    PyramidLap32f pyr;
    if (pyr.build(&luma, 1, false))
        return 0;
    GIMG<float>& b0 = *pyr.levelPlanes[0];
    GIMG<float>& b1 = *pyr.levelPlanes[1];
    double mean = 0.0;
    primMean32f(b1.roi, b1.step, b1.size(), &mean);
    float full[2], half[2];
    if (!qxnlm::estimatePlane(&b0, full) || !qxnlm::estimatePlane(&b1, half))
        return 0;
    profile[0] = profile[3] = static_cast<float>(mean);
    // The stored level is one and a half times the measured one: 0.02 becomes 0.03. The limits in
    // tableRow and the passes work on this raised value.
    profile[1] = full[0] * 1.5f;
    profile[2] = full[1];
    profile[4] = half[0] * 1.5f;
    profile[5] = half[1];
    return 1;
}

// ---- processing ---------------------------------------------------------------

// 0 when the planes can be processed; see the engines' process.
int refusal(const CNLImDnCn* nl, int searchSize, GIMG<float>* const planes[3], float strength)
{
    if (!nl)
        return 5;
    if (!planes)
        return 2;
    for (int c = 0; c < 3; ++c) {
        const GIMG<float>* p = planes[c];
        // Only whole planes are accepted, because the stages size their work by width and height
        // but address pixels through roi; a smaller region would make the two disagree.
        if (!p || p->roi != p->buf || p->roiWidth != p->width || p->roiHeight != p->height)
            return 2;
    }
    const int w = planes[0]->width, h = planes[0]->height;
    for (int c = 1; c < 3; ++c)
        if (planes[c]->width != w || planes[c]->height != h)
            return 2;
    // The half-resolution stage runs the denoiser on planes of half Y's size.
    const int need = strength > kNonLocalOn ? 2 * searchSize - 1 : searchSize;
    // With the non-local stages on, a search of 48 needs 2 * 48 - 1 = 95 pixels, since 95 halved
    // and rounded up is 48, while 94 would give only 47. With them off, 48 is enough.
    return w < need || h < need ? 4 : 0;
}

// The size is passed separately because the planes may differ: detailStage uses it to crop the
// larger pyramid plane to Y.
void copyPlane(const GIMG<float>& src, GIMG<float>& dst, PrimSize size)
{
    dst.status = primCopy32(src.roi, src.step, dst.roi, dst.step, size);
}

// The factor is given outright instead of being taken from the two sizes. Between widths of 101
// and 51 the ratio would be about 0.505, and the halved chroma would drift against the grid.
void resizeCubic(const GIMG<float>& src, GIMG<float>& dst, double factor)
{
    dst.status = primResize32f(src.roi, src.size(), src.step, {0, 0, src.width, src.height}, dst.roi, dst.step,
                               dst.size(), factor, factor, primInterCubic);
}

// The settings that stay the same for all passes of one process call.
struct Common {
    float gainFloor, rampEnd, localNoiseScale;
};

// The settings of one non-local-means pass.
struct Pass {
    float thresholdScale, noiseSigma, blurSigma;
    int exclusion;
};

// One denoiser object serves all stages in turn and keeps what it was last given, so each stage
// must call this before its denoise or it would run with the previous stage's threshold and noise
// level.
void setPass(CNLImDnCn& nl, const Common& c, const Pass& p)
{
    nl.setParam(c.gainFloor, p.thresholdScale, c.rampEnd, p.noiseSigma, 1.5f, 0.03f, c.localNoiseScale, p.blurSigma,
                p.exclusion);
}

// The half-resolution luma, and with chroma the half-size U and V matched
// with it, filtered straight into the pyramid level; the chroma comes back
// at full size.
void halfStage(CNLImDnCn& nl, PyramidLap32f& pyr, GIMG<float>* planes[3], bool chroma, float guideWeight,
               const Common& c, const Pass& p)
{
    // Level 1 is the destination of the filter, so its content is first copied to y2, which serves
    // as match plane and source. The full-size Y is not changed here; detailStage picks the result
    // up from the pyramid.
    GIMG<float>& b1 = *pyr.levelPlanes[1];
    WorkPlanes w(chroma ? 6 : 1, b1.width, b1.height);
    GIMG<float>* y2 = w[0];
    copyPlane(b1, *y2, b1.size());
    setPass(nl, c, p);
    // Without chroma, U and V are left untouched and guideWeight has no effect.
    if (!chroma) {
        GIMG<float>* match[1] = {y2};
        GIMG<float>* dst[1] = {&b1};
        nl.denoise(1, match, y2, nullptr, 1, match, dst);
        return;
    }
    GIMG<float>*u2 = w[1], *v2 = w[2], *g = w[3], *u3 = w[4], *v3 = w[5];
    resizeCubic(*planes[1], *u2, 0.5);
    resizeCubic(*planes[2], *v2, 0.5);
    // The second match plane is the weighted mean of U and V: 0.1 and 0.3 with weight 1 give 0.2.
    // It lets colour as well as brightness decide which blocks are alike; a weight of 0 makes it
    // zero everywhere.
    copyPlane(*u2, *g, g->size());
    primAddImageInPlace32f(v2->roi, v2->step, g->roi, g->step, g->size());
    primMulConstInPlace32f(guideWeight * 0.5f, g->roi, g->step, g->size());
    GIMG<float>* match[2] = {y2, g};
    GIMG<float>* src[3] = {y2, u2, v2};
    GIMG<float>* dst[3] = {&b1, u3, v3};
    nl.denoise(2, match, y2, nullptr, 3, src, dst);
    // The full-size chroma is replaced by the enlarged half-size result, so U and V keep no detail
    // finer than half resolution.
    resizeCubic(*u3, *planes[1], 2.0);
    resizeCubic(*v3, *planes[2], 2.0);
}

// The detail band at full resolution, matched on the extended luma; then Y =
// the expanded half-resolution result plus the filtered detail, cropped.
void detailStage(CNLImDnCn& nl, PyramidLap32f& pyr, GIMG<float>& y, const Common& c, const Pass& p)
{
    // Must follow halfStage, because the sum at the end builds on the filtered level 1.
    GIMG<float>& b0 = *pyr.levelPlanes[0];
    WorkPlanes w(3, b0.width, b0.height);
    GIMG<float>*d = w[0], *e = w[1], *d2 = w[2];
    pyr.splitDetail(0, d);
    // The pyramid plane can be larger than Y, so Y is extended to its size to line up with the
    // detail band. Blocks are matched on this luma, while the band itself is what gets filtered.
    copyExtend_32f(y, *e);
    setPass(nl, c, p);
    GIMG<float>* match[1] = {e};
    GIMG<float>* src[1] = {d};
    GIMG<float>* dst[1] = {d2};
    nl.denoise(1, match, d, nullptr, 1, src, dst);
    primAddImageInPlace32f(d2->roi, d2->step, b0.roi, b0.step, b0.size());
    copyPlane(b0, y, y.size());
}

// The untouched input luma filtered again with the first result as pilot.
void pilotStage(CNLImDnCn& nl, GIMG<float>& y, GIMG<float>& y0, const Common& c, const Pass& p)
{
    // The result needs its own plane because y is read throughout as both match plane and pilot.
    // y0 is only read, so it still holds the input for the stages that follow.
    GIMG<float> out(y.width, y.height);
    setPass(nl, c, p);
    GIMG<float>* match[1] = {&y};
    GIMG<float>* src[1] = {&y0};
    GIMG<float>* dst[1] = {&out};
    nl.denoise(1, match, &y0, &y, 1, src, dst);
    copyPlane(out, y, y.size());
}

// y deconvolved through y0's plane; iterations 0 leaves the count to the
// sigma.
void deblur(GIMG<float>& y, GIMG<float>& y0, float sigma, int iterations)
{
    // The result arrives in y0 and is copied back, so the input luma is lost here. Any stage that
    // needs it, such as pilotStage or waveletChroma, has to run earlier.
    DeblurLR lr;
    lr.Setup(iterations, sigma, -1.0f);
    lr.proc(y, y0);
    copyPlane(y0, y, y.size());
}

// ---- bilateral finishing ----------------------------------------------------

// Spatial step of the fixed-range smoothing: (10 s + 8) rounded, at least 3.
int fixedSteps(float s) { return std::max(3, static_cast<int>(10.0f * s + 8.0f + 0.5f)); }

// Extra range step for a smoothing above 0.5, with a term of the given power.
float strongExtra(float s, float scale, int power)
{
    // Starts from zero at 0.5, so the range step does not jump there, and then climbs steeply.
    // With scale 0.02 and power 4, a smoothing of 0.75 gives t = 0.5 and 0.02 * (0.5 + 4 * 0.0625)
    // = 0.015, and 1.0 gives 0.1.
    if (!(s > 0.5f))
        return 0.0f;
    const float t = 2.0f * (s - 0.5f);
    return scale * (t + 4.0f * static_cast<float>(std::pow(t, power)));
}

// A bilateral filter over the plane's own range, guided by itself.
void smoothOwnRange(GIMG<float>& plane, int steps, float r)
{
    float lo = 0.0f, hi = 0.0f;
    primMin32f(plane.roi, plane.step, plane.size(), &lo);
    primMax32f(plane.roi, plane.step, plane.size(), &hi);
    BilateralFilter f;
    // The range step is kept at 1/240 of the plane's range or more, so the range never spans more
    // than 240 steps however small r is. A range of 0.96 sets a minimum of 0.004.
    f.setup(plane.width, plane.height, steps, false, lo, hi, std::max((hi - lo) / 240.0f, r));
    f.proc(plane, plane, 0.0f);
}

// ---- wavelet chroma -----------------------------------------------------------

constexpr int kWaveletLevels = 6;
// Repeated samples at least on every side of the planes the wavelet works on.
constexpr int kWaveletFrame = 8;

struct WaveletChroma {
    float cbSigma, crSigma, chromaStrength, guideSigma, guideStrength;
};

// The chroma planes U and V denoised by the wavelet chroma denoiser, guided
// by Y against the input luma Y0 (planes Y0, Y, U, V). The transform
// continues a plane periodically with the plane's own size at its finest
// level but with its padded size at every coarser one, so a plane smaller
// than that comes back right only away from its left and top edges: the
// first column and row kept their noise, or worse. The four planes are
// therefore framed out to the padded size, with repeated edge samples on
// every side, and U and V are taken back from the middle.
void waveletChroma(CDTDWT2dDnCbCr& wlt, GIMG<float>* const planes[4], const WaveletChroma& t)
{
    const int w = planes[0]->width, h = planes[0]->height;
    const int fw = CDTDWT2d::padded(w + 2 * kWaveletFrame, kWaveletLevels);
    const int fh = CDTDWT2d::padded(h + 2 * kWaveletFrame, kWaveletLevels);
    // When the total margin is odd, the right or bottom side takes the extra sample: 23 spare
    // columns become 11 on the left and 12 on the right.
    const int left = (fw - w) / 2, top = (fh - h) / 2;
    WorkPlanes framed(4, fw, fh);
    for (int i = 0; i < 4; ++i) {
        GIMG<float>& f = *framed[i];
        primCopy32(planes[i]->roi, planes[i]->step, f.roiRow(top) + left, f.step, {w, h});
        replicateMargins_32f(f, left, top, fw - w - left, fh - h - top);
    }
    // Failures of the wavelet stage go through qxerr::fail and not through a return code. U and V
    // are copied back only after both calls have succeeded.
    if (wlt.init(fw, fh, kWaveletLevels, true) != 0)
        qxerr::fail(qxerr::ChromaWaveletInit);
    if (wlt.denoiseC(*framed[0], *framed[1], *framed[2], *framed[3], t.cbSigma, t.crSigma, t.chromaStrength,
                     t.guideSigma, t.guideStrength) != 0)
        qxerr::fail(qxerr::ChromaWaveletProc);
    // Starts at 2 because only U and V are results; the framed Y0 and Y are guides and are
    // dropped.
    for (int i = 2; i < 4; ++i)
        planes[i]->status = primCopy32(framed[i]->roiRow(top) + left, framed[i]->step, planes[i]->roi,
                                       planes[i]->step, {w, h});
}

struct ProcessArgs {
    Common common;
    float strength, guideWeight, deblurSigma, lumaSmooth, chromaSmooth;
    Pass half, full, pilot;
    int deblurIterations; // 0: chosen from the sigma
};

// The arguments both engines' process take alike; the passes and the
// deconvolution's iterations are each engine's own.
ProcessArgs sharedArgs(float gainFloor, float strength, float rampEnd, float localNoiseScale, float guideWeight,
                       float deblurSigma, float lumaSmooth, float chromaSmooth)
{
    // The three passes and the iteration count start as zero, so each engine has to fill them in
    // before calling processYuv.
    ProcessArgs a{};
    a.common = {gainFloor, rampEnd, localNoiseScale};
    a.strength = strength;
    a.guideWeight = guideWeight;
    a.deblurSigma = deblurSigma;
    a.lumaSmooth = lumaSmooth;
    a.chromaSmooth = chromaSmooth;
    return a;
}

// Runs the stages in a fixed order: non-local means, deblurring, then luma and chroma smoothing.
// Each has its own switch, so with strength at or below kNonLocalOn the rest can still run on the
// unfiltered planes.
int processYuv(CNLImDnCn& nl, const float profile[6], bool pilotPass, GIMG<float>* planes[3], const ProcessArgs& a)
{
    GIMG<float>& y = *planes[0];
    GIMG<float> y0(y.width, y.height);
    copyPlane(y, y0, y.size());
    if (a.strength > kNonLocalOn) {
        PyramidLap32f pyr;
        pyr.build(&y, 1, false);
        halfStage(nl, pyr, planes, true, a.guideWeight, a.common, a.half);
        detailStage(nl, pyr, y, a.common, a.full);
        if (pilotPass)
            pilotStage(nl, y, y0, a.common, a.pilot);
    }
    if (a.deblurSigma > 0.01f)
        deblur(y, y0, a.deblurSigma + 0.2f, a.deblurIterations);
    if (a.lumaSmooth > 0.01f) {
        // The range step follows the measured noise, plus an extra for strong smoothing. With
        // noise 0.05, a smoothing of 0.4 gives 0.5 * 0.4 * 0.05 = 0.01, and 1.0 gives 0.025 + 0.1
        // = 0.125.
        const float r = 0.5f * a.lumaSmooth * profile[1] + strongExtra(a.lumaSmooth, 0.02f, 4);
        BilateralFilter f;
        f.setup(y.width, y.height, fixedSteps(a.lumaSmooth), false, 0.0f, 1.0f, std::max(0.005f, r));
        f.proc(y, y, 0.0f);
    }
    if (a.chromaSmooth > 0.01f) {
        const float r =
            std::max(0.005f, 0.5f * a.chromaSmooth * profile[1]) + strongExtra(a.chromaSmooth, 0.02f, 4);
        BilateralFilter f;
        // Both U and V go through this one set-up, which relies on refusal having checked that
        // their sizes are equal. The smallest step cuts the chroma range of 1.07451 into 200
        // steps, just as 0.005 does for the luma range of 1.
        f.setup(planes[1]->width, planes[1]->height, fixedSteps(a.chromaSmooth), false, kChromaLo, kChromaHi,
                std::max(0.00537255f, r));
        f.proc(*planes[1], *planes[1], 0.0f);
        f.proc(*planes[2], *planes[2], 0.0f);
    }
    return 0;
}

} // namespace

int qxlegacy::halfStageExclusion(float noiseScale)
{
    // Rounds to the nearest whole number and keeps it within 1 to 3: 1.5 gives 2, and zero or
    // negative scales give 1.
    return std::clamp(static_cast<int>(0.5f + noiseScale), 1, 3);
}

int qxlegacy::fullStageExclusion(float noiseScale)
{
    // Grows twice as fast as the half-resolution value: a scale of 1.5 already gives 3 here.
    return std::clamp(static_cast<int>(0.5f + 2.0f * noiseScale), 1, 3);
}

int qxlegacy::deblurIterations(float deblurSigma, float factor)
{
    // Uses the same sigma plus 0.2 that deblur is given. A sigma of 0.85 with factor 1 gives 10.5,
    // cut to 10. The lower bound of 3 means the result is never the 0 that would leave the count
    // to the deconvolution.
    return std::clamp(static_cast<int>(10.0f * factor * (deblurSigma + 0.2f)), 3, 35);
}

// ---- CNLPyrEngine -------------------------------------------------------------

CNLPyrEngine::~CNLPyrEngine() noexcept(false) = default;

int CNLPyrEngine::estimateNoiseMedf(const GIMG<float>& plane, float out[2])
{
    return qxnlm::estimatePlane(const_cast<GIMG<float>*>(&plane), out);
}

int CNLPyrEngine::estimateNoise(const GIMG<float>& luma, float p[6]) { return estimateProfile(luma, p); }

NLPyrParams CNLPyrEngine::selectParams(const float p[6], bool fast, bool pilot) { return tableRow(p, fast, pilot, false); }

int CNLPyrEngine::setup(const float p[6], bool fast, bool pilot) { return setupEngine(*this, p, fast, pilot, false); }

int CNLPyrEngine::process(GIMG<float>* planes[3], float gainFloor, float strength, float lumaFactor, float rampEnd,
                          float localNoiseScale, float guideWeight, float deblurSigma, float lumaSmooth,
                          float chromaSmooth)
{
    if (const int r = refusal(nl.get(), searchSize, planes, strength))
        return r;
    ProcessArgs a = sharedArgs(gainFloor, strength, rampEnd, localNoiseScale, guideWeight, deblurSigma, lumaSmooth,
                               chromaSmooth);
    // The half-resolution pass uses the noise of that level, entry 4, and the others entry 1. With
    // a pilot pass to follow, the first two passes filter harder, since the luma is then filtered
    // afresh from the input. lumaFactor leaves the half-resolution pass alone: strength 0.8 and
    // factor 0.5 give 1.4, 0.5 and 0.4 without and with the pilot's own pass counted last.
    a.half = {(pilotPass ? 2.0f : 1.75f) * strength, profile[4], 0.0f, 1};
    a.full = {(pilotPass ? 1.5f : 1.25f) * strength * lumaFactor, profile[1], 0.0f, 1};
    a.pilot = {strength * lumaFactor, profile[1], 0.0f, 1};
    a.deblurIterations = 0;
    return processYuv(*nl, profile, pilotPass, planes, a);
}

// ---- CNLPyrWltEngine ------------------------------------------------------------

CNLPyrWltEngine::CNLPyrWltEngine() { chromaWlt.emplace(); }

CNLPyrWltEngine::~CNLPyrWltEngine() noexcept(false) = default;

int CNLPyrWltEngine::estimateNoiseMedf(const GIMG<float>& plane, float out[2])
{
    return CNLPyrEngine::estimateNoiseMedf(plane, out);
}

int CNLPyrWltEngine::estimateNoise(const GIMG<float>& luma, float p[6]) { return estimateProfile(luma, p); }

NLPyrParams CNLPyrWltEngine::selectParams(const float p[6], bool fast, bool pilot)
{
    return tableRow(p, fast, pilot, true);
}

int CNLPyrWltEngine::setup(const float p[6], bool fast, bool pilot) { return setupEngine(*this, p, fast, pilot, true); }

int CNLPyrWltEngine::process(GIMG<float>* planes[3], float gainFloor, float strength, float noiseScale,
                             float rampEnd, float localNoiseScale, float guideWeight, float deblurSigma,
                             float deblurIterFactor, float lumaSmooth, float chromaSmooth)
{
    if (const int r = refusal(nl.get(), searchSize, planes, strength))
        return r;
    const int halfEx = qxlegacy::halfStageExclusion(noiseScale), fullEx = qxlegacy::fullStageExclusion(noiseScale);
    ProcessArgs a = sharedArgs(gainFloor, strength, rampEnd, localNoiseScale, guideWeight, deblurSigma, lumaSmooth,
                               chromaSmooth);
    // The blur is halved at half resolution because a pixel there covers twice the distance. A
    // noiseScale of 1.5 gives blur 0.75 and exclusion 2 here, against 1.5 and 3 at full
    // resolution.
    a.half = {(pilotPass ? 2.0f : 1.75f) * strength, profile[4], 0.5f * noiseScale, halfEx};
    a.full = {(pilotPass ? 1.5f : 1.25f) * strength, profile[1], noiseScale, fullEx};
    a.pilot = {strength, profile[1], noiseScale, fullEx};
    a.deblurIterations = qxlegacy::deblurIterations(deblurSigma, deblurIterFactor);
    return processYuv(*nl, profile, pilotPass, planes, a);
}

int CNLPyrWltEngine::processWavelet(GIMG<float>* planes[3], float gainFloor, float strength, float noiseScale,
                                    float rampEnd, float localNoiseScale, float deblurSigma, float lumaSmooth,
                                    float lumaGuide, float cbKeep, float crKeep, float chromaSmooth)
{
    if (const int r = refusal(nl.get(), searchSize, planes, strength))
        return r;
    GIMG<float>& y = *planes[0];
    GIMG<float>& u = *planes[1];
    GIMG<float>& v = *planes[2];
    GIMG<float> y0(y.width, y.height);
    copyPlane(y, y0, y.size());
    const bool nonLocal = strength > kNonLocalOn;
    if (nonLocal) {
        const Common c{gainFloor, rampEnd, localNoiseScale};
        const int fullEx = qxlegacy::fullStageExclusion(noiseScale);
        PyramidLap32f pyr;
        pyr.build(&y, 1, false);
        // Chroma is left out of this stage, so U and V stay at full resolution for the wavelet
        // stage below.
        halfStage(*nl, pyr, planes, false, 0.0f, c,
                  {(pilotPass ? 2.0f : 1.75f) * strength, profile[4], 0.5f * noiseScale,
                   qxlegacy::halfStageExclusion(noiseScale)});
        detailStage(*nl, pyr, y, c, {(pilotPass ? 1.5f : 1.25f) * strength, profile[1], noiseScale, fullEx});
        if (pilotPass)
            pilotStage(*nl, y, y0, c, {strength, profile[1], noiseScale, fullEx});
    }
    if (lumaSmooth > 0.001f) {
        // After non-local filtering the range step depends on the requested smoothing alone;
        // otherwise the noise is still in the plane and the step scales with its measured level.
        if (nonLocal)
            smoothOwnRange(y, static_cast<int>(8.0f * lumaSmooth + 8.0f + 0.5f),
                           0.01f * lumaSmooth + strongExtra(lumaSmooth, 0.01f, 3));
        else
            smoothOwnRange(y, static_cast<int>(4.0f * lumaSmooth + 6.0f), 0.75f * lumaSmooth * profile[1]);
    }
    if (nonLocal) {
        const float g = noiseScale < 0.3f ? 0.5f : (noiseScale < 0.75f ? 1.25f * noiseScale : 1.1f * noiseScale);
        auto keep = [&](float k, double scale) {
            // A keep value near zero gets a fixed sigma of 1, whatever the noise. Otherwise the
            // sigma shrinks as k grows and reaches 0 at k = 1: with k = 0.0625, scale 14, strength
            // 1 and noise 0.04 it is (1 - 0.5) * 14 * 0.04 = 0.28.
            if (k < 0.001f)
                return 1.0f;
            return static_cast<float>(std::max(0.0, (1.0 - std::pow(double(k), 0.25)) * scale * strength * profile[1]));
        };
        // Y0 still holds the input luma.
        GIMG<float>* const wltPlanes[4] = {&y0, &y, &u, &v};
        waveletChroma(*chromaWlt, wltPlanes,
                      {keep(cbKeep, 14.0), keep(crKeep, 8.0), g, 0.05f * lumaGuide + 0.00001f, noiseScale});
    }
    if (chromaSmooth > 0.001f) {
        const int steps = nonLocal ? static_cast<int>(10.0f * chromaSmooth + 8.0f + 0.5f)
                                   : static_cast<int>(4.0f * chromaSmooth + 8.0f);
        // Without the non-local stages the step follows the half-resolution noise in entry 4:
        // smoothing 0.4 and noise 0.02 give 1.25 * 0.4 * 0.02 = 0.01.
        const float r = nonLocal ? 0.01f * chromaSmooth + strongExtra(chromaSmooth, 0.01f, 3)
                                 : 1.25f * chromaSmooth * profile[4];
        smoothOwnRange(u, steps, r);
        smoothOwnRange(v, steps, r);
    }
    // Comes last, after the wavelet stage has finished with y0, and sharpens the luma once it has
    // been smoothed; processYuv deblurs before smoothing.
    if (deblurSigma > 0.01f)
        deblur(y, y0, deblurSigma + 0.2f, qxlegacy::deblurIterations(deblurSigma, 1.0f));
    return 0;
}

#include "pipeline/denoisePipeline.h"

#include "core/channelTransfer.h"
#include "core/chromaSmooth.h"
#include "core/hostImage.h"
#include "core/progress.h"
#include "pipeline/DRRecover.h"
#include "pipeline/banding.h"
#include "pipeline/noiseTables.h"
#include "prim/primPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kTotal = 100000;
constexpr int kDct3dShare = 97000;
constexpr int kThreadCap = 4;

// Progress increments between the stages. Each is limited to the total, so
// the count is complete after the deblur stage or, without it, after the
// planes are back in the host image.
constexpr int kAfterConversion = 1000;
constexpr int kAfterDeblur = 99990;
constexpr int kAfterWriteBack = 100003;
constexpr int kAfterBlackLevel = 100000;
constexpr unsigned int kGrainSeed = 0x2545f491u;

enum ProfileField { kLuma, kCb, kCr, kShadow, kHighlight, kDetail };

class ThreadCap {
public:
    explicit ThreadCap(int n) { setMaxThreads(n); }
    ~ThreadCap() { restoreMaxThreads(); }
    ThreadCap(const ThreadCap&) = delete;
    ThreadCap& operator=(const ThreadCap&) = delete;
};

bool is16BitHost(const QXPSImage* image) { return image->type != QX_PS_RGB8; }

// Every sample of a 16-bit host image above top becomes top, in place.
void clampHostSamples(QXPSImage* image, u16 top)
{
    u8* data = image->data;
    const int rowBytes = image->rowBytes, w = image->width, h = image->height;
#pragma omp parallel for schedule(static) default(none) shared(data) firstprivate(rowBytes, w, h, top)
    for (int y = 0; y < h; ++y) {
        HostU16* s = hostRow16(data, rowBytes, y);
        for (int i = 0; i < 3 * w; ++i)
            if (s[i] > top)
                s[i] = top;
    }
}

// Noise levels and strengths are fractions of the full intensity scale; the
// dialog sends at most 1.5. Ten times the full scale leaves room for every
// level a host may mean; far beyond it the denoiser's thresholds exceed every
// block's content and the image comes back black. A value that is not a
// number is no level at all.
constexpr float kMaxLevel = QX_MAX_LEVEL;

bool levelUsable(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxLevel; }

// The black level is left out: the step skips a NaN and limits any size to 10.
bool levelsUsable(const DenoiseRequest& r)
{
    for (int i = 0; i < 6; ++i)
        if (!levelUsable(r.profile[i]))
            return false;
    return levelUsable(r.lumaSmooth) && levelUsable(r.deblur) && levelUsable(r.chromaSmooth) &&
           levelUsable(r.grain);
}

// Returns 1 when the image was processed, 0 when cancelled; throws engine
// errors. Everything it allocates is released on every way out.
int runStages(const DenoiseRequest& r, const DenoiseStages& stages)
{
    QXPSImage* image = r.image;
    ProgressRec* progress = r.progress;
    const float* profile = r.profile;
    const bool is16 = is16BitHost(image);
    const int w = image->width, h = image->height;

    if (r.rowBanding)
        qxBandingSub(image, 1, r.rowBanding);
    if (r.colBanding)
        qxBandingSub(image, 0, r.colBanding);

    progress->total = kTotal;
    progress->current = 2;
    progressReport(progress);

    const int pw = paddedPlaneSize(w), ph = paddedPlaneSize(h);
    GIMG<short> y(pw, ph), u(pw, ph), v(pw, ph);
    GIMG<short>* planes[3] = {&y, &u, &v};
    NoiseTablePair pair;
    NoiseTables& tables = pair.get();
    NoiseTables* perChannel[3] = {&tables, &tables, &tables};
    const float midLevel =
        buildNoiseTables(tables, profile[kShadow], profile[kLuma], profile[kHighlight], 0.95f);
    const float k = midLevel / (profile[kLuma] + 1e-13f);

    if (is16) {
        // Capped in the host image itself, not only in the lookups (which stop
        // at 32767 anyway): a call cancelled or failing from here on then
        // leaves no sample above 32767 either, as a finished one does.
        clampHostSamples(image, 32767);
        qxRGBToYUV(reinterpret_cast<HostU16*>(image->data), image->rowBytes, w, h, planes, perChannel);
    } else {
        qxRGBToYUV(image->data, image->rowBytes, w, h, planes, perChannel);
    }
    const float sY = profile[kLuma] * k, sCb = profile[kCb] * k, sCr = profile[kCr] * k;
    if (!progressStep(progress, kAfterConversion))
        return 0;

    if (r.chromaLevel > 0) {
        smoothChromaPlane(u, r.chromaLevel);
        smoothChromaPlane(v, r.chromaLevel);
    }

    constexpr float kOff = 1e-5f;
    if (sY > kOff || sCb > kOff || sCr > kOff || r.lumaSmooth > kOff || r.chromaSmooth > kOff) {
        Dct3dSettings s;
        for (int b = 0; b < 4; ++b)
            s.bandSigma[b] = 2.5f * sY;
        s.channelGain[0] = 1.0f;
        s.channelGain[1] = sCb / (sY + 1e-6f);
        s.channelGain[2] = sCr / (sY + 1e-6f);
        s.channelGain[3] = 1.0f;
        s.detail = profile[kDetail];
        s.groupBoost = std::min(0.3f, 0.75f * r.deblur);
        s.lumaSmooth = r.lumaSmooth;
        s.chromaSmooth = r.chromaSmooth;
        progress->stageShare = kDct3dShare;
        const int result = stages.dct3d(planes, s, progress);
        if (result == -1)
            return 0;
        if (result != 0)
            qxerr::fail(qxerr::Dct3dStage);
    }

    if (r.deblur > 0.01f) {
        if (!stages.deblur(y, r.deblur))
            return 0;
        if (!progressStep(progress, kAfterDeblur))
            return 0;
    }

    if (r.grain > 1e-5f) {
        // A fixed seed: the same image and settings give the same grain, so a
        // render can be repeated and compared.
        unsigned int seed = kGrainSeed;
        primAddGaussNoise16s(y.roi, y.step, y.roiSize(), 0, grainDeviation(r.grain), &seed);
    }

    if (is16)
        qxYUVToRGB(planes, reinterpret_cast<HostU16*>(image->data), image->rowBytes, w, h, perChannel);
    else
        qxYUVToRGB(planes, image->data, image->rowBytes, w, h, perChannel);
    if (!progressStep(progress, kAfterWriteBack))
        return 0;

    int levels[3];
    if (blackLevelLevels(profile, r.blackLevel, levels)) {
        // The luma plane is free now and serves as scratch for one channel at a
        // time; only the image's own rectangle needs the curve.
        y.roiWidth = std::min(w, y.width);
        y.roiHeight = std::min(h, y.height);
        DRRecover curve;
        for (int c = 0; c < 3; ++c) {
            qxPSGet1Ch(is16, image->data, image->rowBytes, w, h, y, c);
            curve.proc(y, levels[c]);
            qxPSSet1Ch(is16, image->data, image->rowBytes, w, h, y, c);
        }
        y.resetRoi();
    }
    if (!progressStep(progress, kAfterBlackLevel))
        return 0;
    return 1;
}

} // namespace

int paddedPlaneSize(int n) { return std::max(256, ((n + 96) & ~15) + 16); }

DeblurShape deblurShape(float deblur)
{
    DeblurShape s;
    s.sigma = deblur + 0.3f;
    s.iterations = std::clamp(static_cast<int>(s.sigma * 10.0f), 3, 20);
    return s;
}

short grainDeviation(float grain)
{
    const float sd = grain * 32767.0f + 0.499f;
    // Beyond the 16-bit range the deviation is that range.
    if (!(sd < 32767.0f))
        return sd != sd ? 0 : 32767;
    return static_cast<short>(std::max(0, static_cast<int>(sd)));
}

bool blackLevelLevels(const float* profile, float blackLevel, int levels[3])
{
    if (!(blackLevel >= 0.01f))
        return false;
    const float strength = std::min(10.0f, std::max(0.0f, blackLevel)) * 16383.5f;
    const float q = std::min(5.0f, std::max(0.2f, (profile[kShadow] + 0.001f) / (profile[kLuma] + 0.001f)));
    const float factor[3] = {profile[kCr] * q, profile[kLuma] * q, profile[kCb] * q};
    // The curve limits its level further; this only keeps the conversion defined.
    for (int c = 0; c < 3; ++c)
        levels[c] = static_cast<int>(std::min(factor[c] * strength, 1e9f));
    return true;
}

int denoiseHm4Run(const DenoiseRequest& r, const DenoiseStages& stages)
{
    qxbusy::Hold busy;
    if (!busy.acquired())
        return 1;
    // The rows come from another process: refuse a record that does not
    // describe them rather than touch memory outside the image, and values
    // the stages cannot process rather than return a ruined image as done.
    const QXPSImage* image = r.image;
    if (!r.progress || !r.profile || !psPackedRgbUsable(image) || !levelsUsable(r))
        return -1000;
    ThreadCap cap(kThreadCap);
    return runExportWork(r.progress, [&] { return runStages(r, stages); });
}

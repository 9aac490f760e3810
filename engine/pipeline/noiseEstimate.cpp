#include "pipeline/noiseEstimate.h"

#include "core/hostImage.h"
#include "core/owned.h"
#include "pipeline/NoiseEstLaplace.h"
#include "pipeline/noiseTables.h"
#include "prim/primPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSampling = 4;
constexpr int kSkip = 16;
constexpr int kMinSamples = 32;
constexpr float kUnit = 3.0518509e-05f; // nearest float to 1 / 32767
constexpr float kDefaultLevel = 1e-5f;
constexpr float kDefaultDetail = 0.3f;
constexpr float kMinSlope = 1e-4f;

BandEstimate bandEstimate(GIMG<float>& plane, float lo, float hi)
{
    NoiseEstLaplace est(0.15f, lo, hi);
    BandEstimate b;
    b.level = est.estimate(plane);
    b.count = static_cast<int>(est.sampleCount);
    b.meanSqrt = est.meanSqrtLevel;
    return b;
}

struct SampleBuffer {
    unsigned short* data = nullptr;
    ~SampleBuffer() { primFreeVec(data); }
};

// The profile of a usable image, or false when it is too small.
bool estimateProfile(const QXPSImage* image, QXHM4NoiseProfile& out)
{
    SampleBuffer samples;
    int step = 0, w = 0, h = 0;
    if (!hm4DecPSImage(image, kSampling, &samples.data, &step, &w, &h))
        return false;

    GIMG<float> green(w, h);
    for (int y = 0; y < h; ++y) {
        const short* s = reinterpret_cast<const short*>(primRow(samples.data, step, y));
        float* d = green.row(y);
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<float>(s[3 * x + 1]) * kUnit;
    }
    float band[3];
    estimateBandNoise(green, band);
    const float dark = band[0], mid = band[1], bright = band[2];

    NoiseTablePair pair;
    NoiseTables& tables = pair.get();
    const float gain = buildNoiseTables(tables, dark, mid, bright, 0.95f);
    const float scale = gain / (mid + 1e-9f);

    const u16 top[3] = {32767, 32767, 32767};
    primClampHighInPlace16uC3(top, samples.data, step, {w, h});
    NoiseTables* perChannel[3] = {&tables, &tables, &tables};
    float noise[3];
    {
        qx::Owned<GIMG<float>> cb, cr;
        cb.emplace(w, h);
        cr.emplace(w, h);
        {
            GIMG<short> py(w, h), pu(w, h), pv(w, h);
            GIMG<short>* yuv[3] = {&py, &pu, &pv};
            qxRGBToYUV(reinterpret_cast<const HostU16*>(samples.data), step, w, h, yuv, perChannel);
            GIMG<float>* dst[3] = {&green, cb.get(), cr.get()};
            for (int c = 0; c < 3; ++c) {
                primConvert16s32f(yuv[c]->roi, yuv[c]->step, dst[c]->roi, dst[c]->step, {w, h});
                primMulConstInPlace32f(kUnit, dst[c]->roi, dst[c]->step, {w, h});
            }
        }
        NoiseEstLaplace est(0.1f, 0.15f, 0.85f);
        GIMG<float>* planes[3] = {&green, cb.get(), cr.get()};
        est.estimate3(planes, noise);
    }

    // The tables multiply the noise by their slope; dividing by it brings the
    // measured levels back to the linear scale the profile is expressed in.
    // The slope is about 1 wherever the mid band measured any noise; a flat
    // mid band gives none, and a division by it would make every level huge,
    // so such an image keeps the plain product.
    const float k = scale < kMinSlope ? scale + 1e-11f : 1.0f / (scale + 1e-11f);
    out.luma = noise[0] * k;
    out.cb = noise[1] * k;
    out.cr = noise[2] * k;
    out.shadow = dark * out.luma / (mid + 1e-7f);
    out.highlight = bright * out.luma / (mid + 1e-7f);
    out.detail = kDefaultDetail;
    return true;
}

} // namespace

int hm4DecPSImage(const QXPSImage* image, int f, unsigned short** samples, int* step, int* w, int* h)
{
    const int ws = (image->width - kSkip) / f - 1;
    const int hs = (image->height - kSkip) / f - 1;
    if (ws < kMinSamples || hs < kMinSamples)
        return 0;
    const int rowBytes = ((6 * ws) & ~15) + 16;
    auto* buf = static_cast<unsigned short*>(primAllocVec(static_cast<size_t>(rowBytes) * hs));
    if (!buf)
        qxerr::fail(qxerr::Alloc);
    const u8* data = image->data;
    const int srcRowBytes = image->rowBytes;
    const bool is8 = image->type == QX_PS_RGB8;
#pragma omp parallel for schedule(static) default(none) shared(buf, data) firstprivate(ws, hs, f, rowBytes, srcRowBytes, is8)
    for (int y = 0; y < hs; ++y) {
        const u8* src = primRow(data, srcRowBytes, kSkip + f * y);
        const HostU16* src16 = hostRow16(data, srcRowBytes, kSkip + f * y);
        unsigned short* d = primRow(buf, rowBytes, y);
        for (int x = 0; x < ws; ++x) {
            const int sx = kSkip + f * x;
            for (int c = 0; c < 3; ++c) {
                if (is8) {
                    d[3 * x + c] = static_cast<unsigned short>(src[3 * sx + c] * 128);
                } else {
                    const u16 v = src16[3 * static_cast<size_t>(sx) + c];
                    d[3 * x + c] = v > 32767 ? 32767 : v;
                }
            }
        }
    }
    *samples = buf;
    *step = rowBytes;
    *w = ws;
    *h = hs;
    return 1;
}

void combineBandLevels(float overall, const BandEstimate& mid, const BandEstimate& dark,
                       const BandEstimate& bright, float levels[3])
{
    if (mid.count < 100) {
        levels[0] = levels[1] = levels[2] = overall;
        return;
    }
    const float m = mid.level;
    // Noise is a straight line in the square root of intensity through the band
    // points; it is evaluated at 0 and at 1 where the outer bands are populated.
    levels[0] = m;
    if (dark.count > 50 && 3 * dark.count > mid.count) {
        const float at0 = (dark.level * mid.meanSqrt - m * dark.meanSqrt) /
                          (std::fabs(mid.meanSqrt - dark.meanSqrt) + 1e-6f);
        levels[0] = std::min(8.0f * m, std::max(0.1f * m, at0));
    }
    levels[1] = m;
    levels[2] = m;
    if (bright.count > 50 && 3 * bright.count > mid.count) {
        const float d = std::fabs(bright.meanSqrt - mid.meanSqrt) + 1e-6f;
        const float at1 = (m * bright.meanSqrt - bright.level * mid.meanSqrt) / d + (bright.level - m) / d;
        levels[2] = std::min(8.0f * m, std::max(0.1f * m, at1));
    }
}

int estimateBandNoise(GIMG<float>& plane, float levels[3])
{
    const BandEstimate all = bandEstimate(plane, 0.1f, 0.9f);
    const float overall = all.count < 30 ? 0.005f : all.level;
    const BandEstimate mid = bandEstimate(plane, 0.3f, 0.7f);
    if (mid.count < 100) {
        levels[0] = levels[1] = levels[2] = overall;
        return 1;
    }
    const BandEstimate dark = bandEstimate(plane, 0.1f, 0.4f);
    const BandEstimate bright = bandEstimate(plane, 0.6f, 0.9f);
    combineBandLevels(overall, mid, dark, bright, levels);
    return 1;
}

extern "C" QX_EXPORT int qxHm4NoiseEst(QXPSImage* image, float* profile)
{
    if (!profile)
        return 0;
    QXHM4NoiseProfile p;
    p.luma = p.cb = p.cr = p.shadow = p.highlight = kDefaultLevel;
    p.detail = kDefaultDetail;
    std::memcpy(profile, &p, sizeof p);
    // The rows come from another process: a record that does not describe them
    // is not estimated.
    if (!psPackedRgbUsable(image))
        return 0;
    // Nothing may leave this export: an engine error keeps the defaults.
    try {
        QXHM4NoiseProfile est;
        if (!estimateProfile(image, est))
            return 0;
        std::memcpy(profile, &est, sizeof est);
        return 1;
    } catch (...) {
        return 0;
    }
}

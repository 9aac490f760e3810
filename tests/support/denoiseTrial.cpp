/*
 * Measures one denoising run from start to end: a clean photograph gets noise, is turned into host
 * samples, estimated, denoised and compared with the clean one again. The image record points into
 * the host buffer, which the denoiser is expected to change in place, since the result is read
 * back from there. The buffer must therefore not be resized once the record exists.
 */
#include "denoiseTrial.h"

#include "fixtures.h"
#include "qxihushmark50.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace qxtest {

DenoiseTrialResult runDenoiseTrial(const std::string& photo, const DenoiseTrialOptions& o)
{
    DenoiseTrialResult r;
    const Image clean = loadPhoto(photo);
    if (clean.data.empty())
        return r;
    const int w = clean.width, h = clean.height;
    Image noisy = clean;
    addNoise(noisy, o.sigma, o.seed);

    // The host image: rounded and clipped like a real photograph.
    std::vector<uint8_t> host;
    int rowBytes = 0;
    if (o.bits16) {
        const std::vector<uint16_t> s = toRgb16(noisy, 32768.0f / 255.0f);
        host.resize(s.size() * 2);
        std::memcpy(host.data(), s.data(), host.size());
        rowBytes = w * 6;
        r.psnrNoisy = psnr(fromRgb16(s.data(), w, h, rowBytes, 32768.0f / 255.0f), clean, 255.0);
    } else {
        host = toRgb8(noisy);
        rowBytes = w * 3;
        r.psnrNoisy = psnr(fromRgb8(host.data(), w, h, rowBytes), clean, 255.0);
    }
    QXPSImage image{o.bits16 ? QX_PS_RGB16 : QX_PS_RGB8, host.data(), rowBytes, w, h, 0};

    // Runs even when the true profile is wanted, because that one keeps element 5 of the estimate.
    r.estimateResult = qxHm4NoiseEst(&image, r.profile);
    if (o.trueProfile) {
        // Independent noise per channel, seen in the engine's Y, U and V.
        const float s = o.sigma / 255.0f;
        // Independent noise adds in squares: for Y, sqrt(0.299² + 0.587² + 0.114²) is about 0.668.
        // With sigma 25, s is about 0.098 and the first entry about 0.065.
        const float p[6] = {0.668f * s, 0.543f * s, 0.808f * s, 0.668f * s, 0.668f * s, r.profile[5]};
        std::memcpy(r.profile, p, sizeof p);
    }
    // Comes after the profile is chosen, so it overrides element 5 in both cases.
    if (o.detail >= 0.0f)
        r.profile[5] = o.detail;

    ProgressRec progress{0, 0, nullptr, nullptr, 0};
    const auto t0 = std::chrono::steady_clock::now();
    r.denoiseResult = qxDenoiseHm4(&progress, &image, r.profile, 0.0f, 0.0f, 0, 0.0f, o.blackLevel, 0.0f, 0,
                                   nullptr, nullptr);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.megapixels = double(w) * h / 1e6;

    const Image out = o.bits16
                          ? fromRgb16(reinterpret_cast<const uint16_t*>(host.data()), w, h, rowBytes, 32768.0f / 255.0f)
                          : fromRgb8(host.data(), w, h, rowBytes);
    r.psnrDenoised = psnr(out, clean, 255.0);
    return r;
}

} // namespace qxtest

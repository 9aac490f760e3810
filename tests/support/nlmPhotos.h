// The bundled photographs as float planes of 0..1 with Gaussian noise of a
// known sigma, and the two non-local-means denoisers set up as their
// single-scale drivers use them: the one-plane denoiser with blocks of 10,
// groups of up to 16 and a step of 4; the multi-plane one on the three
// colour planes, matched on plane 1 and the mean of planes 0 and 2, with the
// luma as reference. Then the ready-made denoisers on the same planes: the
// colour polyphase driver, the pyramid driver and the host-image interface
// with fixed settings.
#pragma once

#include "nlm/CNLImDenoise.h"
#include "nlm/CNLImDnCn.h"
#include "nlm/CNLPolyDenoise.h"
#include "nlm/CNLPyrDenoise.h"
#include "nlm/denoiseHandle.h"
#include "planes.h"

#include <algorithm>
#include <array>
#include <string>

namespace qxtest {

struct NoisyPhoto {
    std::array<Image, 3> clean, noisy; // 0..1
    float sigma = 0.0f;                // in plane units
};

// The top-left crop of at most maxW x maxH of the photograph, noise of sigma8
// on the 8-bit scale; empty planes when the photograph cannot be read.
inline NoisyPhoto noisyPhoto(const std::string& name, float sigma8, int maxW, int maxH, unsigned seed = 2024)
{
    NoisyPhoto p;
    const Image rgb = loadPhoto(name);
    if (rgb.data.empty())
        return p;
    const int w = std::min(maxW, rgb.width), h = std::min(maxH, rgb.height);
    p.sigma = sigma8 / 255.0f;
    for (int c = 0; c < 3; ++c) {
        p.clean[size_t(c)] = Image(w, h, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.clean[size_t(c)].at(x, y) = rgb.at(x, y, c) / 255.0f;
        p.noisy[size_t(c)] = p.clean[size_t(c)];
        addNoise(p.noisy[size_t(c)], p.sigma, seed + unsigned(c));
    }
    return p;
}

inline Image lumaOf(const std::array<Image, 3>& rgb)
{
    Image l(rgb[0].width, rgb[0].height, 1);
    for (size_t i = 0; i < l.data.size(); ++i)
        l.data[i] = 0.299f * rgb[0].data[i] + 0.587f * rgb[1].data[i] + 0.114f * rgb[2].data[i];
    return l;
}

inline void setSingleScale(CNLBase& d)
{
    d.stepX = d.stepY = 4;
}

// One plane through a configured one-plane denoiser; the guide is a copy of
// the noisy plane. Returns the result, or an empty image when refused.
inline Image denoisePlane(CNLImDenoise& d, const Image& noisy, float sigma, float thresholdScale = 1.2f)
{
    d.thresholdScale[0] = thresholdScale;
    d.rampEnd = 3.0f;
    d.noiseSigma[0] = sigma;
    d.groupFactor = 2.5f;
    auto guide = toPlane(noisy);
    GIMG<float> out(noisy.width, noisy.height);
    GIMG<float>* src[1] = {guide.get()};
    GIMG<float>* dst[1] = {&out};
    if (d.denoise(guide.get(), 1, src, dst) != 0)
        return Image();
    return fromPlane(out);
}

// The three planes through a configured multi-plane denoiser. Without a pilot
// the first pass; with one (a plane of the first result) the second pass,
// matched on the pilot alone.
inline std::array<Image, 3> denoiseColour(CNLImDnCn& d, const std::array<Image, 3>& noisy, float sigma,
                                          const Image* pilot = nullptr)
{
    d.setParam(0.11f, 1.2f, 3.0f, sigma, 1.5f, 0.03f, 1.5f, 0.0f, 2);
    std::unique_ptr<GIMG<float>> src[3] = {toPlane(noisy[0]), toPlane(noisy[1]), toPlane(noisy[2])};
    auto ref = toPlane(lumaOf(noisy));
    Image mean(noisy[0].width, noisy[0].height, 1);
    for (size_t i = 0; i < mean.data.size(); ++i)
        mean.data[i] = (noisy[0].data[i] + noisy[2].data[i]) * 0.5f;
    auto m = toPlane(mean);
    auto p = pilot ? toPlane(*pilot) : nullptr;
    GIMG<float> o0(mean.width, mean.height), o1(mean.width, mean.height), o2(mean.width, mean.height);
    GIMG<float>* srcs[3] = {src[0].get(), src[1].get(), src[2].get()};
    GIMG<float>* dsts[3] = {&o0, &o1, &o2};
    GIMG<float>* firstMatch[2] = {src[1].get(), m.get()};
    GIMG<float>* pilotMatch[1] = {p.get()};
    const int r = p ? d.denoise(1, pilotMatch, ref.get(), p.get(), 3, srcs, dsts)
                    : d.denoise(2, firstMatch, ref.get(), nullptr, 3, srcs, dsts);
    if (r != 0)
        return {};
    return {fromPlane(o0), fromPlane(o1), fromPlane(o2)};
}

inline double psnr3(const std::array<Image, 3>& a, const std::array<Image, 3>& b)
{
    double mse = 0.0;
    for (size_t c = 0; c < 3; ++c) {
        const double p = psnr(a[c], b[c], 1.0);
        mse += std::pow(10.0, -p / 10.0) / 3.0;
    }
    return -10.0 * std::log10(mse);
}

// The three planes interleaved into one image, every sample times scale,
// and back.
inline Image interleave(const std::array<Image, 3>& p, float scale)
{
    Image out(p[0].width, p[0].height, 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = p[size_t(c)].at(x, y) * scale;
    return out;
}

inline std::array<Image, 3> deinterleave(const Image& img, float scale)
{
    std::array<Image, 3> p;
    for (int c = 0; c < 3; ++c) {
        p[size_t(c)] = Image(img.width, img.height, 1);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                p[size_t(c)].at(x, y) = img.at(x, y, c) / scale;
    }
    return p;
}

// The colour polyphase driver at the factor, estimating the noise itself;
// empty planes when it refuses.
inline std::array<Image, 3> polyDenoiseColour(CNLPolyDnC3& d, const std::array<Image, 3>& noisy)
{
    std::unique_ptr<GIMG<float>> p[3] = {toPlane(noisy[0]), toPlane(noisy[1]), toPlane(noisy[2])};
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    float noise[2] = {0.0f, 0.0f};
    if (d.denoise(1.2f, 3.0f, 1.5f, planes, noise) != 0)
        return {};
    return {fromPlane(*p[0]), fromPlane(*p[1]), fromPlane(*p[2])};
}

// The pyramid driver with its default tuning; empty planes when it refuses.
inline std::array<Image, 3> pyramidDenoise(CNLPyrDenoise& d, const std::array<Image, 3>& noisy)
{
    const Image rgb = interleave(noisy, 1.0f);
    IMG3<float> img(rgb.width, rgb.height);
    for (int y = 0; y < rgb.height; ++y)
        std::copy_n(&rgb.data[size_t(y) * rgb.width * 3], rgb.width * 3, img.roiRow(y));
    if (d.process(&img, false) != 0)
        return {};
    Image out(rgb.width, rgb.height, 3);
    for (int y = 0; y < rgb.height; ++y)
        std::copy_n(img.roiRow(y), rgb.width * 3, &out.data[size_t(y) * rgb.width * 3]);
    return deinterleave(out, 1.0f);
}

// The planes as an 8- or 16-bit host image with the profile the interface
// estimates from it, denoised into a second image with fixed settings:
// strength 1, a 3 x 3 chroma median, some chroma smoothing, no grain.
struct HostPhoto {
    int width = 0, height = 0, type = 0, rowBytes = 0;
    float scale = 255.0f;
    std::vector<uint8_t> src8, dst8;
    std::vector<uint16_t> src16, dst16;
    float profile[6] = {};
    bool profiled = false;

    HostPhoto(const std::array<Image, 3>& noisy, bool sixteen)
        : width(noisy[0].width), height(noisy[0].height), type(sixteen ? QX_PS_RGB16 : QX_PS_RGB8),
          rowBytes(3 * noisy[0].width * (sixteen ? 2 : 1)), scale(sixteen ? 32768.0f : 255.0f)
    {
        const Image rgb = interleave(noisy, scale);
        if (sixteen) {
            src16 = toRgb16(rgb, 1.0f);
            dst16 = src16;
        } else {
            src8 = toRgb8(rgb);
            dst8 = src8;
        }
        profiled = dnEstimateProfile(src(), type, rowBytes, width, height, profile) == 1;
    }
    const u8* src() const { return src16.empty() ? src8.data() : reinterpret_cast<const u8*>(src16.data()); }
    u8* dst() { return dst16.empty() ? dst8.data() : reinterpret_cast<u8*>(dst16.data()); }

    // The interface's result, 1 when done.
    int denoise(DenoiseHandle** slot)
    {
        const HostImageJob job{type, src(), rowBytes, dst(), rowBytes, width, height, nullptr, nullptr, nullptr,
                               nullptr};
        return dnProcessHostImage(&job, profile, 1, slot, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.3f, 0.5f, 0.5f, 0.0f,
                                  0.125f);
    }
    std::array<Image, 3> result()
    {
        const Image out = dst16.empty() ? fromRgb8(dst8.data(), width, height, rowBytes)
                                        : fromRgb16(dst16.data(), width, height, rowBytes, 1.0f);
        return deinterleave(out, scale);
    }
};

// The whole round: host image, profile, denoise; empty planes when a call
// fails.
inline std::array<Image, 3> hostDenoise(const std::array<Image, 3>& noisy, bool sixteen, DenoiseHandle** slot)
{
    HostPhoto host(noisy, sixteen);
    if (!host.profiled || host.denoise(slot) != 1)
        return {};
    return host.result();
}

} // namespace qxtest

#include "nlm/NoiseEstbyMedf.h"

#include "core/engine.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kUnits = 32767.0f; // a plane value of 1 in 16-bit units
constexpr int kBins = 110;          // histogram bins; bin 0 holds the cut pixels
constexpr int kFrame = 2;           // the medians' border

// A threshold taken as a 16-bit sample: truncated, and saturated so that a
// cut beyond the range cuts everything or nothing rather than wrapping.
short toSample(float v)
{
    if (!(v == v))
        return 0;
    return static_cast<short>(std::clamp(v, -32768.0f, 32767.0f));
}

// The cross median of src inside the frame, written into dst; the frame
// serves as the border pixels' neighbourhood.
void medianInside(const GIMG<short>& src, GIMG<short>& dst, int mask)
{
    primMedianCross16s(src.row(kFrame) + kFrame, src.step, dst.row(kFrame) + kFrame, dst.step,
                       {src.width - 2 * kFrame, src.height - 2 * kFrame}, mask);
}

} // namespace

NoiseEstbyMedf::~NoiseEstbyMedf() noexcept(false) { release(); }

void NoiseEstbyMedf::release()
{
    qx::ReleaseAll all;
    for (qx::Owned<GIMG<short>>* p : {&imagePlane, &residualPlane, &medianFiltered})
        all.step([&] { p->reset(); });
    all.finish();
}

void NoiseEstbyMedf::prepare(int width, int height)
{
    const GIMG<short>* planes[3] = {imagePlane.get(), residualPlane.get(), medianFiltered.get()};
    if (std::all_of(planes, planes + 3,
                    [&](const GIMG<short>* p) { return p && p->width == width && p->height == height; }))
        return;
    release();
    for (qx::Owned<GIMG<short>>* p : {&imagePlane, &residualPlane, &medianFiltered})
        p->emplace(width, height);
}

bool NoiseEstbyMedf::usable(const GIMG<float>* img)
{
    return img && img->width >= 5 && img->height >= 5 && img->roi == img->buf && img->roiWidth == img->width &&
           img->roiHeight == img->height;
}

NoiseEstbyMedf::Base NoiseEstbyMedf::medianResidual(const GIMG<float>& img, PrimRoundMode mode, int mask)
{
    const PrimSize whole = img.size();
    primConvertScaled32f16s(img.roi, img.step, kUnits, imagePlane->roi, imagePlane->step, whole, mode);
    Base base{};
    primMin16s(imagePlane->roi, imagePlane->step, whole, &base.minimum);
    minLevel = static_cast<float>(base.minimum) / kUnits;
    primCopy16(imagePlane->roi, imagePlane->step, residualPlane->roi, residualPlane->step, whole);
    medianInside(*imagePlane, *residualPlane, mask);
    primCopy16(residualPlane->roi, residualPlane->step, medianFiltered->roi, medianFiltered->step, whole);
    primMean16s(medianFiltered->roi, medianFiltered->step, whole, &base.medianMean);
    meanLevel = static_cast<float>(base.medianMean / 32767.0);
    primSubImageInPlace16s(imagePlane->roi, imagePlane->step, residualPlane->roi, residualPlane->step, whole, 0);
    return base;
}

float NoiseEstbyMedf::estNoise(GIMG<float>* img)
{
    if (!usable(img))
        return -1.0f;
    const int w = img->width, h = img->height;
    const PrimSize whole{w, h};
    prepare(w, h);
    if (medianWindow != 3 && medianWindow != 5)
        return -1.0f;

    const Base base = medianResidual(*img, primRndZero, medianWindow == 3 ? 33 : 55);
    primAbsInPlace16s(residualPlane->roi, residualPlane->step, whole);
    // The smoothed residual magnitude inside, the plane itself on the frame.
    medianInside(*residualPlane, *imagePlane, 55);
    double m1 = 0.0;
    primMean16s(imagePlane->roi, imagePlane->step, whole, &m1);
    const float maxLevel = std::min(32767.0f, static_cast<float>(2.0 * m1));

    // Tone cuts: dark and bright pixels drop out as 0, every kept pixel
    // holds its magnitude plus 1.
    GIMG<unsigned char> mask(w, h);
    const float m0 = static_cast<float>(base.minimum);
    const short dark = toSample(m0 + (meanLevel * kUnits - m0) * darkFraction);
    primCompareConst16s(medianFiltered->roi, medianFiltered->step, dark, mask.roi, mask.step, whole, primCmpLess);
    primAddConstInPlace16s(1, imagePlane->roi, imagePlane->step, whole);
    primSetMasked16(0, imagePlane->roi, imagePlane->step, whole, mask.roi, mask.step);
    const short bright = toSample(brightFactor * kUnits * meanLevel);
    primCompareConst16s(medianFiltered->roi, medianFiltered->step, bright, mask.roi, mask.step, whole,
                        primCmpGreater);
    primSetMasked16(0, imagePlane->roi, imagePlane->step, whole, mask.roi, mask.step);

    const int n = std::max(1, static_cast<int>(maxLevel / kBins));
    int32_t levels[kBins + 1];
    levels[0] = 0;
    for (int k = 1; k < kBins; ++k)
        levels[k] = (k - 1) * n + 1;
    levels[kBins] = 32767;
    int32_t hist[kBins];
    primHistogramRange16s(imagePlane->roi, imagePlane->step, whole, hist, levels, kBins + 1);

    // A histogram that never passes its target (every pixel cut, or a
    // quantile of 1) ends in the last bin: a level of about 1.54, which the
    // callers take as any other.
    long long total = 0;
    for (int k = 1; k < kBins; ++k)
        total += hist[k];
    const double target = static_cast<double>(static_cast<float>(total) * quantile);
    int bin = kBins;
    long long running = 0;
    for (int k = 1; k < kBins; ++k) {
        running += hist[k];
        if (static_cast<double>(running) > target) {
            bin = k;
            break;
        }
    }
    noiseLevel = (static_cast<float>(levels[bin] - 1) + static_cast<float>(n) * 0.5f) / kUnits * 1.54f;
    return noiseLevel;
}

int NoiseEstbyMedf::estimate(GIMG<float>* img, float* out)
{
    medianWindow = 3;
    const float e3 = estNoise(img);
    medianWindow = 5;
    if (e3 < 0.0f)
        return 0;
    const float e5 = estNoise(img);
    if (e5 < 0.0f)
        return 0;
    out[0] = e5;
    out[1] = widthFromRatio(e3 / (e5 + 1e-8f));
    return 1;
}

float NoiseEstbyMedf::widthFromRatio(float r)
{
    if (r > ratioNodes[0])
        return 0.0f;
    if (r <= ratioNodes[11])
        return widthNodes[11];
    for (int j = 0; j < 11; ++j)
        if (ratioNodes[j] >= r && r > ratioNodes[j + 1]) {
            const float t = (ratioNodes[j] - r) / (ratioNodes[j] - ratioNodes[j + 1]);
            return widthNodes[j] * (1.0f - t) + widthNodes[j + 1] * t;
        }
    return 0.0f; // not a number
}

float NoiseEstbyMedf::estNoiseBlockMin(GIMG<float>* img)
{
    if (!usable(img))
        return -1.0f;
    const int w = img->width, h = img->height;
    prepare(w, h);
    const Base base = medianResidual(*img, primRndNear, 55);

    // Mid-tone blocks only: between 1 % of full scale (or a fifth of the
    // mean) and 90 % (or 1.5 times the mean).
    const double mean = base.medianMean;
    const double lo = std::min(mean, std::max(327.67, 0.2 * mean));
    const double hi = std::min(29490.3, 1.5 * mean);
    constexpr int kBlock = 16;
    GIMG<short> diff(kBlock, kBlock);
    const PrimSize block{kBlock, kBlock};
    double best = 1e30;
    for (int y = 4; y < h - 32; y += 2)
        for (int x = 4; x < w - 32; x += 2) {
            const double v = medianFiltered->row(y)[x];
            if (v < lo || v > hi)
                continue;
            // Shifted differences of the residual cancel what the median left
            // of the image's structure.
            primCopy16(residualPlane->row(y + 2) + x + 2, residualPlane->step, diff.roi, diff.step, block);
            primSubImageInPlace16s(residualPlane->row(y) + x, residualPlane->step, diff.roi, diff.step, block, 0);
            primAbsInPlace16s(diff.roi, diff.step, block);
            double m = 0.0;
            primMean16s(diff.roi, diff.step, block, &m);
            best = std::min(best, m);
        }
    noiseLevel = best < 1e20 ? static_cast<float>(best * 1.09 / 32767.0) : 1e-05f;
    return noiseLevel;
}

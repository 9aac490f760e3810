/*
 * Copies one strided channel into a signed 16-bit plane, runs whichever filters the parameters
 * switch on over that plane in a fixed order, and mixes the result back into the channel. The
 * filter stages hand their result on through the same plane, so each sees what the earlier ones
 * left. The caller's elements are read at the start and written only in the final blend, which
 * therefore still finds the unfiltered input there.
 */
#include "channelNoise.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/directionalFilters.h"
#include "frame/spatial/medianRankFilters.h"
#include "frame/spatial/snSmoothing.h"

#include <algorithm>
#include <cstddef>

namespace qxframe {

namespace {

// 8-bit samples are scaled onto the working plane's 15 bits, so the filter
// parameters tuned for 8-bit data are scaled alike.
constexpr float kUnitScale = 128.0f;
constexpr int kSmoothInset = 6;

template <class E>
E* elementAt(E* data, int pixelStride, int rowStep, int x, int y)
{
    // Widened before multiplying, since y * rowStep can pass the int range: row 40000 at step
    // 60000 is element 2.4e9.
    return data + static_cast<ptrdiff_t>(y) * rowStep + static_cast<ptrdiff_t>(x) * pixelStride;
}

template <class E>
void readChannel(const E* data, int pixelStride, int rowStep, PlaneBuffer<s16>& p)
{
    for (int y = 0; y < p.size.height; ++y) {
        s16* d = p.row(y);
        for (int x = 0; x < p.size.width; ++x) {
            const int v = *elementAt(data, pixelStride, rowStep, x, y);
            // Both cases stay within s16: 255 becomes 32640, and a 16-bit 40000 saturates at 32767
            // instead of wrapping negative.
            d[x] = static_cast<s16>(sizeof(E) == 1 ? v * 128 : std::min(v, 32767));
        }
    }
}

// v = e keep + p k in single precision, e the element as it came in;
// truncated toward zero inside the range.
template <class E>
void blendBack(E* data, int pixelStride, int rowStep, const PlaneBuffer<s16>& p, float keep)
{
    float k = 1.0f - keep;
    // Folds the division by 128 into the weight: with keep 0.25, an input of 200 and a plane value
    // of 12800 give 50 + 75 = 125.
    if (sizeof(E) == 1)
        k *= 0.0078125f;
    // The kept share uses the unlimited input, so even with keep 1 a 16-bit 40000 comes back as
    // 32767.
    const float hi = sizeof(E) == 1 ? 255.0f : 32767.0f;
    for (int y = 0; y < p.size.height; ++y) {
        const s16* s = p.row(y);
        for (int x = 0; x < p.size.width; ++x) {
            E* e = elementAt(data, pixelStride, rowStep, x, y);
            const float v = static_cast<float>(*e) * keep + static_cast<float>(s[x]) * k;
            *e = static_cast<E>(v < 0.0f ? 0.0f : (v > hi ? hi : v));
        }
    }
}

void smoothDirectional(PlaneBuffer<s16>& p, float sigma, float level, float factor)
{
    // Widening matters at the limit: 0.1f is slightly above 0.1 and runs the pass, 1.01f is
    // slightly below 1.01 and does not.
    if (!(static_cast<double>(level) > 0.1 || static_cast<double>(factor) > 1.01))
        return;
    const float s[2] = {sigma, sigma};
    tdwlsmooth_16s_C1IR(p, s, 0, 4, level * kUnitScale, 3.0f, factor, 0.0f);
}

} // namespace

int reduceChannelNoise(int is16, void* data, int pixelStride, int rowStep, int width, int height,
                       float smoothThreshold, float smoothSigma, float edgeParam, float keepOriginal, int medianMode,
                       const float levels[3], const float factors[3])
{
    PlaneBuffer<s16> p;
    allocPlane(p, width, height);
    if (is16)
        readChannel(static_cast<const u16*>(data), pixelStride, rowStep, p);
    else
        readChannel(static_cast<const u8*>(data), pixelStride, rowStep, p);

    if (medianMode > 0)
        medianByModeInPlace_16s(p, std::min(medianMode, 4));

    PlaneBuffer<float> f, g;
    allocPlane(f, width, height);
    allocPlane(g, width, height);
    if (static_cast<double>(smoothThreshold) > 0.2) {
        convertPlane_16s32f(p, f);
        // The smoothing reads g while writing f; f already holds the whole plane, so the margin
        // outside the rectangle has valid values to convert back.
        copyPlane_32f(f, g);
        const PlaneBuffer<float>* sources[1] = {&g};
        const float weights[1] = {1.0f};
        snSmoothing_32fFn(sources, 1, f,
                          Rect(kSmoothInset, kSmoothInset, width - 2 * kSmoothInset, height - 2 * kSmoothInset),
                          weights, 0, smoothThreshold * kUnitScale, smoothSigma);
        convertPlane_32f16s(f, p);
    }

    smoothDirectional(p, 5.0f, levels[0], factors[0]);
    smoothDirectional(p, 2.0f, levels[1], factors[1]);

    if (static_cast<double>(levels[2]) > 0.01 || static_cast<double>(factors[2]) > 1.01) {
        const float sigma[2] = {0.75f, 0.75f};
        const float gains[8] = {0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 1.0f};
        tdwledge_16s_C1IR(p, sigma, 0, gains, 8, levels[2] * kUnitScale, factors[2], edgeParam, 0.0f);
    }

    if (is16)
        blendBack(static_cast<u16*>(data), pixelStride, rowStep, p, keepOriginal);
    else
        blendBack(static_cast<u8*>(data), pixelStride, rowStep, p, keepOriginal);
    return 1;
}

} // namespace qxframe

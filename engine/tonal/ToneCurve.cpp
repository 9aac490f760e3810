/*
 * Turns a few parameters into a sampled curve and runs a plane's region through it in place.
 * Neutral parameters return early, and an extreme negative contrast, gain or saturation fills the
 * region with a constant. Otherwise the levels are filled first, the values are computed from
 * them, and apply clamps the region and does the lookup. Both tables belong to the object and the
 * next curve overwrites them, so one object cannot serve two calls at once. The chroma and HLS
 * operations convert to a form with separate hue and strength, share one saturation curve, shift
 * the hue and convert back.
 */
#include "tonal/ToneCurve.h"

#include "core/colourConversions.h"
#include "prim/primDenoise.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"
#include "tonal/tonalSupport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415925f; // a hair below pi, as the phase wrap has it
constexpr float kTwoPi = 6.283185f;

inline bool zeroInclusive(float p) { return p >= -0.001f && p <= 0.001f; }
inline bool zeroExclusive(float p) { return p > -0.001f && p < 0.001f; }

// The exponent rule; false where it keeps the input.
inline bool exponentOf(float q, float& e)
{
    // A positive q gives an exponent below 1, which lifts values between 0 and 1, and a negative q
    // gives one above 1: q = 0.5 gives 0.5, q = -0.5 gives 1.5. When the result is false e is left
    // untouched, so callers preset it to 1.
    if (q > 0.01f) {
        e = 1.0f / ((1.0f + q) + q);
        return true;
    }
    if (q < -0.01f) {
        e = 1.0f - q;
        return true;
    }
    return false;
}

// The midtone curve's form of the rule, with 3 q for the doubled q.
inline bool midtoneExponentOf(float q, float& e)
{
    // The stronger form: q = 0.5 gives 1 / 2.5 = 0.4 and q = -0.5 gives 2.5.
    if (q > 0.01f) {
        e = 1.0f / (3.0f * q + 1.0f);
        return true;
    }
    if (q < -0.01f) {
        e = 1.0f - 3.0f * q;
        return true;
    }
    return false;
}

void setRegion(GIMG<float>& plane, float value)
{
    plane.status = primSet32f(value, plane.roi, plane.step, plane.roiSize());
}

} // namespace

// The fills run up to pointCount without checking the vectors' sizes, so both must hold at least
// that many entries. The increments divided by 31 elsewhere rely on the same count of 32.
ToneCurve::ToneCurve() : values(32, 0.0f), levels(32, 0.0f) {}

void ToneCurve::levelsFrom(float first, float increment)
{
    levels[0] = first;
    for (int i = 1; i < pointCount; ++i)
        levels[i] = levels[i - 1] + increment;
}

void ToneCurve::levelsTimes(float span)
{
    // Dividing by 31 puts the last level at the span itself, unlike a repeated sum, which gathers
    // rounding.
    const float last = static_cast<float>(pointCount - 1);
    for (int i = 0; i < pointCount; ++i)
        levels[i] = static_cast<float>(i) * span / last;
}

void ToneCurve::apply(GIMG<float>& plane, float lo, float hi)
{
    const PrimSize size = plane.roiSize();
    plane.status = primClampLowInPlace32f(lo, plane.roi, plane.step, size);
    plane.status = primClampHighInPlace32f(hi, plane.roi, plane.step, size);
    plane.status = primLutCubicInPlace32f(plane.roi, plane.step, size, values.data(), levels.data(), pointCount - 1);
}

void ToneCurve::applyGammaContrast(GIMG<float>& plane, float gamma, float contrast, float gammaScale,
                                   float contrastScale)
{
    if (zeroInclusive(gamma) && zeroInclusive(contrast))
        return;
    if (contrast <= -0.99f) {
        setRegion(plane, 0.5f);
        return;
    }
    // The contrast shifts both ends of the range by t, so 1 - 2 |t| is the width left between
    // them. The scaled contrast has to stay below 0.5 in magnitude to keep that width positive.
    const float t = contrastScale * contrast;
    const float g = gamma >= 0.0f ? 1.0f / (gammaScale * gamma + 1.0f) : 1.0f - gammaScale * gamma;
    if (contrast >= 0.0f) {
        levelsTimes(1.12f);
        // With t = 0.1 the width d is 0.8: the input 0.1 maps to 0 and 0.9 maps to 1, which
        // stretches the range.
        const float d = (1.0f - t) - t;
        // A straight toe below t that continues the power curve's slope near
        // its start.
        const float k = static_cast<float>(std::pow(0.01, double(g)) / 0.01);
        for (int i = 0; i < pointCount; ++i) {
            const float x = levels[i];
            values[i] = x >= t ? powf((x - t) / d, g) : (x - t) * k;
        }
    } else {
        levelsTimes(1.1f);
        // The opposite of the stretch: with t = -0.1 the inputs 0 and 1 map to 0.1 and 0.9.
        const float u = -t;
        const float d = (1.0f - u) - u;
        for (int i = 0; i < pointCount; ++i)
            values[i] = static_cast<float>(std::pow(double(levels[i]), double(g)) * d + u);
    }
    apply(plane, 1e-9f, 1.1f);
}

void ToneCurve::applyShadowHighlight(GIMG<float>& plane, float shadows, float highlights)
{
    const bool noShadows = zeroInclusive(shadows), noHighlights = zeroInclusive(highlights);
    if (noShadows && noHighlights)
        return;
    const double gs = 1.0f / ((shadows + 1.0f) + shadows);
    const double gh = 1.0f / ((highlights + 1.0f) + highlights);
    // The span 3.1 gives steps of 0.1, so after the shift the levels start at -1 and reach 2, the
    // upper clamp, at index 30.
    levelsTimes(3.1f);
    for (int i = 0; i < pointCount; ++i)
        levels[i] -= 1.0f;
    for (int i = 0; i < pointCount; ++i) {
        const double x = levels[i];
        double v = x;
        // The base is 1 at each joint, so both bends meet the unchanged middle without a jump.
        // With highlights 0.5 the exponent is 0.5 and 1 becomes 1.118 - 0.25 = 0.868; with shadows
        // 0.5, 0 becomes 1.25 - 1.118 = 0.132.
        if (x > 0.75 && !noHighlights)
            v = std::pow((x - 0.75) + 1.0, gh) - 0.25;
        else if (x < 0.25 && !noShadows)
            v = 1.25 - std::pow(1.25 - x, gs);
        values[i] = static_cast<float>(v);
    }
    apply(plane, -1.0f, 2.0f);
    const PrimSize size = plane.roiSize();
    plane.status = primClampLowInPlace32f(0.0f, plane.roi, plane.step, size);
    plane.status = primClampHighInPlace32f(1.0f, plane.roi, plane.step, size);
}

void ToneCurve::applyMidtoneContrast(GIMG<float>& plane, float midtone, float contrast, float shadows,
                                     float highlights)
{
    if (zeroExclusive(midtone) && zeroExclusive(contrast) && zeroExclusive(shadows) && zeroExclusive(highlights))
        return;
    if (contrast < -0.99f) {
        setRegion(plane, 0.5f);
        return;
    }
    // The remap runs through the points (l0, h0), (a, b) and (l1, h1). Midtone 0.5 alone gives a =
    // 0.275 and b = 0.725, so 0.1 becomes 0.1 * 0.725 / 0.275 = 0.264.
    const float a = 0.5f - 0.45f * midtone, b = 0.5f + 0.45f * midtone;
    float l0 = -0.25f * shadows, h0 = 0.25f * shadows;
    if (0.01f + l0 > a)
        l0 = a - 0.01f;
    if (0.01f + h0 > b)
        h0 = b - 0.01f;
    float l1 = 1.0f - 0.25f * highlights, h1 = 1.0f + 0.25f * highlights;
    // Like the limits on l0 and h0, this keeps the points at least 0.01 apart, so neither line
    // divides by zero or falls. Midtone -1 with highlights 1 gives a = 0.95 and l1 = 0.75, which
    // is moved to 0.96.
    if (a > l1 - 0.01f)
        l1 = a + 0.01f;
    if (b > h1 - 0.01f)
        h1 = b + 0.01f;
    float c = 1.0f;
    const bool sCurve = midtoneExponentOf(contrast, c);
    levelsFrom(-1.0f, 3.0f / 31.0f);
    for (int i = 0; i < pointCount; ++i) {
        const float x = levels[i];
        float y = x >= a ? (x - a) * (h1 - b) / (l1 - a) + b : (x - l0) * (b - h0) / (a - l0) + h0;
        // Each half is mirrored about 0.5 so that the base of the power is not negative, even for
        // y outside 0 .. 1. Contrast 0.5 gives c = 0.4, which takes 0.6 to 0.763 and 0.4 to 0.237;
        // 0, 0.5 and 1 stay put.
        if (sCurve)
            y = static_cast<float>(y < 0.5f ? 0.5 - 0.5 * std::pow((0.5f - y) * 2.0f, double(c))
                                            : 0.5 + 0.5 * std::pow(2.0f * (y - 0.5f), double(c)));
        values[i] = y;
    }
    apply(plane, -0.9999f, 1.9999f);
}

void ToneCurve::applySignedPower(GIMG<float>& plane, float gamma, float gain, float pivot, float low, float high,
                                 float gainScale)
{
    if (gain < -0.99f) {
        setRegion(plane, 0.0f);
        return;
    }
    if (zeroExclusive(gamma) && zeroExclusive(gain))
        return;
    // The early return for a gain below -0.99 keeps m positive here for a gainScale that is not
    // negative. With a positive pivot, s is then a valid divisor.
    const float m = gain > 0.0f ? gainScale * gain + 1.0f : gain + 1.0f;
    const double s = pivot * m;
    float g = 1.0f;
    const bool power = exponentOf(gamma, g);
    levelsFrom(low, (high - low) / 31.0f);
    for (int i = 0; i < pointCount; ++i) {
        const double x = levels[i];
        float y = levels[i];
        // The power leaves 0 and +-s where they are, and the gain is applied after it. With pivot
        // 0.5, no gain and gamma 0.5, both s and g are 0.5, so 0.125 becomes 0.25 and -0.125
        // becomes -0.25.
        if (power)
            y = static_cast<float>(x >= 0.0 ? s * std::pow(x / s, double(g)) : -s * std::pow(-x / s, double(g)));
        values[i] = m * y;
    }
    apply(plane, low, high);
}

void ToneCurve::saturationCurve(GIMG<float>& plane, float saturation, float saturationGamma)
{
    if (zeroInclusive(saturation) && zeroInclusive(saturationGamma))
        return;
    if (saturation < -0.99f) {
        setRegion(plane, 0.0f);
        return;
    }
    // Upward the factor grows twice as fast: saturation 0.5 gives 2, while -0.5 gives 0.5. The
    // power below is scaled to leave the input m in place before the final gain.
    const float m = saturation > 0.0f ? 2.0f * saturation + 1.0f : saturation + 1.0f;
    float g = 1.0f;
    const bool power = exponentOf(saturationGamma, g);
    levelsFrom(0.0f, 1.2f / 31.0f);
    for (int i = 0; i < pointCount; ++i) {
        const double x = levels[i];
        if (!power)
            values[i] = m * levels[i];
        else
            values[i] = static_cast<float>(x >= 0.0 ? m * (m * std::pow(x / m, double(g)))
                                                    : m * (-m * std::pow(-x / m, double(g))));
    }
    apply(plane, 0.0f, 1.2f);
}

void ToneCurve::adjustChroma(GIMG<float>& chromaA, GIMG<float>& chromaB, float saturation, float saturationGamma,
                             float hueShift, float castAmount, float castAngle)
{
    // Row by row over the common region, whatever the planes' steps and
    // origins: nothing outside either region is read or written.
    const int w = std::min(chromaA.roiWidth, chromaB.roiWidth), h = std::min(chromaA.roiHeight, chromaB.roiHeight);
    if (w <= 0 || h <= 0)
        return;
    // The work planes have the size of the common region, so the curve and the hue shift on them
    // cannot reach pixels outside it.
    GIMG<float> magnitude(w, h), phase(w, h);
    for (int y = 0; y < h; ++y)
        chromaA.status = primCartToPolarVec32f(chromaA.roiRow(y), chromaB.roiRow(y), magnitude.roiRow(y),
                                               phase.roiRow(y), w);
    saturationCurve(magnitude, saturation, saturationGamma);
    if (std::fabs(hueShift) > 0.001f) {
        const float angle = 0.785f * hueShift;
        phase.status = primAddConstInPlace32f(angle, phase.roi, phase.step, phase.roiSize());
        // A shift can overrun only the end it moves toward, so one test is enough for shifts up to
        // a full turn. With hueShift 1, a phase of 3.0 becomes 3.785 and wraps to -2.498.
        if (angle > 0.0f)
            qxtonal::wrapOnce(phase, kPi, primCmpGreater, -kTwoPi);
        else
            qxtonal::wrapOnce(phase, -kPi, primCmpLess, kTwoPi);
    }
    for (int y = 0; y < h; ++y)
        chromaA.status = primPolarToCartVec32f(magnitude.roiRow(y), phase.roiRow(y), chromaA.roiRow(y),
                                               chromaB.roiRow(y), w);
    if (castAmount > 0.001f) {
        // The cast is added after the return to Cartesian form, so the saturation and hue changes
        // do not affect it. Amount 0.4 at angle 0.5 adds about 0 to chromaA and 0.2 to chromaB.
        const float amount = 0.5f * castAmount, angle = castAngle * kPi;
        float re = 0.0f, im = 0.0f;
        primPolarToCartVec32f(&amount, &angle, &re, &im, 1);
        chromaA.status = primAddConstInPlace32f(re, chromaA.roi, chromaA.step, {w, h});
        chromaB.status = primAddConstInPlace32f(im, chromaB.roi, chromaB.step, {w, h});
    }
}

void ToneCurve::adjustHls(GIMG<float>* planes[3], float saturation, float saturationGamma, float hueShift)
{
    qxP3RGB2HLS(planes);
    saturationCurve(*planes[2], saturation, saturationGamma);
    if (std::fabs(hueShift) > 0.001f) {
        GIMG<float>& hue = *planes[0];
        // Hue is counted in turns here: hueShift 0.4 adds 0.2, so 0.9 becomes 1.1 and wraps to
        // 0.1.
        hue.status = primAddConstInPlace32f(0.5f * hueShift, hue.roi, hue.step, hue.roiSize());
        qxtonal::wrapOnce(hue, 0.0f, primCmpLess, 1.0f);
        qxtonal::wrapOnce(hue, 1.0f, primCmpGreater, -1.0f);
    }
    qxP3HLS2RGB(planes);
}

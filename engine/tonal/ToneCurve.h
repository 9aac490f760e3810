// Smooth tone curves built from a few slider-like parameters. Each operation
// builds a table of 32 input levels and output values and applies it at once
// to a plane's region through the piecewise-cubic lookup (which uses the
// first 31 points), after clamping the region to the table's range.
//
// A parameter is zero within its operation's neutral band: |p| <= 0.001 for
// the gamma, shadow/highlight and chroma operations, |p| < 0.001 for the
// midtone and signed-power ones. Exponents follow one rule: 1 / (1 + 2 q)
// for q > 0.01, 1 - q for q < -0.01, none (the input kept) in between; the
// midtone contrast takes 3 q in place of 2 q and of q.
//
// No operation starts threads: the detail pipeline runs them inside its own
// parallel loops, one object per iteration.
#pragma once

#include "core/IMG.h"

#include <vector>

class ToneCurve {
public:
    ToneCurve();
    ToneCurve(const ToneCurve&) = delete;
    ToneCurve& operator=(const ToneCurve&) = delete;

    // Gamma with a contrast (positive) or range compression (negative) change
    // on values of about 0 .. 1. Contrast -0.99 or less sets the region to 0.5.
    void applyGammaContrast(GIMG<float>& plane, float gamma, float contrast, float gammaScale,
                            float contrastScale);
    // Bends the range below 0.25 (shadows) and above 0.75 (highlights); the
    // result is clamped to 0 .. 1.
    void applyShadowHighlight(GIMG<float>& plane, float shadows, float highlights);
    // A three-point linear remap (the level 0.5 - 0.45 midtone maps to 0.5 +
    // 0.45 midtone) followed by an S-curve about 0.5. Contrast below -0.99
    // sets the region to 0.5.
    void applyMidtoneContrast(GIMG<float>& plane, float midtone, float contrast, float shadows, float highlights);
    // An odd power curve about the pivot with a gain, for signed planes
    // within [low, high]. A gain below -0.99 sets the region to 0.
    void applySignedPower(GIMG<float>& plane, float gamma, float gain, float pivot, float low, float high,
                          float gainScale);
    // Saturation curve, hue rotation (hueShift 1 turns by 0.785 rad) and a
    // constant colour cast of 0.5 castAmount at the angle castAngle pi, on the
    // complex plane chromaA + i chromaB, over the two planes' common region.
    void adjustChroma(GIMG<float>& chromaA, GIMG<float>& chromaB, float saturation, float saturationGamma,
                      float hueShift, float castAmount, float castAngle);
    // The same saturation curve and a hue shift of half hueShift turns on
    // three RGB planes, through hue, lightness and saturation.
    void adjustHls(GIMG<float>* planes[3], float saturation, float saturationGamma, float hueShift);

    int pointCount = 32;
    std::vector<float> values; // output values of the last curve built
    std::vector<float> levels; // its input levels

private:
    void levelsFrom(float first, float increment);
    void levelsTimes(float span);
    void apply(GIMG<float>& plane, float lo, float hi);
    void saturationCurve(GIMG<float>& plane, float saturation, float saturationGamma);
};

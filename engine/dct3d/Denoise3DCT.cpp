/*
 * Registers planes as pyramids, expands the settings into per-band thresholds and runs the
 * denoising stages in sequence. Each stage leaves the pyramids in the state the next one needs, so
 * the order in proc is fixed: coarse bands come before fine ones, and luma is finished before the
 * chroma stage reads it. A cancel ends the run at once.
 */
#include "dct3d/Denoise3DCT.h"

#include "core/engine.h"
#include "core/progress.h"
#include "dct3d/thresholdPresets.h"

#include <algorithm>

Denoise3DCT::~Denoise3DCT() noexcept(false) = default;

int Denoise3DCT::addChannel(GIMG<short>* plane)
{
    if (channelCount >= kMaxChannels)
        qxerr::fail(qxerr::DenoiserMisuse);
    if (plane->roiWidth < 256 || plane->roiHeight < 256)
        return 4;
    pyramid.emplace(channelCount, plane, kLevels);
    ++channelCount;
    return 0;
}

void Denoise3DCT::setParam(bool mode, const float bandSigmas[4], const float channelGains[4], float t, float p,
                           float q, float r)
{
    for (int k = 0; k < kBands; ++k)
        bandSigma[k] = bandSigmas[k];
    for (int c = 0; c < kMaxChannels; ++c)
        channelGain[c] = channelGains[c];
    groupBoost = p;
    lumaSmooth = q;
    // Both cells grow with their strength up to a cap: q = 0.03 gives 7 and r = 0.05 gives 18.
    lumaSmoothCell = std::min(10.0f, 100.0f * q + 4.0f);
    chromaSmooth = r;
    chromaSmoothCell = std::min(24.0f, 200.0f * r + 8.0f);
    // Only the base band reads these (at entry 3, which keeps its default);
    // the finer bands match with the coarse-to-fine matcher's own settings.
    refStep[0] = refStep[1] = mode ? 3 : 2;
    annTrees[0] = mode ? 1 : 2;
    annTrees[1] = mode ? 2 : 4;
    annChecks[0] = mode ? 16 : 24;
    annChecks[1] = mode ? 24 : 32;
    for (int k = 0; k < kBands; ++k)
        interpolateThresholds(t, k, bandTable[k]);
    paramsSet_ = true;
}

int Denoise3DCT::proc()
{
    if (channelCount == 0 || !paramsSet_)
        qxerr::fail(qxerr::DenoiserMisuse);
    if (progressStep(progress, 1) == 0)
        return -1;
    // 39 is the sum of the units below (1 + 4 + 12 + 18 + 4). The share must be read before the
    // loop overwrites it; 1000 gives 25 per unit.
    const int unit = stageShare() / 39;
    struct Stage {
        int (Denoise3DCT::*run)();
        int units;
    };
    const Stage stages[] = {
        {&Denoise3DCT::dnBaseLayer, 1}, {&Denoise3DCT::dnLayer2, 4},  {&Denoise3DCT::dnLayer1G, 12},
        {&Denoise3DCT::dnLayer0G, 18},  {&Denoise3DCT::dnChroma, 4},
    };
    for (const Stage& s : stages) {
        if (progress)
            progress->stageShare = unit * s.units;
        // Test for -1 alone: dnChroma also returns 1 when it finishes.
        if ((this->*s.run)() == -1)
            return -1;
    }
    return 0;
}

// The parameters of the last stage of the frame library's enhancement
// pipelines (enhancePlanes): the luma enhancer and the chroma treatment.
// Sigmas and thresholds are in the unit range the pipelines scale samples to.
#pragma once

#include "EnhEdge.h"

namespace qxframe {

struct EnhanceParams {
    // A record that runs no stage: the enhancer blurs nothing and adds nothing
    // to the detail, and every other field is 0. The pipelines overwrite the
    // enhancer's sigmaX, sigmaY, eps, gain and offset and every other field.
    EnhanceParams() : edge(0.0f, 0.0f, 0.01f, 1.0, 1.0) {}

    EnhEdge edge;              // luma enhancement of plane 0
    float realignSigmaX = 0.0f; // guide blur and (rounded) search radius of the chroma realignment
    float realignSigmaY = 0.0f;
    float flatThreshold = 0.0f; // luma detail below which a pixel keeps its own chroma
    float chromaSigmaX = 0.0f;   // blur of both chroma planes
    float chromaSigmaY = 0.0f;
    int chromaShiftX = 0; // whole-pixel displacement of both chroma planes, clamped to -7..7
    int chromaShiftY = 0;
    // Set only by the enhanceFrame pipelines (to 1, or to enhanceFrameViaYuv's
    // reserved argument); nothing in the library reads it.
    int stageFlag = 0;
};

} // namespace qxframe

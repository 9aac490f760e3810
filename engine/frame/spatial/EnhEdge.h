// Edge-adaptive sharpening of one float plane. The plane is split into a
// Gaussian-blurred base and a detail layer, and the detail is amplified by a
// per-pixel weight: the distance to the nearer extreme of the 3x3
// neighbourhood over the blurred local range. Local maxima and minima (spikes,
// the flat sides of steps) get weight 0, the middle of a ramp the most:
//
//   out = base + detail x (min(gain x weight, cap) + offset)
//
// where the cap applies only below 99. A pass blurs only when its sigma, as a
// double, is above 0.4; the range blur always runs, with twice the sigmas. The
// outer 3 pixels keep the working plane as base, so detail is exactly 0 there.
// The plane may first be resized (cubic) when a scale differs from 1 by more
// than 1e-4. Working planes under 7 x 7 pass through: base is the working
// plane and detail and weight are 0.
//
// Fields are public and read at every call. Nothing runs in parallel; one
// object serves one thread at a time. A failed allocation throws
// MemoryException: temporaries are released, and the destination and the
// stored planes may be left empty or resized with undefined pixels.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

class EnhEdge {
public:
    // eps is raised to at least 1e-5 here; a value written later is used as
    // it stands unless it is not positive, when 1e-5 serves.
    EnhEdge(float sigmaX, float sigmaY, float eps, double scaleX, double scaleY);
    virtual ~EnhEdge();
    EnhEdge(const EnhEdge&) = delete;
    EnhEdge& operator=(const EnhEdge&) = delete;

    // dst (a record other than src) is sized to the working plane and
    // receives the enhanced plane; base, detail and weight keep their parts.
    // Always 1.
    int process(const PlaneBuffer<float>& src, PlaneBuffer<float>& dst);
    // The last step of process again, from the stored planes with the current
    // gain, cap and offset; dst is left empty before any process call.
    // Always 1.
    int composeOutput(PlaneBuffer<float>& dst);

    float sigmaX;
    float sigmaY;
    float eps;
    float gain = 0.0f;
    float cap = 1000.0f;
    float offset = 1.0f;
    double scaleX;
    double scaleY;
    Size workSize;
    PlaneBuffer<float> base;
    PlaneBuffer<float> detail;
    PlaneBuffer<float> weight;
};

} // namespace qxframe

/*
 * Runs a temporary noise estimator on one plane and allocates equal-sized work planes, capped at
 * kMax.
 */
#include "nlm/nlmDrivers.h"

#include "nlm/NoiseEstbyMedf.h"

int qxnlm::estimatePlane(GIMG<float>* img, float noise[2])
{
    NoiseEstbyMedf est;
    return est.estimate(img, noise);
}

qxnlm::WorkPlanes::WorkPlanes(int count, int width, int height)
{
    for (int i = 0; i < count && i < kMax; ++i)
        planes_.emplace(i, width, height);
}

#include "nlm/nlmDrivers.h"

#include "nlm/NoiseEstbyMedf.h"

int qxnlm::estimatePlane(GIMG<float>* img, float noise[2])
{
    NoiseEstbyMedf est;
    return est.estimate(img, noise);
}

qxnlm::WorkPlanes::WorkPlanes(int count, int width, int height)
{
    try {
        for (int i = 0; i < count && i < kMax; ++i)
            planes_[i] = new GIMG<float>(width, height);
    } catch (...) {
        release();
        throw;
    }
}

qxnlm::WorkPlanes::~WorkPlanes() noexcept(false) { release(); }

void qxnlm::WorkPlanes::release()
{
    qx::ReleaseAll all;
    for (auto& p : planes_)
        all.destroy(p);
    all.finish();
}

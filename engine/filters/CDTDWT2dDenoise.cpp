/*
 * Shrinks the complex coefficients of one plane between a forward and an inverse transform. Both
 * public filters only build a gain function of the squared magnitude and hand it to shrink, which
 * loads the plane, scales the subbands and stores the result. init must have succeeded for the
 * same plane size first.
 */
#include "filters/CDTDWT2dDenoise.h"

#include "filters/dtcwtShrink.h"


CDTDWT2dDenoise::CDTDWT2dDenoise() = default;
CDTDWT2dDenoise::~CDTDWT2dDenoise() noexcept(false) = default;

int CDTDWT2dDenoise::init(int w, int h, int lv)
{
    // No gain profile here: every level the transform builds is accepted.
    return qxdt::initTransforms(bool(planeTransform), {&planeTransform}, width, height, levels, w, h, lv,
                                CDTDWT2d::kMaxLevels);
}

template <class Gain>
int CDTDWT2dDenoise::shrink(GIMG<float>& plane, Gain gain)
{
    if (!planeTransform || plane.roiWidth != width || plane.roiHeight != height)
        return qxfilt::Refused;
    CDTDWT2d& t = *planeTransform;
    if (qxdt::load(t, plane))
        return qxfilt::Refused;
    // Stops below t.levels, because getSubband returns lowpass images there and null for
    // orientations 4 and 5.
    for (int l = 0; l < t.levels; ++l)
        qxdt::forEach(6, [&](int o) {
            GIMG<float>& re = *t.getSubband(l, o, true);
            GIMG<float>& im = *t.getSubband(l, o, false);
            for (int y = 0; y < re.roiHeight; ++y) {
                float* a = re.roiRow(y);
                float* b = im.roiRow(y);
                for (int x = 0; x < re.roiWidth; ++x) {
                    // One real factor for both parts changes the magnitude and keeps the phase;
                    // working on the square avoids a root.
                    const float g = gain(a[x] * a[x] + b[x] * b[x]);
                    a[x] *= g;
                    b[x] *= g;
                }
            }
        });
    return qxdt::store(t, plane) ? qxfilt::Refused : qxfilt::Done;
}

int CDTDWT2dDenoise::Smooth(GIMG<float>& plane, float threshold)
{
    const float t2 = threshold * threshold;
    return shrink(plane, [t2](float m2) {
        // With threshold 2 and |c| = 4 the gain is (16 - 4) / 16 = 0.75, which leaves a magnitude
        // of 3.
        const float d = m2 - t2;
        return (d > 0.0f ? d : 0.0f) / (m2 + 1e-14f);
    });
}

int CDTDWT2dDenoise::denoise(GIMG<float>& plane, float lo, float hi)
{
    if (lo > hi)
        hi = lo + 1e-7f;
    const float lo2 = lo * lo;
    // With lo = 1 and hi = 3, k is about 1/8, so |c| = 2 gets (4 - 1) / 8 = 0.375.
    const float k = 1.0f / ((hi * hi + 1e-10f) - lo2);
    return shrink(plane, [lo2, k](float m2) { return qxdt::clampGain((m2 - lo2) * k, 0.0f, 1.0f); });
}

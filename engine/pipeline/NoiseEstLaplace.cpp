#include "pipeline/NoiseEstLaplace.h"

#include "core/owned.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <cmath>

namespace {

constexpr int kHistSlots = 258;
// An edge strength of 255 stands for a gradient sum of 255 / 76.5 or more.
constexpr float kGradScale = 76.5f;
// Mean absolute response of the mask to unit white noise (6 sqrt(2 / pi) would
// be 4.787; the estimator is calibrated on 4.76).
constexpr float kResponse = 4.76f;

int32_t* allocCounts()
{
    auto* p = static_cast<int32_t*>(primAllocVec(kHistSlots * sizeof(int32_t)));
    if (!p)
        qxerr::fail(qxerr::Alloc);
    return p;
}

// Narrows the region of interest by one pixel on every side for the scope; the
// plane leaves covering its whole area.
class Interior {
public:
    explicit Interior(IMG<float, 1>& img) : img_(img)
    {
        img_.resetRoi();
        img_.shiftOrigin(1, 1);
        img_.roiWidth -= 1;
        img_.roiHeight -= 1;
    }
    ~Interior() { img_.resetRoi(); }

private:
    IMG<float, 1>& img_;
};

} // namespace

NoiseEstLaplace::NoiseEstLaplace(float flat, float lo, float hi)
    : flatFraction(flat), minLevel(lo), maxLevel(hi),
      laplaceMask{1.0f, -2.0f, 1.0f, -2.0f, 4.0f, -2.0f, 1.0f, -2.0f, 1.0f}, gradHist(nullptr), gradLevels(nullptr),
      meanSqrtLevel(static_cast<float>((std::sqrt(double(lo)) + std::sqrt(double(hi))) * 0.5)), sampleCount(0.0f)
{
    gradHist = allocCounts();
    try {
        gradLevels = allocCounts();
    } catch (...) {
        primFreeVec(gradHist);
        throw;
    }
}

NoiseEstLaplace::~NoiseEstLaplace()
{
    if (gradHist)
        primFreeVec(gradHist);
    if (gradLevels)
        primFreeVec(gradLevels);
}

float NoiseEstLaplace::estimate(GIMG<float>& plane)
{
    GIMG<float>* planes[1] = {&plane};
    float noise = 0.0f;
    run(planes, 1, &noise);
    return noise;
}

void NoiseEstLaplace::estimate3(GIMG<float>* planes[3], float noise[3])
{
    run(planes, 3, noise);
}

void NoiseEstLaplace::run(GIMG<float>* const* planes, int count, float* noise)
{
    const int w = planes[0]->width, h = planes[0]->height;
    if (w < 5 || h < 5) {
        sampleCount = meanSqrtLevel = 0.0f;
        for (int c = 0; c < count; ++c)
            noise[c] = 0.0f;
        return;
    }
    const PrimSize inner = {w - 2, h - 2}; // 1 <= x <= w - 2
    const PrimSize area = {w - 4, h - 4};  // the gradient area A, 2 <= x <= w - 3

    // Laplacian maps on the interior.
    qx::OwnedArray<GIMG<float>, 3> lap;
    for (int c = 0; c < count; ++c) {
        GIMG<float>& l = lap.emplace(c, w, h);
        Interior in(*planes[c]);
        float* dst = l.row(1) + 1;
        primConvolve32f(planes[c]->roi, planes[c]->step, dst, l.step, inner, laplaceMask, {3, 3}, {1, 1});
        primAbsInPlace32f(dst, l.step, inner);
    }

    // Edge strength of the median-filtered first plane over A.
    GIMG<float> med(w, h);
    {
        Interior in(*planes[0]);
        primMedianFilter32f(planes[0]->roi, planes[0]->step, med.row(1) + 1, med.step, inner, {3, 3});
    }
    GIMG<float> gx(w, h), gy(w, h);
    GIMG<unsigned char> grad(w, h);
    const float* m2 = med.row(2) + 2;
    float* gx2 = gx.row(2) + 2;
    float* gy2 = gy.row(2) + 2;
    u8* g2 = grad.row(2) + 2;
    primSobelHoriz32f(m2, med.step, gx2, gx.step, area);
    primSobelVert32f(m2, med.step, gy2, gy.step, area);
    primAbsInPlace32f(gx2, gx.step, area);
    primAbsInPlace32f(gy2, gy.step, area);
    primAddImageInPlace32f(gy2, gy.step, gx2, gx.step, area);
    primMulConst32f(gx2, gx.step, kGradScale, gx2, gx.step, area);
    primConvert32f8u(gx2, gx.step, g2, grad.step, area, primRndZero);

    // Cumulative histogram and the edge limit of the flattest share.
    primHistogramEven8u(g2, grad.step, area, gradHist, gradLevels, 257, 0, 256);
    for (int i = 1; i < 256; ++i)
        gradHist[i] += gradHist[i - 1];
    const int target = static_cast<int>(static_cast<float>(gradHist[255]) * flatFraction);
    int limit = 256;
    for (int i = 1; i < 256; ++i)
        if (gradHist[i] >= target) {
            limit = i;
            break;
        }

    // Selection and sums, row by row.
    long long n = 0;
    float sums[3] = {0.0f, 0.0f, 0.0f};
    float sqrtSum = 0.0f;
    for (int y = 2; y <= h - 3; ++y) {
        const u8* g = grad.row(y);
        const float* p0 = planes[0]->row(y);
        const float* l[3] = {lap[0]->row(y), count > 1 ? lap[1]->row(y) : nullptr, count > 2 ? lap[2]->row(y) : nullptr};
        for (int x = 2; x <= w - 3; ++x) {
            const float v = p0[x];
            if (g[x] > limit || !(v >= minLevel && v <= maxLevel))
                continue;
            ++n;
            for (int c = 0; c < count; ++c)
                sums[c] += l[c][x];
            sqrtSum = static_cast<float>(sqrtSum + std::sqrt(static_cast<double>(v)));
        }
    }
    sampleCount = static_cast<float>(n);
    const float denom = static_cast<float>(n) + 1e-6f;
    meanSqrtLevel = sqrtSum / denom;
    for (int c = 0; c < count; ++c)
        noise[c] = sums[c] / denom / kResponse;
}

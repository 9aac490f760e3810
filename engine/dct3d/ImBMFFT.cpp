#include "dct3d/ImBMFFT.h"

#include "core/engine.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr float kSuppressed = 1e20f;

// FFT buffers freed on every exit.
struct FftBuffer {
    float* p = nullptr;
    explicit FftBuffer(size_t floats) : p(primFftMalloc(floats)) {}
    ~FftBuffer() { primFftFree(p); }
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
};

// Summed-area table of the squared samples of a w x h region.
void squaredSat(const GIMG<float>& img, int w, int h, double* s)
{
    for (int y = 0; y < h; ++y) {
        const float* r = img.roiRow(y);
        double rowSum = 0.0;
        double* out = s + static_cast<size_t>(y) * w;
        const double* above = y > 0 ? out - w : nullptr;
        for (int x = 0; x < w; ++x) {
            rowSum += static_cast<double>(r[x]) * r[x];
            out[x] = above ? rowSum + above[x] : rowSum;
        }
    }
}

} // namespace

ImBMFFT::ImBMFFT(int block, int window, int moveStep_, int excl)
    : blockW(block), blockH(block), winW(window), winH(window), moveStep(moveStep_), exclX(excl), exclY(excl)
{
    makePlans();
}

ImBMFFT::~ImBMFFT()
{
    primFftDestroyPlan(planFwd);
    primFftDestroyPlan(planInv);
}

void ImBMFFT::makePlans()
{
    primFftDestroyPlan(planFwd);
    primFftDestroyPlan(planInv);
    planFwd = planInv = nullptr;
    fftW = winW;
    fftH = winH;
    fftRow = (fftW / 2) * 2 + 2;
    FftBuffer tmp(static_cast<size_t>(fftH) * fftRow);
    if (!tmp.p)
        throw static_cast<int>(qxerr::FftBuffers);
    planFwd = primFftPlanR2C2D(fftH, fftW, tmp.p, primFftMeasure);
    planInv = primFftPlanC2R2D(fftH, fftW, tmp.p, primFftMeasure);
    if (!planFwd || !planInv)
        throw static_cast<int>(qxerr::FftSetup);
}

void ImBMFFT::prepare(int width, int height, int channels)
{
    if (channels < 1 || channels > 2)
        return;
    const size_t n = static_cast<size_t>(width) * height;
    for (int c = 0; c < 2; ++c) {
        if (c < channels)
            ssi[c].resize(n);
        else
            std::vector<double>().swap(ssi[c]);
    }
    ssiW_ = width;
    ssiH_ = height;
    nChannels = channels;
}

void ImBMFFT::computeSSI(GIMG<float>* image)
{
    prepare(image->roiWidth, image->roiHeight, 1);
    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(dynamic) default(none) shared(image, errors)
    for (int c = 0; c < nChannels; ++c)
        errors.run([&] { squaredSat(*image, ssiW_, ssiH_, ssi[c].data()); });
    errors.rethrow();
}

double ImBMFFT::blockEnergy(int c, int x, int y) const
{
    // Terms left of or above the image are omitted.
    const double* s = ssi[c].data();
    const int w = ssiW_;
    const int x1 = x + blockW - 1, y1 = y + blockH - 1;
    double e = s[static_cast<size_t>(y1) * w + x1];
    if (x > 0)
        e -= s[static_cast<size_t>(y1) * w + x - 1];
    if (y > 0)
        e -= s[static_cast<size_t>(y - 1) * w + x1];
    if (x > 0 && y > 0)
        e += s[static_cast<size_t>(y - 1) * w + x - 1];
    return e;
}

void ImBMFFT::suppress(float* plane, int w, int h, int x, int y) const
{
    for (int yy = std::max(0, y - exclY); yy <= std::min(h - 1, y + exclY); ++yy)
        for (int xx = std::max(0, x - exclX); xx <= std::min(w - 1, x + exclX); ++xx)
            plane[static_cast<size_t>(yy) * w + xx] = kSuppressed;
}

int ImBMFFT::proc(GIMG<float>* image, MatchGroups* g)
{
    if (!planFwd || !planInv || fftW != winW || fftH != winH)
        makePlans();
    computeSSI(image);

    const int N = winW, b = blockW;
    const int W = image->roiWidth, H = image->roiHeight;
    const int span = N - b + 1; // offsets per axis of the window
    const int roomX = (N - b - windowPadX) / 2, roomY = (winH - blockH - windowPadY) / 2;
    const size_t bufFloats = static_cast<size_t>(fftH) * fftRow;

    FftBuffer window(bufFloats), work(bufFloats);
    if (!window.p || !work.p)
        throw static_cast<int>(qxerr::FftWork);
    std::vector<float> energy(static_cast<size_t>(span) * span), score(static_cast<size_t>(span) * span);
    const float corrScale = -2.0f / (static_cast<float>(N) * static_cast<float>(N));

    int curWx = -1, curWy = -1;
    const int refs = g->refCountX * g->refCountY;
    for (int r = 0; r < refs; ++r) {
        const int x = g->refStep * (r % g->refCountX);
        const int y = g->refStep * (r / g->refCountX);

        int wx = std::min(std::max(x - roomX, 0), W - N);
        int wy = std::min(std::max(y - roomY, 0), H - winH);
        if (r > 0) {
            if ((wx - curWx) / moveStep == 0)
                wx = curWx;
            if ((wy - curWy) / moveStep == 0)
                wy = curWy;
        }
        if (wx != curWx || wy != curWy) {
            curWx = wx;
            curWy = wy;
            for (int oy = 0; oy < span; ++oy)
                for (int ox = 0; ox < span; ++ox)
                    energy[static_cast<size_t>(oy) * span + ox] =
                        static_cast<float>(blockEnergy(0, wx + ox, wy + oy));
            for (int row = 0; row < N; ++row)
                std::memcpy(window.p + static_cast<size_t>(row) * fftRow, image->roiRow(wy + row) + wx,
                            sizeof(float) * N);
            primFftExecR2C(planFwd, window.p);
        }

        // Correlation of the reference block with the window: the block flipped
        // both ways, convolved with the window through the spectra.
        const float eRef = static_cast<float>(blockEnergy(0, x, y));
        std::memset(work.p, 0, sizeof(float) * bufFloats);
        for (int i = 0; i < blockH; ++i) {
            const float* src = image->roiRow(y + i) + x;
            float* dst = work.p + static_cast<size_t>(blockH - 1 - i) * fftRow;
            for (int j = 0; j < b; ++j)
                dst[b - 1 - j] = src[j];
        }
        primFftExecR2C(planFwd, work.p);
        const size_t bins = static_cast<size_t>(fftH) * (fftRow / 2);
        for (size_t k = 0; k < bins; ++k) {
            const float ar = work.p[2 * k], ai = work.p[2 * k + 1];
            const float br = window.p[2 * k], bi = window.p[2 * k + 1];
            work.p[2 * k] = ar * br - ai * bi;
            work.p[2 * k + 1] = ar * bi + ai * br;
        }
        primFftExecC2R(planInv, work.p);
        for (int oy = 0; oy < span; ++oy) {
            const float* corr = work.p + static_cast<size_t>(blockH - 1 + oy) * fftRow + (b - 1);
            const float* e = energy.data() + static_cast<size_t>(oy) * span;
            float* d = score.data() + static_cast<size_t>(oy) * span;
            for (int ox = 0; ox < span; ++ox)
                d[ox] = eRef + e[ox] + corr[ox] * corrScale;
        }

        // The reference first, then the best remaining offsets, each
        // suppressing its neighbourhood.
        int* index = g->index + static_cast<size_t>(r) * g->groupSize;
        float* dist = g->distance + static_cast<size_t>(r) * g->groupSize;
        index[0] = y * g->posCountX + x;
        dist[0] = 0.0f;
        suppress(score.data(), span, span, x - wx, y - wy);
        for (int j = 1; j < g->groupSize; ++j) {
            const auto best = std::min_element(score.begin(), score.end());
            const int at = static_cast<int>(best - score.begin());
            const int ox = at % span, oy = at / span;
            index[j] = (wy + oy) * g->posCountX + (wx + ox);
            dist[j] = *best;
            suppress(score.data(), span, span, ox, oy);
        }
    }
    return 1;
}

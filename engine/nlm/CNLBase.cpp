#include "nlm/CNLBase.h"

#include "core/engine.h"
#include "prim/primPlane.h"

#include <omp.h>

#include <algorithm>

namespace {

// Floor division: a tile narrower than block + step gives a negative margin,
// which rounds down.
int floorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

} // namespace

// What every slot shares of one run.
struct CNLBase::Layout {
    int width, height;
    int marginX, marginY;
    int rowLimit, rowStep, bandRows;
};

CNLBase::CNLBase() { planTransforms(); }

CNLBase::CNLBase(int block, int search)
    : blockWidth(block), blockHeight(block), stepX(static_cast<int>(block / 3.0 + 0.5)),
      stepY(static_cast<int>(block / 3.0 + 0.5)), searchWidth(search), searchHeight(search)
{
    planTransforms();
}

CNLBase::~CNLBase() noexcept(false)
{
    primFftDestroyPlan(planForward);
    primFftDestroyPlan(planInverse);
}

void CNLBase::planTransforms()
{
    fftCols = searchWidth;
    fftRows = searchHeight;
    fftRowFloats = (fftCols & ~1) + 2;
    qxbm::FftBuffer buf(static_cast<size_t>(std::max(fftRows, 1)) * fftRowFloats);
    if (!buf.p)
        throw static_cast<int>(qxerr::FftBuffers);
    planForward = primFftPlanR2C2D(fftRows, fftCols, buf.p, primFftPatient);
    planInverse = primFftPlanC2R2D(fftRows, fftCols, buf.p, primFftPatient);
    if (!planForward || !planInverse) {
        primFftDestroyPlan(planForward);
        primFftDestroyPlan(planInverse);
        planForward = planInverse = nullptr;
        throw static_cast<int>(qxerr::FftSetup);
    }
}

void CNLBase::setup(int width, int height, int channels)
{
    if (channels < 1 || channels > 3)
        return;
    if (channels != matchChannels) {
        for (auto& s : ssi)
            s.release();
        matchChannels = channels;
    }
    for (int c = 0; c < channels; ++c)
        ssi[c].resize(width, height);
    imageWidth = width;
    imageHeight = height;
    matchChannels = channels;
}

int CNLBase::computeSSI(GIMG<float>** match)
{
    for (int c = 0; c < matchChannels; ++c)
        if (!match[c] || match[c]->roiWidth != ssi[c].width() || match[c]->roiHeight != ssi[c].height())
            return 2;
    const int channels = matchChannels;
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(match, channels)
    for (int c = 0; c < channels; ++c)
        ssi[c].compute(match[c]->roi, match[c]->step);
    return 0;
}

int CNLBase::checkRun(GIMG<float>* const* match, int channels) const
{
    if (channels < 1 || channels > 3 || !match || blockWidth < 1 || blockHeight < 1 || stepX < 1 || stepY < 1)
        return 4;
    for (int c = 0; c < channels; ++c)
        if (!match[c])
            return 4;
    const int w = match[0]->roiWidth, h = match[0]->roiHeight;
    for (int c = 1; c < channels; ++c)
        if (match[c]->roiWidth != w || match[c]->roiHeight != h)
            return 2;
    if (w < searchWidth || h < searchHeight || searchWidth < blockWidth || searchHeight < blockHeight)
        return 2;
    return 0;
}

int CNLBase::proc(GIMG<float>** match, int channels)
{
    if (const int r = checkRun(match, channels))
        return r;
    Layout lay;
    lay.width = match[0]->roiWidth;
    lay.height = match[0]->roiHeight;
    setup(lay.width, lay.height, channels);
    computeSSI(match);

    // The tile is centred on the two reference columns and rows of a block
    // position.
    lay.marginX = floorHalf(searchWidth - blockWidth - stepX);
    lay.marginY = floorHalf(searchHeight - blockHeight - stepY);
    lay.rowLimit = lay.height - stepY + 1;
    lay.rowStep = 2 * stepY;
    const int slots = std::min(omp_get_num_procs(), 4);
    lay.bandRows = lay.rowLimit / (slots * lay.rowStep);
    if (slots * lay.bandRows * lay.rowStep < lay.rowLimit)
        ++lay.bandRows;

    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(static, 1) default(none) shared(match, channels, lay, errors, slots)
    for (int t = 0; t < slots; ++t)
        errors.run([&] { runSlot(match, channels, t, lay, errors); });
    errors.rethrow();
    return 0;
}

void CNLBase::runSlot(GIMG<float>* const* match, int channels, int slot, const Layout& lay,
                      qx::ErrorCarrier& errors)
{
    const int sw = searchWidth, sh = searchHeight, bw = blockWidth, bh = blockHeight;
    const int candW = sw - bw + 1, candH = sh - bh + 1;
    const int w = lay.width, h = lay.height;

    // One map per slot; the candidate energies of every channel stacked in
    // one plane; the tile spectra and the correlation buffer in one block,
    // each start kept at the alignment the plans were made for.
    GIMG<float> dist(sw, sh);
    GIMG<float> energy(candW, candH * channels);
    const size_t bufFloats = static_cast<size_t>(fftRows) * fftRowFloats;
    const size_t stride = (bufFloats + 15) & ~size_t(15);
    qxbm::FftBuffer spectra(stride * (channels + 1));
    if (!spectra.p)
        throw static_cast<int>(qxerr::FftWork);
    float* corr = spectra.p + stride * channels;
    const float corrScale = -2.0f / static_cast<float>(sw * sh);

    void* work = createWork();
    try {
        for (int k = 0; k < lay.bandRows && !errors.failed(); ++k) {
            const int y0 = (slot * lay.bandRows + k) * lay.rowStep;
            if (y0 >= lay.rowLimit)
                break;
            for (int x0 = 0; x0 < w - 2 * stepX + 1 && !errors.failed(); x0 += stepX) {
                const int tileX = std::min(std::max(x0 - lay.marginX, 0), w - sw);
                const int tileY = std::min(std::max(y0 - lay.marginY, 0), h - sh);
                for (int c = 0; c < channels; ++c) {
                    for (int i = 0; i < candH; ++i) {
                        float* e = energy.row(c * candH + i);
                        for (int j = 0; j < candW; ++j)
                            e[j] = static_cast<float>(ssi[c].block(tileX + j, tileY + i, bw, bh));
                    }
                    qxbm::windowSpectrum(match[c]->roiRow(tileY) + tileX, match[c]->step, sw, sh,
                                         spectra.p + stride * c, fftRowFloats, planForward);
                }
                // The reference positions of this block position, the last
                // column and row clamped to the plane.
                for (int r = 0; r < 4; ++r) {
                    const int refX = std::min(x0 + (r & 1) * stepX, w - bw);
                    const int refY = std::min(y0 + (r >> 1) * stepY, h - bh);
                    float refEnergy = 0.0f;
                    for (int c = 0; c < channels; ++c) {
                        const float e = static_cast<float>(ssi[c].block(refX, refY, bw, bh));
                        qxbm::correlateBlock(match[c]->roiRow(refY) + refX, match[c]->step, bw, bh,
                                             spectra.p + stride * c, corr, fftRows, fftRowFloats, planForward,
                                             planInverse);
                        // E + (candidate energy) - 2 corr, summed over the
                        // channels; E alone outside the candidates.
                        for (int i = 0; i < sh; ++i) {
                            float* d = dist.row(i);
                            int j = 0;
                            if (i < candH) {
                                const float* ce = energy.row(c * candH + i);
                                const float* cc = corr + static_cast<size_t>(bh - 1 + i) * fftRowFloats + (bw - 1);
                                for (; j < candW; ++j) {
                                    const float v = (e + ce[j]) + cc[j] * corrScale;
                                    d[j] = c == 0 ? v : d[j] + v;
                                }
                            }
                            for (; j < sw; ++j)
                                d[j] = c == 0 ? e : d[j] + e;
                        }
                        refEnergy += e;
                    }
                    TFdoABlock(work, refX, refY, tileX, tileY, refEnergy, &dist);
                }
            }
        }
    } catch (...) {
        try {
            releaseWork(work);
        } catch (...) {
        }
        throw;
    }
    releaseWork(work);
}

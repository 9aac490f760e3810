#include "nlm/CNLBase.h"

#include "core/engine.h"
#include "core/owned.h"
#include "nlm/nlmGroups.h"
#include "prim/primPlane.h"

#include <omp.h>

#include <algorithm>
#include <exception>

namespace {

// Floor division: a tile narrower than block + step gives a negative margin,
// which rounds down.
int floorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

constexpr int kMaxSlots = 4;

// Runs body also after an error, a release that must happen; its own error
// is kept only when it is the first.
template <class F>
void runAnyway(qx::ErrorCarrier& errors, F&& body)
{
    std::exception_ptr e;
    try {
        body();
    } catch (...) {
        e = std::current_exception();
    }
    if (e)
        errors.run([&] { std::rethrow_exception(e); });
}

} // namespace

// What every slot shares of one run.
struct CNLBase::Layout {
    int width, height;
    int marginX, marginY;
    int rowStep;   // between block rows, two reference rows each
    int blockRows;
};

// What a slot keeps through the run: one distance map, the candidate
// energies of every channel stacked in one plane, the tile spectra and the
// correlation buffer in one block, each start kept at the alignment the plans
// were made for. Throws 102 or 111.
struct CNLBase::Slot {
    GIMG<float> dist;
    GIMG<float> energy;
    size_t stride;
    qxbm::FftBuffer spectra;
    void* work = nullptr;

    Slot(const CNLBase& b, int channels)
        : dist(b.searchWidth, b.searchHeight),
          energy(b.searchWidth - b.blockWidth + 1, (b.searchHeight - b.blockHeight + 1) * channels),
          stride((static_cast<size_t>(b.fftRows) * b.fftRowFloats + 15) & ~size_t(15)),
          spectra(stride * (channels + 1))
    {
        if (!spectra.p)
            qxerr::fail(qxerr::FftWork);
    }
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
    fftRowFloats = primFftRealRowFloats(fftCols);
    qxbm::FftBuffer buf(static_cast<size_t>(std::max(fftRows, 1)) * fftRowFloats);
    if (!buf.p)
        qxerr::fail(qxerr::FftBuffers);
    planForward = primFftPlanR2C2D(fftRows, fftCols, buf.p, qxnlm::kPlanFlags);
    planInverse = primFftPlanC2R2D(fftRows, fftCols, buf.p, qxnlm::kPlanFlags);
    if (!planForward || !planInverse) {
        primFftDestroyPlan(planForward);
        primFftDestroyPlan(planInverse);
        planForward = planInverse = nullptr;
        qxerr::fail(qxerr::FftSetup);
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
    // One thread a table: a larger team would only wait.
    const int team = qx::teamOf(channels);
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) default(none) shared(match, channels)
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
    lay.rowStep = 2 * stepY;
    const int rowLimit = lay.height - stepY + 1;
    lay.blockRows = rowLimit > 0 ? (rowLimit + lay.rowStep - 1) / lay.rowStep : 0;
    // Which slot walks a row changes nothing in the result, so the slots
    // follow the threads allowed, never more than four nor than the block
    // rows: a slot without a row would only set up and wait.
    const int slots =
        std::max(1, std::min({omp_get_num_procs(), kMaxSlots, omp_get_max_threads(), lay.blockRows}));

    qx::ErrorCarrier errors;
#pragma omp parallel num_threads(slots) default(none) shared(match, channels, lay, errors)
    {
        qx::Owned<Slot> slot;
        bool ready = false; // a work may be null
        errors.run([&] {
            slot.emplace(*this, channels);
            slot->work = createWork();
            ready = true;
        });
        // A slot whose row is done waits for the rows before it to be
        // committed; the commit is short against the walk of a row.
#pragma omp for ordered schedule(static, 1)
        for (int row = 0; row < lay.blockRows; ++row) {
            bool walked = false;
            errors.run([&] {
                if (ready) {
                    walkRow(match, channels, row * lay.rowStep, lay, *slot, errors);
                    walked = true;
                }
            });
#pragma omp ordered
            {
                if (walked)
                    errors.run([&] { commitBlockRow(slot->work); });
            }
        }
        if (ready)
            runAnyway(errors, [&] { releaseWork(slot->work); });
        runAnyway(errors, [&] { slot.reset(); });
    }
    errors.rethrow();
    return 0;
}

void CNLBase::beginBlockRow(void*, int, int) {}

void CNLBase::commitBlockRow(void*) {}

void CNLBase::walkRow(GIMG<float>* const* match, int channels, int y0, const Layout& lay, Slot& slot,
                      const qx::ErrorCarrier& errors)
{
    const int sw = searchWidth, sh = searchHeight, bw = blockWidth, bh = blockHeight;
    const int candW = sw - bw + 1, candH = sh - bh + 1;
    const int w = lay.width, h = lay.height;
    GIMG<float>& dist = slot.dist;
    GIMG<float>& energy = slot.energy;
    float* const spectra = slot.spectra.p;
    float* const corr = spectra + slot.stride * channels;
    const float corrScale = -2.0f / static_cast<float>(sw * sh);

    // A tile narrower than block + step may leave a reference outside it.
    const int tileY = std::min(std::max(y0 - lay.marginY, 0), h - sh);
    const int top = std::min(tileY, std::min(y0, h - bh));
    const int bottom = std::max(tileY + sh, std::min(y0 + stepY, h - bh) + bh);
    beginBlockRow(slot.work, top, bottom - top);

    for (int x0 = 0; x0 < w - 2 * stepX + 1 && !errors.failed(); x0 += stepX) {
        const int tileX = std::min(std::max(x0 - lay.marginX, 0), w - sw);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < candH; ++i) {
                float* e = energy.row(c * candH + i);
                for (int j = 0; j < candW; ++j)
                    e[j] = static_cast<float>(ssi[c].block(tileX + j, tileY + i, bw, bh));
            }
            qxbm::windowSpectrum(match[c]->roiRow(tileY) + tileX, match[c]->step, sw, sh, spectra + slot.stride * c,
                                 fftRowFloats, planForward);
        }
        // The reference positions of this block position, the last column
        // and row clamped to the plane.
        for (int r = 0; r < 4; ++r) {
            const int refX = std::min(x0 + (r & 1) * stepX, w - bw);
            const int refY = std::min(y0 + (r >> 1) * stepY, h - bh);
            float refEnergy = 0.0f;
            for (int c = 0; c < channels; ++c) {
                const float e = static_cast<float>(ssi[c].block(refX, refY, bw, bh));
                qxbm::correlateBlock(match[c]->roiRow(refY) + refX, match[c]->step, bw, bh, spectra + slot.stride * c,
                                     corr, fftRows, fftRowFloats, planForward, planInverse);
                // E + (candidate energy) - 2 corr, summed over the channels;
                // E alone outside the candidates.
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
            TFdoABlock(slot.work, refX, refY, tileX, tileY, refEnergy, &dist);
        }
    }
}

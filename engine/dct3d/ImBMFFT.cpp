/*
 * proc scores all offsets of a window together by expanding the squared difference into reference
 * energy plus candidate energy minus twice the cross term. computeSSI supplies the energies and an
 * FFT correlation the cross term. References are walked row by row, so the window spectrum and
 * candidate energies can carry over until the origin moves. Matches are then picked greedily from
 * the score map, each pick suppressing its surroundings before the next search.
 */
#include "dct3d/ImBMFFT.h"

#include "core/engine.h"

#include <algorithm>
#include <vector>

using qxbm::FftBuffer;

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
    // Cleared before anything below can throw, so neither the destructor nor a later makePlans
    // gets a destroyed plan, and proc can tell that planning is still due.
    planFwd = planInv = nullptr;
    fftW = winW;
    fftH = winH;
    // An in-place real transform needs fftW / 2 + 1 complex values per row: 64 samples take 33
    // pairs, or 66 floats.
    fftRow = (fftW / 2) * 2 + 2;
    FftBuffer tmp(static_cast<size_t>(fftH) * fftRow);
    if (!tmp.p)
        qxerr::fail(qxerr::FftBuffers);
    // A plan chosen by timing may differ from one process to the next, and
    // with it the last bits of a distance: near-equal candidates could then
    // swap places between runs. The planner's estimate picks the same plan
    // every time.
    planFwd = primFftPlanR2C2D(fftH, fftW, tmp.p, primFftEstimate);
    planInv = primFftPlanC2R2D(fftH, fftW, tmp.p, primFftEstimate);
    if (!planFwd || !planInv)
        qxerr::fail(qxerr::FftSetup);
}

void ImBMFFT::prepare(int width, int height, int channels)
{
    if (channels < 1 || channels > 2)
        return;
    for (int c = 0; c < 2; ++c) {
        if (c < channels)
            ssi[c].resize(width, height);
        else
            ssi[c].release();
    }
    nChannels = channels;
}

void ImBMFFT::computeSSI(GIMG<float>* image)
{
    prepare(image->roiWidth, image->roiHeight, 1);
    qx::ErrorCarrier errors;
#pragma omp parallel for schedule(dynamic) default(none) shared(image, errors)
    for (int c = 0; c < nChannels; ++c)
        errors.run([&] { ssi[c].compute(image->roi, image->step); });
    errors.rethrow();
}

int ImBMFFT::proc(GIMG<float>* image, MatchGroups* g)
{
    if (!planFwd || !planInv || fftW != winW || fftH != winH)
        makePlans();
    computeSSI(image);

    const int N = winW, b = blockW;
    const int W = image->roiWidth, H = image->roiHeight;
    const int span = N - b + 1; // offsets per axis of the window
    // For N = 64, b = 8 and a pad of 2 this gives 27: an unclamped window starts 27 pixels before
    // the reference and leaves 29 offsets after it.
    const int roomX = (N - b - windowPadX) / 2, roomY = (winH - blockH - windowPadY) / 2;
    const size_t bufFloats = static_cast<size_t>(fftH) * fftRow;

    FftBuffer window(bufFloats), work(bufFloats);
    if (!window.p || !work.p)
        qxerr::fail(qxerr::FftWork);
    std::vector<float> energy(static_cast<size_t>(span) * span), score(static_cast<size_t>(span) * span);
    // Combines the -2 of the cross term with the division by N x N that the unnormalised transform
    // pair requires.
    const float corrScale = -2.0f / (static_cast<float>(N) * static_cast<float>(N));

    int curWx = -1, curWy = -1;
    const int refs = g->refCountX * g->refCountY;
    for (int r = 0; r < refs; ++r) {
        const int x = g->refStep * (r % g->refCountX);
        const int y = g->refStep * (r / g->refCountX);

        int wx = std::min(std::max(x - roomX, 0), W - N);
        int wy = std::min(std::max(y - roomY, 0), H - winH);
        // The division truncates toward zero, so with moveStep 4 a shift of -3 to 3 keeps the old
        // origin. The first reference must skip this, or an origin of 0 would count as close to
        // the initial -1 and be replaced by it.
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
                        static_cast<float>(ssi[0].block(wx + ox, wy + oy, b, blockH));
            qxbm::windowSpectrum(image->roiRow(wy) + wx, image->step, N, winH, window.p, fftRow, planFwd);
        }

        const float eRef = static_cast<float>(ssi[0].block(x, y, b, blockH));
        qxbm::correlateBlock(image->roiRow(y) + x, image->step, b, blockH, window.p, work.p, fftH, fftRow, planFwd,
                             planInv);
        for (int oy = 0; oy < span; ++oy) {
            // For blocks of 8, offset (0, 0) is read at row 7, column 7, and offset 56 at 63, the
            // last sample of a 64 window.
            const float* corr = work.p + static_cast<size_t>(blockH - 1 + oy) * fftRow + (b - 1);
            const float* e = energy.data() + static_cast<size_t>(oy) * span;
            float* d = score.data() + static_cast<size_t>(oy) * span;
            for (int ox = 0; ox < span; ++ox)
                d[ox] = eRef + e[ox] + corr[ox] * corrScale;
        }

        // The reference first, then the best remaining offsets, each
        // suppressing its neighbourhood.
        int* index = g->index.data() + static_cast<size_t>(r) * g->groupSize;
        float* dist = g->distance.data() + static_cast<size_t>(r) * g->groupSize;
        index[0] = y * g->posCountX + x;
        dist[0] = 0.0f;
        // Without this the reference, whose distance to itself is about zero, could be picked
        // again as match 1.
        qxbm::suppress(score.data(), span, span, span, x - wx, y - wy, exclX, exclY);
        for (int j = 1; j < g->groupSize; ++j) {
            // Equal scores go to the topmost, then leftmost offset. With span 57, an index of 130
            // means oy 2, ox 16. The score is read before suppress runs, because best points into
            // the same array.
            const auto best = std::min_element(score.begin(), score.end());
            const int at = static_cast<int>(best - score.begin());
            const int ox = at % span, oy = at / span;
            index[j] = (wy + oy) * g->posCountX + (wx + ox);
            dist[j] = *best;
            qxbm::suppress(score.data(), span, span, span, ox, oy, exclX, exclY);
        }
    }
    return 1;
}

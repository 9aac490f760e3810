// The band stages of the denoiser: the base band, band 2 of every channel and
// the two guided luma bands. Tiles are handed out by the tile processor a
// batch at a time; the batch is matched and filtered in parallel, then saved
// and counted in walk order on the calling thread, so the result does not
// depend on the batch size. Batches hold at least the two tiles in flight the
// stages were designed around, and as many as there are threads.
#include "dct3d/Denoise3DCT.h"

#include "core/engine.h"
#include "core/owned.h"
#include "core/progress.h"
#include "dct3d/BlockProcPmPnT.h"
#include "dct3d/GroupDCT3D.h"
#include "dct3d/ImBMAnn.h"
#include "dct3d/ImBMCoarseFine.h"
#include "prim/primDenoise.h"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kTile = 128;
constexpr int kMargin = 8;
constexpr int kTrim = 2;

// An even number of tile slots, at least two.
int slotCount()
{
    const int t = std::max(2, omp_get_max_threads());
    return t + (t & 1);
}

// Per-slot and per-(slot, channel) working objects of one stage call.
template <class Matcher>
struct Slots {
    std::vector<std::unique_ptr<MatchGroups>> records;
    std::vector<std::unique_ptr<Matcher>> matchers;
    std::vector<std::unique_ptr<GroupDCT3D>> filters; // slot-major, one per channel
    qx::OwnedVector<GIMG<float>> tiles;               // slot-major, one per channel
    int channels = 0;

    GroupDCT3D& filter(int s, int c) { return *filters[static_cast<size_t>(s * channels + c)]; }
    GIMG<float>* tile(int s, int c) { return tiles[static_cast<size_t>(s * channels + c)].get(); }
};

template <class Matcher, class MakeMatcher>
void buildSlots(Slots<Matcher>& slots, int count, int channels, const BlockProcPmPnT& bp, int refStep,
                const float* table, float boost, MakeMatcher make)
{
    slots.channels = channels;
    for (int s = 0; s < count; ++s) {
        slots.records.push_back(std::make_unique<MatchGroups>(bp.blockW, bp.blockH, 8, refStep, 8));
        slots.matchers.push_back(make());
        for (int c = 0; c < channels; ++c) {
            slots.filters.push_back(std::make_unique<GroupDCT3D>());
            slots.filters.back()->init(slots.records.front().get(), table, boost, 1000000.0f);
            slots.tiles.emplace_back(bp.blockW, bp.blockH);
        }
    }
}

void copyInto(const GIMG<short>& src, GIMG<short>* dst)
{
    dst->status = primCopy16(src.roi, src.step, dst->roi, dst->step, dst->roiSize());
}

int stepFor(float share, const BlockProcPmPnT& bp)
{
    return static_cast<int>(share / static_cast<float>(bp.countX * bp.countY));
}

// The guide of a detail band (the finest level still present): the denoised
// coarser image expanded, plus the noisy band. `guide` has the band's size.
void buildGuide(PyramidLap16s& pyr, GIMG<short>& guide)
{
    const GIMG<short>* band = pyr.level[pyr.levels - 1];
    pyr.expandLevel(&guide, 999);
    guide.status = primAddImageInPlace16s(band->roi, band->step, guide.roi, guide.step, guide.roiSize(), 0);
}

// Views on one pyramid level of every channel (plus an optional guide as the
// last input) and an output plane per channel.
struct ChannelPlanes {
    std::vector<std::unique_ptr<GIMG<short>>> views; // borrowed rows: nothing to check on release
    qx::OwnedVector<GIMG<short>> outputs;
    GIMG<short>* ins[Denoise3DCT::kMaxChannels + 1] = {};
    GIMG<short>* outs[Denoise3DCT::kMaxChannels] = {};
    int nIn = 0;

    ChannelPlanes(PyramidLap16s* const* pyramid, int n, int level, GIMG<short>* guide)
    {
        const GIMG<short>* first = pyramid[0]->level[level];
        const int w = first->roiWidth, h = first->roiHeight;
        for (int c = 0; c < n; ++c) {
            GIMG<short>* p = pyramid[c]->level[level];
            views.push_back(std::make_unique<GIMG<short>>(w, h, p->roi, p->step));
            ins[c] = views.back().get();
            outs[c] = &outputs.emplace_back(w, h);
        }
        nIn = n;
        if (guide)
            ins[nIn++] = guide;
    }
};

// Walks the tiles of all channels in batches: each tile is matched once on
// input `matchInput`, then every channel is filtered with its groups; tiles
// are saved and counted in walk order. Returns -1 when the progress callback
// cancels, else 0.
template <class Matcher, class Match>
int filterAllChannels(BlockProcPmPnT& bp, Slots<Matcher>& slots, int n, int matchInput, Match match,
                      const float* scales, int step, ProgressRec* progress)
{
    std::vector<TileOrigin> batch(slots.records.size());
    qx::ErrorCarrier errors;
    for (;;) {
        const int got = bp.takeOrigins(batch.data(), static_cast<int>(batch.size()));
        if (got == 0)
            return 0;
#pragma omp parallel for schedule(static) default(none) shared(got, batch, slots, bp, errors, matchInput, match)
        for (int s = 0; s < got; ++s)
            errors.run([&] {
                bp.getInBlock(batch[size_t(s)].x, batch[size_t(s)].y, matchInput, slots.tile(s, 0));
                match(*slots.matchers[size_t(s)], slots.tile(s, 0), slots.records[size_t(s)].get());
            });
        errors.rethrow();
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(got, n, batch, slots, bp, errors, scales)
        for (int i = 0; i < got * n; ++i)
            errors.run([&] {
                const int s = i / n, c = i % n;
                GIMG<float>* t = slots.tile(s, c);
                bp.getInBlock(batch[size_t(s)].x, batch[size_t(s)].y, c, t);
                slots.filter(s, c).filter(t, slots.records[size_t(s)].get(), scales[c]);
            });
        errors.rethrow();
        for (int s = 0; s < got; ++s) {
            for (int c = 0; c < n; ++c)
                bp.saveOutBlock(batch[size_t(s)].x, batch[size_t(s)].y, c, slots.tile(s, c));
            if (progressStep(progress, step) == 0)
                return -1;
        }
    }
}

// Denoises level `level` of every channel with the given matcher, matching on
// the guide when there is one (else on channel 0), and writes the results
// back into the level. Returns -1 when the progress callback cancels, else 0.
template <class Matcher, class MakeMatcher, class Match>
int filterLevel(Denoise3DCT& d, int level, GIMG<short>* guide, int refStep, MakeMatcher make, Match match,
                int share)
{
    const int n = d.channelCount;
    ChannelPlanes planes(d.pyramid.data(), n, level, guide);
    BlockProcPmPnT bp;
    if (!bp.init(planes.nIn, planes.ins, n, planes.outs, kTile, kTile, kMargin, kTrim))
        qxerr::fail(qxerr::TileSetupRefused);

    Slots<Matcher> slots;
    buildSlots(slots, slotCount(), n, bp, refStep, d.bandTable[level], d.groupBoost, make);
    float scales[Denoise3DCT::kMaxChannels];
    for (int c = 0; c < n; ++c)
        scales[c] = d.channelGain[c] * d.bandSigma[level];
    if (filterAllChannels(bp, slots, n, guide ? n : 0, match, scales, stepFor(static_cast<float>(share), bp),
                          d.progress) < 0)
        return -1;
    for (int c = 0; c < n; ++c)
        copyInto(*planes.outputs[size_t(c)], d.pyramid[c]->level[level]);
    return 0;
}

} // namespace

int Denoise3DCT::dnBaseLayer()
{
    const auto match = [](ImBMAnn& m, GIMG<float>* t, MatchGroups* g) { m.proc(t, g); };
    return filterLevel<ImBMAnn>(
        *this, pyramid[0]->levels, nullptr, refStep[3],
        [this] { return std::make_unique<ImBMAnn>(annTrees[3], annChecks[3], 0.5f); }, match, stageShare());
}

int Denoise3DCT::dnLayer2()
{
    if (pyramid[0]->levels < 1)
        return 0;
    const int L = pyramid[0]->levels - 1;
    GIMG<short>* band0 = pyramid[0]->level[L];
    GIMG<short> guide(band0->roiWidth, band0->roiHeight);
    buildGuide(*pyramid[0], guide);

    const auto match = [](ImBMCoarseFine& m, GIMG<float>* t, MatchGroups* g) { m.match(t, g); };
    if (filterLevel<ImBMCoarseFine>(*this, L, &guide, 4, [] { return std::make_unique<ImBMCoarseFine>(); }, match,
                                    stageShare()) < 0)
        return -1;
    for (int c = 0; c < channelCount; ++c)
        pyramid[c]->collapse();
    return 0;
}

int Denoise3DCT::dnLayer1G() { return guidedBand(false); }

int Denoise3DCT::dnLayer0G() { return guidedBand(true); }

int Denoise3DCT::guidedBand(bool finest)
{
    PyramidLap16s& pyr = *pyramid[0];
    if (finest) {
        if (pyr.levels != 1)
            qxerr::fail(qxerr::TileSetupRefused);
    } else if (pyr.levels < 1) {
        return 0;
    }
    const int L = pyr.levels - 1;
    GIMG<short>* band = pyr.level[L];
    const int w = band->roiWidth, h = band->roiHeight;
    const int share = stageShare();

    GIMG<short> guide(w, h);
    buildGuide(pyr, guide);
    {
        ChannelPlanes planes(pyramid.data(), 1, L, &guide);
        BlockProcPmPnT bp;
        if (!bp.init(planes.nIn, planes.ins, 1, planes.outs, kTile, kTile, kMargin, kTrim))
            qxerr::fail(qxerr::TileSetupRefused);

        const int slotsWanted = slotCount();
        Slots<ImBMCoarseFine> slots;
        buildSlots(slots, slotsWanted, 1, bp, 4, bandTable[L], groupBoost,
                   [] { return std::make_unique<ImBMCoarseFine>(); });
        const float tiles = static_cast<float>(bp.countX * bp.countY);
        const int pairStep = finest ? static_cast<int>(static_cast<float>(share) * 1.88f / tiles)
                                    : static_cast<int>(static_cast<float>(2 * share) / tiles);
        const float scale = channelGain[0] * bandSigma[L];

        std::vector<TileOrigin> batch(static_cast<size_t>(slotsWanted));
        qx::ErrorCarrier errors;
        for (;;) {
            const int got = bp.takeOrigins(batch.data(), static_cast<int>(batch.size()));
            if (got == 0)
                break;
#pragma omp parallel for schedule(static) default(none) shared(got, batch, slots, bp, errors, scale, finest)
            for (int s = 0; s < got; ++s)
                errors.run([&] {
                    GIMG<float>* t = slots.tile(s, 0);
                    MatchGroups* rec = slots.records[size_t(s)].get();
                    bp.getInBlock(batch[size_t(s)].x, batch[size_t(s)].y, 1, t);
                    if (!slots.matchers[size_t(s)]->match(t, rec) && finest)
                        qxerr::fail(qxerr::FineBandMatch);
                    bp.getInBlock(batch[size_t(s)].x, batch[size_t(s)].y, 0, t);
                    slots.filter(s, 0).filter(t, rec, scale);
                });
            errors.rethrow();
            // Saved in walk order; one progress step per pair, also for a
            // last pair of one tile.
            for (int s = 0; s < got; s += 2) {
                bp.saveOutBlock(batch[size_t(s)].x, batch[size_t(s)].y, 0, slots.tile(s, 0));
                if (s + 1 < got)
                    bp.saveOutBlock(batch[size_t(s + 1)].x, batch[size_t(s + 1)].y, 0, slots.tile(s + 1, 0));
                if (progressStep(progress, pairStep) == 0)
                    return -1;
            }
        }
        copyInto(*planes.outputs[0], band);
    }
    pyr.collapse();
    if (!finest)
        return 0;
    if (lumaSmooth > 0.0001f)
        smoothPlaneBilateral(pyr.level[0], lumaSmooth, lumaSmoothCell);
    if (progressStep(progress, static_cast<int>(static_cast<float>(share) * 0.1f)) == 0)
        return -1;
    return 0;
}

#include "nlm/denoiseHandle.h"

#include "core/BlockProcC3P3.h"
#include "core/colourConversions.h"
#include "core/errors.h"
#include "core/hostImage.h"
#include "core/owned.h"
#include "core/rankFilters.h"
#include "nlm/CNLPolyDenoise.h"
#include "nlm/CNLPyrEngine.h"
#include "nlm/NoiseEstbyMedf.h"
#include "nlm/nlmDrivers.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr float kEngineOn = 0.0001f; // strengths above it run the engine
constexpr int kEngineMinSize = 127;  // 2 x 64 - 1: the largest search of the engine's table
constexpr unsigned char kWaveletKind = 1;
// A fixed seed: the same call gives the same grain, run after run. The blocks
// of a host image count up from it, so that they do not repeat one pattern.
constexpr unsigned int kGrainSeed = 0x2545f491u;

bool isHandle(const DenoiseHandle* h) { return h->tag == kDenoiseHandleTag; }

// The engine's grids and work records come from operator new, whose failure
// is no engine code; a caller of these functions handles only the codes, so
// running out of memory leaves them as the code every other allocation
// failure already raises.
template <class F>
int memoryAsCode(F&& call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        qxerr::fail(qxerr::Alloc);
    }
}

// Deletes the engine as the kind the record names; its memory goes whatever
// its destructor raises.
void destroyEngine(DenoiseHandle& h)
{
    void* e = std::exchange(h.engine, nullptr);
    if (h.kind == 0)
        delete static_cast<CNLPolyDenoise*>(e);
    else
        delete static_cast<CNLPyrWltEngine*>(e);
}

// Deletes the record and its engine, whatever the engine's release raises.
void destroyHandle(DenoiseHandle*& slot)
{
    const std::unique_ptr<DenoiseHandle> h(std::exchange(slot, nullptr));
    destroyEngine(*h);
}

// The handle acquisition of dnHandlePrepare and the processing functions.
int acquire(int key, const float profile[6], unsigned char kind, DenoiseHandle** slot)
{
    if (DenoiseHandle* h = *slot) {
        if (!isHandle(h))
            return -3;
        if (h->key == key && h->kind == kind && dnProfilesEqual(profile, h->profile))
            return 1;
        destroyHandle(*slot);
    }
    auto h = std::make_unique<DenoiseHandle>();
    h->key = key;
    h->kind = kind;
    dnProfileCopy(profile, h->profile);
    if (kind == 0) {
        *slot = h.release();
        return -3;
    }
    // A handle without its engine would be taken as set up next time: the
    // record is stored only with its engine set up.
    qx::Owned<CNLPyrWltEngine> engine;
    const bool fast = key == 0 || key == 2, pilot = key != 0 && key != 1;
    engine.emplace().setup(profile, fast, pilot);
    h->engine = engine.release();
    *slot = h.release();
    return 1;
}

bool whole(const GIMG<float>* p) { return p->roi == p->buf && p->roiWidth == p->width && p->roiHeight == p->height; }

// -1 when the planes cannot be processed, -3 when the engine would run on a
// slot without a handle, else 0: checked before anything is touched.
int planesRefusal(GIMG<float>* const planes[3], DenoiseHandle** slot, float strength)
{
    if (!planes || !planes[0] || !planes[1] || !planes[2])
        return -1;
    const int w = planes[0]->width, h = planes[0]->height;
    for (int c = 0; c < 3; ++c)
        if (!whole(planes[c]) || planes[c]->width != w || planes[c]->height != h)
            return -1;
    if (strength > kEngineOn) {
        if (w < kEngineMinSize || h < kEngineMinSize)
            return -1;
        if (!slot || (*slot && !isHandle(*slot)))
            return -3;
    }
    return 0;
}

int processChecked(GIMG<float>* planes[3], const float profile[6], int medianMode, DenoiseHandle** slot, int key,
                   float strength, float lumaSmooth, float noiseScale, float deblurSigma, float lumaGuide,
                   float chromaSmooth, float cbKeep, float crKeep, float grain, float gainFloor, unsigned int grainSeed,
                   float bias)
{
    qxP3RGB2YUV_32f(planes, true);
    if (medianMode > 0) {
        GIMG<float>* chroma[2] = {planes[1], planes[2]};
        const int modes[2] = {medianMode, medianMode};
        medianFilter(chroma, 2, modes, 1.0f, -1.0f);
    }
    if (strength > kEngineOn) {
        if (acquire(key, profile, kWaveletKind, slot) != 1)
            return -3;
        auto* engine = static_cast<CNLPyrWltEngine*>((*slot)->engine);
        engine->processWavelet(planes, gainFloor, strength, noiseScale, 3.0f, 1.5f, deblurSigma, lumaSmooth,
                               lumaGuide, cbKeep, crKeep, chromaSmooth);
    }
    if (grain > 0.01f) {
        GIMG<float>& y = *planes[0];
        unsigned int seed = grainSeed;
        y.status = primAddGaussNoise32f(y.roi, y.step, y.roiSize(), 0.0f, 0.025f * grain, &seed);
    }
    qxP3YUV2RGBExact_32f(planes, -bias);
    return 1;
}

} // namespace

bool dnProfilesEqual(const float a[6], const float b[6])
{
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-6f))
            return false;
    return true;
}

void dnProfileCopy(const float src[6], float dst[6]) { std::copy(src, src + 6, dst); }

PrimRect dnProfileRegion(int width, int height)
{
    auto axis = [](int n, int& at, int& len) {
        if (n >= 2048) {
            len = 2048;
            at = ((n - 2048) / 2) & ~1;
        } else {
            len = n & ~3;
            at = 0;
        }
    };
    PrimRect r{};
    axis(width, r.x, r.width);
    axis(height, r.y, r.height);
    return r;
}

int dnEstimateProfile(const u8* data, int type, int rowBytes, int width, int height, float profile[6])
{
    if (!data || !profile || (type != QX_PS_RGB8 && type != QX_PS_RGB16))
        return 0;
    const PrimRect r = dnProfileRegion(width, height);
    if (r.width < 5 || r.height < 5)
        return 0;
    return memoryAsCode([&] {
        qxnlm::WorkPlanes planes(3, r.width, r.height);
        psRegionToP3_32f(type, const_cast<u8*>(data), rowBytes, width, height, r.x, r.y, r.width, r.height,
                         planes.data());
        qxP3RGB2YUV_32f(planes.data(), false);
        NoiseEstbyMedf est;
        const float n = est.estNoise(planes[0]);
        profile[0] = profile[3] = est.meanLevel;
        profile[1] = 1.4f * n;
        profile[2] = 0.0f;
        profile[4] = (1.4f * n) * 0.35f;
        profile[5] = 0.0f;
        return 1;
    });
}

int dnHandlePrepare(int key, const float profile[6], unsigned char kind, DenoiseHandle** slot)
{
    if (!slot || !profile)
        return -3;
    return memoryAsCode([&] { return acquire(key, profile, kind, slot); });
}

int dnHandleFree(DenoiseHandle*& slot)
{
    if (!slot)
        return 1;
    if (!isHandle(slot))
        return -3;
    destroyHandle(slot);
    return 1;
}

int dnProcessPlanes(GIMG<float>* planes[3], const float profile[6], int medianMode, DenoiseHandle** slot, int key,
                    float strength, float lumaSmooth, float noiseScale, float deblurSigma, float lumaGuide,
                    float chromaSmooth, float cbKeep, float crKeep, float grain, float gainFloor)
{
    if (const int r = planesRefusal(planes, slot, strength))
        return r;
    return memoryAsCode([&] {
        return processChecked(planes, profile, medianMode, slot, key, strength, lumaSmooth, noiseScale, deblurSigma,
                              lumaGuide, chromaSmooth, cbKeep, crKeep, grain, gainFloor, kGrainSeed, 0.0f);
    });
}

int dnProcessHostImage(const HostImageJob* job, const float profile[6], int medianMode, DenoiseHandle** slot,
                       float strength, float lumaSmooth, float noiseScale, float deblurSigma, float lumaGuide,
                       float chromaSmooth, float cbKeep, float crKeep, float grain, float gainFloor)
{
    if (!job)
        return -1;
    if (strength > kEngineOn) {
        if (!slot || (*slot && !isHandle(*slot)))
            return -3;
        if (job->width < kEngineMinSize || job->height < kEngineMinSize)
            return -1;
    }
    return memoryAsCode([&] {
        BlockProcC3P3 blocks(true);
        if (!blocks.init(job->type, const_cast<u8*>(job->src), job->srcRowBytes, job->dst, job->dstRowBytes,
                         job->width, job->height, 512, 512, job->alloc, job->release, job->user, 0.08203125f))
            return -1;
        const int step = 10000 / std::max(1, blocks.countX * blocks.countY);
        // The block processor hands the samples over with the bias; the way
        // back takes it off.
        const float bias = psBlockBias(job->type);
        int count = 0;
        GIMG<float>** planes = blocks.getNextBlock();
        if (!planes)
            return -1;
        for (unsigned int block = 0; planes; planes = blocks.getNextBlock(), ++block) {
            count += step;
            if (job->progress && job->progress(count, 10000, job->user) == 0)
                return 0;
            if (processChecked(planes, profile, medianMode, slot, 1, strength, lumaSmooth, noiseScale, deblurSigma,
                               lumaGuide, chromaSmooth, cbKeep, crKeep, grain, gainFloor, kGrainSeed + block,
                               bias) != 1)
                return -3;
            blocks.setBlock();
        }
        return 1;
    });
}

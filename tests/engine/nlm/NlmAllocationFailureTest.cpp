#include "core/errors.h"
#include "nlm/CNLImDenoise.h"
#include "nlm/CNLImDnCn.h"
#include "nlm/NoiseEstbyMedf.h"

#include "engineErrors.h"
#include "newFailure.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>

using namespace qxtest;

namespace {

// Every allocation point in turn fails (the primitive allocators after
// `after` successes, the containers' fallback always), until a run gets
// through; returns the codes the failed runs threw. The leak checker of the
// sanitizer build sees whatever a failed run left behind.
std::set<int> codesOfFailedAllocations(const std::function<void()>& run, bool& succeeded)
{
    std::set<int> codes;
    succeeded = false;
    for (int after = 0; after < 400 && !succeeded; ++after) {
        primSetAllocFailure({after, 0});
        const int code = thrownCode(run);
        primSetAllocFailure({});
        if (code == 0)
            succeeded = true;
        else
            codes.insert(code);
    }
    return codes;
}

TEST(NlmAllocationFailures, EveryCodeReachesTheCaller)
{
    const int w = 48, h = 40;
    Image img = checker(w, h, 8, 0.3f, 0.7f);
    addNoise(img, 0.04f, 3);
    auto a = toPlane(img), b = toPlane(img), out0 = toPlane(img), out1 = toPlane(img);
    GIMG<float>* src[2] = {a.get(), b.get()};
    GIMG<float>* dst[2] = {out0.get(), out1.get()};
    GIMG<float>* match[1] = {a.get()};
    const std::set<int> denoiserCodes = {qxerr::Alloc, qxerr::FftBuffers, qxerr::GroupGains, qxerr::FftWork};

    bool ok = false;
    EXPECT_EQ(codesOfFailedAllocations(
                  [&] {
                      CNLImDenoise d;
                      d.denoise(a.get(), 2, src, dst);
                  },
                  ok),
              denoiserCodes);
    EXPECT_TRUE(ok);

    EXPECT_EQ(codesOfFailedAllocations(
                  [&] {
                      CNLImDnCn d;
                      d.setParam(0.125f, 1.25f, 3.0f, 0.04f, 1.5f, 0.0f, 1.5f, 0.7f, 1);
                      d.denoise(1, match, a.get(), nullptr, 2, src, dst);
                  },
                  ok),
              denoiserCodes);
    EXPECT_TRUE(ok);

    EXPECT_EQ(codesOfFailedAllocations(
                  [&] {
                      NoiseEstbyMedf est;
                      float noise[2];
                      est.estimate(a.get(), noise);
                  },
                  ok),
              std::set<int>{qxerr::Alloc});
    EXPECT_TRUE(ok);
}

// A slot's scratch is made of several records and buffers: whichever of its
// records cannot be had, the ones made before it are given back.
TEST(NlmAllocationFailures, SlotScratchGivesBackWhatItMadeWhenARecordCannotBeHad)
{
    CNLImDenoise groups;
    CNLImDnCn channels;
    for (CNLBase* d : {static_cast<CNLBase*>(&groups), static_cast<CNLBase*>(&channels)}) {
        bool made = false;
        for (int after = 0; after < 20 && !made; ++after) {
            const long long live = liveNewBlocks();
            void* work = nullptr;
            failNewAfter(after);
            try {
                work = d->createWork();
                made = true;
            } catch (const std::bad_alloc&) {
            }
            failNewAfter(-1);
            if (made)
                d->releaseWork(work);
            EXPECT_EQ(liveNewBlocks(), live) << "records left after failing at new " << after;
        }
        EXPECT_TRUE(made);
    }
}

} // namespace

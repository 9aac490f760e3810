#include "pipeline/lumaDeblur.h"

#include "core/progress.h"
#include "filters/DeblurLR.h"
#include "pipeline/denoisePipeline.h"
#include "pipelineFixtures.h"
#include "threadRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A soft vertical and a soft horizontal edge between 6000 and 20000.
void softEdges(GIMG<short>& p)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const float ex = 1.0f / (1.0f + std::exp(-(x - 301.5f) / 1.2f));
            const float ey = 1.0f / (1.0f + std::exp(-(y - 170.5f) / 1.2f));
            p.at(x, y) = short(6000.0f + 7000.0f * ex + 7000.0f * ey);
        }
}

TEST(LumaDeblur, TiledMatchesWholePlaneAndSharpens)
{
    const int w = 611, h = 402;
    GIMG<short> tiled(w, h);
    softEdges(tiled);
    ASSERT_TRUE(deblurLumaTiles(tiled, 0.7f));

    // The same deconvolution over the whole plane at once.
    GIMG<short> src(w, h);
    softEdges(src);
    GIMG<float> in(w, h), out(w, h);
    primConvert16s32f(src.roi, src.step, in.roi, in.step, {w, h});
    primMulConstInPlace32f(1.0f / 32768.0f, in.roi, in.step, {w, h});
    primAddConstInPlace32f(0.01f, in.roi, in.step, {w, h});
    DeblurLR lr;
    const DeblurShape shape = deblurShape(0.7f);
    lr.Setup(shape.iterations, shape.sigma, -1.0f);
    lr.proc(in, out);

    int worst = 0, over = 0;
    for (int y = 40; y < h - 40; ++y)
        for (int x = 40; x < w - 40; ++x) {
            const float want = (out.at(x, y) - 0.01f) * 32768.0f;
            const int d = int(std::fabs(tiled.at(x, y) - want));
            over += d > 12;
            worst = std::max(worst, d);
        }
    // Tiles cross-fade into the whole-plane result; only right on a strong
    // edge that crosses a tile border do the tile boundaries show, a little.
    EXPECT_LT(over, (w - 80) * (h - 80) / 500);
    EXPECT_LE(worst, 320);

    // Steeper across the edge than before, flat areas kept.
    EXPECT_GT(tiled.at(303, 60) - tiled.at(300, 60), src.at(303, 60) - src.at(300, 60));
    EXPECT_NEAR(tiled.at(100, 60), src.at(100, 60), 8);
}

// Neighbouring tiles blend their ramps with what the other left there, so the
// plane must not depend on which thread finishes its tile first.
TEST(LumaDeblur, SamePlaneAtAnyThreadCount)
{
    EXPECT_TRUE(qxtest::sameBitsAtAnyThreadCount([] {
        GIMG<short> p(611, 402);
        softEdges(p);
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 600.0f);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.at(x, y) = short(float(p.at(x, y)) + noise(rng));
        EXPECT_TRUE(deblurLumaTiles(p, 0.3f));
        std::vector<float> samples;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                samples.push_back(p.at(x, y));
        return samples;
    }));
}

// Whatever allocation fails, inside the tile loop or before it, the call ends
// with the allocation error and frees the engine.
TEST(LumaDeblur, AllocationFailuresAnywhereAreReported)
{
    auto noDct3d = [](GIMG<short>*[3], const Dct3dSettings&, ProgressRec*) { return 0; };
    const DenoiseStages stages = {noDct3d, &deblurLumaTiles};
    pipetest::HostImage img(3, 500, 300);
    img.fill([](int x, int y, int c) { return (x * 40 + y * 13 + c * 900) % 32768; });
    int failures = 0;
    for (int after = 0; after < 40; after += 3) {
        pipetest::Progress pr;
        QXPSImage rec = img.record();
        const QXHM4NoiseProfile profile{0, 0, 0, 0, 0, 0.3f};
        const DenoiseRequest r{&pr.rec, &rec, &profile.luma, 0, 0.5f, 0, 0, 0, 0, nullptr, nullptr};
        primSetAllocFailure({after, 0});
        const int result = denoiseHm4Run(r, stages);
        primSetAllocFailure({-1, -1});
        EXPECT_TRUE(result == -898 || result == -892 || result == 1) << after << ": " << result;
        failures += result == -898;
        EXPECT_FALSE(qxbusy::isBusy());
    }
    EXPECT_GE(failures, 5);
}

} // namespace

// Throughput of the frame library's in-place pipelines on a 1024 x 768
// photograph, in megapixels per second with 1 and 16 threads: the channel
// noise reduction and the three-channel enhancement with every stage on (both
// run on the calling thread; the filters and primitives they call have
// parallel loops of their own).
#include "frame/spatial/channelNoise.h"
#include "frame/spatial/enhanceFrame.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kW = 1024, kH = 768;

// The photograph as packed 8-bit R, G, B pixels.
const std::vector<unsigned char>& photoRgb()
{
    static const std::vector<unsigned char> px = [] {
        const qxtest::Image img = qxbench::mirroredPhoto("coffee.png", kW, kH);
        std::vector<unsigned char> v(size_t(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    v[(size_t(y) * kW + x) * 3 + c] = static_cast<unsigned char>(std::lround(img.at(x, y, c)));
        return v;
    }();
    return px;
}

void BM_ReduceChannelNoise_8u(benchmark::State& state)
{
    qxbench::Threads threads(state);
    std::vector<unsigned char> px = photoRgb();
    const float levels[3] = {4.0f, 4.0f, 1.0f};
    const float factors[3] = {1.0f, 1.0f, 1.2f};
    for (auto _ : state) {
        state.PauseTiming();
        px = photoRgb();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            qxframe::reduceChannelNoise(0, px.data() + 1, 3, 3 * kW, kW, kH, 12.0f, 1.5f, 0.5f, 0.0f, 1, levels, factors));
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_ReduceChannelNoise_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnhanceFrameC3_8u(benchmark::State& state)
{
    qxbench::Threads threads(state);
    std::vector<unsigned char> px = photoRgb();
    for (auto _ : state) {
        state.PauseTiming();
        px = photoRgb();
        state.ResumeTiming();
        benchmark::DoNotOptimize(qxframe::enhanceFrameC3_8u(px.data(), 3, 3 * kW, kW, kH, 1, 0, 1.3, 0.01, 1.2, 1.2,
                                                            2.0, 1.0, 1.0, 1.5, 1.5, 0.01, 0));
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_EnhanceFrameC3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

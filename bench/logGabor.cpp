// Throughput of the log-Gabor filter on a 1024 x 768 photograph with noise
// of sigma 10: the analysis of a noise sample the size of the image and the
// filtering with the levels it gives, in megapixels per second at 1 and 16
// threads (the filter runs on the calling thread).
#include "frame/spatial/LogGaborFilter.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace qxframe;
using qxbench::perMegapixel;
using qxbench::Threads;

constexpr int kW = 1024, kH = 768;
constexpr double kPixels = double(kW) * kH;

// The green samples of the photograph, with noise (noisy) or noise alone
// around mid grey.
PlaneBuffer<u8> plane(bool photo)
{
    const qxtest::Image src = qxbench::mirroredPhoto("coffee.png", kW, kH);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    PlaneBuffer<u8> p;
    allocPlane(p, kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float base = photo ? src.data[(size_t(y) * kW + x) * 3 + 1] : 128.0f;
            p.row(y)[x] = u8(std::clamp(std::lround(base + noise(rng)), 0L, 255L));
        }
    return p;
}

void BM_LogGaborAnalyse(benchmark::State& state)
{
    Threads threads(state);
    const PlaneBuffer<u8> sample = plane(false);
    LogGaborFilter f(6);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.analyseImage(sample));
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_LogGaborAnalyse)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogGaborFilter(benchmark::State& state)
{
    Threads threads(state);
    const PlaneBuffer<u8> image = plane(true);
    LogGaborFilter f(6);
    const float fractions[4] = {0.6f, 0.6f, 0.6f, 0.6f};
    f.setPercentiles(fractions);
    f.analyseImage(plane(false));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.filterImage(image));
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_LogGaborFilter)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The whole 3-D DCT denoiser on three noisy 16-bit planes (luma and two
// colour differences of a photograph, mirrored out to 1024 x 768), reported in
// megapixels per second, with 1 and with 4 threads.
#include "dct3d/Denoise3DCT.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1024, kH = 768;
constexpr float kSigma = 0.06f;

// Y, Cb, Cr of the photograph in 0..32767 with noise, mirrored to kW x kH.
std::vector<qxtest::Image> noisyChannels()
{
    std::vector<qxtest::Image> ch = qxtest::toYcc32767(qxbench::mirroredPhoto("chelsea.png", kW, kH));
    for (int c = 0; c < 3; ++c)
        qxtest::addNoise(ch[size_t(c)], kSigma * 32767.0f, 10u + unsigned(c));
    return ch;
}

void BM_Denoise3DCT(benchmark::State& state)
{
    std::srand(1);
    static const std::vector<qxtest::Image> channels = noisyChannels();
    const int before = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const float bands[4] = {2.5f * kSigma, 2.5f * kSigma, 2.5f * kSigma, 2.5f * kSigma};
    const float gains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<GIMG<short>>> planes;
        for (const auto& c : channels) {
            planes.push_back(std::make_unique<GIMG<short>>(kW, kH));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    planes.back()->at(x, y) = static_cast<short>(std::clamp(std::lround(c.at(x, y)), -32767L, 32767L));
        }
        state.ResumeTiming();
        Denoise3DCT d;
        d.setParam(true, bands, gains, 0.3f, 0.0f, 0.0f, 0.0f);
        for (auto& p : planes)
            d.addChannel(p.get());
        benchmark::DoNotOptimize(d.proc());
    }
    omp_set_num_threads(before);
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_Denoise3DCT)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the exports on a 12-megapixel photograph (the coffee photograph
// tiled to 4000 x 3000 with noise of sigma 10), 8 and 16 bits per channel,
// reported as megapixels per second of the host image.
#include "qxihushmark50.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 4000, kH = 3000;

struct Host {
    int type;
    int rowBytes;
    std::vector<uint8_t> clean;
    std::vector<uint8_t> work;

    QXPSImage record() { return QXPSImage{type, work.data(), rowBytes, kW, kH, 0}; }
    void restore() { std::memcpy(work.data(), clean.data(), clean.size()); }
};

// Built once per bit depth: mirrored tiles of the photograph, so no seams.
Host& photo(int type)
{
    static Host hosts[2];
    Host& h = hosts[type == 1 ? 0 : 1];
    if (!h.clean.empty())
        return h;
    qxtest::Image big = qxbench::mirroredPhoto("coffee.png", kW, kH);
    qxtest::addNoise(big, 10.0f, 2024);
    h.type = type;
    if (type == 1) {
        h.rowBytes = kW * 3;
        h.clean = qxtest::toRgb8(big);
    } else {
        h.rowBytes = kW * 6;
        const std::vector<uint16_t> s = qxtest::toRgb16(big, 32768.0f / 255.0f);
        h.clean.resize(s.size() * 2);
        std::memcpy(h.clean.data(), s.data(), h.clean.size());
    }
    h.work = h.clean;
    return h;
}

void BM_NoiseEstimate(benchmark::State& state)
{
    Host& h = photo(int(state.range(0)));
    QXPSImage rec = h.record();
    QXHM4NoiseProfile p;
    for (auto _ : state)
        benchmark::DoNotOptimize(qxHm4NoiseEst(&rec, &p.luma));
    qxbench::perMegapixel(state, double(kW) * kH);
    state.counters["luma"] = p.luma;
}
BENCHMARK(BM_NoiseEstimate)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per direction at the default banding width of 20.
void BM_BandingEstimate(benchmark::State& state)
{
    Host& h = photo(int(state.range(0)));
    QXPSImage rec = h.record();
    const int direction = int(state.range(1));
    std::vector<int> table(3 * (direction == 1 ? kH : kW) + 32);
    ProgressRec pr{0, 0, nullptr, nullptr, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(qxBandingEst(&pr, &rec, direction, 20, table.data()));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_BandingEstimate)->Args({1, 1})->Args({1, 2})->Args({3, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole noise reduction with the dialog's default sliders (detail 0, black
// level 1, nothing else) and the noise levels the engine estimates.
void BM_DenoiseHm4(benchmark::State& state)
{
    Host& h = photo(int(state.range(0)));
    h.restore();
    QXPSImage rec = h.record();
    QXHM4NoiseProfile p;
    qxHm4NoiseEst(&rec, &p.luma);
    p.detail = 0.0f;
    ProgressRec pr{0, 0, nullptr, nullptr, 0};
    for (auto _ : state) {
        state.PauseTiming();
        h.restore();
        state.ResumeTiming();
        const int rc = qxDenoiseHm4(&pr, &rec, &p.luma, 0.0f, 0.0f, 0, 0.0f, 1.0f, 0.0f, 0, nullptr, nullptr);
        if (rc != 1)
            state.SkipWithError("qxDenoiseHm4 failed");
    }
    qxbench::perMegapixel(state, double(kW) * kH);
    state.counters["s/Mpix"] = benchmark::Counter(double(kW) * kH * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DenoiseHm4)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

// Throughput of the tonal filters: the local histogram equaliser, the
// lightness adjuster with its base/detail split, the HLS enhancement pipeline
// and the tone-curve operations, in megapixels per second with 1 and with 16
// threads.
#include "tonal/BilateralLocalHistEq.h"
#include "tonal/HLSEnhance.h"
#include "tonal/LAdjust.h"
#include "tonal/ToneCurve.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <memory>

namespace {

using qxbench::noisyPlane;
using qxbench::perMegapixel;

constexpr int kW = 1024, kH = 1024;

using qxbench::Threads;

void BM_BilateralLocalHistEq(benchmark::State& state)
{
    Threads threads(state);
    auto plane = noisyPlane(kW, kH);
    BilateralLocalHistEq eq;
    eq.setup(kW, kH, 50, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 1.0f, 0.4f);
    for (auto _ : state)
        benchmark::DoNotOptimize(eq.proc(*plane, 0.5f, 0.0f, 0.5f));
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_BilateralLocalHistEq)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The split with its median prefilter, an equalisation, the brightness curve
// and a reshaped detail layer.
void BM_LAdjustDecompose(benchmark::State& state)
{
    Threads threads(state);
    auto plane = noisyPlane(kW, kH);
    LAdjust l;
    l.rangeStep = 0.05f;
    l.detailGain = 1.5f;
    l.detailExponent = 0.8f;
    l.equalizeAmount = 0.3f;
    for (auto _ : state)
        benchmark::DoNotOptimize(l.procNow(*plane));
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_LAdjustDecompose)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HLSEnhance(benchmark::State& state)
{
    Threads threads(state);
    const qxtest::Image photo = qxbench::mirroredPhoto("chelsea.png", kW, kH);
    IMG3<float> image(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 3 * kW; ++x)
            image.roiRow(y)[x] = photo.data[size_t(y) * 3 * kW + x] / 255.0f;
    HLSEnhance e;
    e.sharpenAmount = 1.5f;
    e.hueShift = 0.05f;
    e.lightness.rangeStep = 0.05f;
    e.lightness.detailGain = 1.3f;
    e.saturation.gain = 1.1f;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.proc(image));
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_HLSEnhance)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tone-curve operations as the detail pipeline runs them: one object per
// band of rows, bands in parallel.
void BM_ToneCurve(benchmark::State& state)
{
    Threads threads(state);
    const int op = static_cast<int>(state.range(1));
    auto a = noisyPlane(kW, kH, 0.1f, 0.9f), b = noisyPlane(kW, kH, -0.3f, 0.3f);
    constexpr int kBand = 32;
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(a, b) firstprivate(op)
        for (int y0 = 0; y0 < kH; y0 += kBand) {
            GIMG<float> pa(kW, kBand, a->roiRow(y0), a->step), pb(kW, kBand, b->roiRow(y0), b->step);
            ToneCurve t;
            switch (op) {
            case 0: t.applyGammaContrast(pa, 0.3f, 0.2f, 1.5f, 0.35f); break;
            case 1: t.applyShadowHighlight(pa, 0.3f, 0.2f); break;
            case 2: t.applyMidtoneContrast(pa, 0.1f, 0.3f, 0.1f, 0.1f); break;
            case 3: t.applySignedPower(pb, 0.3f, 0.5f, 0.2f, -0.75f, 0.75f, 2.0f); break;
            default: t.adjustChroma(pa, pb, 0.3f, 0.2f, 0.1f, 0.0f, 0.0f); break;
            }
        }
    }
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_ToneCurve)
    ->ArgNames({"threads", "op"})
    ->ArgsProduct({{1, 16}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

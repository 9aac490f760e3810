// Throughput of the wavelet, bilateral and deconvolution filters, reported as
// megapixels per second of the plane they filter.
#include "filters/BilateralFilter.h"
#include "filters/CDTDWT2dDenoise.h"
#include "filters/CDTDWT2dDnCbCr.h"
#include "filters/DeblurLR.h"

#include "fixtures.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<GIMG<float>> noisyPlane(int w, int h, float lo, float hi)
{
    qxtest::Image img = qxtest::checker(w, h, 37, lo, hi);
    qxtest::addNoise(img, 0.05f, 11);
    auto p = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = img.at(x, y);
    return p;
}

void perMegapixel(benchmark::State& state, double pixels)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_BilateralFilter(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w;
    auto plane = noisyPlane(w, h, 0.2f, 0.8f);
    BilateralFilter f;
    f.setup(w, h, 8, false, 0.0f, 1.0f, 0.05f);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.proc(*plane, *plane, 0.0f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BilateralFilter)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tile of the blur reduction: 240 x 240 plus 32-pixel margins.
void BM_DeblurLR(benchmark::State& state)
{
    const int w = 304, h = 304;
    const float sigma = float(state.range(0)) / 10.0f;
    auto in = noisyPlane(w, h, 0.3f, 0.7f);
    GIMG<float> out(w, h);
    for (auto _ : state) {
        DeblurLR d;
        d.Setup(0, sigma, -1.0f);
        benchmark::DoNotOptimize(d.proc(*in, out));
    }
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_DeblurLR)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// One chroma tile pass of the 3-D DCT denoiser's chroma stage, four levels.
void BM_CDTDWT2dDnCbCr(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w;
    auto y = noisyPlane(w, h, 0.3f, 0.7f), cb = noisyPlane(w, h, -0.1f, 0.1f), cr = noisyPlane(w, h, 0.1f, -0.1f);
    CDTDWT2dDnCbCr d;
    d.init(w, h, 4, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.denoiseC(*y, *cb, *cr, 0.05f, 0.05f, 0.13f, 0.05f, 0.13f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_CDTDWT2dDnCbCr)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CDTDWT2dDenoise(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w;
    auto p = noisyPlane(w, h, 0.3f, 0.7f);
    CDTDWT2dDenoise d;
    d.init(w, h, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.denoise(*p, 0.05f, 0.1f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_CDTDWT2dDenoise)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the wavelet, bilateral and deconvolution filters, reported as
// megapixels per second of the plane they filter.
#include "filters/BLF3CnJoint.h"
#include "filters/BLFBaseDetail.h"
#include "filters/BilateralFilter.h"
#include "filters/BilateralFilterCn.h"
#include "filters/BilateralFilterMed.h"
#include "filters/CBLFRGB.h"
#include "filters/CDTDWT2dDnCR.h"
#include "filters/CUpSampleQX2X.h"
#include "filters/CDTDWT2dDenoise.h"
#include "filters/CDTDWT2dDnCbCr.h"
#include "filters/DeblurLR.h"
#include "filters/WLTDenoise.h"
#include "pipeline/lumaDeblur.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using qxbench::noisyPlane;
using qxbench::perMegapixel;

// Each benchmark here prepares its planes before the timed loop, calls one filter per iteration
// and gives the result to DoNotOptimize, so the compiler can't drop the call. After the loop,
// perMegapixel turns the pixel count and the iterations into a rate. The input is synthetic:
// mostly noisyPlane with its fixed seed, or integer patterns for the byte filters, so runs see the
// same data. All registrations use wall-clock time, because the filters may spread work over
// threads that the main thread's CPU time would miss.
void BM_BilateralFilter(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w;
    auto plane = noisyPlane(w, h, 0.2f, 0.8f);
    BilateralFilter f;
    // Setup runs once before the loop, so only proc is timed. The same plane is then passed for
    // both of its image arguments.
    f.setup(w, h, 8, false, 0.0f, 1.0f, 0.05f);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.proc(*plane, *plane, 0.0f));
    // The image is square, so the argument 256 counts 65,536 pixels per iteration and 1024 counts
    // 1,048,576.
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BilateralFilter)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tile of the blur reduction: 240 x 240 plus 32-pixel margins.
void BM_DeblurLR(benchmark::State& state)
{
    // 240 + 2 * 32 = 304 on each side.
    const int w = 304, h = 304;
    // Benchmark arguments are integers, so sigma travels in tenths: 5 becomes 0.5 and 15 becomes
    // 1.5.
    const float sigma = float(state.range(0)) / 10.0f;
    auto in = noisyPlane(w, h, 0.3f, 0.7f);
    GIMG<float> out(w, h);
    // The filter is constructed and set up inside the loop, so the measured time includes that
    // cost as well as proc.
    for (auto _ : state) {
        DeblurLR d;
        d.Setup(0, sigma, -1.0f);
        benchmark::DoNotOptimize(d.proc(*in, out));
    }
    // The margins count too: the rate is over 304 x 304 = 92,416 pixels, not the 57,600 of the
    // inner tile.
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_DeblurLR)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole blur reduction of a 2000 x 1500 luma plane at strength 0.3, on
// 1, 4 (the export's cap) and 16 threads.
void BM_LumaDeblurTiles(benchmark::State& state)
{
    const int w = 2000, h = 1500;
    // Sets the team size from the first argument and must stay in scope for the whole loop; its
    // destructor puts the old size back for the next benchmark.
    qxbench::Threads threads(state);
    auto plane = noisyPlane(w, h, 0.3f, 0.7f);
    GIMG<short> src(w, h), luma(w, h);
    // Scales the 0..1 floats to 16-bit samples, truncating: 0.7 becomes 22936. The levels 0.3 and
    // 0.7 leave six sigma of noise before either end of 0..1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.at(x, y) = static_cast<short>(plane->at(x, y) * 32767.0f);
    for (auto _ : state) {
        // deblurLumaTiles is handed luma alone, so luma is refilled from the untouched src before
        // each call. The pause keeps this copy out of the measured time.
        state.PauseTiming();
        primCopy16(src.roi, src.step, luma.roi, luma.step, {w, h});
        state.ResumeTiming();
        benchmark::DoNotOptimize(deblurLumaTiles(luma, 0.3f));
    }
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_LumaDeblurTiles)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();


// One chroma tile pass of the 3-D DCT denoiser's chroma stage, four levels.
void BM_CDTDWT2dDnCbCr(benchmark::State& state)
{
    const int w = int(state.range(0)), h = w;
    // The limits of cr are swapped against those of cb, so the checker cells where cb is low are
    // those where cr is high.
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
    // Two is passed here where the chroma benchmarks pass 4, so their rates don't compare like for
    // like.
    d.init(w, h, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.denoise(*p, 0.05f, 0.1f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_CDTDWT2dDenoise)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();


void BM_BilateralFilterCn(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    auto g = noisyPlane(w, h, 0.2f, 0.8f), a = noisyPlane(w, h, 0.1f, 0.5f), b = noisyPlane(w, h, 0.3f, 0.9f),
         c = noisyPlane(w, h, 0.0f, 0.4f);
    // These are borrowed pointers; the unique_ptrs above own the planes and must outlive the loop.
    GIMG<float>* planes[3] = {a.get(), b.get(), c.get()};
    BilateralFilterCn f;
    f.setup(3, w, h, 8, 0.0f, 1.0f, 0.05f);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.proc(planes, *g));
    // Counts the pixels of one plane, although three go through the filter in each iteration.
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BilateralFilterCn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BilateralFilterMed(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    auto p = noisyPlane(w, h, 0.2f, 0.8f);
    BilateralFilterMed f;
    // The mode comes from the benchmark argument, 3 or 5. Both fields are set before the first
    // proc, as this filter has no setup call here.
    f.medianMode = int(state.range(0));
    f.rStep = 0.05f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.proc(*p));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BilateralFilterMed)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BLFBaseDetail(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    auto p = noisyPlane(w, h, 0.2f, 0.8f);
    // Allocated once and reused by every iteration, so its allocation isn't timed.
    GIMG<float> detail(w, h);
    BLFBaseDetail f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.proc(*p, detail, 0.1f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BLFBaseDetail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WLTDenoise(benchmark::State& state)
{
    const int w = 512, h = 512;
    auto r = noisyPlane(w, h, 0.2f, 0.8f), g = noisyPlane(w, h, 0.3f, 0.7f), b = noisyPlane(w, h, 0.1f, 0.6f);
    GIMG<float>* planes[3] = {r.get(), g.get(), b.get()};
    const float strength[2] = {0.05f, 0.05f};
    WLTDenoise f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.proc(planes, strength));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_WLTDenoise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CDTDWT2dDnYCbCr(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    auto y = noisyPlane(w, h, 0.3f, 0.7f), cb = noisyPlane(w, h, -0.1f, 0.1f), cr = noisyPlane(w, h, 0.1f, -0.1f);
    CDTDWT2dDnYCbCr d;
    d.init(w, h, 4);
    // Unlike denoiseC above, this call also takes settings for the luma plane, so its rate covers
    // luma and chroma together.
    for (auto _ : state)
        benchmark::DoNotOptimize(d.denoise(*y, *cb, *cr, 0, 0.05f, 0.13f, 0.05f, 0.05f, 0.05f, 0.13f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_CDTDWT2dDnYCbCr)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CDTDWT2dDnCR(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    // Both planes have the same levels and noise seed, but they are separate buffers.
    auto p = noisyPlane(w, h, 0.3f, 0.7f), g = noisyPlane(w, h, 0.3f, 0.7f);
    CDTDWT2dDnCR d;
    d.init(w, h, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.denoise(*p, *g, 0.05f, 0.05f, 0.13f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_CDTDWT2dDnCR)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BLF3CnJoint(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    auto a = noisyPlane(w, h, 0.2f, 0.8f), b = noisyPlane(w, h, 0.3f, 0.7f), c = noisyPlane(w, h, 0.1f, 0.6f);
    GIMG<float>* planes[3] = {a.get(), b.get(), c.get()};
    const float spatial[3] = {1.5f, 1.5f, 1.5f};
    const float range = 0.1f;
    BLF3CnJoint f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Proc(planes, planes, range, spatial));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BLF3CnJoint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CBLFRGB(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    std::vector<unsigned char> data[3];
    unsigned char* planes[3];
    for (int k = 0; k < 3; ++k) {
        data[k].resize(size_t(w) * h);
        // Multiplying the index scatters the bytes, and each plane takes its eight bits one
        // position higher. For i = 1 the three planes get 121, 188 and 222.
        for (size_t i = 0; i < data[k].size(); ++i)
            data[k][i] = (unsigned char)((i * 2654435761u >> (8 + k)) & 255);
        planes[k] = data[k].data();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CBLFRGB(w, h, planes, w, 3, planes, w, 3, 2, 30.0f, 1.5f, 1.0f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_CBLFRGB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Output megapixels of the 2x enlargement, three guides.
template <class T>
void upsampleBench(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    // The source has half the width and height; the destination and the guides have the full
    // output size.
    GIMG<T> src(w / 2, h / 2), dst(w, h), g0(w, h), g1(w, h), g2(w, h);
    // The loop uses each plane's own size because src is smaller. Values stay in 0..199, so they
    // fit a byte and both types get the same numbers: x = 10, y = 20 gives 330 % 200 = 130.
    for (auto* p : {&src, &dst, &g0, &g1, &g2})
        for (int y = 0; y < p->height; ++y)
            for (int x = 0; x < p->width; ++x)
                p->at(x, y) = T((x * 7 + y * 13) % 200);
    GIMG<T>* s[1] = {&src};
    GIMG<T>* d[1] = {&dst};
    GIMG<T>* g[3] = {&g0, &g1, &g2};
    for (auto _ : state)
        benchmark::DoNotOptimize(CUpSampleQX2X(s, d, 1, g, 3, 9.0f));
    // Counts output pixels, four for each source pixel.
    perMegapixel(state, double(w) * h);
}
// BENCHMARK registers a plain function under its name, so each pixel type gets a wrapper of its
// own.
void BM_CUpSampleQX2X_8u(benchmark::State& state) { upsampleBench<unsigned char>(state); }
void BM_CUpSampleQX2X_32f(benchmark::State& state) { upsampleBench<float>(state); }
BENCHMARK(BM_CUpSampleQX2X_8u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CUpSampleQX2X_32f)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

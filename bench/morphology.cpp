// Throughput of the area morphology, the edge and band-pass maps, the
// weighted-least-squares smoother and the 16-bit guided upsampler, in
// megapixels per second of the plane they produce, with 1 and 16 threads.
#include "filters/CUpSampleQX2X.h"
#include "tonal/MaxTree.h"
#include "tonal/SimplifyFilter.h"
#include "tonal/WLSFilterI.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using qxbench::perMegapixel;

// Times each filter on planes cut from a photograph, built before the timing loop starts. Filters
// that work on planes they are handed go through a pair of callbacks, one that refills those
// planes from an untouched copy and one that makes the call; the upsampler writes to a separate
// plane and uses a plain loop. Both dimensions must stay even, because the upsampling case halves
// them for its source.
constexpr int kW = 1024, kH = 768;

// One channel of the photograph, mirrored out to w x h, as a 0..1 plane.
std::unique_ptr<GIMG<float>> photoPlane(int w, int h, int channel)
{
    const qxtest::Image img = qxbench::mirroredPhoto("chelsea.png", w, h);
    auto p = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = img.at(x, y, channel) / 255.0f;
    return p;
}

using qxbench::Threads;

void BM_MaxTreeFilter(benchmark::State& state)
{
    Threads threads(state);
    auto src = photoPlane(kW, kH, 1);
    GIMG<unsigned char> img(kW, kH);
    qxbench::timeFromReset(
        state,
        [&] {
            // Rounding matters here: a sample stored as n / 255 may come back just under n, and a
            // bare cast would then drop it to n - 1.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    img.at(x, y) = (unsigned char)std::lround(src->at(x, y) * 255.0f);
        },
        [&] {
            // The tree is constructed inside the measured call, so its set-up counts along with
            // the filtering.
            MaxTree tree;
            tree.areaThreshold = 50;
            return tree.filter(img);
        });
    perMegapixel(state, double(kW) * kH);
}
// Wall time is used because the default CPU time covers the main thread alone and would miss work
// done on OpenMP workers.
BENCHMARK(BM_MaxTreeFilter)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three planes per call, counted as one image.
template <class F>
void onThreePlanes(benchmark::State& state, F call)
{
    Threads threads(state);
    // source keeps the original samples, while work owns the planes that the raw pointers in
    // planes refer to.
    std::unique_ptr<GIMG<float>> source[3], work[3];
    GIMG<float>* planes[3];
    for (int c = 0; c < 3; ++c) {
        source[c] = photoPlane(kW, kH, c);
        work[c] = std::make_unique<GIMG<float>>(kW, kH);
        planes[c] = work[c].get();
    }
    qxbench::timeFromReset(
        state,
        [&] {
            // Without this refill, a filter that writes into its planes would get its own previous
            // output as input.
            for (int c = 0; c < 3; ++c)
                primCopy32(source[c]->roi, source[c]->step, work[c]->roi, work[c]->step, work[c]->roiSize());
        },
        [&] { return call(planes); });
    perMegapixel(state, double(kW) * kH);
}

void BM_Simplify(benchmark::State& state)
{
    const SimplifyFilter f;
    onThreePlanes(state, [&](GIMG<float>** p) { return f.Simplify(p, 100, 2.5f); });
}
BENCHMARK(BM_Simplify)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Edge(benchmark::State& state)
{
    onThreePlanes(state, [](GIMG<float>** p) { return SimplifyFilter::Edge(p, 3, 4, 6.0f, 1.0f, 0.0f, 1.0f); });
}
BENCHMARK(BM_Edge)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bandpass(benchmark::State& state)
{
    // Only the middle plane is filtered, although the shared reset refills all three.
    onThreePlanes(state, [](GIMG<float>** p) { return SimplifyFilter::Bandpass(*p[1], 10, 200, 0.2f, 2.0f, 0.7f); });
}
BENCHMARK(BM_Bandpass)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// 30 iterations, as the detail pipeline asks for, on a smaller plane.
void BM_WLSFilterI(benchmark::State& state)
{
    Threads threads(state);
    const int w = 512, h = 384;
    auto data = photoPlane(w, h, 1);
    auto guide = photoPlane(w, h, 1);
    GIMG<float> estimate(w, h), logGuide(w, h);
    WLSFilterI f;
    qxbench::timeFromReset(
        state,
        [&] {
            // The estimate starts as a copy of the data, so each run begins its 30 iterations from
            // the same point and not from an already smoothed result.
            primCopy32(data->roi, data->step, estimate.roi, estimate.step, estimate.roiSize());
            primCopy32(guide->roi, guide->step, logGuide.roi, logGuide.step, logGuide.roiSize());
        },
        [&] { return f.run(*data, estimate, logGuide, 0.35f, 1.2f, true, 30); });
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_WLSFilterI)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// One source and one guide into a plane of twice the size, sigma 1024, as
// the detail pyramid upsamples a level.
void BM_UpSample16s(benchmark::State& state)
{
    Threads threads(state);
    auto fine = photoPlane(kW, kH, 1);
    GIMG<short> src(kW / 2, kH / 2), dst(kW, kH), guide(kW, kH);
    // Scaling by 32767 keeps a full-scale sample of 1.0 within short; 32768 would not fit.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            guide.at(x, y) = short(std::lround(fine->at(x, y) * 32767.0f));
    // Every second guide sample in each direction forms the source, so src(3, 2) is guide(6, 4).
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x)
            src.at(x, y) = guide.at(2 * x, 2 * y);
    GIMG<short>* s[1] = {&src};
    GIMG<short>* d[1] = {&dst};
    GIMG<short>* g[1] = {&guide};
    for (auto _ : state)
        benchmark::DoNotOptimize(CUpSampleQX2X(s, d, 1, g, 1, 1024.0f));
    // The rate counts output pixels, four times as many as the source has.
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_UpSample16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the utility plane filters, the block walk and the FFT block
// matcher, reported as megapixels per second of the plane they process.
#include "core/BlockProcC3P3.h"
#include "core/linearFilters.h"
#include "core/rankFilters.h"
#include "dct3d/ImBMFFT.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using qxbench::noisyPlane;
using qxbench::perMegapixel;

// Arguments are twice the sigma, so 2 and 8 time sigmas of 1.0 and 4.0. The same sigma goes in
// both places.
void BM_GuassFilter(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    const float sigma = float(state.range(0)) / 2.0f;
    auto plane = noisyPlane(w, h);
    for (auto _ : state)
        benchmark::DoNotOptimize(guassFilter(*plane, sigma, sigma));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_GuassFilter)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sigma grows with the tap count as n / 4: 7 taps use 1.75 and 31 taps use 7.75. One kernel
// serves both passes, and dst is allocated once, outside the timing.
void BM_SepFilterMirror(benchmark::State& state)
{
    const int w = 1024, h = 1024, n = int(state.range(0));
    auto src = noisyPlane(w, h);
    GIMG<float> dst(w, h);
    std::vector<float> k(static_cast<size_t>(n));
    computeGaussFilter(k.data(), n, n / 4.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            sepFilter_32f(src->roi, src->step, dst.roi, dst.step, {w, h}, k.data(), n, k.data(), n, 2, 0.0f));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_SepFilterMirror)->Arg(7)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MedianFilter(benchmark::State& state)
{
    // A single mode is applied to all three planes, so each argument times one kind of median and
    // not a mixture.
    const int w = 512, h = 512, mode = int(state.range(0));
    auto a = noisyPlane(w, h), b = noisyPlane(w, h), c = noisyPlane(w, h);
    GIMG<float>* planes[3] = {a.get(), b.get(), c.get()};
    const int modes[3] = {mode, mode, mode};
    for (auto _ : state)
        benchmark::DoNotOptimize(medianFilter(planes, 3, modes, 1.0f, 0.0f));
    // One call filters three planes, so it counts 3 x 512 x 512 = 786432 pixels.
    perMegapixel(state, 3.0 * w * h);
}
BENCHMARK(BM_MedianFilter)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MorphToggle(benchmark::State& state)
{
    const int w = 1024, h = 1024;
    auto plane = noisyPlane(w, h);
    for (auto _ : state)
        benchmark::DoNotOptimize(morphToggle_32f(*plane, int(state.range(0))));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_MorphToggle)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16-bit host image walked in 512-pixel blocks with the identity as the
// block function: the cost of fetching, cross-fading and writing back.
void BM_BlockWalkC3P3(benchmark::State& state)
{
    // Three channels of two bytes make 6 bytes a pixel, or 12000 bytes a row.
    const int w = 2000, h = 1500, rowBytes = w * 6;
    std::vector<u16> host(size_t(w) * h * 3);
    // The multiplier is odd, so the remainder runs through all of 0 to 32767 before it repeats.
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = u16((i * 2654435761u) % 32768);
    for (auto _ : state) {
        // The walker is built inside the loop, so its allocations and release are part of the
        // measured time.
        BlockProcC3P3 bp(true);
        // Source and destination are the same buffer, so each iteration reads what the previous
        // one wrote. The last argument equals 42 / 512.
        bp.init(3, reinterpret_cast<u8*>(host.data()), rowBytes, reinterpret_cast<u8*>(host.data()), rowBytes, w, h,
                512, 512, nullptr, nullptr, nullptr, 0.08203125f);
        // getNextBlock() returns null once the walk is over; each block is written back before the
        // next fetch reuses the planes.
        while (bp.getNextBlock())
            bp.setBlock();
    }
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_BlockWalkC3P3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The matcher and its groups are built once and reused, so only proc() is timed.
void BM_ImBMFFT(benchmark::State& state)
{
    const int w = 256, h = 256;
    auto plane = noisyPlane(w, h);
    ImBMFFT m(8, int(state.range(0)), 4, 2);
    MatchGroups g(w, h, 8, 4, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.proc(plane.get(), &g));
    perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_ImBMFFT)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the frame library's neighbourhood filters on a 1024 x 768
// photograph (its planes, or its green channel), in megapixels per second of
// the frame, with 1 and with 16 threads. Only the three-plane float blur runs
// in parallel; the others show that the thread count costs them nothing.
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/medianRankFilters.h"
#include "frame/spatial/sharpen.h"
#include "frame/spatial/spatialSupport.h"

#include "benchFramePlanes.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>

namespace {

using namespace qxframe;

// Each benchmark prepares its photograph planes first, then calls one filter per iteration and
// reports the rate from the frame size. The median and coring runs go through a reset step that
// copies an untouched source before each call, while the others loop over the filter directly. The
// first benchmark argument is the thread count throughout.
constexpr int kW = qxbench::kFrameW, kH = qxbench::kFrameH;
using qxbench::photoPlane;
using qxbench::photoYuv;

using qxbench::Threads;

void BM_Guass9Filter_8u(benchmark::State& state)
{
    // Named, not a temporary, so that it lives until the function returns and covers the whole
    // loop.
    Threads threads(state);
    PlaneBuffer<u8> plane, work;
    photoPlane(plane);
    allocPlane(work, kW, kH);
    for (auto _ : state)
        benchmark::DoNotOptimize(guass9Filter(plane, work, 1.5f, 1.5f));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_Guass9Filter_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Guass9Filter_16s(benchmark::State& state)
{
    Threads threads(state);
    PlaneBuffer<s16> plane, work;
    // The 16-bit planes use a scale of 64: a sample of 255 becomes 16320, well inside the s16
    // limit of 32767.
    photoPlane(plane, 64.0f);
    allocPlane(work, kW, kH);
    for (auto _ : state)
        benchmark::DoNotOptimize(guass9Filter(plane, work, 1.5f, 1.5f));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_Guass9Filter_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GuassFilterYuv3_32f(benchmark::State& state)
{
    Threads threads(state);
    Yuv3Plane<float> src, dst;
    photoYuv(src);
    allocYuv3(dst, kW, kH);
    for (auto _ : state)
        benchmark::DoNotOptimize(guassFilter(src, dst, 2.0f));
    // Counts each pixel once although three planes are blurred: 786432 pixels stand for about 2.36
    // million samples, so compare with the single-plane runs accordingly.
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_GuassFilterYuv3_32f)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Medians by mode 2, 3 and 4.
int medianByMode(PlaneBuffer<u8>& p, int mode, PlaneBuffer<u8>& w) { return medianByMode_8u(p, mode, w); }
// The two overloads give both sample types one name, so the template below picks the right filter
// from its plane type alone.
int medianByMode(PlaneBuffer<s16>& p, int mode, PlaneBuffer<s16>& w) { return medianByMode_16s(p, mode, w); }

template <class T>
void BM_MedianByMode(benchmark::State& state)
{
    Threads threads(state);
    const int mode = static_cast<int>(state.range(1));
    PlaneBuffer<T> source, plane, work;
    photoPlane(source, sizeof(T) == 1 ? 1.0f : 64.0f);
    // Copying first gives every call the same photograph, whatever the previous call left in
    // plane.
    qxbench::timeFromReset(state, [&] { spatial::copyImage(source, plane); }, [&] { return medianByMode(plane, mode, work); });
    qxbench::perMegapixel(state, double(kW) * kH);
}
// Registers 2 x 3 = 6 runs per type. The order of the lists matters: {16, 3} means 16 threads and
// mode 3, as the mode is read from range(1).
BENCHMARK(BM_MedianByMode<u8>)->ArgsProduct({{1, 16}, {2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianByMode<s16>)->ArgsProduct({{1, 16}, {2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SharpenYuv3_8u(benchmark::State& state)
{
    Threads threads(state);
    Yuv3Plane<u8> yuv;
    photoYuv(yuv);
    // Declared outside the loop so that its construction is not timed and one object serves all
    // iterations.
    SharpenWork<u8> work;
    const float strengths[3] = {2.0f, 1.5f, 1.5f};
    for (auto _ : state)
        sharpenYuv3_8u(work, yuv, strengths, 1);
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_SharpenYuv3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SharpenCoring_16s(benchmark::State& state)
{
    Threads threads(state);
    PlaneBuffer<s16> source, plane;
    photoPlane(source, 64.0f);
    const float sigmas[2] = {1.5f, 1.5f};
    // The source stays unmodified here, so sharpening does not build up from one iteration to the
    // next.
    qxbench::timeFromReset(state, [&] { copyPlane_16s(source, plane); },
                           [&] { return sharpenCoring_16s(plane, sigmas, 3.0f, 40.0f, 1.0f); });
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_SharpenCoring_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the frame library's 2x phase planes, its single-frame
// zoom and its edge enhancement on a 1024 x 768 photograph, in megapixels per
// second of the source. They run on the calling thread, so one thread is
// measured.
#include "frame/spatial/EnhEdge.h"
#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/zoom2x.h"

#include "benchFramePlanes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qxframe;

constexpr int kW = qxbench::kFrameW, kH = qxbench::kFrameH;
using qxbench::photoPlane;
using qxbench::photoYuv;

int kernelPhase(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d, int px, int py) { return interp2xPhase_8u(s, d, px, py); }
int kernelPhase(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d, int px, int py)
{
    return interp2xPhase_16s(s, d, px, py);
}

// All four kernel phases of one plane; the rate counts source pixels.
template <class T>
void BM_Interp2xPhases(benchmark::State& state)
{
    PlaneBuffer<T> src, dst;
    photoPlane(src, sizeof(T) == 1 ? 1.0f : 128.0f);
    allocPlane(dst, kW, kH);
    for (auto _ : state)
        for (int k = 0; k < 4; ++k)
            benchmark::DoNotOptimize(kernelPhase(src, dst, k & 1, k >> 1));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_Interp2xPhases<u8>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Interp2xPhases<s16>)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Interp2xPhasesLinear_8u(benchmark::State& state)
{
    PlaneBuffer<u8> src, dst;
    photoPlane(src);
    allocPlane(dst, kW, kH);
    for (auto _ : state)
        for (int k = 1; k < 4; ++k)
            benchmark::DoNotOptimize(interp2xPhaseLinear_8u(src, dst, k & 1, k >> 1));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_Interp2xPhasesLinear_8u)->Unit(benchmark::kMillisecond)->UseRealTime();

int zoom(const Yuv3Plane<u8>& s, Yuv3Plane<u8>* p, const float* st, const float* wt)
{
    return sn2x_8uYUV(s, p[0], p[1], p[2], p[3], st, wt, 1);
}
int zoom(const Yuv3Plane<s16>& s, Yuv3Plane<s16>* p, const float* st, const float* wt)
{
    return sn2x_16sYUV(s, p[0], p[1], p[2], p[3], st, wt, 1);
}

// All four phases refined (strength 2, 8-bit units), limited twice.
template <class T>
void BM_Sn2xYuv(benchmark::State& state)
{
    const float scale = sizeof(T) == 1 ? 1.0f : 128.0f;
    Yuv3Plane<T> src, out[4];
    photoYuv(src, scale);
    for (auto& o : out)
        allocYuv3(o, kW, kH);
    const float strength[4] = {2 * scale, 2 * scale, 2 * scale, 2 * scale}, weight[4] = {1, 1, 1, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(zoom(src, out, strength, weight));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_Sn2xYuv<u8>)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sn2xYuv<s16>)->Unit(benchmark::kMillisecond)->UseRealTime();

// The system's setting: sigmas 1.5, eps 0.01, no resize; the scaled form
// resizes by 1.5 first (the rate still counts source pixels).
void BM_EnhEdgeProcess(benchmark::State& state)
{
    const double scale = state.range(0) / 100.0;
    PlaneBuffer<u8> green;
    photoPlane(green);
    PlaneBuffer<float> src, dst;
    convertPlane_8u32f(green, src);
    EnhEdge e(1.5f, 1.5f, 0.01f, scale, scale);
    e.gain = 2.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(e.process(src, dst));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_EnhEdgeProcess)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the frame library's directional filters on a noisy
// photograph, megapixels per second at 1 and 16 threads.
#include "frame/spatial/directionalBands.h"
#include "frame/spatial/directionalFilters.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace qxframe;
using qxbench::perMegapixel;

constexpr int kW = 1024, kH = 768;

// Plane c of the photograph scaled to 0..8192, with noise of sigma 40.
void fillFromPhoto(s16* data, int step, int c, unsigned seed)
{
    static const qxtest::Image photo = qxbench::mirroredPhoto("chelsea.png", kW, kH);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 40.0f);
    for (int y = 0; y < kH; ++y) {
        s16* row = rowAt(data, step, y);
        for (int x = 0; x < kW; ++x)
            row[x] = s16(std::lround(8192.0f * photo.at(x, y, c % photo.channels) + noise(rng)));
    }
}

// A photograph-sized plane, or frame of planes 0..2, filled as above; plane
// p of a frame with noise seed first + p.
void noisyPlane(PlaneBuffer<s16>& plane, unsigned seed)
{
    allocPlane(plane, kW, kH);
    fillFromPhoto(plane.data, plane.step, 0, seed);
}

void noisyFrame(Yuv3Plane<s16>& frame, unsigned first)
{
    allocYuv3(frame, kW, kH);
    for (int p = 0; p < 3; ++p)
        fillFromPhoto(frame.plane[p], frame.step, p, first + unsigned(p));
}

// Times call(work) at state.range(0) threads, work a fresh copy of the input
// in every iteration.
template <class Buffer, class Copy, class Call>
void timeOnCopies(benchmark::State& state, const Buffer& input, Buffer& work, Copy copy, Call call)
{
    const qxbench::Threads threads(state);
    qxbench::timeFromReset(state, [&] { copy(input, work); }, [&] { return call(work); });
    perMegapixel(state, double(kW) * kH);
}

const float kSigma[2] = {1.0f, 1.0f};
const float kGains[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};

// range(1): the orientation count.
void BM_tdwlsmooth_16s_C1IR(benchmark::State& state)
{
    PlaneBuffer<s16> plane, work;
    noisyPlane(plane, 1);
    allocPlane(work, kW, kH);
    const int n = int(state.range(1));
    timeOnCopies(state, plane, work, copyPlane_16s,
                 [&](auto& w) { return tdwlsmooth_16s_C1IR(w, kSigma, 2, n, 12, 3, 1, 0); });
}
BENCHMARK(BM_tdwlsmooth_16s_C1IR)
    ->Args({1, 4})
    ->Args({16, 4})
    ->Args({1, 8})
    ->Args({16, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_tdwledge_16s_C1IR(benchmark::State& state)
{
    PlaneBuffer<s16> plane, work;
    noisyPlane(plane, 2);
    allocPlane(work, kW, kH);
    timeOnCopies(state, plane, work, copyPlane_16s,
                 [&](auto& w) { return tdwledge_16s_C1IR(w, kSigma, 2, kGains, 8, 12, 1.2f, 0.7f, 0.05f); });
}
BENCHMARK(BM_tdwledge_16s_C1IR)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_tdwledge_16s_P3IR(benchmark::State& state)
{
    Yuv3Plane<s16> frame, work;
    noisyFrame(frame, 3);
    allocYuv3(work, kW, kH);
    const float a[3] = {12, 12, 12}, b[3] = {3, 3, 3};
    timeOnCopies(state, frame, work, copyYuv3_16s,
                 [&](auto& w) { return tdwledge_16s_P3IR(w, kSigma, 2, a, b, kGains, 1.2f, 0.7f, 0.05f, 8); });
}
BENCHMARK(BM_tdwledge_16s_P3IR)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four bands of the 8-orientation bank, noise levels rising toward the fine
// bands.
const float kBandA[12] = {4, 4, 4, 8, 8, 8, 16, 16, 16, 24, 24, 24};
const float kBandB[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const float kBandHi[4] = {1, 1, 1, 1};

void BM_tdwlhm4scale_16s_P3IR(benchmark::State& state)
{
    Yuv3Plane<s16> frame, work;
    noisyFrame(frame, 7);
    allocYuv3(work, kW, kH);
    timeOnCopies(state, frame, work, copyYuv3_16s,
                 [&](auto& w) { return tdwlhm4scale_16s_P3IR(w, 2, kBandA, kBandB, kBandHi, 8, 0.0f, 4); });
}
BENCHMARK(BM_tdwlhm4scale_16s_P3IR)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_tdwlhm4scale_32fRGB_P3IR(benchmark::State& state)
{
    Yuv3Plane<s16> photo;
    noisyFrame(photo, 10);
    Yuv3Plane<float> frame, work;
    convertYuv3_16s32f(photo, frame);
    allocYuv3(work, kW, kH);
    timeOnCopies(state, frame, work, copyYuv3_32f,
                 [&](auto& w) { return tdwlhm4scale_32fRGB_P3IR(w, kBandA, kBandB, kBandHi, 8, 4, 0.0f); });
}
BENCHMARK(BM_tdwlhm4scale_32fRGB_P3IR)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

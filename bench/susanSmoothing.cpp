// Throughput of the SUSAN filters of the frame library: the classic and the
// iterated 8-bit smoother, the edge and corner finders, the packed
// luma/chroma and frame-interleaved smoothers, the multi-frame smoothers over
// seven frames and the denoise pipelines, on a 1024 x 768 photograph with
// noise of sigma 10, in megapixels per second of the frame at 1 and 16
// threads. The SUSAN port runs on the calling thread; the multi-frame
// smoothers share out bands of rows.
#include "frame/spatial/denoisePipelines.h"
#include "frame/spatial/snSmoothing.h"
#include "frame/spatial/susanFilter.h"
#include "prim/primColour.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::perMegapixel;
using qxbench::Threads;

constexpr int kW = 1024, kH = 768, kFrames = 7;
constexpr double kPixels = double(kW) * kH;

// Packed R, G, B frame i: the photograph with its own noise.
const std::vector<u8>& frame(int i)
{
    static const std::vector<std::vector<u8>> frames = [] {
        const qxtest::Image photo = qxbench::mirroredPhoto("coffee.png", kW, kH);
        std::vector<std::vector<u8>> f(kFrames);
        for (int k = 0; k < kFrames; ++k) {
            std::mt19937 rng(100u + unsigned(k));
            std::normal_distribution<float> noise(0.0f, 10.0f);
            f[size_t(k)].resize(photo.data.size());
            for (size_t j = 0; j < photo.data.size(); ++j)
                f[size_t(k)][j] = u8(std::clamp(std::lround(photo.data[j] + noise(rng)), 0L, 255L));
        }
        return f;
    }();
    return frames[size_t(i)];
}

// The green samples of frame 0 as a packed plane.
std::vector<u8> greenPlane()
{
    std::vector<u8> g(size_t(kW) * kH);
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = frame(0)[3 * i + 1];
    return g;
}

template <class T>
void yuvFrames(std::vector<Yuv3Plane<T>>& out)
{
    out.resize(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        Yuv3Plane<u8> yuv;
        allocYuv3(yuv, kW, kH);
        primRgbToYuv8uC3P3(frame(i).data(), 3 * kW, yuv.plane, yuv.step, {kW, kH});
        allocYuv3(out[size_t(i)], kW, kH);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    out[size_t(i)].row(k, y)[x] = T(yuv.row(k, y)[x]);
    }
}

void BM_qxsn_8u(benchmark::State& state)
{
    Threads threads(state);
    const std::vector<u8> input = greenPlane();
    std::vector<u8> work;
    qxbench::timeFromReset(
        state, [&] { work = input; },
        [&] { return qxsn_8u(work.data(), kW, kH, 0, 0, 0, 1.5f, 0, 20, 0, 0, 0, 0); });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_qxsn_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_susan_iterate_8uC1(benchmark::State& state)
{
    Threads threads(state);
    const std::vector<u8> input = greenPlane();
    std::vector<u8> work;
    const int r = susan_mask_radius(1.5f);
    qxbench::timeFromReset(
        state, [&] { work = input; },
        [&] { return susan_iterate_8uC1(work.data(), kW, kH, r, r, kW - 2 * r, kH - 2 * r, 20, 3, 1, 1.5f); });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_susan_iterate_8uC1)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Edges (range 0: the 37-pixel finder thinned, 1: the 3x3 finder) and
// corners (range 0: the full finder, 1: the fast one).
void BM_qxsn_8u_edges(benchmark::State& state)
{
    Threads threads(state);
    const std::vector<u8> input = greenPlane();
    std::vector<u8> work;
    const int flat = int(state.range(1));
    qxbench::timeFromReset(
        state, [&] { work = input; },
        [&] { return qxsn_8u(work.data(), kW, kH, 1, 0, 0, 1.0f, flat, 20, 1, 0, 0, 2650); });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_qxsn_8u_edges)->Args({1, 0})->Args({16, 0})->Args({1, 1})->Args({16, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_qxsn_8u_corners(benchmark::State& state)
{
    Threads threads(state);
    const std::vector<u8> input = greenPlane();
    std::vector<u8> work;
    const int fast = int(state.range(1));
    qxbench::timeFromReset(
        state, [&] { work = input; },
        [&] { return qxsn_8u(work.data(), kW, kH, 2, 0, fast, 1.0f, 0, 20, 0, 0, 1850, 0); });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_qxsn_8u_corners)->Args({1, 0})->Args({16, 0})->Args({1, 1})->Args({16, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

const int kTi[3] = {20, 20, 20};
const float kSigYuv[3] = {1.5f, 1.5f, 1.5f};

// Frame 0 in Y, U, V as packed pixels.
std::vector<u8> packedYuv(int i)
{
    Yuv3Plane<u8> yuv;
    allocYuv3(yuv, kW, kH);
    primRgbToYuv8uC3P3(frame(i).data(), 3 * kW, yuv.plane, yuv.step, {kW, kH});
    std::vector<u8> packed(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 3; ++k)
                packed[(size_t(y) * kW + x) * 3 + size_t(k)] = yuv.row(k, y)[x];
    return packed;
}

void BM_susan_iterate_8uYUV(benchmark::State& state)
{
    Threads threads(state);
    const std::vector<u8> input = packedYuv(0);
    std::vector<u8> work;
    const int r = snMaskRadius(kSigYuv, 3);
    qxbench::timeFromReset(
        state, [&] { work = input; },
        [&] { return susan_iterate_8uYUV(work.data(), kW, kH, r, r, kW - 2 * r, kH - 2 * r, kTi, kSigYuv, 3, 1); });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_susan_iterate_8uYUV)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seven frames side by side, frame 3 smoothed, luma/chroma policy with the
// pre-filter, two passes (one of them pooling all frames).
void BM_susan_iterate_8uC3Frames(benchmark::State& state)
{
    Threads threads(state);
    std::vector<u8> frames(size_t(kW) * kH * 3 * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        const std::vector<u8> p = packedYuv(f);
        for (size_t q = 0; q < size_t(kW) * kH; ++q)
            std::copy_n(&p[q * 3], 3, &frames[(q * kFrames + size_t(f)) * 3]);
    }
    std::vector<u8> out(size_t(kW) * kH * 3);
    const int r = snMaskRadius(kSigYuv, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(susan_iterate_8uC3Frames(out.data(), frames.data(), kW, kH, kFrames, r, r,
                                                          kW - 2 * r, kH - 2 * r, 3, kTi, kSigYuv, 2, 0x11));
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_susan_iterate_8uC3Frames)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

const float kT[3] = {20, 20, 20};
const float kSig[3] = {1.5f, 1.5f, 1.5f};

// Seven frames around frame 3, median mode, the frame less a margin of 6.
template <class T, class Copy, class Smooth>
void smoothSeven(benchmark::State& state, Copy copy, Smooth smooth)
{
    Threads threads(state);
    std::vector<Yuv3Plane<T>> frames;
    yuvFrames(frames);
    std::vector<const Yuv3Plane<T>*> list;
    for (const auto& f : frames)
        list.push_back(&f);
    float weights[7];
    denoiseFrameWeights(3, weights);
    Yuv3Plane<T> ref;
    qxbench::timeFromReset(
        state, [&] { copy(frames[3], ref); },
        [&] { return smooth(list.data(), kFrames, ref, Rect(6, 6, kW - 12, kH - 12), kT, kSig, weights, 0); });
    perMegapixel(state, kPixels);
}

void BM_snSmoothing_8uYUVFn(benchmark::State& state)
{
    smoothSeven<u8>(state, copyYuv3_8u, snSmoothing_8uYUVFn);
}
BENCHMARK(BM_snSmoothing_8uYUVFn)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_snSmoothing_32fYUVFn(benchmark::State& state)
{
    smoothSeven<float>(state, copyYuv3_32f, snSmoothing_32fYUVFn);
}
BENCHMARK(BM_snSmoothing_32fYUVFn)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frame 3 of seven 8-bit frames in Y, U, V, median mode, one extra pass.
void BM_denoiseFramesC3_32f(benchmark::State& state)
{
    Threads threads(state);
    std::vector<std::vector<u8>> store;
    for (int i = 0; i < kFrames; ++i)
        store.push_back(frame(i));
    std::vector<void*> frames;
    for (auto& f : store)
        frames.push_back(f.data());
    qxbench::timeFromReset(
        state, [&] { store[3] = frame(3); },
        [&] {
            return denoiseFramesC3_32f(0, frames.data(), kFrames, 3, kW, kH, 8, 8, kW - 16, kH - 16, kT, kSig, 1,
                                       DenoiseYuv | DenoiseSmooth | DenoiseMedian);
        });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_denoiseFramesC3_32f)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two passes with the edge step.
void BM_denoiseFrameYuvC3_8u(benchmark::State& state)
{
    Threads threads(state);
    std::vector<u8> image;
    float t[3];
    qxbench::timeFromReset(
        state,
        [&] {
            image = frame(0);
            t[0] = t[1] = t[2] = 20;
        },
        [&] { return denoiseFrameYuvC3_8u(image.data(), kW, kH, 16, 16, kW - 32, kH - 32, t, kSig, 1, 1.0f, 1.2f, 0.5f); });
    perMegapixel(state, kPixels);
}
BENCHMARK(BM_denoiseFrameYuvC3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

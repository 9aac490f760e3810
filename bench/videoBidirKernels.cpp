// Throughput of the standalone bidirectional video kernels on a 720 x 576
// frame (fields of 288 lines): the seven-frame zoom, the nine- and five-field
// deinterlacers and the temporal detail filter, in megapixels of the frame
// per second. Argument 1 times one call; 16 times sixteen independent calls
// from an OpenMP loop, as tile drivers run kernels, each with its own outputs
// (inside the loop the kernels' weight tables run on one thread).
#include "frame/core/planeOps.h"
#include "frame/video/fiveFieldDeinterlace.h"
#include "frame/video/nineFieldDeinterlace.h"
#include "frame/video/sevenFrameZoom.h"
#include "frame/video/temporalDetailFilter.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kW = 720, kH = 576, kFieldH = kH / 2;
constexpr double kFramePixels = double(kW) * kH;

const qxtest::Image& photo()
{
    static const qxtest::Image img = qxbench::mirroredPhoto("coffee.png", kW + 64, kH + 64);
    return img;
}

// Picture t of a pan moving (2, 1) frame pixels per step; fields take every
// second row, the odd ones from the odd rows. s16 samples are 128 times
// larger.
template <class T>
Yuv3Plane<T> picture(int t, bool field)
{
    const auto& img = photo();
    Yuv3Plane<T> p;
    const int h = field ? kFieldH : kH;
    allocYuv3(p, kW, h);
    const int scale = std::is_same_v<T, u8> ? 1 : 128;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < kW; ++x) {
                const int row = field ? 2 * y + (t & 1) : y;
                const int sx = std::clamp(32 + x - 2 * t, 0, img.width - 1), sy = std::clamp(32 + row - t, 0, img.height - 1);
                p.row(k, y)[x] = static_cast<T>(scale * std::lround(img.at(sx, sy, k)));
            }
    return p;
}

template <class T>
std::vector<Yuv3Plane<T>> run(int first, int count, bool fields)
{
    std::vector<Yuv3Plane<T>> r;
    for (int t = first; t < first + count; ++t)
        r.push_back(picture<T>(t, fields));
    return r;
}

// Sixteen calls in the loop, or one on the calling thread.
template <class Call>
void calls(benchmark::State& state, Call call)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) if (n > 1)
        for (int i = 0; i < n; ++i)
            call(i);
    }
    qxbench::perMegapixel(state, kFramePixels * n);
}

void BM_SevenFrameZoom_8u(benchmark::State& state)
{
    Threads threads(state);
    static const auto frames = run<u8>(-3, 7, false);
    std::vector<std::array<Yuv3Plane<u8>, 4>> out(size_t(state.range(0)));
    for (auto& o : out)
        for (auto& p : o)
            allocYuv3(p, kW, kH);
    const float s[4] = {6.0f, 6.0f, 6.0f, 6.0f}, q[4] = {1.0f, 0.1f, 0.1f, 0.1f};
    calls(state, [&](int i) {
        auto& o = out[size_t(i)];
        sr_2X_7YFrameYCbCr(frames.data(), 3, o[0], o[1], o[2], o[3], s, q, 4, 0);
    });
}
BENCHMARK(BM_SevenFrameZoom_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NineFieldDeinterlace_8u(benchmark::State& state)
{
    Threads threads(state);
    static const auto f = run<u8>(-4, 9, true);
    std::vector<Yuv3Plane<u8>> O(size_t(state.range(0))), M(size_t(state.range(0)));
    for (auto& p : M)
        allocYuv3(p, kW, kFieldH);
    calls(state, [&](int i) {
        sr_DI9YFieldYCbCr(f[4], f[3], f[2], f[1], f[0], f[5], f[6], f[7], f[8], O[size_t(i)], M[size_t(i)], 0, 4.0f,
                          8.0f, 1.0f, 0.05f, 4);
    });
}
BENCHMARK(BM_NineFieldDeinterlace_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class T>
void fiveFields(benchmark::State& state)
{
    Threads threads(state);
    static const auto f = run<T>(-2, 5, true);
    const float scale = std::is_same_v<T, u8> ? 1.0f : 128.0f;
    std::vector<Yuv3Plane<T>> current(size_t(state.range(0))), missing(size_t(state.range(0)));
    for (auto& p : missing)
        allocYuv3(p, kW, kFieldH);
    calls(state, [&](int i) {
        if constexpr (std::is_same_v<T, u8>)
            sr_DI5YFieldYCbCr(f[2], f[1], f[0], f[3], f[4], current[size_t(i)], missing[size_t(i)], 0, 4.0f,
                              8.0f, 0.5f, 0.05f);
        else
            sr_DI5YFieldYCbCr_16s(f[2], f[1], f[0], f[3], f[4], current[size_t(i)], missing[size_t(i)], 0,
                                  4.0f * scale, 8.0f * scale, 0.5f, 0.05f);
    });
}
void BM_FiveFieldDeinterlace_8u(benchmark::State& state) { fiveFields<u8>(state); }
void BM_FiveFieldDeinterlace_16s(benchmark::State& state) { fiveFields<s16>(state); }
BENCHMARK(BM_FiveFieldDeinterlace_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiveFieldDeinterlace_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Five frames; the filter overwrites its frames with their detail, so every
// call first copies a fresh run (about a tenth of the time of a call).
template <class T>
void detailFilter(benchmark::State& state)
{
    Threads threads(state);
    static const auto source = run<T>(-2, 5, false);
    const int n = static_cast<int>(state.range(0));
    std::vector<std::vector<Yuv3Plane<T>>> frames(static_cast<size_t>(n));
    std::vector<Yuv3Plane<T>> out(static_cast<size_t>(n));
    for (auto& f : frames)
        f.resize(source.size());
    calls(state, [&](int i) {
        auto& f = frames[size_t(i)];
        for (size_t j = 0; j < f.size(); ++j) {
            if constexpr (std::is_same_v<T, u8>)
                copyYuv3_8u(source[j], f[j]);
            else
                copyYuv3_16s(source[j], f[j]);
        }
        if constexpr (std::is_same_v<T, u8>)
            sr_filt_NFrameYCbCr(f.data(), 2, out[size_t(i)], 16.0f, 0.5f, 4, 0);
        else
            sr_filt_NFrameYCbCr_16s(f.data(), 2, out[size_t(i)], 2048.0f, 0.5f, 4, 0);
    });
}
void BM_TemporalDetailFilter_8u(benchmark::State& state) { detailFilter<u8>(state); }
void BM_TemporalDetailFilter_16s(benchmark::State& state) { detailFilter<s16>(state); }
BENCHMARK(BM_TemporalDetailFilter_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TemporalDetailFilter_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

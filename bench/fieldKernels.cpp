// Throughput of the field kernels rebuilding the missing field of a 720 x 576
// interlaced frame. The 720 x 288 fields are cut as the deinterlacing driver
// cuts them (5 x 4 tiles), each tile window taken with the kernels' 32-pixel
// margin and run as an independent call from an OpenMP loop. Megapixels per
// second of the frame, with 1 and with 16 threads.
#include "frame/video/deinterlaceField9.h"
#include "frame/video/fieldSuperRes.h"

#include "benchFramePlanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kFrameW = 720, kFrameH = 576;
constexpr int kFieldW = kFrameW, kFieldH = kFrameH / 2;
constexpr int kMargin = 32;
// The driver's grid: 720 / 128 = 5 columns of 146 pixels (145 made even),
// 576 / 128 = 4 rows of 148 frame rows (145 raised to a multiple of 4), 74
// field rows.
constexpr int kCols = 5, kRows = 4, kTileW = 146, kTileH = 74;
constexpr int kWinW = kTileW + 2 * kMargin, kWinH = kTileH + 2 * kMargin;
constexpr int kFields = 9;

const qxtest::Image& photo()
{
    static const qxtest::Image img = qxbench::mirroredPhoto("coffee.png", kFrameW + 64, kFrameH + 64);
    return img;
}

// Plane k (Y, Cb, Cr of the photograph) of field j of a pan of 2 pixels per
// field step, j = 0 the current field (even rows), 1..4 before it, 5..8
// after it.
float fieldSample(int j, int k, int x, int y)
{
    const int t = j == 0 ? 4 : (j <= 4 ? 4 - j : j);
    const int px = std::clamp(x + 32 - 2 * t, 0, kFrameW + 63), py = 2 * y + (t % 2) + 16;
    const qxtest::Image& img = photo();
    const float r = img.at(px, py, 0), g = img.at(px, py, 1), b = img.at(px, py, 2);
    const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
    return k == 0 ? luma : 128.0f + (k == 1 ? 0.564f * (b - luma) : 0.713f * (r - luma));
}

void allocWindow(PlaneBuffer<u8>& p) { allocPlane(p, kWinW, kWinH); }
void allocWindow(PlaneBuffer<s16>& p) { allocPlane(p, kWinW, kWinH); }
void allocWindow(Yuv3Plane<u8>& p) { allocYuv3(p, kWinW, kWinH); }
template <class T>
T* windowRow(PlaneBuffer<T>& p, int, int y) { return p.row(y); }
u8* windowRow(Yuv3Plane<u8>& p, int k, int y) { return p.row(k, y); }
template <class T>
constexpr int planesOf(const PlaneBuffer<T>*) { return 1; }
constexpr int planesOf(const Yuv3Plane<u8>*) { return 3; }

template <class T>
void put(T* sample, float v)
{
    *sample = static_cast<T>(std::lround(v));
}

// The window of every tile of every field, edges replicated.
template <class P>
struct Windows {
    std::vector<P> tiles; // [tile * kFields + field]

    Windows()
    {
        tiles.resize(size_t(kCols) * kRows * kFields);
        for (int i = 0; i < kCols * kRows; ++i)
            for (int j = 0; j < kFields; ++j) {
                P& p = tiles[size_t(i) * kFields + j];
                allocWindow(p);
                for (int k = 0; k < planesOf(&p); ++k)
                    for (int y = 0; y < kWinH; ++y)
                        for (int x = 0; x < kWinW; ++x) {
                            const int fx = std::clamp((i % kCols) * kTileW - kMargin + x, 0, kFieldW - 1);
                            const int fy = std::clamp((i / kCols) * kTileH - kMargin + y, 0, kFieldH - 1);
                            const float v = std::clamp(fieldSample(j, k, fx, fy), 0.0f, 255.0f);
                            put(windowRow(p, k, y) + x, v);
                        }
            }
    }
    const P& at(int tile, int field) const { return tiles[size_t(tile) * kFields + field]; }
};

// The driver's parameters: strength 6, prior gain 0.05, K 2, balance 0.62;
// for colour fields those of the sequential driver: chroma weight 1 and cost
// sigmas 4 and 4.
constexpr float kCostSigmas[2] = {4.0f, 4.0f};

template <class P, class F>
void runTile(const Windows<P>& win, int i, P& cur, P& miss, F kernel)
{
    const auto f = [&](int j) -> const P& { return win.at(i, j); };
    kernel(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), cur, miss);
}
void runTile(const Windows<PlaneBuffer<u8>>& w, int i, PlaneBuffer<u8>& c, PlaneBuffer<u8>& m)
{
    runTile(w, i, c, m, [](auto&... a) { fieldSuperRes_8u(a..., 6.0f, 0.05f, 2, 0.62f, 0); });
}
void runTile(const Windows<PlaneBuffer<s16>>& w, int i, PlaneBuffer<s16>& c, PlaneBuffer<s16>& m)
{
    runTile(w, i, c, m, [](auto&... a) { fieldSuperRes_16s(a..., 6.0f, 0.05f, 2, 0.62f, 0); });
}
void runTile(const Windows<Yuv3Plane<u8>>& w, int i, Yuv3Plane<u8>& c, Yuv3Plane<u8>& m)
{
    runTile(w, i, c, m,
            [](auto&... a) { deinterlaceField9Yuv3_8u(a..., 6.0f, 0.05f, 1.0f, 2, 0.62f, kCostSigmas, 0); });
}

template <class P>
void BM_FieldKernel(benchmark::State& state)
{
    Threads threads(state);
    static const Windows<P> win;
    for (auto _ : state) {
#pragma omp parallel
        {
            P cur, miss;
            allocWindow(cur);
            allocWindow(miss);
#pragma omp for schedule(dynamic, 1)
            for (int i = 0; i < kCols * kRows; ++i) {
                runTile(win, i, cur, miss);
                benchmark::ClobberMemory();
            }
        }
    }
    qxbench::perMegapixel(state, double(kFrameW) * kFrameH);
}
BENCHMARK(BM_FieldKernel<PlaneBuffer<u8>>)
    ->Name("BM_fieldSuperRes_8u")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FieldKernel<PlaneBuffer<s16>>)
    ->Name("BM_fieldSuperRes_16s")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FieldKernel<Yuv3Plane<u8>>)
    ->Name("BM_deinterlaceField9Yuv3_8u")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// Throughput of the multi-frame denoise and 2x kernels over the tiles of a
// 1280 x 720 frame, each tile cut with the margins the tile functions cut
// (edges replicated) and run as an independent call from an OpenMP loop, in
// megapixels per second of the input frame with 1 and with 16 threads.
#include "frame/core/planeOps.h"
#include "frame/video/denoiseNFrame.h"
#include "frame/video/superRes2x7Frame.h"
#include "frame/video/superRes2xNFrame.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kFrameW = 1280, kFrameH = 720;
constexpr int kTileW = 160, kTileH = 144; // 8 x 5 tiles
constexpr int kTilesX = kFrameW / kTileW, kTilesY = kFrameH / kTileH;
constexpr int kPad = 38; // the widest margin cut
constexpr int kFrames = 7;

// Seven frames of the photograph moving (1, 1) per frame, padded by kPad
// replicated pixels on every side, so that a tile window is a plain copy.
struct PaddedRun {
    Yuv3Plane<u8> yuv[kFrames];
    PlaneBuffer<u8> luma8[kFrames];
    PlaneBuffer<s16> luma16[kFrames];

    PaddedRun()
    {
        const auto img = qxbench::mirroredPhoto("coffee.png", kFrameW + 8, kFrameH + 8);
        const int w = kFrameW + 2 * kPad, h = kFrameH + 2 * kPad;
        for (int j = 0; j < kFrames; ++j) {
            allocYuv3(yuv[j], w, h);
            allocPlane(luma8[j], w, h);
            allocPlane(luma16[j], w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int fx = std::clamp(x - kPad, 0, kFrameW - 1) + j, fy = std::clamp(y - kPad, 0, kFrameH - 1) + j;
                    for (int p = 0; p < 3; ++p)
                        yuv[j].row(p, y)[x] = static_cast<u8>(std::lround(img.at(fx, fy, p)));
                    luma8[j].row(y)[x] = yuv[j].row(0, y)[x];
                    luma16[j].row(y)[x] = static_cast<s16>(4 * yuv[j].row(0, y)[x] - 400);
                }
        }
    }
};

const PaddedRun& run()
{
    static const PaddedRun r;
    return r;
}

// The window of tile t extended by m on every side (the height made even
// when asked), from frames first .. first + n - 1.
template <class Frame>
void cutWindows(const Frame* frames, int first, int n, int t, int m, bool evenHeight, std::vector<Frame>& out)
{
    const int x = (t % kTilesX) * kTileW + kPad - m, y = (t / kTilesX) * kTileH + kPad - m;
    const int w = kTileW + 2 * m, h = kTileH + 2 * m + (evenHeight && (kTileH + 2 * m) % 2 ? 1 : 0);
    out.resize(n);
    for (int i = 0; i < n; ++i) {
        const Frame& f = frames[first + i];
        if constexpr (std::is_same_v<Frame, Yuv3Plane<u8>>) {
            if (out[i].size != Size(w, h)) {
                out[i] = Frame();
                allocYuv3(out[i], w, h);
            }
            for (int p = 0; p < 3; ++p)
                primCopy8u(f.row(p, y) + x, f.step, out[i].plane[p], out[i].step, PrimSize{w, h});
        } else {
            if (out[i].size != Size(w, h)) {
                out[i] = Frame();
                allocPlane(out[i], w, h);
            }
            primCopy32(f.row(y) + x, f.step, out[i].data, out[i].step, PrimSize{int(w * sizeof(*f.data) / 4), h});
        }
    }
}

template <class Frame>
void allocPhases(Frame (&P)[4], Size s)
{
    for (auto& f : P)
        if (f.size != s) {
            f = Frame();
            if constexpr (std::is_same_v<Frame, Yuv3Plane<u8>>)
                allocYuv3(f, s.width, s.height);
            else
                allocPlane(f, s.width, s.height);
        }
}

// Five frames, the tile functions' margin 4 r + 12.
void BM_DenoiseNFrameYuv3_8u(benchmark::State& state)
{
    Threads threads(state);
    const auto& frames = run();
    constexpr int r = 2, m = 4 * r + 12;
    const int keep[2] = {3, 3}, maxStep[2] = {4, 4};
    for (auto _ : state) {
#pragma omp parallel
        {
            std::vector<Yuv3Plane<u8>> win;
            Yuv3Plane<u8> out;
#pragma omp for schedule(dynamic, 1)
            for (int t = 0; t < kTilesX * kTilesY; ++t) {
                cutWindows(frames.yuv, 1, 2 * r + 1, t, m, false, win);
                denoiseNFrameYuv3_8u(win.data(), r, out, 12.0f, 1.2f, 0.5f, 1.0f, keep, 0.5f, maxStep, 0);
            }
            benchmark::DoNotOptimize(out.plane[0]);
        }
    }
    qxbench::perMegapixel(state, double(kFrameW) * kFrameH);
}
BENCHMARK(BM_DenoiseNFrameYuv3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seven frames, windows of the tile plus 38 on every side, the video path's
// parameters for a strength of 1.
void BM_SuperRes2xNFrameYuv3_8u(benchmark::State& state)
{
    Threads threads(state);
    const auto& frames = run();
    const float width[4] = {4.0f, 4.0f, 4.0f, 4.0f}, self[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    const float chroma[4] = {1.0f, 1.0f, 1.0f, 1.0f}, share[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    const int keep[2] = {3, 3};
    for (auto _ : state) {
#pragma omp parallel
        {
            std::vector<Yuv3Plane<u8>> win;
            Yuv3Plane<u8> P[4];
#pragma omp for schedule(dynamic, 1)
            for (int t = 0; t < kTilesX * kTilesY; ++t) {
                cutWindows(frames.yuv, 0, kFrames, t, 38, true, win);
                allocPhases(P, win[3].size);
                superRes2xNFrameYuv3_8u(win.data(), 3, P[0], P[1], P[2], P[3], width, 1.2f, self, chroma, keep,
                                        share, 0);
            }
            benchmark::DoNotOptimize(P[0].plane[0]);
        }
    }
    qxbench::perMegapixel(state, double(kFrameW) * kFrameH);
}
BENCHMARK(BM_SuperRes2xNFrameYuv3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Frame, class Kernel>
void sevenFrame(benchmark::State& state, const Frame* frames, Kernel kernel, float width)
{
    Threads threads(state);
    const float widths[4] = {width, width, width, width}, self[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    const float share[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    const int keep[2] = {3, 3};
    for (auto _ : state) {
#pragma omp parallel
        {
            std::vector<Frame> win;
            Frame P[4];
#pragma omp for schedule(dynamic, 1)
            for (int t = 0; t < kTilesX * kTilesY; ++t) {
                cutWindows(frames, 0, kFrames, t, 38, true, win);
                allocPhases(P, win[3].size);
                kernel(win.data(), 3, P[0], P[1], P[2], P[3], widths, 1.2f, self, keep, share, 0);
            }
            benchmark::DoNotOptimize(P[0].data);
        }
    }
    qxbench::perMegapixel(state, double(kFrameW) * kFrameH);
}

void BM_SuperRes2x7Frame_8u(benchmark::State& state) { sevenFrame(state, run().luma8, superRes2x7Frame_8u, 4.0f); }
BENCHMARK(BM_SuperRes2x7Frame_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SuperRes2x7Frame_16s(benchmark::State& state) { sevenFrame(state, run().luma16, superRes2x7Frame_16s, 16.0f); }
BENCHMARK(BM_SuperRes2x7Frame_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

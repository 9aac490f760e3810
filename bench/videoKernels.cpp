// Throughput of the machinery the multi-frame video kernels share, over the
// tiles of a 1920 x 1080 frame taken as independent calls from an OpenMP loop
// (as the drivers run their kernels), in megapixels per second of the frame
// with 1 and with 16 threads.
#include "frame/video/candidateList.h"
#include "frame/video/motionSearch.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace qxframe;

constexpr int kFrameW = 1920, kFrameH = 1080;
constexpr int kTileW = 64, kTileH = 60; // 30 x 18 tiles
constexpr int kTilesX = kFrameW / kTileW, kTilesY = kFrameH / kTileH;

using qxbench::Threads;

const qxtest::Image& photo()
{
    static const qxtest::Image img = qxbench::mirroredPhoto("coffee.png", kFrameW, kFrameH);
    return img;
}

// Twelve candidates per tile pixel, as a kernel evaluates twelve
// displacements: the photograph shifted by i pixels as the values, their
// absolute luma difference from the unshifted tile as the cost, half of it
// as the second cost.
struct Candidates {
    static constexpr int kCount = 12;
    PlaneBuffer<u8> cost[kCount], second[kCount];
    Yuv3Plane<u8> value[kCount];
    PlaneBuffer<u8> allowance;

    Candidates()
    {
        const auto& img = photo();
        for (int i = 0; i < kCount; ++i) {
            allocPlane(cost[i], kTileW, kTileH);
            allocPlane(second[i], kTileW, kTileH);
            allocYuv3(value[i], kTileW, kTileH);
            for (int y = 0; y < kTileH; ++y)
                for (int x = 0; x < kTileW; ++x) {
                    const int sx = x + i % 4, sy = y + i / 4;
                    for (int p = 0; p < 3; ++p)
                        value[i].row(p, y)[x] = static_cast<u8>(std::lround(img.at(sx, sy, p)));
                    const int d = std::abs(int(std::lround(img.at(sx, sy, 1))) - int(std::lround(img.at(x, y, 1))));
                    cost[i].row(y)[x] = static_cast<u8>(std::min(254, 2 * d));
                    second[i].row(y)[x] = static_cast<u8>(std::min(254, d));
                }
        }
        allocPlane(allowance, kTileW, kTileH);
        for (int y = 0; y < kTileH; ++y)
            std::fill_n(allowance.row(y), kTileW, u8(4));
    }
};

// Per tile: a six-level Yuv3 list built, twelve insertions, one fusion with
// an allowance into a window with a margin, the list released.
void BM_CandidateInsertFuseYuv3_8u(benchmark::State& state)
{
    Threads threads(state);
    static const Candidates cand;
    constexpr int kMargin = 8;
    for (auto _ : state) {
#pragma omp parallel
        {
            Yuv3Plane<u8> out;
            allocYuv3(out, kTileW + 2 * kMargin, kTileH + 2 * kMargin);
#pragma omp for schedule(dynamic, 1)
            for (int t = 0; t < kTilesX * kTilesY; ++t) {
                CandidateListYuv3<u8> list;
                initCandidateListYuv3_8u(list, kTileW, kTileH, kMargin, kMargin, 6, 1, 0);
                for (int i = 0; i < Candidates::kCount; ++i)
                    insertCandidateYuv3_8u(list, cand.cost[i], cand.value[i], &cand.second[i], 0, 5);
                fuseCandidatesYuv3_8u(list, 20.0f, 0.1f, out, &cand.allowance, 0, 5);
                freeCandidateListYuv3_8u(&list);
            }
            benchmark::DoNotOptimize(out.plane[0]);
        }
    }
    qxbench::perMegapixel(state, double(kFrameW) * kFrameH);
}
BENCHMARK(BM_CandidateInsertFuseYuv3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seven frames of the photograph moving by (2, 1) per frame.
struct Run {
    static constexpr int kFrames = 7;
    Yuv3Plane<u8> frame[kFrames];

    Run()
    {
        const auto& img = photo();
        for (int j = 0; j < kFrames; ++j) {
            allocYuv3(frame[j], kFrameW, kFrameH);
            const int sx = 2 * (j - 3), sy = j - 3;
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < kFrameH; ++y)
                    for (int x = 0; x < kFrameW; ++x) {
                        const int px = std::clamp(x - sx, 0, kFrameW - 1), py = std::clamp(y - sy, 0, kFrameH - 1);
                        frame[j].row(p, y)[x] = static_cast<u8>(std::lround(img.at(px, py, p)));
                    }
        }
    }
};

// Per tile: one velocity over the seven frames for the block that leaves a
// 16-pixel band of the tile, range 4 (displacements up to 12 pixels).
void BM_LinearMotionSearchYuv3_8u(benchmark::State& state)
{
    Threads threads(state);
    static const Run run;
    constexpr int kBand = 16;
    const Size block(kTileW - 2 * kBand, kTileH - 2 * kBand);
    long long sum = 0;
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : sum)
        for (int t = 0; t < kTilesX * kTilesY; ++t) {
            const int x = (t % kTilesX) * kTileW + kBand, y = (t / kTilesX) * kTileH + kBand;
            int dx = 0, dy = 0;
            linearMotionSearchYuv3_8u(run.frame, 3, x, y, &block, 4, 4, &dx, &dy);
            sum += dx + dy;
        }
    }
    benchmark::DoNotOptimize(sum);
    qxbench::perMegapixel(state, double(kFrameW) * kFrameH);
}
BENCHMARK(BM_LinearMotionSearchYuv3_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// The 2x and temporal tiles over a 720 x 576 frame of a pan, driven as
// the video drivers drive them (one tile per iteration of a dynamic parallel
// loop), in megapixels per second of the input frame with 1 and with 16
// threads: the plane tiles in 8 and 16 bits, the four-byte colour tile, and
// the four-byte temporal filter over five frames.
#include "frame/video/srTiles.h"
#include "frame/video/videoWrappers.h"

#include "benchVideoTiles.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qxframe;
using namespace qxbench;

// Every phase refined from spatial and temporal pairs, the interpolation
// weighing 1/255.
const float kWidth[4] = {8.0f, 8.0f, 8.0f, 8.0f};
const float kSelf[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
const float kChroma[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kShare[4] = {0.62f, 0.62f, 0.62f, 0.62f};
const int kKeep[2] = {2, 2};

template <class T>
void planeTiles(benchmark::State& state)
{
    Threads threads(state);
    const int scale = sizeof(T) == 1 ? 1 : 128;
    const std::vector<PlaneBuffer<T>> planes = panLuma<T>(qxtest::Scan::Progressive, 7, scale);
    const PlaneBuffer<T>* frames[7];
    for (int k = 0; k < 7; ++k)
        frames[k] = &planes[k];
    const float width[4] = {kWidth[0] * scale, kWidth[1] * scale, kWidth[2] * scale, kWidth[3] * scale};
    PlaneBuffer<T> dst;
    allocPlane(dst, 2 * kVideoW, 2 * kVideoH);
    for (auto _ : state)
        overVideoTiles([&](int x, int y) {
            if constexpr (sizeof(T) == 1)
                sr2xTile_8u(frames, 7, x, y, kVideoTileW, kVideoTileH, 1.0f, dst, width, kSelf, kKeep, kShare);
            else
                sr2xTile_16s(frames, 7, x, y, kVideoTileW, kVideoTileH, 1.0f, dst, width, kSelf, kKeep, kShare);
        });
    perMegapixel(state, double(kVideoW) * kVideoH);
}

void BM_Sr2xTile_8u(benchmark::State& state) { planeTiles<u8>(state); }
BENCHMARK(BM_Sr2xTile_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sr2xTile_16s(benchmark::State& state) { planeTiles<s16>(state); }
BENCHMARK(BM_Sr2xTile_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sr2xTileArgb(benchmark::State& state)
{
    Threads threads(state);
    ArgbPointers in(panFrames(qxtest::Scan::Progressive), 7);
    qxtest::VideoFrame dst(2 * kVideoW, 2 * kVideoH);
    for (auto _ : state)
        overVideoTiles([&](int x, int y) {
            sr2xTileArgb_8u(in.frames.data(), in.steps.data(), kVideoW, kVideoH, 7, x, 1.0f, y, kVideoTileW,
                            kVideoTileH, dst.data() - 1, dst.step, kWidth, kSelf, kChroma, kKeep, kShare, 0);
        });
    perMegapixel(state, double(kVideoW) * kVideoH);
}
BENCHMARK(BM_Sr2xTileArgb)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TempFilterTileArgb(benchmark::State& state)
{
    Threads threads(state);
    ArgbPointers in(panFrames(qxtest::Scan::Progressive), 5);
    qxtest::VideoFrame dst(kVideoW, kVideoH);
    const int keep[2] = {3, 3};
    for (auto _ : state)
        overVideoTiles([&](int x, int y) {
            tempFilterTileArgb_8u(0, in.frames.data(), in.steps.data(), kVideoW, kVideoH, 5, 12.0f, 1.0f, 0.125f,
                                  1.0f, 0.62f, x, y, kVideoTileW, kVideoTileH, dst.data() - 1, dst.step, keep, 0);
        });
    perMegapixel(state, double(kVideoW) * kVideoH);
}
BENCHMARK(BM_TempFilterTileArgb)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

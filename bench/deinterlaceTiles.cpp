// The deinterlacing tiles over a 720 x 576 frame interlaced from a pan, driven
// as the video deinterlacer drives them (one tile per iteration of a dynamic
// parallel loop), in megapixels per second of the frame with 1 and with 16
// threads: the four-byte colour tile, and the plane tiles in 8 and 16 bits.
#include "frame/video/deinterlaceTiles.h"

#include "benchVideoTiles.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qxframe;
using namespace qxbench;

void BM_DeinterlaceArgbTile(benchmark::State& state)
{
    Threads threads(state);
    ArgbPointers in(panFrames(qxtest::Scan::EvenFirst), 5);
    qxtest::VideoFrame dst(kVideoW, kVideoH);
    for (auto _ : state)
        overVideoTiles([&](int x, int y) {
            deinterlaceArgbTile_8u(in.frames.data(), in.steps.data(), 5, dst.data() - 1, dst.step, kVideoW, 5.0f,
                                   0.05f, 0.62f, kVideoH, x, y, kVideoTileW, kVideoTileH, 1, 1, 2, 0);
        });
    perMegapixel(state, double(kVideoW) * kVideoH);
}
BENCHMARK(BM_DeinterlaceArgbTile)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class T>
void planeTiles(benchmark::State& state)
{
    Threads threads(state);
    const int scale = sizeof(T) == 1 ? 1 : 128;
    const std::vector<PlaneBuffer<T>> planes = panLuma<T>(qxtest::Scan::EvenFirst, 5, scale);
    const PlaneBuffer<T>* frames[5] = {&planes[0], &planes[1], &planes[2], &planes[3], &planes[4]};
    PlaneBuffer<T> dst;
    allocPlane(dst, kVideoW, kVideoH);
    const float strength = 5.0f * scale;
    for (auto _ : state)
        overVideoTiles([&](int x, int y) {
            if constexpr (sizeof(T) == 1)
                deinterlaceTile_8u(frames, 5, dst, x, y, kVideoTileW, kVideoTileH, strength, 0.05f, 0.62f, 1, 1, 2);
            else
                deinterlaceTile_16s(frames, 5, dst, x, y, kVideoTileW, kVideoTileH, strength, 0.05f, 0.62f, 1, 1, 2);
        });
    perMegapixel(state, double(kVideoW) * kVideoH);
}

void BM_DeinterlaceTile_8u(benchmark::State& state) { planeTiles<u8>(state); }
BENCHMARK(BM_DeinterlaceTile_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeinterlaceTile_16s(benchmark::State& state) { planeTiles<s16>(state); }
BENCHMARK(BM_DeinterlaceTile_16s)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

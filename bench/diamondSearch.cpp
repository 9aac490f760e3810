// Block motion estimation over one 720 x 576 luma frame against the same
// photograph moved 3.5 pixels, so that no whole-pixel match is perfect and no
// search ends early, 16 x 16 blocks searched
// within +-8 pixels, in megapixels per second of the frame. The search runs on
// the calling thread: the 16-thread count shows the team size costs nothing.
#include "frame/video/diamondSearch.h"

#include "benchPlanes.h"
#include "videoFrames.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kW = 720, kH = 576, kRange = 8;
// Blocks keep 16 pixels from every edge, room for the window and the
// half-pixel reads beyond it.
constexpr int kBlocksPerRow = (kW - 32) / 16, kBlockRows = (kH - 32) / 16;

struct LumaPair {
    std::vector<u8> ref, cur;
};

const LumaPair& frames()
{
    static const LumaPair pair = [] {
        const qxtest::Image photo = qxbench::mirroredPhoto("coffee.png", kW + 8, kH);
        LumaPair p{std::vector<u8>(size_t(kW) * kH), std::vector<u8>(size_t(kW) * kH)};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto luma = [&](int sx) {
                    return u8(std::lround(0.299 * photo.at(sx, y, 0) + 0.587 * photo.at(sx, y, 1) +
                                          0.114 * photo.at(sx, y, 2)));
                };
                p.ref[size_t(y) * kW + x] = luma(x);
                p.cur[size_t(y) * kW + x] = u8((luma(x + 3) + luma(x + 4) + 1) / 2);
            }
        return p;
    }();
    return pair;
}

void motion(benchmark::State& state, int mode)
{
    Threads threads(state);
    const LumaPair& f = frames();
    std::vector<int32_t> vx(kBlocksPerRow * kBlockRows), vy(vx.size());
    for (auto _ : state) {
        std::fill(vx.begin(), vx.end(), 0);
        std::fill(vy.begin(), vy.end(), 0);
        benchmark::DoNotOptimize(estimateFrameMotion16x16(vx.data(), vy.data(), f.ref.data(), f.cur.data(), kW, 16,
                                                          16, kBlocksPerRow, kBlockRows, kRange, kRange, mode));
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}

void BM_MotionExhaustive(benchmark::State& state) { motion(state, 0); }
BENCHMARK(BM_MotionExhaustive)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MotionDiamond(benchmark::State& state) { motion(state, 1); }
BENCHMARK(BM_MotionDiamond)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Throughput of the video-frame function and its stages on 720 x 576 frames
// cut from a pan over a photograph, in megapixels per second of one input
// frame, with 1 and with 16 threads. The measurements and the levels stretch
// run on the calling thread: the second count shows that the team size costs
// them nothing. The whole function runs on the interlaced run, once at the
// input size and once enlarged 2x.
#include "frame/video/videoFinish.h"
#include "frame/video/videoFrame.h"
#include "frame/video/videoMeasures.h"

#include "benchVideo.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kW = qxbench::kVideoW, kH = qxbench::kVideoH;

std::vector<qxtest::VideoFrame>& run() { return qxbench::interlacedPan(); }

void BM_DetectFieldOrder(benchmark::State& state)
{
    Threads threads(state);
    auto frames = qxtest::framePointers(run());
    for (auto _ : state)
        benchmark::DoNotOptimize(detectFieldOrder(frames.data(), 8, run()[0].step, kW, kH, 0.015));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_DetectFieldOrder)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseEstYCbCr(benchmark::State& state)
{
    Threads threads(state);
    auto frames = qxtest::framePointers(run());
    VideoNoise noise;
    for (auto _ : state)
        benchmark::DoNotOptimize(noiseEstYCbCr(frames.data(), 8, run()[0].step, kW, kH, &noise));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_NoiseEstYCbCr)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LevelsStretchYCbCr(benchmark::State& state)
{
    Threads threads(state);
    const qxtest::VideoFrame& source = run()[4];
    qxtest::VideoFrame frame = source;
    for (auto _ : state) {
        state.PauseTiming();
        frame.px = source.px;
        state.ResumeTiming();
        benchmark::DoNotOptimize(levelsStretchYCbCrC4_8u(frame.data(), frame.step, kW, kH, 1.0f, 1.0f));
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_LevelsStretchYCbCr)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The deinterlacing writes over frames 0 to 6, so every run starts from a
// fresh copy of the interlaced frames.
template <int factor>
void processRun(benchmark::State& state)
{
    Threads threads(state);
    std::vector<qxtest::VideoFrame> frames;
    qxtest::VideoFrame out(factor * kW, factor * kH, 0);
    for (auto _ : state) {
        state.PauseTiming();
        frames = run();
        auto p = qxtest::framePointers(frames);
        state.ResumeTiming();
        benchmark::DoNotOptimize(processVideoFrame(p.data(), 8, frames[0].step, kW, kH, out.data(), out.step,
                                                   factor * kW, factor * kH, 0, 0, 0, 0, 1.0f, 0.5f, 1.0f, 1.0f,
                                                   3, 4, nullptr, nullptr));
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}

void BM_ProcessVideoFrame1x(benchmark::State& state) { processRun<1>(state); }
BENCHMARK(BM_ProcessVideoFrame1x)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessVideoFrame2x(benchmark::State& state) { processRun<2>(state); }
BENCHMARK(BM_ProcessVideoFrame2x)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

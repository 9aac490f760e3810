// Throughput of the tiled video frames and drivers on 720 x 576 frames cut
// from a pan over a photograph, in megapixels per second of one output frame
// at the input size, with 1 and with 16 threads: the deinterlacing frame of
// the evaluation graph and the seven-pass deinterlacing of an eight-frame
// run (per output frame), the 2x frame and the same-size and
// 2x denoise drivers over seven frames.
#include "frame/video/CFrame2XP.h"
#include "frame/video/CFrameDIP.h"
#include "frame/video/deinterlaceDrivers.h"
#include "frame/video/denoiseDrivers.h"

#include "benchVideo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kW = qxbench::kVideoW, kH = qxbench::kVideoH;

// All benchmarks here share these frames, so one whose driver overwrites its input must work on a
// copy.
std::vector<qxtest::VideoFrame>& run() { return qxbench::interlacedPan(); }

// An input whose computeFrame() does nothing, so the planes stored by fillPlanes() stay as they
// are and no upstream work enters the timing.
template <class T>
class Held : public CFrameP<T> {
public:
    int computeFrame() override { return 0; }
};

// A fixed schedule of n frames whose update() does nothing. The period of 1000 matches the spacing
// of the time stamps the benchmarks give their inputs.
class Inputs : public FrameSchedule {
public:
    explicit Inputs(int n)
    {
        count = n;
        period = 1000;
    }
    int update(int64_t) override { return 0; }
};

// Luma and chroma planes of run frame i (the G, R and B bytes stand in).
void fillPlanes(CFrameP<u8>& f, int i)
{
    // Allocates the planes as well as filling them, so the frame needs no preparation. The index
    // (c + 1) % 3 takes bytes 1, 2 and 0 of a pixel for planes 0, 1 and 2.
    f.planeCount = 3;
    for (int c = 0; c < 3; ++c) {
        allocPlane(f.planes[c], kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                f.planes[c].row(y)[x] = run()[size_t(i)].at(x, y)[(c + 1) % 3];
    }
}

void BM_CFrameDIP_8u(benchmark::State& state)
{
    Threads threads(state);
    Held<u8> inputs[5];
    Frame* pointers[5];
    for (int i = 0; i < 5; ++i) {
        fillPlanes(inputs[i], i);
        // The five inputs are stamped 8000, 9000, 10000, 11000 and 12000.
        inputs[i].time = (i + 8) * 1000;
        pointers[i] = &inputs[i];
    }
    FrameInputList list{5, pointers};
    Inputs schedule(5);
    DeinterlaceParams params;
    params.strength = 6.0f;
    params.blend = 0.05f;
    params.temporalWeight = 0.62f;
    // The frame keeps plain pointers to the list, schedule and params. Being declared after them,
    // it is destroyed before they are.
    CFrameDIP<u8> frame;
    // The output frame starts with the planes of run frame 2, the same picture as the middle
    // input.
    fillPlanes(frame, 2);
    frame.inputs = &list;
    frame.schedule = &schedule;
    frame.params = &params;
    for (auto _ : state) {
        // 10000 is the stamp of input 2, which leaves two inputs on either side of the computed
        // frame.
        frame.time = 10000;
        benchmark::DoNotOptimize(frame.computeFrame());
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_CFrameDIP_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeinterlaceFrames(benchmark::State& state)
{
    Threads threads(state);
    std::vector<qxtest::VideoFrame> frames = run();
    VideoNoise noise;
    noise.y = 6.0f;
    for (auto _ : state) {
        // The driver writes its results over the input frames, so each iteration restores them
        // from the shared run. The pointers are taken after the copy, because assignment may move
        // the pixel storage. Both steps stay outside the timing.
        state.PauseTiming();
        frames = run();
        auto p = qxtest::framePointers(frames);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            DeinterlaceFrames(p.data(), 8, frames[0].step, kW, kH, noise, 3, nullptr, nullptr, 50, 500));
    }
    // Eight interlaced frames yield seven output frames, so a call counts 7 x 720 x 576 pixels.
    qxbench::perMegapixel(state, 7.0 * kW * kH);
}
BENCHMARK(BM_DeinterlaceFrames)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CFrame2XP_8u(benchmark::State& state)
{
    Threads threads(state);
    Held<u8> inputs[7];
    Frame* pointers[7];
    for (int i = 0; i < 7; ++i) {
        fillPlanes(inputs[i], i);
        // Stamps run from 8000 to 14000, so the time 11000 set in the loop falls on input 3, the
        // middle of the seven.
        inputs[i].time = (i + 8) * 1000;
        pointers[i] = &inputs[i];
    }
    FrameInputList list{7, pointers};
    Inputs schedule(7);
    Frame2XParams params;
    params.inPhaseStrength = params.halfPhaseStrength = 8.0f;
    params.blendWeight = 0.5f;
    params.sharpenStrength = 1.2f;
    params.edgeStrength = 1.2f;
    params.candidateRange = 2;
    CFrame2XP<u8> frame;
    frame.planeCount = 3;
    // The output planes are 1440 x 1152, twice the input each way, and are allocated once before
    // the loop.
    for (auto& p : frame.planes)
        allocPlane(p, 2 * kW, 2 * kH);
    frame.chromaEnabled = 1;
    frame.inputs = &list;
    frame.schedule = &schedule;
    frame.params = &params;
    for (auto _ : state) {
        frame.time = 11000;
        benchmark::DoNotOptimize(frame.computeFrame());
    }
    // Counted at the input size although four times as many pixels are written, which keeps the
    // figure comparable with the same-size benchmarks.
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_CFrame2XP_8u)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times either driver on the first seven frames of the run. The result goes to a separate buffer,
// so the frames are copied once and not restored between iterations. The enlarging variant writes
// 1440 x 1152 pixels, yet both count 720 x 576 per call.
template <bool enlarge>
void denoiseRun(benchmark::State& state)
{
    Threads threads(state);
    std::vector<qxtest::VideoFrame> frames = run();
    auto p = qxtest::framePointers(frames);
    qxtest::VideoFrame out(enlarge ? 2 * kW : kW, enlarge ? 2 * kH : kH);
    VideoNoise noise;
    noise.y = 6.0f;
    noise.cb = noise.cr = 2.0f;
    for (auto _ : state) {
        if constexpr (enlarge)
            benchmark::DoNotOptimize(denoiseAnd2X_v5(p.data(), 7, frames[0].step, kW, kH, out.data(), out.step, noise,
                                                     1.0f, 1.2f, nullptr, nullptr, 500, 900));
        else
            benchmark::DoNotOptimize(denoiseAndEnhance_v5(p.data(), 7, frames[0].step, kW, kH, out.data(), out.step,
                                                          noise, 1.0f, 1.1f, nullptr, nullptr, 500, 900));
    }
    qxbench::perMegapixel(state, double(kW) * kH);
}

void BM_DenoiseAndEnhance_v5(benchmark::State& state) { denoiseRun<false>(state); }
BENCHMARK(BM_DenoiseAndEnhance_v5)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DenoiseAnd2X_v5(benchmark::State& state) { denoiseRun<true>(state); }
BENCHMARK(BM_DenoiseAnd2X_v5)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

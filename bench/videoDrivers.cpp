// Throughput of the tiled video frames and drivers on 720 x 576 frames cut
// from a pan over a photograph, in megapixels per second of one output frame
// at the input size, with 1 and with 16 threads: the deinterlacing frame of
// the evaluation graph and the seven-pass deinterlacing of an eight-frame
// run (per output frame).
#include "frame/core/CFrameDIP.h"
#include "frame/video/deinterlaceDrivers.h"

#include "benchVideo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::Threads;

constexpr int kW = qxbench::kVideoW, kH = qxbench::kVideoH;

std::vector<qxtest::VideoFrame>& run() { return qxbench::interlacedPan(); }

template <class T>
class Held : public CFrameP<T> {
public:
    int computeFrame() override { return 0; }
};

class Fives : public FrameSchedule {
public:
    Fives()
    {
        count = 5;
        period = 1000;
    }
    int update(int64_t) override { return 0; }
};

// Luma and chroma planes of run frame i (the G, R and B bytes stand in).
void fillPlanes(CFrameP<u8>& f, int i)
{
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
        inputs[i].time = (i - 2) * 1000;
        pointers[i] = &inputs[i];
    }
    FrameInputList list{5, pointers};
    Fives schedule;
    DeinterlaceParams params;
    params.strength = 6.0f;
    params.blend = 0.05f;
    params.temporalWeight = 0.62f;
    CFrameDIP<u8> frame;
    fillPlanes(frame, 2);
    frame.inputs = &list;
    frame.schedule = &schedule;
    frame.params = &params;
    for (auto _ : state) {
        frame.time = 0;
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
        state.PauseTiming();
        frames = run();
        auto p = qxtest::framePointers(frames);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            DeinterlaceFrames(p.data(), 8, frames[0].step, kW, kH, noise, 3, nullptr, nullptr, 50, 500));
    }
    qxbench::perMegapixel(state, 7.0 * kW * kH);
}
BENCHMARK(BM_DeinterlaceFrames)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

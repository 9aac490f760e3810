// Throughput of a frame's output into four-element pixels: the three planes
// of a 1024 x 768 photograph resized (Lanczos up to 1280 x 960, supersampling
// down to 400 x 300) with grain, in megapixels per second of the output, with
// 1 and 16 threads. Only the three resizes share the threads.
#include "frame/core/Frame.h"

#include "benchFramePlanes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qxframe;

constexpr int kW = qxbench::kFrameW, kH = qxbench::kFrameH;

template <class T>
class PhotoFrame : public CFrameP<T> {
public:
    PhotoFrame()
    {
        for (int k = 0; k < 3; ++k) {
            allocPlane(this->planes[k], kW, kH);
            qxbench::fillFromPhoto(this->planes[k].data, this->planes[k].step, k, sizeof(T) == 1 ? 1.0f : 128.0f);
        }
        this->planeCount = 3;
        this->time = 40;
    }
    int computeFrame() override { return 0; }
};

template <class T>
void BM_ConvertARGB(benchmark::State& state)
{
    qxbench::Threads threads(state);
    const int w = static_cast<int>(state.range(1)), h = w * 3 / 4;
    PhotoFrame<T> frame;
    std::vector<T> out(static_cast<size_t>(4) * w * h);
    const int step = 4 * w * static_cast<int>(sizeof(T));
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.convertARGB(out.data(), step, w, h, false, 3));
    qxbench::perMegapixel(state, double(w) * h);
}
BENCHMARK(BM_ConvertARGB<u8>)->ArgsProduct({{1, 16}, {1280, 400}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertARGB<s16>)->ArgsProduct({{1, 16}, {1280, 400}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

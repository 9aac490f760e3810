// Throughput of the JPEG-artefact reduction on a photograph mirrored out to
// about 2 megapixels, in megapixels per second of the image, at 1, 4 and 16
// threads. The filter's offsets are spread by rows, at most 8 of them (step 1)
// or 4 (step 2), so more threads than rows must not cost time.
#include "frame/spatial/DejpegRGBFilter.h"
#include "frame/spatial/deJpeg.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 1680, kH = 1200;

const qxtest::Image& photo()
{
    static const qxtest::Image img = qxbench::mirroredPhoto("coffee.png", kW, kH);
    return img;
}

using qxbench::Threads;

void BM_DejpegRGBFilter(benchmark::State& state)
{
    std::array<std::unique_ptr<GIMG<float>>, 3> planes;
    for (int c = 0; c < 3; ++c) {
        planes[c] = std::make_unique<GIMG<float>>(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                planes[c]->at(x, y) = photo().at(x, y, c) / 255.0f;
    }
    GIMG<float>* const ptrs[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    DejpegRGBFilter f;
    f.shiftStep = static_cast<int>(state.range(1));
    f.quality = 30;
    f.ycbcr = 1;
    f.subsampling = 2;
    const Threads threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Proc(ptrs));
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_DejpegRGBFilter)
    ->ArgNames({"threads", "step"})
    ->ArgsProduct({{1, 4, 16}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 8-bit interleaved pixels; every iteration starts again from the photograph.
void BM_qz_deJpeg(benchmark::State& state)
{
    std::vector<unsigned char> source(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                source[(size_t(y) * kW + x) * 3 + c] = static_cast<unsigned char>(photo().at(x, y, c));
    std::vector<unsigned char> pixels(source.size());
    const int step = static_cast<int>(state.range(1));
    const Threads threads(state);
    qxbench::timeFromReset(
        state, [&] { pixels = source; },
        [&] { return qz_deJpeg(0, pixels.data(), 3, 3 * kW, kW, kH, 30, 0x02, step); });
    qxbench::perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_qz_deJpeg)
    ->ArgNames({"threads", "step"})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1, 2})
    ->Args({16, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

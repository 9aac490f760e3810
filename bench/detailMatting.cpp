// Throughput of the detail enhancement and the matting solver: the layer
// decomposition and the full-size recombination in megapixels per second
// with 1 and 16 threads, and one matting solve, direct and by conjugate
// gradients, on one thread (the solve is serial).
#include "tonal/Details.h"
#include "tonal/MattingSolver.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qxbench::perMegapixel;
using qxbench::Threads;

constexpr int kW = 1024, kH = 768;

// A photograph mirrored out to kW x kH, decomposed once per fixture.
struct Layers {
    std::vector<uint8_t> rgb;
    std::vector<short> buffer;
    Details d;
    QXPSImage image{};

    Layers() : rgb(qxtest::toRgb8(qxbench::mirroredPhoto("chelsea.png", kW, kH)))
    {
        const int m = Details::kMargin, stride = kW + 2 * m, rows = kH + 2 * m;
        buffer.resize(size_t(stride) * rows * 6);
        d.width = kW;
        d.height = kH;
        d.planeStep = stride * 2;
        for (int k = 0; k < 6; ++k)
            d.planes[k] = buffer.data() + size_t(k) * stride * rows;
        image = {1, rgb.data(), kW * 3, kW, kH, 0};
    }
    int decompose()
    {
        const DetailsCallbacks cb{};
        const float smoothing[3] = {0.4f, 0.8f, 1.6f}, exponent[3] = {1.2f, 1.2f, 1.2f},
                    overlap[3] = {0.1f, 0.1f, 0.1f};
        return d.decompose(&cb, &image, smoothing, exponent, 256, overlap);
    }
};

void BM_DetailsDecompose(benchmark::State& state)
{
    Threads threads(state);
    Layers layers;
    for (auto _ : state)
        benchmark::DoNotOptimize(layers.decompose());
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_DetailsDecompose)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Detail curves, a base curve, colour mixing and the deblur of the finest layer.
void BM_DetailsRecombine(benchmark::State& state)
{
    Threads threads(state);
    Layers layers;
    layers.decompose();
    std::vector<uint8_t> out(size_t(kW) * kH * 3);
    QXPSImage target{1, out.data(), kW * 3, kW, kH, 0};
    const DetailsRegion region{0, 0, kW, kH, 1};
    const float gain[3] = {0.5f, 0.3f, 0.2f}, shape[3] = {0.2f, 0.2f, 0.0f}, mix[3] = {0.1f, 0.0f, 0.0f};
    for (auto _ : state)
        benchmark::DoNotOptimize(layers.d.procResult(&target, &region, gain, shape, mix, 10, 0.1f, 0.2f, 0.1f,
                                                     -0.1f, 0.2f, 0.0f, 0.0f, 1.0f));
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_DetailsRecombine)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 192 x 160 crop with a trimap whose free band runs down the middle.
void matting(benchmark::State& state, bool direct)
{
    Threads threads(state);
    const int w = 192, h = 160;
    const qxtest::Image photo = qxbench::mirroredPhoto("coffee.png", w, h);
    std::vector<u8> planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c].resize(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                planes[c][size_t(y) * w + x] = u8(photo.at(x, y, c));
    }
    const u8* p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    std::vector<u8> trimap(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            trimap[size_t(y) * w + x] = u8(x < w / 3 ? 255 : x >= 2 * w / 3 ? 0 : 128);
    MattingSolver solver;
    solver.useDirectSolver = direct;
    for (auto _ : state) {
        std::vector<u8> alpha = trimap;
        benchmark::DoNotOptimize(solver.solveBuffer8u(p, w, w, h, alpha.data(), w));
    }
    perMegapixel(state, double(w) * h);
}
void BM_MattingSolveDirect(benchmark::State& state) { matting(state, true); }
void BM_MattingSolvePCG(benchmark::State& state) { matting(state, false); }
BENCHMARK(BM_MattingSolveDirect)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MattingSolvePCG)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

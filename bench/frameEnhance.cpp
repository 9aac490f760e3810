// Throughput of the frame library's enhancement stages on a photograph,
// megapixels per second at 1 and 16 threads.
#include "frame/spatial/enhancePipelines.h"
#include "frame/spatial/enhancePlanes.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

namespace {

using namespace qxframe;
using qxbench::perMegapixel;

constexpr int kW = 1024, kH = 768;

// Channel c of the photograph in the unit range.
void fillFromPhoto(PlaneBuffer<float>& plane, int c)
{
    static const qxtest::Image photo = qxbench::mirroredPhoto("chelsea.png", kW, kH);
    allocPlane(plane, kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            plane.row(y)[x] = photo.at(x, y, c % photo.channels);
}

// The luma enhancer, a chroma blur and the realignment with radii of 2.
void BM_enhancePlanes(benchmark::State& state)
{
    PlaneBuffer<float> in[3], work[3];
    for (int c = 0; c < 3; ++c)
        fillFromPhoto(in[c], c);
    const qxbench::Threads threads(state);
    std::optional<EnhanceParams> params; // new for every run, as a caller's would be
    qxbench::timeFromReset(
        state,
        [&] {
            for (int c = 0; c < 3; ++c)
                copyPlane_32f(in[c], work[c]);
            params.emplace();
            params->edge.sigmaX = params->edge.sigmaY = 1.5f;
            params->edge.gain = 2.0f;
            params->chromaSigmaX = params->chromaSigmaY = 1.0f;
            params->realignSigmaX = params->realignSigmaY = 2.0f;
            params->flatThreshold = 0.01f;
        },
        [&] { return enhancePlanes(*params, work[0], work[1], work[2]); });
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_enhancePlanes)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole 8-bit frame in YUV mode: edge enhancement of the luma, the boost,
// chroma scaling and sharpening, and the conversion back to RGB.
void BM_tdwlEnhanceFrame_C3(benchmark::State& state)
{
    static const qxtest::Image photo = qxbench::mirroredPhoto("chelsea.png", kW, kH);
    std::vector<u8> in(size_t(3) * kW * kH), work;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                in[(size_t(y) * kW + x) * 3 + c] = u8(255.0f * photo.at(x, y, c % photo.channels) + 0.5f);
    const float sigma[2] = {1.0f, 1.0f}, chromaSigma[2] = {1.0f, 1.0f};
    const float gains[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};
    const qxbench::Threads threads(state);
    qxbench::timeFromReset(state, [&] { work = in; }, [&] {
        return tdwlEnhanceFrame_C3(0, work.data(), kW, kH, 8, 8, kW - 16, kH - 16, 2, sigma, 8, 5, chromaSigma, 1.5f, 0,
                                   1, gains, 4.0f, 1.2f, 0.7f, 0.05f, 1.5f, 0.1f, 1.0f, 1.25f);
    });
    perMegapixel(state, double(kW) * kH);
}
BENCHMARK(BM_tdwlEnhanceFrame_C3)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

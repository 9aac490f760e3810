// The non-local-means denoisers and their noise estimate on the two
// photographs with Gaussian noise of sigma 25 (8-bit scale, fixed seed), set
// up as the single-scale drivers use them, and the ready-made drivers: the
// polyphase drivers, the pyramid driver (at sigma 1.5, near its tuning) and
// the host-image interface. Megapixels per second at 1 and 16 threads (the
// block loop runs at most four slots; the interface also at 4), with the PSNR
// before and after.
#include "nlm/NoiseEstbyMedf.h"

#include "benchPlanes.h"
#include "nlmPhotos.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <utility>
#include <string>

namespace {

using qxbench::perMegapixel;
using qxbench::Threads;
using namespace qxtest;

const char* const kPhotos[] = {"chelsea.png", "coffee.png"};
constexpr float kSigma8 = 25.0f;

const NoisyPhoto& photo(int index, float sigma8 = kSigma8)
{
    static std::map<std::pair<int, float>, NoisyPhoto> cache;
    const auto key = std::make_pair(index, sigma8);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, noisyPhoto(kPhotos[index], sigma8, 100000, 100000)).first;
    return it->second;
}

bool usable(benchmark::State& state, const NoisyPhoto& p)
{
    if (p.clean[0].data.empty()) {
        state.SkipWithError("photograph missing");
        return false;
    }
    state.SetLabel(kPhotos[state.range(0)]);
    return true;
}

// The PSNR before and after and the rate: of the three planes of the
// photograph, or of one plane.
void report(benchmark::State& state, const NoisyPhoto& p, const std::array<Image, 3>& out)
{
    state.counters["PSNR_noisy"] = psnr3(p.noisy, p.clean);
    state.counters["PSNR_out"] = psnr3(out, p.clean);
    perMegapixel(state, double(p.clean[0].width) * p.clean[0].height);
}

void report(benchmark::State& state, const Image& in, const Image& out, const Image& clean)
{
    state.counters["PSNR_noisy"] = psnr(in, clean, 1.0);
    state.counters["PSNR_out"] = psnr(out, clean, 1.0);
    perMegapixel(state, double(in.width) * in.height);
}

// Arguments: photo, threads.
void BM_CNLImDenoise(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)));
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    const Image clean = lumaOf(p.clean), in = lumaOf(p.noisy);
    CNLImDenoise d(4, 2, 10, 32);
    setSingleScale(d);
    Image out;
    for (auto _ : state)
        out = denoisePlane(d, in, p.sigma);
    report(state, in, out, clean);
}
BENCHMARK(BM_CNLImDenoise)
    ->ArgNames({"photo", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: photo, threads, pass (0 first, 1 with the luma of the first
// pass as pilot and only match plane).
void BM_CNLImDnCn(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)));
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    CNLImDnCn d(12, 1, 10, 32);
    setSingleScale(d);
    Image pilot;
    if (state.range(2) == 1)
        pilot = lumaOf(denoiseColour(d, p.noisy, p.sigma));
    std::array<Image, 3> out;
    for (auto _ : state)
        out = denoiseColour(d, p.noisy, p.sigma, pilot.data.empty() ? nullptr : &pilot);
    report(state, p, out);
}
BENCHMARK(BM_CNLImDnCn)
    ->ArgNames({"photo", "threads", "pilot"})
    ->ArgsProduct({{0, 1}, {1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: photo, threads. Reports the estimate against the true sigma.
void BM_NoiseEstbyMedf(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)));
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    auto plane = toPlane(lumaOf(p.noisy));
    float noise[2] = {};
    for (auto _ : state) {
        NoiseEstbyMedf est;
        benchmark::DoNotOptimize(est.estimate(plane.get(), noise));
    }
    // The luma mixes three planes of independent noise.
    state.counters["sigma_true"] = p.sigma * std::sqrt(0.299 * 0.299 + 0.587 * 0.587 + 0.114 * 0.114);
    state.counters["sigma_est"] = noise[0];
    state.counters["width"] = noise[1];
    perMegapixel(state, double(plane->width) * plane->height);
}
BENCHMARK(BM_NoiseEstbyMedf)
    ->ArgNames({"photo", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: photo, threads, factor. The driver estimates the noise itself.
void BM_CNLPolyDenoise(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)));
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    const Image clean = lumaOf(p.clean), in = lumaOf(p.noisy);
    CNLPolyDenoise d;
    d.setup(int(state.range(2)), 32, false);
    Image out;
    for (auto _ : state) {
        auto plane = toPlane(in);
        float noise[2] = {0.0f, 0.0f};
        if (d.denoise(1.2f, 3.0f, 1.5f, plane.get(), noise) != 0) {
            state.SkipWithError("refused");
            return;
        }
        out = fromPlane(*plane);
    }
    report(state, in, out, clean);
}
BENCHMARK(BM_CNLPolyDenoise)
    ->ArgNames({"photo", "threads", "factor"})
    ->ArgsProduct({{0, 1}, {1, 16}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: photo, threads, factor.
void BM_CNLPolyDnC3(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)));
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    CNLPolyDnC3 d;
    d.setup(int(state.range(2)), 32, false);
    std::array<Image, 3> out;
    for (auto _ : state)
        out = polyDenoiseColour(d, p.noisy);
    if (out[0].data.empty())
        return state.SkipWithError("refused");
    report(state, p, out);
}
BENCHMARK(BM_CNLPolyDnC3)
    ->ArgNames({"photo", "threads", "factor"})
    ->ArgsProduct({{0, 1}, {1, 16}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: photo, threads. Noise of sigma 1.5, near the default tuning.
void BM_CNLPyrDenoise(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)), 1.5f);
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    CNLPyrDenoise d;
    std::array<Image, 3> out;
    for (auto _ : state)
        out = pyramidDenoise(d, p.noisy);
    if (out[0].data.empty())
        return state.SkipWithError("refused");
    report(state, p, out);
}
BENCHMARK(BM_CNLPyrDenoise)
    ->ArgNames({"photo", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: photo, threads, bits (8 or 16), fresh. The profile comes from
// the host image; the handle is kept across iterations, as a caller keeps it,
// or with fresh 1 made anew for every call, as a caller's first call makes it
// (the engine's set-up and transform plans included). The block loop runs at
// most four slots: more threads must not make the call slower.
void BM_dnProcessHostImage(benchmark::State& state)
{
    const NoisyPhoto& p = photo(int(state.range(0)));
    if (!usable(state, p))
        return;
    const Threads threads(state, 1);
    HostPhoto host(p.noisy, state.range(2) == 16);
    const bool fresh = state.range(3) == 1;
    DenoiseHandle* slot = nullptr;
    int result = host.profiled ? 1 : 0;
    for (auto _ : state) {
        if (result == 1)
            result = host.denoise(&slot);
        if (fresh)
            dnHandleFree(slot);
    }
    dnHandleFree(slot);
    if (result != 1) {
        state.SkipWithError("refused");
        return;
    }
    const std::array<Image, 3> out = host.result();
    report(state, p, out);
}
BENCHMARK(BM_dnProcessHostImage)
    ->ArgNames({"photo", "threads", "bits", "fresh"})
    ->ArgsProduct({{0, 1}, {1, 4, 16}, {8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// Quality of the noise reduction on the bundled photographs: Gaussian noise of
// sigma 10 and 25 (8-bit scale, fixed seed), the profile estimated by
// qxHm4NoiseEst (or the true one, for comparison), PSNR before and after and
// the time of qxDenoiseHm4 per megapixel. Each case runs once.
#include "denoiseTrial.h"

#include <benchmark/benchmark.h>

namespace {

const char* const kPhotos[] = {"chelsea.png", "coffee.png"};

// Arguments: photo index, sigma, 16-bit host, true profile, settings: 0 the
// dialog's defaults with the estimated noise levels (detail 0, black level 1),
// 1 the estimate as it comes (detail 0.3) without black-level correction.
void BM_DenoiseQuality(benchmark::State& state)
{
    qxtest::DenoiseTrialOptions o;
    o.sigma = float(state.range(1));
    o.bits16 = state.range(2) != 0;
    o.trueProfile = state.range(3) != 0;
    if (state.range(4) == 1) {
        o.detail = -1.0f;
        o.blackLevel = 0.0f;
    }
    qxtest::DenoiseTrialResult r;
    for (auto _ : state)
        r = qxtest::runDenoiseTrial(kPhotos[state.range(0)], o);
    if (r.megapixels <= 0.0 || r.denoiseResult != 1) {
        state.SkipWithError("photograph missing or denoising failed");
        return;
    }
    state.SetLabel(kPhotos[state.range(0)]);
    state.counters["PSNR_noisy"] = r.psnrNoisy;
    state.counters["PSNR_out"] = r.psnrDenoised;
    state.counters["gain_dB"] = r.psnrDenoised - r.psnrNoisy;
    state.counters["s_per_Mpix"] = r.seconds / r.megapixels;
    state.counters["luma"] = r.profile[0];
    state.counters["cb"] = r.profile[1];
    state.counters["cr"] = r.profile[2];
    state.counters["detail"] = r.profile[5];
}
BENCHMARK(BM_DenoiseQuality)
    ->ArgNames({"photo", "sigma", "16bit", "trueProfile", "settings"})
    ->ArgsProduct({{0, 1}, {10, 25}, {0}, {0, 1}, {0, 1}})
    ->Args({0, 25, 1, 0, 0})
    ->Args({1, 25, 1, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

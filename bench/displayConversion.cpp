// Display conversion of a host image into the 32-bit display buffer, in
// megapixels per second of display output.
#include "HostImage.h"
#include "benchPlanes.h"
#include "iccProfiles.h"
#include "qxihushmark50.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Each benchmark fixes a sample type, a scale and whether a colour profile applies, then hands
// them to one shared routine. That routine builds the source image, the destination and any
// profile ahead of the timed loop, so the loop holds little but the conversion call. The rate
// counts output pixels, not source pixels.
constexpr int kW = 3000, kH = 2000;

void run(benchmark::State& state, int type, float scale, bool icc)
{
    qxtest::HostImage host = qxtest::noisyHost(type, kW, kH, 3, 0);
    QXPSImage rec = host.record();
    // The casts truncate: 0.5 gives 1500 x 1000 and 1.5 gives 4500 x 3000, both exact, but a scale
    // with an inexact product could lose a pixel.
    const int dw = int(kW * scale), dh = int(kH * scale);
    std::vector<uint8_t> dst(size_t(dw) * 4 * dh);
    const std::vector<uint8_t> wide = icc ? qxtest::wideGamutProfile() : std::vector<uint8_t>();
    // Holds a bare pointer into wide, so wide must stay alive and unresized through the loop.
    IccProfilePair pair{wide.empty() ? nullptr : wide.data(), int(wide.size()), nullptr, 0};
    for (auto _ : state) {
        const int r = icc ? PSImageICC2QImage(&pair, &rec, dst.data(), dw * 4, dw, dh, scale)
                          : PSImage2QImage(&rec, dst.data(), dw * 4, dw, dh, scale);
        // SkipWithError does not leave the body; the rest of this pass still runs before the loop
        // ends.
        if (r != 1)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(dst.data());
    }
    qxbench::perMegapixel(state, double(dw) * dh);
}

void BM_DisplayCopy8(benchmark::State& s) { run(s, QX_PS_RGB8, 1.0f, false); }
void BM_DisplayCopy16(benchmark::State& s) { run(s, QX_PS_RGB16, 1.0f, false); }
void BM_DisplayResampleHalf16(benchmark::State& s) { run(s, QX_PS_RGB16, 0.5f, false); }
void BM_DisplayResampleOneAndHalf8(benchmark::State& s) { run(s, QX_PS_RGB8, 1.5f, false); }
void BM_DisplayIccCopy8(benchmark::State& s) { run(s, QX_PS_RGB8, 1.0f, true); }
void BM_DisplayIccResampleHalf16(benchmark::State& s) { run(s, QX_PS_RGB16, 0.5f, true); }

BENCHMARK(BM_DisplayCopy8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayCopy16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayResampleHalf16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayResampleOneAndHalf8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayIccCopy8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayIccResampleHalf16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

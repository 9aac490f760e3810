// Helpers of the benchmarks: a noisy float test plane, a photograph mirrored
// out to a larger size, the megapixel rate and the thread count of a run.
#pragma once

#include "core/IMG.h"
#include "fixtures.h"
#include "planes.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>
#include <string>

namespace qxbench {

// A checker of 37-pixel cells between lo and hi with noise of sigma 0.05.
inline std::unique_ptr<GIMG<float>> noisyPlane(int w, int h, float lo = 0.2f, float hi = 0.8f)
{
    qxtest::Image img = qxtest::checker(w, h, 37, lo, hi);
    qxtest::addNoise(img, 0.05f, 11);
    return qxtest::toPlane(img);
}

// The photograph mirrored out to w x h: every other tile flipped, so there
// are no seams.
inline qxtest::Image mirroredPhoto(const std::string& name, int w, int h)
{
    const qxtest::Image src = qxtest::loadPhoto(name);
    auto mirror = [](int v, int n) {
        v %= 2 * n;
        return v < n ? v : 2 * n - 1 - v;
    };
    qxtest::Image big(w, h, src.channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < src.channels; ++c)
                big.at(x, y, c) = src.at(mirror(x, src.width), mirror(y, src.height), c);
    return big;
}

// Reports the plane's megapixels per second of real time.
inline void perMegapixel(benchmark::State& state, double pixels)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The OpenMP team size state.range(arg) for one benchmark run, restored
// afterwards.
class Threads {
public:
    explicit Threads(const benchmark::State& state, int arg = 0) : before_(omp_get_max_threads())
    {
        omp_set_num_threads(static_cast<int>(state.range(arg)));
    }
    ~Threads() { omp_set_num_threads(before_); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

private:
    int before_;
};

// Times call() alone, every iteration starting again from reset() outside the
// timing, so that an in-place operation never works on its own output.
template <class Reset, class Call>
void timeFromReset(benchmark::State& state, Reset reset, Call call)
{
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(call());
    }
}

} // namespace qxbench

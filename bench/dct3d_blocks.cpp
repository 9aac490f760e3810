// Block matching and group filtering of the 3-D DCT denoiser on band-sized
// tiles (134 x 134, the tile of a 1000-pixel band), reported in megapixels of
// tile per second.
#include "dct3d/GroupDCT3D.h"
#include "dct3d/ImBMAnn.h"
#include "dct3d/ImBMCoarseFine.h"

#include "benchPlanes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Two benchmarks time block matching alone, and the third times group filtering on groups matched
// beforehand. All start from the same noisy checker tile, and each reuses one MatchGroups object
// through its loop.
constexpr int kTile = 134;

void noisyTile(GIMG<float>& t)
{
    // Cells of 7 pixels repeat every 14, so the tile holds many similar patches to match.
    qxtest::Image img = qxtest::checker(kTile, kTile, 7, 0.3f, 0.6f);
    qxtest::addNoise(img, 0.05f, 1);
    qxtest::copyToPlane(img, t);
}

void BM_AnnMatch8(benchmark::State& state)
{
    // Restarts rand(), so code drawing from it sees the same sequence in every run.
    std::srand(1);
    GIMG<float> tile(kTile, kTile);
    noisyTile(tile);
    MatchGroups g(kTile, kTile, 8, 3, 8);
    ImBMAnn ann(2, 32, 0.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize(ann.proc(&tile, &g));
    qxbench::perMegapixel(state, double(kTile) * kTile);
}
BENCHMARK(BM_AnnMatch8)->Unit(benchmark::kMillisecond);

void BM_CoarseFineMatch(benchmark::State& state)
{
    std::srand(1);
    GIMG<float> tile(kTile, kTile);
    noisyTile(tile);
    MatchGroups g(kTile, kTile, 8, 4, 8);
    ImBMCoarseFine m;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.match(&tile, &g));
    qxbench::perMegapixel(state, double(kTile) * kTile);
}
BENCHMARK(BM_CoarseFineMatch)->Unit(benchmark::kMillisecond);

void BM_GroupFilter(benchmark::State& state)
{
    std::srand(1);
    GIMG<float> noisy(kTile, kTile), tile(kTile, kTile);
    noisyTile(noisy);
    MatchGroups g(kTile, kTile, 8, 4, 8);
    ImBMCoarseFine m;
    // Matching happens once, before the timing, and must come before init and filter, which both
    // take these groups.
    m.match(&noisy, &g);
    const std::vector<float> table(64, 1.0f);
    GroupDCT3D f;
    f.init(&g, table.data(), 0.0f, 1e6f);
    for (auto _ : state) {
        // The filter gets tile as its only image, so each iteration starts again from noisy. This
        // copy is part of the measured time.
        primCopy32(noisy.roi, noisy.step, tile.roi, tile.step, tile.roiSize());
        benchmark::DoNotOptimize(f.filter(&tile, &g, 0.135f));
    }
    qxbench::perMegapixel(state, double(kTile) * kTile);
}
BENCHMARK(BM_GroupFilter)->Unit(benchmark::kMillisecond);

} // namespace

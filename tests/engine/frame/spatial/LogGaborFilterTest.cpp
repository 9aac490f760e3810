// The log-Gabor filter: its bank against the analytic response, the tile
// step on a bin-aligned cosine, the tile grids, the noise levels and their
// record, the fixed points of the smooth part, a sinusoid kept under noise,
// and failed allocations.
#include "frame/spatial/LogGaborFilter.h"
#include "frame/spatial/LogGaborFilterDetail.h"

#include "frame/core/pixelOps.h"
#include "frame/core/planeOps.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

using namespace qxframe;

namespace {

constexpr int kN = 128;
const double kPi = 3.14159265358979323846;

// The response of filter (s, o) stored at (col, row) of the frequency-ordered
// plane, in double precision from its definition.
double response(int s, int o, int orientations, int col, int row)
{
    const double wavelengths[4] = {2.0, 5.5, 15.125, 41.59375};
    const int x = (col + kN / 2) % kN, y = (row + kN / 2) % kN;
    if (x == kN / 2 && y == kN / 2)
        return 0.0;
    const double u = 2.0 * x / kN - 1.0, v = 2.0 * y / kN - 1.0;
    const double r = std::sqrt(u * u + v * v), theta = std::atan2(-v, u);
    const double sigmaTheta = kPi / orientations / 1.6, a = o * kPi / orientations;
    const double dTheta = std::fabs(std::atan2(std::sin(theta - a), std::cos(theta - a)));
    const double spread = std::exp(-dTheta * dTheta / (2 * sigmaTheta * sigmaTheta));
    const double l = std::log(r * wavelengths[s] / 2.0), ls = std::log(0.55);
    return std::exp(-l * l / (2 * ls * ls)) * 0.8630713826833621 * spread;
}

PlaneBuffer<u8> planeOf(int w, int h, const std::function<double(int, int)>& value)
{
    PlaneBuffer<u8> p;
    allocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.row(y)[x] = u8(std::clamp(std::lround(value(x, y)), 0L, 255L));
    return p;
}

PlaneBuffer<u8> noisePlane(int w, int h, unsigned seed, double sigma, double mean = 128.0)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    return planeOf(w, h, [&](int, int) { return mean + n(rng); });
}

TEST(LogGaborFilter, DefaultsAndTheFilterBank)
{
    LogGaborFilter f(6);
    EXPECT_EQ(f.scaleCount, 4);
    EXPECT_EQ(f.tileWidth, 128);
    EXPECT_EQ(f.tileHeight, 128);
    const float hist[5] = {16, 24, 64, 256, 512};
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(f.histScale[s], hist[s]);
    ASSERT_EQ(f.filters.size(), 24u);
    double largest = 0.0;
    for (int s = 0; s < 4; ++s)
        for (int o = 0; o < 6; ++o)
            for (int row = 0; row < kN; ++row)
                for (int col = 0; col < kN; ++col) {
                    const double want = response(s, o, 6, col, row);
                    const float got = f.filters[size_t(s * 6 + o)].row(row)[col];
                    ASSERT_NEAR(got, want, 1e-6 + 1e-6 * want) << s << "," << o << " at " << col << "," << row;
                    largest = std::max(largest, double(got));
                }
    EXPECT_LE(largest, f.filterGain);
    EXPECT_GT(largest, 0.99 * f.filterGain);

    for (int row = 0; row < kN; ++row)
        for (int col = 0; col < kN; ++col) {
            float c23 = 0.0f, c3 = 0.0f;
            for (int o = 0; o < 6; ++o) {
                c23 += f.filters[size_t(12 + o)].row(row)[col] + f.filters[size_t(18 + o)].row(row)[col];
                c3 += f.filters[size_t(18 + o)].row(row)[col];
            }
            ASSERT_EQ(f.coarseFilter23.row(row)[col], c23);
            ASSERT_EQ(f.coarseFilter3.row(row)[col], c3);
        }

    for (const auto& c : {std::pair{0, 4}, std::pair{13, 12}, std::pair{-3, 4}, std::pair{9, 9}}) {
        LogGaborFilter g(c.first);
        EXPECT_EQ(g.orientationCount, c.second);
        EXPECT_EQ(g.filters.size(), size_t(4 * c.second));
    }
}

// A cosine on bin (10, 6) through the tile step with the default levels
// (every weight 1): the cosine scaled by half the sum of the responses at +f
// and -f of the scales that take part, weighted or passed through.
TEST(LogGaborFilter, TileStepScalesABinAlignedCosine)
{
    const int kx = 10, ky = 6, O = 4;
    LogGaborFilter f(O);
    auto factor = [&](std::initializer_list<int> scales) {
        double sum = 0.0;
        for (int s : scales)
            for (int o = 0; o < O; ++o)
                sum += response(s, o, O, kx, ky) + response(s, o, O, kN - kx, kN - ky);
        return sum / 2;
    };
    const struct {
        int first, end;
        double scale;
    } cases[] = {
        {0, 4, factor({0, 1, 2, 3})}, {0, 3, factor({0, 1, 2, 3})}, {0, 2, factor({0, 1, 2, 3})},
        {1, 4, factor({1, 2, 3})},    {0, 1, factor({0})},          {3, 2, factor({2, 3})},
        {-2, 9, factor({0, 1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scales " << c.first << ".." << c.end);
        f.firstScale = c.first;
        f.endScale = c.end;
        PlaneBuffer<Complex32f>& in = detail::LogGaborAccess::tileComplex(f);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x)
                in.row(y)[x] = Complex32f(float(std::cos(2 * kPi * (double(kx * x) + double(ky * y)) / kN)), 0.0f);
        detail::LogGaborAccess::filterTile(f);
        const PlaneBuffer<float>& out = detail::LogGaborAccess::tileReal(f);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x)
                ASSERT_NEAR(out.row(y)[x], c.scale * std::cos(2 * kPi * (double(kx * x) + double(ky * y)) / kN), 2e-5)
                    << x << "," << y;
    }
}

TEST(LogGaborFilter, TileGrids)
{
    auto analysed = [](int w, int h) {
        std::vector<std::array<int, 4>> t;
        detail::forLogGaborAnalysisTiles(w, h, 128, 128, [&](Rect r) { t.push_back({r.x, r.y, r.width, r.height}); });
        return t;
    };
    using T = std::vector<std::array<int, 4>>;
    EXPECT_EQ(analysed(100, 300), (T{{0, 0, 100, 128}, {0, 128, 100, 128}})) << "one column of its own width";
    EXPECT_EQ(analysed(640, 100), (T{{0, 0, 128, 100}, {256, 0, 128, 100}, {512, 0, 128, 100}}));
    EXPECT_EQ(analysed(512, 256), (T{{0, 0, 128, 128}, {128, 0, 128, 128}, {256, 0, 128, 128}, {384, 0, 128, 128},
                                     {0, 128, 128, 128}, {128, 128, 128, 128}, {256, 128, 128, 128},
                                     {384, 128, 128, 128}}));

    T blocks;
    detail::forLogGaborOutputBlocks(200, 70, 128, 128, [&](Rect r) { blocks.push_back({r.x, r.y, r.width, r.height}); });
    EXPECT_EQ(blocks, (T{{0, 0, 68, 68}, {68, 0, 68, 68}, {136, 0, 64, 68}, {0, 68, 68, 2}, {68, 68, 68, 2},
                         {136, 68, 64, 2}}));

    // The analysis counts the tiles it visits.
    LogGaborFilter f(4);
    EXPECT_EQ(f.analyseImage(noisePlane(640, 100, 1, 5.0)), 1);
    EXPECT_EQ(f.tileCount, 3);
    EXPECT_EQ(f.analyseImage(noisePlane(100, 300, 2, 5.0)), 1);
    EXPECT_EQ(f.tileCount, 2);
    PlaneBuffer<u8> empty;
    EXPECT_EQ(f.analyseImage(empty), 0);
    EXPECT_EQ(f.filterImage(empty), 0);
    EXPECT_EQ(f.tileCount, 2);
}

TEST(LogGaborFilter, NoiseLevelsFromTheHistograms)
{
    LogGaborFilter fresh(4);
    fresh.noiseLevel[1] = 3.0f;
    EXPECT_EQ(fresh.computeLevels(), 0) << "no tile analysed";
    EXPECT_EQ(fresh.noiseLevel[1], 3.0f);

    LogGaborFilter f(4);
    f.analyseImage(noisePlane(150, 140, 3, 8.0));
    const float fractions[4] = {0.0f, 0.5f, 0.9f, 1.5f};
    EXPECT_EQ(f.setPercentiles(fractions), 4);
    EXPECT_EQ(f.computeLevels(), 1);
    EXPECT_EQ(f.noiseLevel[0], 0.0f);
    EXPECT_EQ(f.noiseLevel[3], 256.0f / f.histScale[3]);
    for (int s : {1, 2}) {
        double total = 0;
        for (unsigned n : f.histograms[s])
            total += n;
        int k = 0;
        for (double run = 0; k < 256 && (run += f.histograms[s][k]) < fractions[s] * total;)
            ++k;
        EXPECT_EQ(f.noiseLevel[s], float(k) / f.histScale[s]) << s;
        EXPECT_GT(k, 0) << s;
    }
}

// The record carries an analysis to another object: the same levels,
// histograms and output, the levels computed again from the histograms.
TEST(LogGaborFilter, StateCarriesTheAnalysis)
{
    LogGaborFilter a(6), b(6);
    a.preFilterMode = 1;
    const float fractions[4] = {0.8f, 0.7f, 0.6f, 0.5f};
    a.setPercentiles(fractions);
    a.scaleGain[1] = 1.5f;
    a.weightMin[2] = 0.2f;
    a.analyseImage(noisePlane(160, 150, 4, 10.0));
    a.computeLevels();

    std::vector<unsigned> store(8 * 256, 0);
    LogGaborFilterState state{};
    for (int s = 0; s < 8; ++s)
        state.histograms[s] = store.data() + 256 * s;
    EXPECT_EQ(a.getState(state), 1);
    EXPECT_EQ(b.setState(state), 1);
    EXPECT_EQ(b.tileCount, a.tileCount);
    EXPECT_EQ(b.preFilterMode, 1);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(b.noiseLevel[s], a.noiseLevel[s]);
        EXPECT_EQ(std::vector<unsigned>(b.histograms[s], b.histograms[s] + 256),
                  std::vector<unsigned>(a.histograms[s], a.histograms[s] + 256));
    }

    const PlaneBuffer<u8> image = noisePlane(150, 130, 5, 12.0);
    a.filterImage(image);
    b.filterImage(image);
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ(b.output.row(y)[x], a.output.row(y)[x]) << x << "," << y;
}

// Before the first image the planes hold zeros with an image's border
// around them: an analysis then reads only zeros (and stays inside the
// planes, which the sanitizer build checks).
TEST(LogGaborFilter, AnalysisBeforeTheFirstImageReadsZeros)
{
    LogGaborFilter f(4);
    EXPECT_EQ(f.analyseResidual(), 1);
    EXPECT_GT(f.tileCount, 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(f.histograms[s][0], std::accumulate(f.histograms[s], f.histograms[s] + 256, 0u)) << s;
}

// Tiles narrower than the transform are padded with zeros: nothing of an
// earlier, larger image enters their histograms.
TEST(LogGaborFilter, NarrowImageHistogramsDoNotDependOnTheImageBefore)
{
    const PlaneBuffer<u8> narrow = noisePlane(90, 100, 6, 9.0);
    LogGaborFilter fresh(4), used(4);
    fresh.analyseImage(narrow);
    used.analyseImage(noisePlane(300, 260, 7, 30.0));
    used.analyseImage(narrow);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(std::vector<unsigned>(used.histograms[s], used.histograms[s] + 256),
                  std::vector<unsigned>(fresh.histograms[s], fresh.histograms[s] + 256))
            << s;
}

// A flat image has no residual: every smooth part and pre-filter gives it
// back. New planes start as NaN here. A median smooth part (modes 1..3)
// writes the whole residual; a Gaussian one leaves a frame of 8 pixels
// unwritten, which would spoil the output if a tile window read it.
TEST(LogGaborFilter, FlatImageIsAFixedPoint)
{
    const PlaneBuffer<u8> flat = planeOf(140, 75, [](int, int) { return 93.0; });
    qxtest::AllocFillScope nan(0xFF);
    for (int lowPass : {1, 2, 3, 4, 6, 8, 0})
        for (int pre : {0, 1, 2}) {
            LogGaborFilter f(4);
            f.lowPassMode = lowPass;
            f.preFilterMode = pre;
            ASSERT_EQ(f.filterImage(flat), 1);
            const int frame = lowPass >= 1 && lowPass <= 3 ? 0 : 8;
            for (int y = frame; y < f.residual.size.height - frame; ++y)
                for (int x = frame; x < f.residual.size.width - frame; ++x)
                    ASSERT_NEAR(f.residual.row(y)[x], 0.0f, 1e-3f) << lowPass << "," << pre << " at " << x << "," << y;
            for (int y = 0; y < 75; ++y)
                for (int x = 0; x < 140; ++x)
                    ASSERT_NEAR(f.output.row(y)[x], 93.0f, 1e-3f) << lowPass << "," << pre << " at " << x << "," << y;
        }
}

// Each output block comes from the window that starts at image pixel
// (x - 30, y - 30), copied from image column and row 0 at the earliest and up
// to image column w + 1 and row h + 1 at the latest, the nearest copied pixel
// filling the rest. Every residual pixel outside that range is NaN here, so a
// window that read one would spoil its whole block.
TEST(LogGaborFilter, TileWindowsStayWithinTheImageAndOnePixelBeyond)
{
    const int w = 150, h = 100, W = 128, H = 128, border = 16;
    LogGaborFilter f(4);
    ASSERT_EQ(f.analyseImage(noisePlane(w, h, 10, 9.0)), 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int y = 0; y < f.residual.size.height; ++y)
        for (int x = 0; x < f.residual.size.width; ++x)
            if (x < border || y < border || x > border + w + 1 || y > border + h + 1)
                f.residual.row(y)[x] = nan;
    ASSERT_EQ(detail::LogGaborAccess::applyToResidual(f), 1);
    PlaneBuffer<float> output;
    copyPlane_32f(f.output, output);

    // The window of the block at (bx, by) through the tile step alone.
    PlaneBuffer<float> window;
    allocPlane(window, W, H);
    const Size full(W, H);
    const Rect kept(16, 16, W - 32, H - 32);
    int blocks = 0;
    detail::forLogGaborOutputBlocks(w, h, W, H, [&](Rect b) {
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                const int x = std::clamp(b.x - 30 + i, 0, w + 1), y = std::clamp(b.y - 30 + j, 0, h + 1);
                window.row(j)[i] = f.residual.row(border + y)[border + x];
            }
        taperOutsideRect_32f(window.data, window.step, &full, &kept, 16);
        PlaneBuffer<Complex32f>& in = detail::LogGaborAccess::tileComplex(f);
        realToComplex_32f(window.data, window.step, in.data, in.step, &full);
        detail::LogGaborAccess::filterTile(f);
        const PlaneBuffer<float>& tile = detail::LogGaborAccess::tileReal(f);
        for (int y = b.y; y < b.y + b.height; ++y)
            for (int x = b.x; x < b.x + b.width; ++x)
                ASSERT_EQ(output.row(y)[x], tile.row(30 + y - b.y)[30 + x - b.x] + f.lowPass.row(border + y)[border + x])
                    << "block " << b.x << "," << b.y << " at " << x << "," << y;
        ++blocks;
    });
    EXPECT_EQ(blocks, 6);
}

// A sinusoid of wavelength 5.5 under noise, filtered with levels taken from
// the noise alone: most of its amplitude stays while the noise falls.
TEST(LogGaborFilter, KeepsASinusoidWhileTheNoiseFalls)
{
    const int w = 256, h = 200;
    const double amp = 40.0, lambda = 5.5;
    auto wave = [&](int x, int y) { return amp * std::sin(2 * kPi * (x + 0.5 * y) / lambda); };
    // Noise of sigma 12 around a mid grey, clipped rarely.
    std::mt19937 rng(8);
    std::normal_distribution<double> n(0.0, 12.0);
    std::vector<double> noise(size_t(w) * h);
    for (double& v : noise)
        v = n(rng);
    const PlaneBuffer<u8> noiseOnly = planeOf(w, h, [&](int x, int y) { return 128 + noise[size_t(y) * w + x]; });
    const PlaneBuffer<u8> noisy =
        planeOf(w, h, [&](int x, int y) { return 128 + wave(x, y) + noise[size_t(y) * w + x]; });

    LogGaborFilter f(8);
    const float fractions[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    f.setPercentiles(fractions);
    ASSERT_EQ(f.analyseImage(noiseOnly), 1);
    ASSERT_EQ(f.filterImage(noisy), 1);

    // Away from the edges: the wave's share of the output by projection, and
    // what is left beside it.
    double dot = 0, norm = 0, errIn = 0, errOut = 0;
    int count = 0;
    for (int y = 16; y < h - 16; ++y)
        for (int x = 16; x < w - 16; ++x) {
            const double s = wave(x, y) / amp, clean = 128 + wave(x, y);
            dot += (f.output.row(y)[x] - 128) * s;
            norm += s * s;
            errIn += std::pow(noisy.row(y)[x] - clean, 2);
            errOut += std::pow(f.output.row(y)[x] - clean, 2);
            ++count;
        }
    const double kept = dot / norm;

    EXPECT_GT(kept, 0.65 * amp) << kept;
    EXPECT_LT(std::sqrt(errOut / count), 0.75 * std::sqrt(errIn / count));
}

TEST(LogGaborFilter, FailedAllocationsThrowMemoryException)
{
    int construction = 0;
    for (int ok = 0;; ++ok) {
        qxtest::AllocFailureScope failing(ok);
        try {
            LogGaborFilter f(4);
            break;
        } catch (const MemoryException&) {
            ++construction;
        }
    }
    EXPECT_GT(construction, 20);

    const PlaneBuffer<u8> image = noisePlane(90, 70, 9, 6.0);
    for (int ok = 0; ok < 7; ++ok) {
        LogGaborFilter f(4);
        qxtest::AllocFailureScope failing(ok);
        try {
            f.filterImage(image);
            if (ok < 4)
                ADD_FAILURE() << "no failure after " << ok;
        } catch (const MemoryException&) {
        }
    }
}

} // namespace

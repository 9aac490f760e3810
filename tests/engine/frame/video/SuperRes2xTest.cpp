// The 2x super-resolution kernels: the YCbCr kernel of 2r + 1 frames
// (box and Gauss members) and the seven-window kernel of single planes in 8
// and 16 bits, behind one face where they share a behaviour.
#include "frame/video/superRes2x7Frame.h"
#include "frame/video/superRes2xNFrame.h"

#include "frame/core/interp2x.h"
#include "frame/spatial/sharpen.h"
#include "frame/video/multiFrameShared.h"
#include "framePlanes.h"
#include "multiFrameRuns.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <array>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

struct Params {
    float width[4] = {10.0f, 10.0f, 10.0f, 10.0f};
    float sharpen = 1.0f;
    float self[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    float chroma[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int keep[2] = {3, 3};
    float share[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    int showWeights = 0;

    void allWidths(float w) { std::fill(width, width + 4, w); }
    void allShares(float t) { std::fill(share, share + 4, t); }
};

template <class Frame>
using Phases = std::array<Frame, 4>;

struct Yuv3Box {
    using Frame = Yuv3Plane<u8>;
    using T = u8;
    static constexpr int kMargin = 22;
    static constexpr const char* kName = "YCbCr box";
    static int run(std::vector<Frame>& f, int r, Phases<Frame>& P, const Params& p)
    {
        return superRes2xNFrameYuv3_8u(f.data(), r, P[0], P[1], P[2], P[3], p.width, p.sharpen, p.self, p.chroma,
                                       p.keep, p.share, p.showWeights);
    }
    static void interp(const Frame& s, Frame& d, int px, int py) { interp2xPhaseYuv3_8u(s, d, px, py); }
    static void sharpen(Frame& f, float s)
    {
        SharpenWork<u8> w;
        const float st[3] = {s, 1.0f, 1.0f};
        sharpenYuv3_8u(w, f, st, 0);
    }
};

struct Yuv3Gauss : Yuv3Box {
    static constexpr const char* kName = "YCbCr Gauss";
    static int run(std::vector<Frame>& f, int r, Phases<Frame>& P, const Params& p)
    {
        const float sigmas[4] = {4.5f, 4.5f, 4.5f, 4.5f};
        return superRes2xNFrameGaussYuv3_8u(f.data(), r, P[0], P[1], P[2], P[3], p.width, p.sharpen, p.self,
                                            p.chroma, p.keep, p.share, sigmas, sigmas, p.showWeights);
    }
};

template <class E>
struct Seven {
    using Frame = PlaneBuffer<E>;
    using T = E;
    static constexpr int kMargin = 26;
    static constexpr const char* kName = sizeof(E) == 1 ? "seven 8u" : "seven 16s";
    // r is the reference index here.
    static int run(std::vector<Frame>& f, int r, Phases<Frame>& P, const Params& p)
    {
        if constexpr (sizeof(E) == 1)
            return superRes2x7Frame_8u(f.data(), r, P[0], P[1], P[2], P[3], p.width, p.sharpen, p.self, p.keep,
                                       p.share, p.showWeights);
        else
            return superRes2x7Frame_16s(f.data(), r, P[0], P[1], P[2], P[3], p.width, p.sharpen, p.self, p.keep,
                                        p.share, p.showWeights);
    }
    static void interp(const Frame& s, Frame& d, int px, int py)
    {
        if constexpr (sizeof(E) == 1)
            interp2xPhase_8u(s, d, px, py);
        else
            interp2xPhase_16s(s, d, px, py);
    }
    static void sharpen(Frame& f, float s)
    {
        SharpenWork<E> w;
        if constexpr (sizeof(E) == 1)
            sharpen_8u(w, f, 0, s);
        else
            sharpen_16s(w, f, 0, s);
    }
};

// Four phase planes of the size, every sample 7 (the interpolation keeps the
// outer three pixels of its destination).
template <class Frame>
Phases<Frame> phases(Size s)
{
    Phases<Frame> P;
    for (auto& f : P) {
        allocFrame(f, s.width, s.height);
        for (int k = 0; k < kPlanes<Frame>; ++k)
            for (int y = 0; y < s.height; ++y)
                std::fill_n(planeRow(f, k, y), s.width, ElemOf<Frame>(7));
    }
    return P;
}

// The phase plane p of a kernel that did not refine it.
template <class K>
typename K::Frame interpolated(const typename K::Frame& ref, int p)
{
    auto P = phases<typename K::Frame>(ref.size);
    if (p == 0)
        copyFrame(ref, P[0]);
    else
        K::interp(ref, P[p], p & 1, p >> 1);
    return std::move(P[p]);
}

// A run for the kernel of the given interior, three frames on each side.
template <class K>
std::vector<typename K::Frame> runOf(int w, int h, double vx = 1.0, double vy = 0.0, bool flat = false)
{
    return movingRun<typename K::Frame>(3, w + 2 * K::kMargin, h + 2 * K::kMargin, vx, vy, flat);
}

template <class K>
void expectRefusals()
{
    SCOPED_TRACE(K::kName);
    constexpr bool seven = K::kMargin == 26;
    struct Case {
        std::string name;
        int r;
        int keep[2];
        int w;
        int phaseW; // 0 for the frames' width
        bool unequal;
        int want;
    };
    const int m2 = 2 * K::kMargin;
    std::vector<Case> cases = {
        {"interior 2", 3, {2, 2}, m2 + 2, 0, false, 1},
        {"interior 1", 3, {2, 2}, m2 + 1, 0, false, 0},
        {"keep (1, 11)", 3, {1, 11}, m2 + 8, 0, false, 1},
        {"keep (0, 5)", 3, {0, 5}, m2 + 8, 0, false, 0},
        {"keep (5, 0)", 3, {5, 0}, m2 + 8, 0, false, 0},
        {"keep (6, 7)", 3, {6, 7}, m2 + 8, 0, false, 0},
        {"phase planes of another size", 3, {2, 2}, m2 + 8, m2 + 9, false, 0},
        {"unequal frames", 3, {2, 2}, m2 + 8, 0, true, 0},
    };
    if (seven) {
        cases.push_back({"refIndex 2", 2, {2, 2}, m2 + 8, 0, false, 0});
        cases.push_back({"refIndex 4", 4, {2, 2}, m2 + 8, 0, false, 0});
    } else {
        cases.push_back({"r = 5", 5, {2, 2}, m2 + 8, 0, false, 0});
        cases.push_back({"r = -1", -1, {2, 2}, m2 + 8, 0, false, 0});
        cases.push_back({"r = 0", 0, {2, 2}, m2 + 8, 0, false, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int centre = seven ? 3 : std::max(c.r, 0);
        auto run = movingRun<typename K::Frame>(centre, c.w, m2 + 6, 1, 0);
        if (c.unequal) {
            auto& last = run.back();
            last = typename K::Frame();
            allocFrame(last, c.w, m2 + 7);
            fillRandom(last, 4, 0, 255);
        }
        const auto before = copyRun(run);
        auto P = phases<typename K::Frame>(Size(c.phaseW ? c.phaseW : c.w, m2 + 6));
        Params p;
        p.sharpen = 3.0f;
        p.keep[0] = c.keep[0], p.keep[1] = c.keep[1];
        EXPECT_EQ(K::run(run, c.r, P, p), c.want);
        if (c.want == 0) {
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(sameFrame(P[k], before[centre])) << "phase " << k;
            EXPECT_TRUE(sameRun(run, before));
        } else {
            EXPECT_FALSE(sameRun(run, before));
        }
    }
}

TEST(SuperRes2x, RefusalsLeaveCopiesOfTheUnsharpenedReference)
{
    expectRefusals<Yuv3Box>();
    expectRefusals<Seven<u8>>();
    expectRefusals<Seven<s16>>();
}

// Widths below 0.51 everywhere: the plain copy and interpolations of the
// unsharpened reference, and no frame sharpened. Widths (0.3, 5, 5, 5) refine
// the half-pixel phases over a copy of the sharpened reference; with only
// phase (0,1) wide, the others are plain interpolations of the sharpened
// reference and (0,1) keeps one outside its interior.
template <class K>
void expectUnrefinedPhases()
{
    SCOPED_TRACE(K::kName);
    using Frame = typename K::Frame;
    const auto noisy = [] {
        auto r = runOf<K>(12, 10, 1.0, 1.0);
        if constexpr (std::is_same_v<typename K::T, u8>)
            addNoise(r, 6.0, 2);
        return r;
    }();
    Params p;
    p.sharpen = 2.5f;

    auto run = copyRun(noisy);
    auto P = phases<Frame>(run[3].size);
    p.allWidths(0.5f);
    ASSERT_EQ(K::run(run, 3, P, p), 1);
    EXPECT_TRUE(sameRun(run, noisy));
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(sameFrame(P[k], interpolated<K>(noisy[3], k))) << "phase " << k;

    Frame sharpened;
    copyFrame(noisy[3], sharpened);
    K::sharpen(sharpened, p.sharpen);
    const float widths[][4] = {{0.3f, 5.0f, 5.0f, 5.0f}, {0.3f, 0.3f, 5.0f, 0.3f}};
    for (const auto& wd : widths) {
        run = copyRun(noisy);
        P = phases<Frame>(run[3].size);
        std::copy(wd, wd + 4, p.width);
        ASSERT_EQ(K::run(run, 3, P, p), 1);
        EXPECT_TRUE(sameFrame(run[3], sharpened));
        for (int k = 0; k < 4; ++k) {
            const Frame want = interpolated<K>(sharpened, k);
            if (wd[k] < 0.51f) {
                EXPECT_TRUE(sameFrame(P[k], want)) << "phase " << k;
                continue;
            }
            bool bandKept = true, interiorChanged = false;
            for (int y = 0; y < want.size.height; ++y)
                for (int x = 0; x < want.size.width; ++x) {
                    const bool inside = x >= K::kMargin && x < want.size.width - K::kMargin && y >= K::kMargin &&
                                        y < want.size.height - K::kMargin;
                    const bool same = planeRow(P[k], 0, y)[x] == planeRow(want, 0, y)[x];
                    if (inside)
                        interiorChanged = interiorChanged || !same;
                    else
                        bandKept = bandKept && same;
                }
            EXPECT_TRUE(bandKept) << "phase " << k;
            EXPECT_TRUE(interiorChanged) << "phase " << k;
        }
    }
}

TEST(SuperRes2x, UnrefinedPhasesAreCopiesAndInterpolations)
{
    expectUnrefinedPhases<Yuv3Box>();
    expectUnrefinedPhases<Seven<u8>>();
    expectUnrefinedPhases<Seven<s16>>();
}

// The row sets by signed tests, and the pair of (1, -2) at distance 2 in
// phase (1,0) for a = 0 on the half-pixel row and b = 1 on the integer row.
TEST(SuperRes2x, TemporalRowsFollowTheGlobalDisplacement)
{
    struct Case {
        int gx, gy;
        TemporalRowKind kind;
    };
    const Case cases[] = {{0, 0, kRowsStill},  {2, 2, kRowsSlow},   {-4, 1, kRowsSlow},
                          {-3, -4, kRowsSlow}, {3, 0, kRowsMoving}, {0, 4, kRowsMoving}};
    for (const Case& c : cases)
        EXPECT_EQ(superResRowKind(c.gx, c.gy), c.kind) << c.gx << ", " << c.gy;

    std::vector<std::array<int, 4>> pairs;
    forEachTemporalPair(temporalOffsetRows[kRowsSlow], 1, 2, 1, -2, 22, 22,
                        [&](int xa, int ya, int xb, int yb) { pairs.push_back({xa, ya, xb, yb}); });
    ASSERT_EQ(pairs.size(), 16u);
    EXPECT_EQ(pairs[1 * 4 + 2], (std::array<int, 4>{20, 27, 25, 17})); // a second of four, b third of four

    // The candidates per phase of the seven-window kernel, distances 1 to 3.
    const int spatial[4] = {16, 15, 15, 18}, still[4] = {57, 62, 62, 68}, moving[4] = {45, 50, 50, 56};
    for (int p = 0; p < 4; ++p) {
        int s = 0, t[2] = {0, 0};
        forEachSpatialPair(p, 0, 0, [&](int, int, int, int) { ++s; });
        for (int kind : {0, 1})
            for (int d = 1; d <= 3; ++d)
                forEachTemporalPair(temporalOffsetRows[kind], p, d, 1, 1, 0, 0, [&](int, int, int, int) { ++t[kind]; });
        EXPECT_EQ(s, spatial[p]) << p;
        EXPECT_EQ(t[0], still[p]) << p;
        EXPECT_EQ(t[1], moving[p]) << p;
    }
}

// A flat reference has G = 0: the signed 16-bit allowance at width 8 is
// (0 - 8) / 4 = -2, the 8-bit one stops at 0.
TEST(SuperRes2x, AllowanceOfAFlatReference)
{
    auto check = [](auto zero, int want) {
        using T = decltype(zero);
        PlaneBuffer<T> ref, g, work, allowance;
        allocPlane(ref, 20, 20);
        for (int y = 0; y < 20; ++y)
            std::fill_n(ref.row(y), 20, T(90));
        allocPlane(g, 12, 12);
        allocPlane(work, 12, 12);
        gradientMap<T>(blockAt(std::as_const(ref), 4, 4, Size(13, 13)), g, work);
        phaseAllowance(g, allowance, 8.0f);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(allowance.row(y)[x], want) << x << "," << y;
    };
    check(s16(0), -2);
    check(u8(0), 0);
}

// With the weights shown, flat runs have the mean weight 255 over every
// level (all costs 0) and G = 0: the YCbCr kernel puts the map into V of all
// four interiors and G into U, the seven-window kernel the map over phases
// (0,0), (1,0) and (0,1) only.
TEST(SuperRes2x, ShownWeights)
{
    {
        auto run = runOf<Yuv3Box>(8, 6, 0, 0, true);
        auto P = phases<Yuv3Plane<u8>>(run[3].size);
        Params p;
        p.showWeights = 1;
        ASSERT_EQ(Yuv3Box::run(run, 3, P, p), 1);
        for (int q = 0; q < 4; ++q)
            for (int y = 22; y < 28; ++y)
                for (int x = 22; x < 30; ++x) {
                    ASSERT_EQ(P[q].row(0, y)[x], 100) << q;
                    ASSERT_EQ(P[q].row(1, y)[x], 0) << q;
                    ASSERT_EQ(P[q].row(2, y)[x], 255) << q;
                }
    }
    auto run = runOf<Seven<u8>>(8, 6, 0, 0, true);
    auto P = phases<PlaneBuffer<u8>>(run[3].size);
    Params p;
    p.showWeights = 1;
    ASSERT_EQ(Seven<u8>::run(run, 3, P, p), 1);
    for (int q = 0; q < 4; ++q)
        for (int y = 26; y < 32; ++y)
            for (int x = 26; x < 34; ++x)
                ASSERT_EQ(P[q].row(y)[x], q == 3 ? 100 : 255) << q;
}

// Levels that never receive a candidate weigh nothing, also where the
// allowance would pull their cost down: on a one-pixel checker (G = 255)
// with spatial candidates only and a wide curve, one temporal level or six
// give the same phases.
template <class K>
void expectEmptyLevelsWeighNothing()
{
    SCOPED_TRACE(K::kName);
    using Frame = typename K::Frame;
    const int side = 2 * K::kMargin + 12;
    std::vector<Frame> checker(7);
    for (auto& f : checker) {
        allocFrame(f, side, side);
        for (int k = 0; k < kPlanes<Frame>; ++k)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    planeRow(f, k, y)[x] = ElemOf<Frame>((x + y) % 2 ? 255 : 0);
    }
    Phases<Frame> out[2];
    const int temporal[2] = {1, 6};
    for (int i = 0; i < 2; ++i) {
        auto run = copyRun(checker);
        out[i] = phases<Frame>(run[3].size);
        Params p;
        p.allWidths(200.0f);
        p.allShares(0.0f);
        p.keep[0] = 2, p.keep[1] = temporal[i];
        ASSERT_EQ(K::run(run, 3, out[i], p), 1);
    }
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(sameFrame(out[0][q], out[1][q])) << "phase " << q;
}

TEST(SuperRes2x, EmptyLevelsWeighNothing)
{
    expectEmptyLevelsWeighNothing<Yuv3Box>();
    expectEmptyLevelsWeighNothing<Seven<u8>>();
    expectEmptyLevelsWeighNothing<Seven<s16>>();
}

template <class K>
void expectFlatStaysFlat()
{
    SCOPED_TRACE(K::kName);
    auto run = runOf<K>(10, 8, 0, 0, true);
    const auto flat = copyRun(run);
    auto P = phases<typename K::Frame>(run[3].size);
    Params p;
    p.sharpen = 2.0f;
    ASSERT_EQ(K::run(run, 3, P, p), 1);
    const int w = run[3].size.width, h = run[3].size.height;
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < kPlanes<typename K::Frame>; ++k)
            for (int y = 3; y < h - 3; ++y)
                for (int x = 3; x < w - 3; ++x)
                    ASSERT_EQ(planeRow(P[q], k, y)[x], planeRow(flat[3], k, y)[x]) << q << " " << x << "," << y;
}

TEST(SuperRes2x, FlatRunStaysFlat)
{
    expectFlatStaysFlat<Yuv3Box>();
    expectFlatStaysFlat<Yuv3Gauss>();
    expectFlatStaysFlat<Seven<u8>>();
    expectFlatStaysFlat<Seven<s16>>();
}

// The bicubic estimate (a = -1/2) of truth pixel (2x + i, 2y + j) from the
// half-resolution reference: the sample itself, or -1 9 9 -1 over 16 across
// each half-pixel axis.
template <class Frame>
double bicubic(const Frame& f, int x, int y, int i, int j)
{
    const double t[4] = {-1.0 / 16, 9.0 / 16, 9.0 / 16, -1.0 / 16};
    double sum = 0.0;
    for (int b = 0; b < (j ? 4 : 1); ++b)
        for (int a = 0; a < (i ? 4 : 1); ++a)
            sum += (i ? t[a] : 1.0) * (j ? t[b] : 1.0) * planeRow(f, 0, y + (j ? b - 1 : 0))[x + (i ? a - 1 : 0)];
    return sum;
}

// Seven frames of a photograph moving (3, 1) truth pixels per frame, seen at
// half resolution. A constant velocity lines real samples up with phase
// (0,0) at even distances and, both components being odd, with phase (1,1) at
// odd ones: that phase gains most, and the four together beat both the
// bicubic estimate and the single-frame interpolation against the truth.
template <class K>
void expectSuperResolution()
{
    SCOPED_TRACE(K::kName);
    using Frame = typename K::Frame;
    constexpr int w = 40, h = 32, m = K::kMargin;
    const auto low = sampledRun<Frame>(3, w + 2 * m, h + 2 * m, 3, 1);
    auto run = copyRun(low);
    auto P = phases<Frame>(run[3].size);
    Params p;
    p.allWidths(2.0f);
    p.allShares(0.95f);
    p.keep[0] = p.keep[1] = 1;
    ASSERT_EQ(K::run(run, 3, P, p), 1);

    double got[4], cubic[4], single[4];
    for (int q = 0; q < 4; ++q) {
        const int i = q & 1, j = q >> 1;
        const auto truth = [&](int x, int y) { return truthAt<typename K::T>(2 * x + i, 2 * y + j, 0); };
        Frame estimate;
        allocFrame(estimate, low[3].size.width, low[3].size.height);
        for (int y = m; y < m + h; ++y)
            for (int x = m; x < m + w; ++x)
                planeRow(estimate, 0, y)[x] = static_cast<typename K::T>(std::lround(bicubic(low[3], x, y, i, j)));
        got[q] = psnr(P[q], 0, m, m, w, h, truth);
        cubic[q] = psnr(estimate, 0, m, m, w, h, truth);
        single[q] = psnr(interpolated<K>(low[3], q), 0, m, m, w, h, truth);
    }
    auto mean = [](const double* v) { return (v[0] + v[1] + v[2] + v[3]) / 4; };
    EXPECT_GT(got[3], cubic[3] + 1.5);
    EXPECT_GT(got[3], single[3] + 1.5);
    EXPECT_GT(mean(got), mean(cubic) + 0.15);
    EXPECT_GT(mean(got), mean(single) + 0.15);
}

TEST(SuperRes2x, SevenFramesBeatSingleFrameInterpolation)
{
    expectSuperResolution<Yuv3Box>();
    expectSuperResolution<Yuv3Gauss>();
    expectSuperResolution<Seven<u8>>();
    expectSuperResolution<Seven<s16>>();
}

} // namespace

namespace {

// The 8-bit and 16-bit seven-window kernels on the same content (the 16-bit
// samples 100 lower) differ only where their fusion curves, their
// saturation and the sign of the allowance part: at most 3 levels anywhere
// and 1 level at 99% of the refined samples.
TEST(SuperRes2x, EightAndSixteenBitKernelsAgree)
{
    constexpr int w = 40, h = 32, m = 26;
    auto run8 = sampledRun<PlaneBuffer<u8>>(3, w + 2 * m, h + 2 * m, 3, 1);
    auto run16 = sampledRun<PlaneBuffer<s16>>(3, w + 2 * m, h + 2 * m, 3, 1);
    auto P8 = phases<PlaneBuffer<u8>>(run8[3].size);
    auto P16 = phases<PlaneBuffer<s16>>(run8[3].size);
    Params p;
    p.sharpen = 1.5f;
    ASSERT_EQ(Seven<u8>::run(run8, 3, P8, p), 1);
    ASSERT_EQ(Seven<s16>::run(run16, 3, P16, p), 1);
    int worst = 0, over1 = 0;
    for (int q = 0; q < 4; ++q)
        for (int y = m; y < m + h; ++y)
            for (int x = m; x < m + w; ++x) {
                const int d = std::abs(int(P8[q].row(y)[x]) - (P16[q].row(y)[x] + 100));
                worst = std::max(worst, d);
                over1 += d > 1;
            }
    EXPECT_LE(worst, 3);
    EXPECT_LE(over1, 4 * w * h / 100);
}

// Tiles of one frame, each with windows and planes of its own, from a
// parallel loop give the bytes of a serial walk.
template <class K>
void expectParallelTilesMatch()
{
    SCOPED_TRACE(K::kName);
    using Frame = typename K::Frame;
    const auto base = runOf<K>(16, 12, 1.0, 1.0);
    constexpr int kTiles = 6;
    auto walk = [&](bool parallel) {
        std::vector<Phases<Frame>> outs(kTiles);
#pragma omp parallel for schedule(dynamic, 1) num_threads(4) if (parallel)
        for (int t = 0; t < kTiles; ++t) {
            auto run = copyRun(base);
            outs[t] = phases<Frame>(run[3].size);
            Params p;
            p.sharpen = 1.0f + 0.2f * t;
            K::run(run, 3, outs[t], p);
        }
        return outs;
    };
    const auto serial = walk(false), parallel = walk(true);
    for (int t = 0; t < kTiles; ++t)
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(sameFrame(serial[t][q], parallel[t][q])) << t << " " << q;
}

TEST(SuperRes2x, ParallelTilesMatchASerialRun)
{
    expectParallelTilesMatch<Yuv3Box>();
    expectParallelTilesMatch<Seven<u8>>();
    expectParallelTilesMatch<Seven<s16>>();
}

// A failure at each allocation in turn throws MemoryException and leaks
// nothing (the sanitizer build checks the leaks); past the last one the call
// completes.
template <class K>
void expectAllocationFailuresRelease()
{
    SCOPED_TRACE(K::kName);
    using Frame = typename K::Frame;
    const auto base = runOf<K>(6, 4, 1.0, 0.0);
    struct State {
        std::vector<Frame> run;
        Phases<Frame> P;
    };
    const int failures = failuresBeforeSuccess(
        [&] {
            State st{copyRun(base), {}};
            st.P = phases<Frame>(base[3].size);
            return st;
        },
        [](State& st) {
            Params p;
            p.sharpen = 2.0f;
            p.showWeights = 1;
            K::run(st.run, 3, st.P, p);
        },
        300);
    EXPECT_GT(failures, 5);
    EXPECT_LT(failures, 300);
}

TEST(SuperRes2x, EveryAllocationFailureThrowsAndReleases)
{
    expectAllocationFailuresRelease<Yuv3Box>();
    expectAllocationFailuresRelease<Yuv3Gauss>();
    expectAllocationFailuresRelease<Seven<u8>>();
    expectAllocationFailuresRelease<Seven<s16>>();
}

} // namespace

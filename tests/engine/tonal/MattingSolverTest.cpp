// The matting solver: the Laplacian entries, erosion and stretch cases, the
// size limits and refinement, the assembled system against one built by plain
// loops, the two solvers against each other, and the failure paths.
#include "tonal/MattingSolver.h"

#include "core/errors.h"
#include "engineErrors.h"
#include "planes.h"
#include "prim/prim.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using qxtest::regionValues;
using qxtest::thrownCode;

namespace {

// Three 8-bit colour planes sharing one row step (two bytes of padding).
struct Colour {
    int w, h, step;
    std::vector<u8> data[3];
    Colour(int w_, int h_) : w(w_), h(h_), step(w_ + 2)
    {
        for (auto& d : data)
            d.assign(size_t(step) * h, 0);
    }
    u8& at(int c, int x, int y) { return data[c][size_t(y) * step + x]; }
    // Stays null until ptrs() fills it, and is refilled on each call. The returned table lives
    // inside this object and points into its vectors, so it is valid only while the object stays
    // alive and in place.
    const u8* planes[3] = {};
    const u8* const* ptrs()
    {
        for (int c = 0; c < 3; ++c)
            planes[c] = data[c].data();
        return planes;
    }
    // Fills the two padding bytes of a row too, so a reader that ignored the row step would pick
    // up noise instead of harmless zeros. How the distribution maps the generator's output is left
    // to the standard library, so no expectation may depend on particular colours.
    void random(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(0, 255);
        for (auto& p : data)
            for (auto& v : p)
                v = u8(d(rng));
    }
    // The same colours as float planes of 0..1.
    std::vector<std::unique_ptr<GIMG<float>>> toFloat() const
    {
        std::vector<std::unique_ptr<GIMG<float>>> f;
        for (int c = 0; c < 3; ++c) {
            f.push_back(std::make_unique<GIMG<float>>(w, h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f.back()->at(x, y) = float(data[c][size_t(y) * step + x] / 255.0);
        }
        return f;
    }
};

// A list of one value fills the whole map. Any longer list is read row by row and must hold w * h
// values, since the iterator is not checked against its end.
std::unique_ptr<GIMG<u8>> mapOf(int w, int h, std::initializer_list<int> values)
{
    auto m = std::make_unique<GIMG<u8>>(w, h);
    auto it = values.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m->at(x, y) = u8(values.size() == 1 ? *values.begin() : *it++);
    return m;
}

// Holds when the matrix arrays, index maps and solution buffers are all null, the state expected
// after a failure or when there was nothing to build.
bool allReleased(const MattingSolver& s)
{
    return !s.weights && !s.degree && !s.rowIndex && !s.colIndex && !s.unknownIndex && !s.knownValue &&
           !s.alphaValue && !s.solution;
}

// ---- Laplacian entries ------------------------------------------------------------

TEST(MattingLaplacian, CasesOfSizeConstantsAndColour)
{
    // A negative consts stands for a map of 255 with a single 0 at (1, 1), which leaves one window
    // to build. Otherwise the value fills the map.
    struct Case {
        const char* what;
        int w, h;
        int consts; // value of every constant-map pixel; the 3x3 case sets only its centre
        bool uniform;
        int result, count;
    };
    // A window joins 9 pixels, and its upper triangle with the diagonal has 9 * 10 / 2 = 45
    // entries. A 5x4 image has 3 * 2 = 6 inner centres, hence 270. Result 4 goes with no window at
    // all, either because no inner centre exists or because none of them is 0.
    const Case cases[] = {
        {"3x3, centre 0", 3, 3, -1, false, 0, 45},
        {"uniform window", 3, 3, -1, true, 0, 45},
        {"all 0, 5x4: six windows", 5, 4, 0, false, 0, 270},
        {"two wide", 2, 5, 0, false, 4, 0},
        {"interior all known", 4, 4, 255, false, 4, 0},
        {"any non-zero centre skips", 4, 4, 1, false, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Colour img(c.w, c.h);
        img.random(4);
        if (c.uniform)
            for (int ch = 0; ch < 3; ++ch)
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        img.at(ch, x, y) = u8(40 + 70 * ch);
        auto consts = mapOf(c.w, c.h, {c.consts < 0 ? 255 : c.consts});
        if (c.consts < 0)
            consts->at(1, 1) = 0;
        MattingSolver s;
        // Starts at a value no case expects, so that a count of 0 has to be written by the call
        // even when it reports result 4.
        int count = -1;
        ASSERT_EQ(s.buildLaplacianP3_8u(*consts, img.ptrs(), img.step, count), c.result);
        EXPECT_EQ(count, c.count);
        if (c.result) {
            EXPECT_TRUE(allReleased(s));
            continue;
        }
        // Windows in raster order of their centres, 45 entries each, the upper
        // triangle row by row.
        for (int e = 0; e < count; ++e) {
            // Turns an entry number back into its window and its pair (k, l) within the window.
            // For e = 100 in the 5x4 case, win = 2 gives the centre (3, 1), and r = 10 loses the 9
            // entries of row 0, leaving k = 1, r = 1 and l = 2. The entry then joins pixels 3 and
            // 4.
            const int win = e / 45, cx = 1 + win % (c.w - 2), cy = 1 + win / (c.w - 2);
            int k = 0, r = e % 45;
            while (r >= 9 - k)
                r -= 9 - k++;
            const int l = k + r;
            ASSERT_EQ(s.rowIndex[e], (cy - 1 + k / 3) * c.w + cx - 1 + k % 3) << e;
            ASSERT_EQ(s.colIndex[e], (cy - 1 + l / 3) * c.w + cx - 1 + l % 3) << e;
            // Without colour variation the covariance term vanishes from (1 + term) / 9, so each
            // pair in the window weighs the same.
            if (c.uniform) {
                EXPECT_NEAR(s.weights[e], 1.0 / 9, 1e-6) << e;
            }
        }
        // Every row of a window's block sums to 1: a pixel's degree counts its windows.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Counts the centres within one pixel of (x, y) that lie in 1..w-2 and 1..h-2. In
                // the 5x4 case the corner (0, 0) has 1 and pixel (2, 1) has 3 * 2 = 6. This works
                // because each case that gets here has 0 at all its inner centres.
                const int windows = (std::min(x + 1, c.w - 2) - std::max(x - 1, 1) + 1) *
                                    (std::min(y + 1, c.h - 2) - std::max(y - 1, 1) + 1);
                EXPECT_NEAR(s.degree[y * c.w + x], windows, 1e-4) << x << "," << y;
            }
    }
}

TEST(MattingLaplacian, TheThreeColourLayoutsGiveTheSameEntries)
{
    const int w = 6, h = 5;
    Colour img(w, h);
    img.random(9);
    // Interleaved rows get five bytes of padding, so the step of 3 * 6 + 5 = 23 differs from the
    // 18 bytes in use and mixing up the two would show.
    std::vector<u8> rgb(size_t(3 * w + 5) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[size_t(y) * (3 * w + 5) + 3 * x + c] = img.at(c, x, y);
    auto floats = img.toFloat();
    GIMG<float>* fp[3] = {floats[0].get(), floats[1].get(), floats[2].get()};
    auto consts = mapOf(w, h, {0});
    // Takes one of the 4 * 3 = 12 inner centres out, which leaves the 11 windows counted below and
    // makes each layout skip the same one.
    consts->at(2, 2) = 255;

    MattingSolver a, b, c;
    int na = 0, nb = 0, nc = 0;
    ASSERT_EQ(a.buildLaplacianP3_8u(*consts, img.ptrs(), img.step, na), 0);
    ASSERT_EQ(b.buildLaplacianC3_8u(*consts, rgb.data(), 3 * w + 5, nb), 0);
    ASSERT_EQ(c.buildLaplacianP3_32f(*consts, fp, nc), 0);
    ASSERT_EQ(na, 45 * 11);
    ASSERT_EQ(nb, na);
    ASSERT_EQ(nc, na);
    for (int e = 0; e < na; ++e) {
        ASSERT_EQ(b.rowIndex[e], a.rowIndex[e]);
        ASSERT_EQ(c.colIndex[e], a.colIndex[e]);
        // Both 8-bit layouts should agree to within a few units in the last place. The float
        // planes were rounded before the call, so they get a tolerance of 1e-4 that grows with
        // weights above 1.
        EXPECT_FLOAT_EQ(b.weights[e], a.weights[e]) << e;
        EXPECT_NEAR(c.weights[e], a.weights[e], 1e-4 * std::max(1.0f, std::fabs(a.weights[e]))) << e;
    }
}

TEST(MattingKnownMap, ErosionGrowsTheUnknownsAndTheStretchMapsTheThresholds)
{
    MattingSolver s;
    // A lone 0 must spread to its 3x3 neighbourhood, in place. In the corner only 2x2 pixels of
    // that lie in the image, and the far rim must stay 255, which it would not if pixels outside
    // the image counted as 0.
    auto interior = mapOf(5, 5, {255});
    interior->at(2, 2) = 0;
    s.erodeKnown(*interior);
    auto corner = mapOf(5, 5, {255});
    corner->at(0, 0) = 0;
    s.erodeKnown(*corner);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(interior->at(x, y), (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 0 : 255) << x << "," << y;
            EXPECT_EQ(corner->at(x, y), (x <= 1 && y <= 1) ? 0 : 255) << x << "," << y;
        }

    struct Case {
        int low, high;
        std::initializer_list<int> alpha, stretched, known;
    };
    // Known follows the stretched value: 0 and 255 become 255, the rest 0. The upper threshold
    // itself need not reach 255. With 10/200 the alpha 200 stretches to 252 and stays free while
    // 203 saturates, and with 100/120 the slope is 4 per level, so 120 gives only 80.
    const Case cases[] = {
        {10, 200, {0, 10, 11, 200, 203, 255}, {0, 0, 1, 252, 255, 255}, {255, 255, 0, 0, 255, 255}},
        {100, 120, {90, 101, 120, 255}, {0, 4, 80, 255}, {255, 0, 0, 255}},
        {0, 255, {0, 1, 254, 255}, {0, 1, 254, 255}, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const int n = int(c.alpha.size());
        auto alpha = mapOf(n, 1, c.alpha);
        GIMG<u8> known(n, 1), scratch(n, 1);
        s.lowThreshold = u8(c.low);
        s.highThreshold = u8(c.high);
        s.makeKnownMask(true, *alpha, known, scratch);
        EXPECT_EQ(regionValues(*alpha), std::vector<int>(c.stretched)) << c.low << "/" << c.high;
        EXPECT_EQ(regionValues(known), std::vector<int>(c.known)) << c.low << "/" << c.high;
    }
}

// ---- entry points -----------------------------------------------------------------------

TEST(MattingEntryPoints, SizeLimitsAndUnorderedThresholds)
{
    Colour img(3, 3);
    img.random(2);
    // Makes a fresh map each time because the solver writes its result into the one it gets. Only
    // the centre, at index 4, is neither 0 nor 255, and its window is the whole image.
    auto alphaOf = [] { return mapOf(3, 3, {255, 0, 255, 0, 128, 255, 0, 255, 0}); };
    MattingSolver s;
    auto a8 = alphaOf();
    // The 8-bit entry point refuses a 3x3 image that the float one solves below, and must leave
    // the alpha as it was.
    EXPECT_EQ(s.solveImage8u(img.ptrs(), img.step, 3, 3, *a8), 2);
    EXPECT_EQ(regionValues(*a8), regionValues(*alphaOf()));
    auto floats = img.toFloat();
    GIMG<float>* fp[3] = {floats[0].get(), floats[1].get(), floats[2].get()};
    auto a32 = alphaOf();
    ASSERT_EQ(s.solveImage32f(fp, *a32), 0);
    std::vector<int> got = regionValues(*a32), want = regionValues(*alphaOf());
    EXPECT_NE(got[4], 128) << "the free centre is solved";
    // Blanks the one solved pixel on both sides, so that the comparison covers the eight known
    // ones.
    got[4] = want[4] = 0;
    EXPECT_EQ(got, want) << "known pixels keep their alpha";
    EXPECT_FALSE(s.solution) << "released after the write-back";
    EXPECT_FALSE(s.weights);

    // Above 25,000,000 pixels: refused before anything is allocated or read.
    primSetAllocFailure({0, 0});
    // These headers claim 5001 * 5000 = 25,005,000 pixels, just over the limit, but wrap a single
    // value. Touching almost any pixel would leave that storage, so the size has to be judged from
    // the header alone.
    float dummy = 0;
    GIMG<float> huge(5001, 5000, &dummy, 4);
    GIMG<float>* hp[3] = {&huge, &huge, &huge};
    u8 byte = 0;
    GIMG<u8> alphaHuge(5001, 5000, &byte, 5001);
    EXPECT_EQ(s.solveImage32f(hp, alphaHuge), 2);
    EXPECT_EQ(s.solveImage8u(img.ptrs(), 5001, 5001, 5000, alphaHuge), 2);
    EXPECT_EQ(s.solveWithMask8u(img.ptrs(), 5001, 5001, 5000, &byte, 5001, &byte, 5001), 2);
    EXPECT_EQ(s.solveWithMask8u(img.ptrs(), img.step, 3, 3, nullptr, 3, &byte, 3), 2);
    EXPECT_EQ(s.solveBuffer8u(img.ptrs(), img.step, 3, 3, nullptr, 3), 2);
    // Lifts the forced failures before the next part, which has to reach the threshold check with
    // allocation working normally.
    primSetAllocFailure({});

    // Thresholds out of order with a derived map: refused, nothing changed.
    Colour big(6, 6);
    big.random(3);
    auto a = mapOf(6, 6, {77});
    // Equal thresholds already count as out of order. The alpha of 77 lies below both and would
    // have become 0 in a stretch, so finding it intact shows that the refusal comes first.
    s.lowThreshold = 120;
    s.highThreshold = 120;
    EXPECT_EQ(s.solveImage8u(big.ptrs(), big.step, 6, 6, *a), 2);
    EXPECT_EQ(regionValues(*a), std::vector<int>(36, 77));
}

// The ring fixture: a 7x7 alpha of 100 with 200 on the ring at distance 2
// from the centre, so the centre's 3x3 is flat while its 5x5 Gaussian is not.
std::unique_ptr<GIMG<u8>> ring()
{
    auto a = mapOf(7, 7, {100});
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x)
            if (std::max(std::abs(x - 3), std::abs(y - 3)) == 2)
                a->at(x, y) = 200;
    return a;
}

TEST(MattingRefinement, GainFromTheStrengthAndFixedPoints)
{
    // At the centre: G = round_even(sum / 571); the alpha is below G, so the
    // result is G - round_even((G - 100) E / 64) with E = 64 + round_even(255 f / 256),
    // saturated at 255.
    long long sum = 0;
    // The outer rows and columns of the 5x5 kernel fall on the ring of 200 and the inner 3x3 on
    // the 100s.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            sum += primGaussKernel5x5[5 * i + j] * ((i == 0 || i == 4 || j == 0 || j == 4) ? 200 : 100);
    // In the default rounding mode nearbyint sends halves to the even neighbour, as the formula
    // above requires.
    const int G = int(std::nearbyint(double(sum) / 571));
    // Here f is the strength in 64ths, capped at 255: 0.25 gives 16, 0.3125 gives 20, and 8.0
    // would give 512. The resulting E are 80, 84 and, after its own cap, 255.
    struct Case {
        float strength;
        int f;
    };
    for (const Case c : {Case{0.25f, 16}, Case{0.3125f, 20}, Case{8.0f, 255}}) {
        const int E = std::min(255, 64 + int(std::nearbyint(255.0 * c.f / 256)));
        // With E = 64 the difference would cancel and give back the pixel's own 100. A larger E
        // pushes it further from the blur, below 100, and the result stops at 0.
        const int want = std::max(0, G - int(std::nearbyint(double(G - 100) * E / 64)));
        auto a = ring();
        MattingSolver s;
        s.refineStrength = c.strength;
        s.refineAlpha(*a);
        EXPECT_EQ(a->at(3, 3), want) << c.strength;
    }

    // A flat map equals its own blur, so even a high strength has no difference to amplify. The
    // 4x7 map has strong contrast but is narrower than the kernel and has to come back as it was.
    MattingSolver s;
    s.refineStrength = 4.0f;
    auto flat = mapOf(9, 8, {77});
    s.refineAlpha(*flat);
    EXPECT_EQ(regionValues(*flat), std::vector<int>(72, 77));
    auto small = mapOf(4, 7, {0});
    small->at(1, 3) = 255;
    const std::vector<int> before = regionValues(*small);
    s.refineAlpha(*small);
    EXPECT_EQ(regionValues(*small), before) << "under 5x5";

    // A region inside a larger image: only the region changes.
    GIMG<u8> host(11, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 11; ++x)
            host.at(x, y) = 9;
    auto r = ring();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            host.at(2 + x, 1 + y) = r->at(x, y);
    // After the shift, at(0, 0) addresses host pixel (2, 1), and the size set next cuts the region
    // to the ring's 7x7. The region is reset before the check because that reads in host
    // coordinates.
    host.shiftOrigin(2, 1);
    host.roiWidth = host.roiHeight = 7;
    s.refineStrength = 0.25f;
    s.refineAlpha(host);
    auto alone = ring();
    s.refineAlpha(*alone);
    host.resetRoi();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 11; ++x) {
            const bool inside = x >= 2 && x < 9 && y >= 1 && y < 8;
            ASSERT_EQ(host.at(x, y), inside ? alone->at(x - 2, y - 1) : 9) << x << "," << y;
        }
}

TEST(MattingEntryPoints, BufferSolveRefinesAboveTwoTenths)
{
    const int w = 12, h = 9;
    Colour img(w, h);
    img.random(5);
    std::vector<u8> alpha(size_t(w) * h);
    // Columns 0 to 2 are known foreground, 9 to 11 known background, and the six between them are
    // free.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = x < 3 ? 255 : (x > 8 ? 0 : 128);
    GIMG<u8> solved(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            solved.at(x, y) = alpha[size_t(y) * w + x];
    // One plain solve is the baseline for both strengths. The buffer version must equal it at 0.2
    // exactly and its refined copy at 0.25.
    MattingSolver ref;
    ASSERT_EQ(ref.solveImage8u(img.ptrs(), img.step, w, h, solved), 0);
    for (float strength : {0.2f, 0.25f}) {
        MattingSolver s;
        s.refineStrength = strength;
        std::vector<u8> buf = alpha;
        ASSERT_EQ(s.solveBuffer8u(img.ptrs(), img.step, w, h, buf.data(), w), 0);
        GIMG<u8> want(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                want.at(x, y) = solved.at(x, y);
        // Refinement is expected over the whole image, known columns included, and not just where
        // pixels were solved.
        if (strength > 0.2f)
            s.refineAlpha(want);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(buf[size_t(y) * w + x], want.at(x, y)) << strength << " at " << x << "," << y;
    }
    // Nothing left to solve once stretched: done, and the stretch stays.
    MattingSolver s;
    // With these thresholds 203 stretches to 255 and 5 to 0, so each pixel becomes known. The call
    // still succeeds and the buffer keeps the stretched values.
    s.lowThreshold = 10;
    s.highThreshold = 200;
    std::vector<u8> buf(size_t(w) * h, 203);
    buf[0] = 5;
    EXPECT_EQ(s.solveBuffer8u(img.ptrs(), img.step, w, h, buf.data(), w), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 255);
    // Free pixels left unsolved are reported: too few pixels, or too narrow
    // for a window.
    const struct {
        // Nine pixels are too few and give 2. The 2x9 and 12x2 buffers hold 18 and 24 pixels but
        // have no inner centre, so they give 4. All three sizes fit inside the 12x9 colours and
        // use their top left part.
        int w, h, result;
    } unsolved[] = {{3, 3, 2}, {2, 9, 4}, {12, 2, 4}};
    for (const auto& c : unsolved) {
        MattingSolver u;
        std::vector<u8> part(size_t(c.w) * c.h, 128);
        part[0] = 0;
        part.back() = 255;
        const std::vector<u8> before = part;
        EXPECT_EQ(u.solveBuffer8u(img.ptrs(), img.step, c.w, c.h, part.data(), c.w), c.result) << c.w << "x" << c.h;
        EXPECT_EQ(part, before) << c.w << "x" << c.h;
    }
}

// ---- against references ------------------------------------------------------------------

// 3x3 erosion with the border replicated.
std::vector<int> erode(const std::vector<int>& m, int w, int h)
{
    // Writes to a separate array, so that a minimum already stored cannot spread further within
    // the same pass. Values between 0 and 255 survive as minima, which the weight of 128 needs.
    std::vector<int> out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 255;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    v = std::min(v, m[size_t(std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1))]);
            out[size_t(y * w + x)] = v;
        }
    return out;
}

// The system a solve hands to its direct solver, caught by a double that
// then runs the real one.
struct Captured {
    // Row starts and columns are kept counted from 1, as the solver receives them, so readers
    // subtract 1.
    int n = 0;
    std::vector<float> a, b;
    std::vector<int> ia, ja;
};
// The solver hook is a plain function pointer with no room for a context, so the destination is a
// global that must be set before the solve.
Captured* gCaptured = nullptr;
int captureDirect(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs, int mtype)
{
    // Copies before the real solver runs, as that gets b as writable memory. Since ia counts from
    // 1, ia[n] - 1 is the number of entries: starts of 1, 3, 4 describe two rows with 3 entries.
    gCaptured->n = n;
    gCaptured->ia.assign(ia, ia + n + 1);
    gCaptured->a.assign(a, a + ia[n] - 1);
    gCaptured->ja.assign(ja, ja + ia[n] - 1);
    gCaptured->b.assign(b, b + n);
    return sparsePardisoSolve(n, a, ia, ja, b, x, nrhs, mtype);
}

TEST(MattingSystem, EqualsLPlusKAssembledByPlainLoops)
{
    const int w = 8, h = 7;
    Colour img(w, h);
    img.random(21);
    std::mt19937 rng(8);
    std::vector<u8> alpha(size_t(w) * h), known(size_t(w) * h);
    for (size_t i = 0; i < alpha.size(); ++i) {
        // Draws 0 to 3 give known pixels of alpha 0 or 255, with weight 128 for even draws and 255
        // for odd ones. Draws 4 and 5 give free pixels holding 160 or 200, values that must not
        // reach the right-hand side.
        const int r = int(rng() % 6);
        alpha[i] = u8(r < 2 ? 0 : r < 4 ? 255 : 40 * r);
        known[i] = u8(r < 4 ? (r % 2 ? 255 : 128) : 0); // 128: known with weight 128
    }
    Captured cap;
    gCaptured = &cap;
    MattingSolver s;
    s.solvers.direct = captureDirect;
    std::vector<u8> out = alpha;
    ASSERT_EQ(s.solveWithMask8u(img.ptrs(), img.step, w, h, known.data(), w, out.data(), w), 0);

    // Constant maps, then the Laplacian of every window by its definition.
    std::vector<int> k(known.begin(), known.end());
    // After one erosion the zeros mark the centres whose window is used, after two the pixels that
    // take part. A lone free pixel well inside gives 3x3 centres and 5x5 unknowns. All nine pixels
    // of a used window are therefore unknowns, and no weight leads out of the system.
    const std::vector<int> c1 = erode(k, w, h), c2 = erode(c1, w, h);
    Eigen::MatrixXd W = Eigen::MatrixXd::Zero(w * h, w * h);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (c1[size_t(y * w + x)])
                continue;
            Eigen::Matrix<double, 9, 3> I;
            int idx[9];
            for (int p = 0; p < 9; ++p) {
                idx[p] = (y - 1 + p / 3) * w + x - 1 + p % 3;
                for (int c = 0; c < 3; ++c)
                    I(p, c) = img.at(c, x - 1 + p % 3, y - 1 + p / 3) / 255.0;
            }
            const Eigen::RowVector3d mu = I.colwise().mean();
            const Eigen::Matrix<double, 9, 3> C = I.rowwise() - mu;
            // The small diagonal term keeps S invertible when a window's colours do not span all
            // three channels.
            const Eigen::Matrix3d S = C.transpose() * C / 9 + Eigen::Matrix3d::Identity() * (1e-7 / 9);
            // The columns of C sum to 0, so each row of G sums to 1, and a row of W sums to the
            // number of used windows that contain its pixel.
            const Eigen::Matrix<double, 9, 9> G = (Eigen::Matrix<double, 9, 9>::Ones() + C * S.inverse() * C.transpose()) / 9;
            for (int p = 0; p < 9; ++p)
                for (int q = 0; q < 9; ++q)
                    W(idx[p], idx[q]) += G(p, q);
        }
    // Ascending pixel order is also the expected numbering of the rows and columns, which lets row
    // r of the captured matrix be compared directly.
    std::vector<int> unknowns;
    for (int p = 0; p < w * h; ++p)
        if (!c2[size_t(p)])
            unknowns.push_back(p);
    const int n = int(unknowns.size());
    ASSERT_EQ(cap.n, n);
    Eigen::MatrixXd want = Eigen::MatrixXd::Zero(n, n), got = Eigen::MatrixXd::Zero(n, n);
    for (int r = 0; r < n; ++r) {
        const int p = unknowns[size_t(r)];
        // The Laplacian is the degree minus the weights, and the pixel's map value is added on the
        // diagonal. Known pixels near free ones thus remain unknowns, held by a weight of 128 or
        // 255, while a free pixel adds 0.
        for (int c = 0; c < n; ++c)
            want(r, c) = (r == c ? W.row(p).sum() + k[size_t(p)] : 0.0) - W(p, unknowns[size_t(c)]);
        EXPECT_NEAR(cap.b[size_t(r)], k[size_t(p)] * alpha[size_t(p)] / 255.0, 1e-4) << r;
        // Only the upper triangle is handed over, with its rows starting at the diagonal and their
        // columns ascending. The direct solver's symmetric format depends on this order.
        ASSERT_EQ(cap.ja[size_t(cap.ia[size_t(r)] - 1)], r + 1) << "the diagonal leads row " << r;
        for (int e = cap.ia[size_t(r)] - 1; e < cap.ia[size_t(r) + 1] - 1; ++e) {
            const int c = cap.ja[size_t(e)] - 1;
            ASSERT_GE(c, r);
            if (e > cap.ia[size_t(r)] - 1) {
                ASSERT_GT(c, cap.ja[size_t(e) - 1] - 1) << "columns ascend, no repeats";
            }
            // Mirrors each stored entry, so that the full symmetric matrix can be compared.
            got(r, c) = got(c, r) = cap.a[size_t(e)];
        }
    }
    // The bound scales with the largest entry, because the captured matrix is in single precision
    // and the reference in double.
    EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 2e-4 * want.cwiseAbs().maxCoeff());

    // Solved alpha in the free pixels only, from the same system in double.
    Eigen::VectorXd rhs(n);
    for (int r = 0; r < n; ++r)
        rhs(r) = k[size_t(unknowns[size_t(r)])] * alpha[size_t(unknowns[size_t(r)])] / 255.0;
    const Eigen::VectorXd sol = want.ldlt().solve(rhs);
    for (int r = 0; r < n; ++r) {
        const int p = unknowns[size_t(r)];
        // A pixel with a non-zero map value gets its input alpha back even though the system also
        // computed a value for it. Free pixels take the solution scaled to 0..255 and clamped, and
        // one level of slack covers the different precision and rounding.
        const int expect = k[size_t(p)] ? alpha[size_t(p)] : int(std::clamp(sol(r) * 255, 0.0, 255.0));
        EXPECT_NEAR(out[size_t(p)], expect, 1) << p;
    }
    for (int p = 0; p < w * h; ++p)
        if (c2[size_t(p)]) {
            EXPECT_EQ(out[size_t(p)], alpha[size_t(p)]) << p;
        }
}

TEST(MattingSystem, DirectAndConjugateGradientsAgreeAndFollowTheColourEdge)
{
    // Red left of column 7, blue from it, mild texture; the trimap knows the
    // outer columns and leaves a band across the edge free.
    const int w = 14, h = 10;
    Colour img(w, h);
    std::mt19937 rng(6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One texture value goes to all three channels, so it changes brightness by at most 8
            // while red and blue differ by well over 100 across the edge.
            const int t = int(rng() % 9);
            img.at(0, x, y) = u8(x < 7 ? 200 + t : 30 + t);
            img.at(1, x, y) = u8(40 + t);
            img.at(2, x, y) = u8(x < 7 ? 30 + t : 210 + t);
        }
    auto trimap = [&] {
        auto a = std::make_unique<GIMG<u8>>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a->at(x, y) = u8(x < 3 ? 255 : x > 10 ? 0 : 128);
        return a;
    };
    auto direct = trimap(), pcg = trimap();
    MattingSolver d, p;
    // The two solvers share everything but this switch, so a difference in the results comes from
    // the method used on the system.
    p.useDirectSolver = false;
    ASSERT_EQ(d.solveImage8u(img.ptrs(), img.step, w, h, *direct), 0);
    ASSERT_EQ(p.solveImage8u(img.ptrs(), img.step, w, h, *pcg), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_NEAR(direct->at(x, y), pcg->at(x, y), 1) << x << "," << y;
            // Free columns on either side must follow the known alpha of their own colour. Column
            // 6, the last red one, is held only to the agreement of the two methods.
            if (x >= 3 && x <= 5) {
                EXPECT_GT(direct->at(x, y), 220) << x << "," << y;
            }
            if (x >= 7 && x <= 10) {
                EXPECT_LT(direct->at(x, y), 35) << x << "," << y;
            }
        }
}

// ---- failures --------------------------------------------------------------------------------

int outOfMemory(int, const float*, const int*, const int*, float*, float*, int, int) { return 0; }
int gThrow = 0;
int throwing(int, const float*, const int*, const int*, float*, float*, int, int) { throw gThrow; }
// The double counts its calls and refuses the one numbered gPcgFailOn, passing the others to the
// real solver. Counting starts at 1, so 0 refuses none, and both values must be set again before
// each case.
int gPcgCalls = 0, gPcgFailOn = 0;
int pcgDouble(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double* t, int m,
              double tol)
{
    return ++gPcgCalls == gPcgFailOn ? -1 : sparsePCGSolve(n, a, ia, ja, b, x, t, m, tol);
}

TEST(MattingSystem, FailuresReleaseEverythingAndCarryTheirCodes)
{
    const int w = 9, h = 8;
    Colour img(w, h);
    img.random(31);
    std::vector<u8> trimap(size_t(w) * h);
    for (int i = 0; i < w * h; ++i)
        trimap[size_t(i)] = u8(i % w < 2 ? 255 : i % w > 6 ? 0 : 100);
    // Builds a fresh alpha for each run, so a failed solve cannot affect the next. The solver
    // comes from the caller, which can then inspect it after an exception.
    auto solve = [&](MattingSolver& s) {
        GIMG<u8> a(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a.at(x, y) = trimap[size_t(y) * w + x];
        return s.solveImage8u(img.ptrs(), img.step, w, h, a);
    };

    struct Case {
        const char* what;
        int (*direct)(int, const float*, const int*, const int*, float*, float*, int, int);
        int thrown;
        int pcgFailOn;
        int code;
    };
    // A direct solver returning 0 is reported as out of memory, while codes it throws pass through
    // unchanged. A refused first PCG pass is tolerated and throws nothing, but a refused second
    // one is an error.
    const Case cases[] = {
        {"direct out of memory", outOfMemory, 0, 0, qxerr::MattingOutOfMemory},
        {"analysis", throwing, qxerr::SolverAnalysis, 0, qxerr::SolverAnalysis},
        {"factorisation", throwing, qxerr::SolverFactor, 0, qxerr::SolverFactor},
        {"solve", throwing, qxerr::SolverSolve, 0, qxerr::SolverSolve},
        {"second PCG pass refused", nullptr, 0, 2, qxerr::SolverSolve},
        {"first PCG pass refused", nullptr, 0, 1, 0},
    };
    for (const Case& c : cases) {
        MattingSolver s;
        if (c.direct)
            s.solvers.direct = c.direct;
        else {
            s.useDirectSolver = false;
            s.solvers.iterative = pcgDouble;
        }
        gThrow = c.thrown;
        gPcgCalls = 0;
        gPcgFailOn = c.pcgFailOn;
        EXPECT_EQ(thrownCode([&] { solve(s); }), c.code) << c.what;
        if (c.code) {
            EXPECT_TRUE(allReleased(s)) << c.what;
        }
    }

    // Every array allocation in turn fails: MattingArrays and nothing held,
    // until the solve gets through.
    bool sawArrays = false;
    // Each round lets one more allocation through before the failure, using a new solver so that
    // nothing is left from the round before.
    for (int after = 0;; ++after) {
        MattingSolver s;
        primSetAllocFailure({after, -1});
        const int code = thrownCode([&] { solve(s); });
        // Lifted before the checks, so that forced failures cannot disturb them or the next
        // round's setup.
        primSetAllocFailure({});
        if (!code)
            break;
        ASSERT_EQ(code, qxerr::MattingArrays) << after;
        EXPECT_TRUE(allReleased(s)) << after;
        sawArrays = true;
        // Keeps the loop from running forever if the solve never succeeds. The bound has to stay
        // above the number of allocations a solve makes.
        ASSERT_LT(after, 200);
    }
    // Without this the test would also pass if the very first round succeeded and no failure had
    // been exercised.
    EXPECT_TRUE(sawArrays);
}

} // namespace

// The nine-field deinterlacing kernel of colour fields: its arguments and
// early exits, the chroma weight and the weight map, and the quality of the
// rebuilt field on interlaced runs with known motion.
#include "frame/video/deinterlaceField9.h"

#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "fieldScenes.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qxframe;
using qxtest::Motion;

// The photo is read from disk on the first call and shared by reference afterwards, so building
// many tiles costs one load.
const qxtest::Image& photo()
{
    static const qxtest::Image img = qxtest::loadPhoto("chelsea.png");
    return img;
}

// Both outputs are filled with this value before a run, so a pixel the kernel leaves alone still
// reads 7 and can be told from a written one.
constexpr int kSentinel = 7;
constexpr float kStrength = 6.0f, kPrior = 0.05f, kChroma = 0.5f, kBalance = 0.62f;
constexpr int kLevels = 2;
const float kSigmas[2] = {1.2f, 1.5f};

// One complete set of arguments for the kernel: nine input fields cut from the photo under a known
// motion, the two outputs, and the true missing field of each colour plane. f[0] is the current
// field, which the kernel copies to cur; miss receives the field rebuilt between its lines.
struct Tile {
    Yuv3Plane<u8> f[9];
    Yuv3Plane<u8> cur, miss;
    std::vector<u8> truth[3];
    int w, h;

    Tile(int w_, int h_, Motion m, int x0 = 40, int y0 = 30) : w(w_), h(h_)
    {
        for (auto& p : f)
            allocYuv3(p, w, h);
        // Each colour plane gets its own nine-field run with the same motion and origin, so the
        // three planes move together. The runs and truth are packed w samples to a row, whereas
        // the planes are addressed through row(), hence the copy line by line.
        for (int k = 0; k < 3; ++k) {
            const auto run = qxtest::fieldRun<u8>(photo(), m, w, h, k, x0, y0);
            for (int j = 0; j < 9; ++j)
                for (int y = 0; y < h; ++y)
                    std::copy_n(run.fields[j].data() + size_t(y) * w, w, f[j].row(k, y));
            truth[k] = run.truth;
        }
        resetOutputs();
    }
    // Reallocating brings the outputs back to w x h even if a test has swapped in another size,
    // and refilling them keeps one run's pixels from passing as the next one's.
    void resetOutputs()
    {
        for (auto* p : {&cur, &miss}) {
            freeYuv3(p);
            allocYuv3(*p, w, h);
            setYuv3_8u(kSentinel, kSentinel, kSentinel, *p);
        }
    }
    // Returns the kernel's own result: 0 when it refuses its arguments and 1 otherwise, including
    // when it stops after the interpolation.
    int run(float s, float p, float chroma, int K, float b, const float* sigmas = kSigmas, int weightMap = 0)
    {
        return deinterlaceField9Yuv3_8u(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], cur, miss, s, p, chroma,
                                        K, b, sigmas, weightMap);
    }
    // The missing field of a run from fresh outputs.
    Yuv3Plane<u8> missingAfter(float chroma, int K, float b)
    {
        resetOutputs();
        run(kStrength, kPrior, chroma, K, b);
        // Tests compare two results of the same tile in one expression, so each goes into a plane
        // of its own before the next call resets miss.
        Yuv3Plane<u8> out;
        copyYuv3_8u(miss, out);
        return out;
    }
    // The interpolation the kernel starts from, into a plane prepared as
    // missingOut was.
    Yuv3Plane<u8> interpolation() const
    {
        Yuv3Plane<u8> out;
        allocYuv3(out, w, h);
        // The interpolation does not write the outermost three pixels. Filling them with the
        // sentinel, as resetOutputs does, keeps that frame from showing up as a difference.
        setYuv3_8u(kSentinel, kSentinel, kSentinel, out);
        interp2xPhaseYuv3_8u(f[0], out, 0, 1);
        return out;
    }
    // The kernel replaces interpolated pixels only at least 32 from every edge. A 66 x 66 field
    // leaves a 2 x 2 interior, x and y being 32 or 33, and is the smallest size accepted below.
    bool interior(int x, int y) const { return x >= 32 && y >= 32 && x < w - 32 && y < h - 32; }
};

// An empty string means that the planes agree; otherwise the text describes the first difference
// and ends up in the failure message.
std::string differenceOf(const Yuv3Plane<u8>& a, const Yuv3Plane<u8>& b) { return qxtest::firstDifference(a, b); }

TEST(DeinterlaceField9, RejectsSmallFieldsLevelCountsAndUnequalPlanesWithCopies)
{
    struct Case {
        const char* what;
        int w, h, K;
        int plane = -1; // an input (0..8) or the missing output (9) of another size
        // Added to the tile's size to get the replacement plane's: -80 on an 80 x 80 tile gives
        // the empty plane of the unallocated output.
        int dw = 0, dh = 0;
        bool nullSigmas = false;
        int result = 0;
    };
    // Rows that leave out the result expect 0. The two accepted rows sit right at the limits, 66
    // pixels each way and K of 6, next to the refused 65 and 7.
    const Case cases[] = {
        {"65 wide", 65, 80, 2},
        {"65 high", 80, 65, 2},
        {"66 x 66", 66, 66, 2, -1, 0, 0, false, 1},
        {"K 0", 80, 80, 0},
        {"K 7", 80, 80, 7},
        {"K -1", 80, 80, -1},
        {"K INT_MIN", 80, 80, INT_MIN},
        {"K 6", 80, 80, 6, -1, 0, 0, false, 1},
        {"next 2 narrower", 80, 80, 2, 6, -1, 0},
        {"previous 4 taller", 80, 80, 2, 4, 0, 2},
        {"missing output not allocated", 80, 80, 2, 9, -80, -80},
        {"missing output larger", 80, 80, 2, 9, 4, 4},
        {"no cost sigmas", 80, 80, 2, -1, 0, 0, true},
    };
    for (const auto& c : cases) {
        // A new tile for each case, since a case may move a plane of another size into it.
        Tile t(c.w, c.h, {2, 0});
        if (c.plane >= 0) {
            Yuv3Plane<u8> other;
            allocYuv3(other, c.w + c.dw, c.h + c.dh);
            // Random content makes sure that a replaced missing output cannot already look like
            // the copy of f[0] expected after a refusal.
            qxtest::fillRandom(other, 4, 0, 255);
            (c.plane == 9 ? t.miss : t.f[c.plane]) = std::move(other);
        }
        EXPECT_EQ(t.run(kStrength, kPrior, kChroma, c.K, kBalance, c.nullSigmas ? nullptr : kSigmas), c.result)
            << c.what;
        EXPECT_EQ(differenceOf(t.cur, t.f[0]), "") << c.what;
        // cur equals f[0] whether or not the call is accepted, but miss is a plain copy of it only
        // after a refusal.
        if (c.result == 0) {
            EXPECT_EQ(differenceOf(t.miss, t.f[0]), "") << c.what;
        }
    }
}

// Below 0.50001 (and for NaN) the missing field is the interpolation, with
// the caller's three-pixel frame; otherwise only the interior changes.
TEST(DeinterlaceField9, StrengthBelowTheThresholdStopsAfterTheInterpolation)
{
    Tile t(84, 72, {2, 0});
    const Yuv3Plane<u8> interp = t.interpolation();
    // NaN fails every ordered comparison, so s > 0.5f is false for it below as well and no pixel
    // may differ. 0.50001f is the one strength here that must go on to the rebuilding.
    for (float s : {0.5f, -1.0f, std::nanf(""), 0.50001f}) {
        t.resetOutputs();
        ASSERT_EQ(t.run(s, kPrior, kChroma, kLevels, kBalance), 1) << s;
        EXPECT_EQ(differenceOf(t.cur, t.f[0]), "") << s;
        int changed = 0;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < t.h; ++y)
                for (int x = 0; x < t.w; ++x)
                    if (t.miss.row(k, y)[x] != interp.row(k, y)[x]) {
                        ASSERT_TRUE(s > 0.5f && t.interior(x, y)) << s << " at " << x << "," << y;
                        ++changed;
                    }
        // Without this, a kernel that always stopped after the interpolation would pass the loop
        // above.
        if (s > 0.5f) {
            EXPECT_GT(changed, 0);
        }
    }
    // Row 2 lies within the three-pixel frame, so the sentinel there shows that the interpolation
    // really leaves it to the caller.
    EXPECT_EQ(interp.row(1, 2)[40], kSentinel);
}

// As in the single-plane kernel: the balance limits meet the widened float,
// and a NaN balance makes no candidate, leaving the interpolation.
TEST(DeinterlaceField9, BalanceLimitsAreComparedInDoublePrecision)
{
    Tile t(96, 80, {1, 2});
    auto result = [&](float b) { return t.missingAfter(kChroma, 6, b); };
    // Above the upper limit there are no spatial candidates and the exact balance no longer
    // matters, so 0.96 and 0.99 agree.
    EXPECT_EQ(differenceOf(result(0.96f), result(0.99f)), "") << "0.96 makes spatial candidates";
    // 0.95f widens to about 0.94999999, just below the double 0.95, and so still makes spatial
    // candidates. Compared as floats the two would be equal.
    EXPECT_NE(differenceOf(result(0.95f), result(0.96f)), "") << "0.95f makes no spatial candidates";
    EXPECT_EQ(differenceOf(result(0.04f), result(0.01f)), "") << "0.04 makes temporal candidates";
    // The lower limit mirrors this: 0.05f widens to about 0.0500000007, just above the double
    // 0.05, and so still makes temporal candidates.
    EXPECT_NE(differenceOf(result(0.05f), result(0.04f)), "") << "0.05f makes no temporal candidates";
    EXPECT_EQ(differenceOf(result(std::nanf("")), t.interpolation()), "");
}

// The chroma weight enters as the low 8 bits of trunc(weight · 64): 4.5 is
// the byte 32 as 0.5 is, and bytes up to 8 leave chroma out of the costs.
TEST(DeinterlaceField9, ChromaWeightIsTakenAsItsLowByte)
{
    Tile t(90, 76, {2, 1});
    auto result = [&](float chroma) { return t.missingAfter(chroma, 3, kBalance); };
    // 4.5 · 64 = 288 = 256 + 32, whose low byte is the 32 that 0.5 · 64 gives.
    EXPECT_EQ(differenceOf(result(4.5f), result(0.5f)), "");
    // 0.125 · 64 = 8 is the largest byte that still leaves chroma out, so it must match a weight
    // of zero; 1.0 gives 64 and must not.
    EXPECT_EQ(differenceOf(result(0.125f), result(0.0f)), "");
    EXPECT_EQ(differenceOf(result(std::nanf("")), result(0.0f)), "");
    EXPECT_NE(differenceOf(result(1.0f), result(0.0f)), "");
}

TEST(DeinterlaceField9, UniformFieldsGiveOneColour)
{
    Tile t(70, 68, {0, 0});
    // With every field the same flat colour, interpolation and weighted averaging alike must
    // return it exactly, so a rounding drift of one level would show. The three values differ from
    // each other and from the sentinel, which also exposes swapped planes and unwritten pixels.
    for (auto& f : t.f)
        setYuv3_8u(90, 60, 200, f);
    ASSERT_EQ(t.run(kStrength, kPrior, kChroma, 6, 0.5f), 1);
    const int colour[3] = {90, 60, 200};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                ASSERT_EQ(t.cur.row(k, y)[x], colour[k]) << k << " at " << x << "," << y;
                const bool frame = x < 3 || y < 3 || x >= t.w - 3 || y >= t.h - 3;
                ASSERT_EQ(t.miss.row(k, y)[x], frame ? kSentinel : colour[k]) << k << " at " << x << "," << y;
            }
}

// Plane 2 of both interiors carries one map of mean weights; planes 0 and 1
// keep the pictures, and outside the interiors everything does.
TEST(DeinterlaceField9, WeightMapFillsPlaneTwoOfBothInteriors)
{
    Tile t(90, 76, {2, 0});
    ASSERT_EQ(t.run(kStrength, kPrior, kChroma, 3, kBalance), 1);
    // The first run's pictures are kept as the reference for everything the weight map must leave
    // alone; the second run differs only in its last argument.
    Yuv3Plane<u8> pictures;
    copyYuv3_8u(t.miss, pictures);
    t.resetOutputs();
    ASSERT_EQ(t.run(kStrength, kPrior, kChroma, 3, kBalance, kSigmas, 1), 1);
    int lo = INT_MAX, hi = INT_MIN;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                const int c = t.cur.row(k, y)[x], m = t.miss.row(k, y)[x];
                if (k == 2 && t.interior(x, y)) {
                    ASSERT_EQ(c, m) << x << "," << y;
                    lo = std::min(lo, c), hi = std::max(hi, c);
                } else {
                    ASSERT_EQ(c, t.f[0].row(k, y)[x]) << k << " at " << x << "," << y;
                    ASSERT_EQ(m, pictures.row(k, y)[x]) << k << " at " << x << "," << y;
                }
            }
    // A constant map would satisfy the equality checks above, so the weights must also vary.
    EXPECT_LT(lo, hi);
}

// PSNR of plane 0 over the interior: the rebuilt field against the line
// average and line doubling of the current field.
TEST(DeinterlaceField9, RebuildsMovingFieldsBetterThanLineInterpolation)
{
    struct Case {
        const char* what;
        Motion m;
    };
    for (const auto& c : {Case{"static", {0, 0}}, Case{"pan of 2 px per field", {2, 0}},
                          Case{"diagonal pan", {1, 2}}, Case{"pan of 4 px, 2 rows back", {-4, -2}}}) {
        Tile t(128, 112, c.m, 260, 100);
        ASSERT_EQ(t.run(kStrength, kPrior, kChroma, kLevels, kBalance), 1);
        // Summed squared errors of the rebuilt field, the line average and line doubling, in that
        // order.
        double se[3] = {0, 0, 0};
        int n = 0;
        for (int y = 32; y < t.h - 32; ++y)
            for (int x = 32; x < t.w - 32; ++x, ++n) {
                const double truth = t.truth[0][size_t(y) * t.w + x];
                // The missing line lies between lines y and y + 1 of the current field, so their
                // mean is the line average and line y alone is line doubling.
                const double a = t.f[0].row(0, y)[x], b = t.f[0].row(0, y + 1)[x];
                const double v[3] = {double(t.miss.row(0, y)[x]), (a + b) / 2, a};
                for (int k = 0; k < 3; ++k)
                    se[k] += (v[k] - truth) * (v[k] - truth);
            }
        // An exact match would divide by zero, so it counts as 99 dB.
        auto db = [&](double s) { return s == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * n / s); };
        if (c.m.dx == 0 && c.m.dy == 0) {
            EXPECT_GT(db(se[0]), 40.0) << c.what;
        }
        // 3 dB corresponds to about half the squared error of the simple method.
        EXPECT_GT(db(se[0]), db(se[1]) + 3.0) << c.what << ": " << db(se[0]) << " dB, line average " << db(se[1]);
        EXPECT_GT(db(se[0]), db(se[2]) + 3.0) << c.what << ": " << db(se[0]) << " dB, line doubling " << db(se[2]);
    }
}

TEST(DeinterlaceField9, ParallelFieldsMatchASerialRun)
{
    constexpr int kTiles = 6;
    std::vector<std::unique_ptr<Tile>> serial, parallel;
    for (int i = 0; i < kTiles; ++i) {
        // The six tiles have six different motions and origins, so results mixed up between
        // threads would differ. Both lists are built serially from the same arguments, which
        // leaves only the kernel to run in parallel.
        serial.push_back(std::make_unique<Tile>(80, 72, Motion{i % 3, i % 2}, 30 + 20 * i, 20 + 7 * i));
        parallel.push_back(std::make_unique<Tile>(80, 72, Motion{i % 3, i % 2}, 30 + 20 * i, 20 + 7 * i));
    }
    for (auto& t : serial)
        t->run(kStrength, kPrior, kChroma, 3, kBalance);
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
    for (int i = 0; i < kTiles; ++i)
        parallel[i]->run(kStrength, kPrior, kChroma, 3, kBalance);
    for (int i = 0; i < kTiles; ++i) {
        EXPECT_EQ(differenceOf(serial[i]->miss, parallel[i]->miss), "") << i;
        EXPECT_EQ(differenceOf(serial[i]->cur, parallel[i]->cur), "") << i;
    }
}

TEST(DeinterlaceField9, AllocationFailuresThrowAndReleaseEverything)
{
    Tile clean(70, 68, {2, 0});
    // The reference run has the weight map on, as the failing runs do, so that allocations made
    // for it are covered too.
    clean.run(kStrength, kPrior, kChroma, 3, kBalance, kSigmas, 1);
    // Each round lets one more allocation succeed before the failure, which moves it through the
    // whole run until a round finishes without throwing.
    for (int okBefore = 0;; ++okBefore) {
        Tile t(70, 68, {2, 0});
        bool threw = false;
        {
            // The scope closes before the checks, so their own allocations are not made to fail.
            qxtest::AllocFailureScope fail(okBefore);
            try {
                t.run(kStrength, kPrior, kChroma, 3, kBalance, kSigmas, 1);
            } catch (const MemoryException&) {
                threw = true;
            }
        }
        if (!threw) {
            // The first round that completes shows how many allocations a run needs. More than ten
            // proves that the failures reached well into the kernel, and equal output that the
            // earlier ones left nothing behind.
            EXPECT_GT(okBefore, 10);
            EXPECT_EQ(differenceOf(t.miss, clean.miss), "");
            break;
        }
        // Bounds the loop should the run never get through.
        ASSERT_LT(okBefore, 200);
    }
}

} // namespace

/*
 * Checks the splitting of planes into interleaved phases, the merging and averaging of those
 * phases, and the two drivers that denoise through them, one for a single plane and one for three.
 * A driver has to be set up successfully before it denoises; it then works in place and writes an
 * estimated noise level back into the caller's array when the level passed in is 0. Return codes
 * differ by method: setup, denoise, merge and average give 0 on success, while estimateNoise gives
 * 1 on success and 0 on refusal.
 */
#include "core/errors.h"
#include "nlm/CNLPolyDenoise.h"
#include "nlm/PolyphaseSet.h"

#include "core/colourConversions.h"
#include "nlm/NoiseEstbyMedf.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace qxtest;

namespace {

TEST(PolyphaseSet, LayoutAndSplit)
{
    // Three planes with 2 phases across and 3 down: the index runs over the planes first, then px,
    // then py. So 13 = (2 * 2 + 0) * 3 + 1, which is py 2, px 0, plane 1.
    PolyphaseSet set(3, 10, 10, 2, 3);
    int px = -1, py = -1, k = -1;
    set.locate(13, &px, &py, &k);
    EXPECT_EQ(py, 2);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(k, 1);

    // Phase (px, py) at (i, j) holds pixel (px + 2i, py + 2j); where that lies
    // beyond the 101 x 75 plane, the nearest image pixel.
    auto img = uniformPlane(101, 75, 1);
    GIMG<float>* src[1] = {img.get()};
    PolyphaseSet split(1, src, 2, 2);
    ASSERT_EQ(split.planeCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // Phase sizes round up, 101 / 2 to 51 and 75 / 2 to 38, and the four phases share one
        // size. Phase px = 1 then asks for column 1 + 2 * 50 = 101 at its end and gets column 100.
        ASSERT_EQ(split.phasePlanes[i]->width, 51);
        ASSERT_EQ(split.phasePlanes[i]->height, 38);
    }
    for (int p = 0; p < 4; ++p)
        for (int j = 0; j < 38; ++j)
            for (int i = 0; i < 51; ++i)
                ASSERT_EQ(split.plane(p % 2, p / 2, 0)->at(i, j),
                          img->at(std::min(p % 2 + 2 * i, 100), std::min(p / 2 + 2 * j, 74)))
                    << p << ": " << i << "," << j;

    auto even = uniformPlane(100, 75, 2);
    GIMG<float>* evenSrc[1] = {even.get()};
    PolyphaseSet quarter(1, evenSrc, 2, 2);
    EXPECT_EQ(quarter.phasePlanes[3]->width, 50);
    EXPECT_EQ(quarter.phasePlanes[3]->height, 38);
    // The constructor has no return code, so a factor it does not support arrives as a thrown
    // code.
    EXPECT_EQ(qxtest::thrownCode([&] { PolyphaseSet bad(1, evenSrc, 5, 2); }), qxerr::PhaseLayout);
}

TEST(PolyphaseSet, MergeRestoresTheSplitImage)
{
    // Factor 2 on odd sizes writes every pixel back, the last column and row
    // included; factors 3 and 4 write the complete cells and keep the rest.
    struct Case {
        int w, h, factor;
    } cases[] = {{101, 75, 2}, {33, 20, 2}, {100, 100, 3}, {50, 43, 4}};
    for (const Case& c : cases) {
        std::unique_ptr<GIMG<float>> in[3], out[3];
        GIMG<float>* src[3];
        GIMG<float>* dst[3];
        for (int k = 0; k < 3; ++k) {
            in[k] = uniformPlane(c.w, c.h, 10 + k);
            // The targets start with other random values than the sources, so a pixel that merge
            // leaves alone can be told from one it writes.
            out[k] = uniformPlane(c.w, c.h, 20 + k);
            src[k] = in[k].get();
            dst[k] = out[k].get();
        }
        const Image before[3] = {fromPlane(*out[0]), fromPlane(*out[1]), fromPlane(*out[2])};
        PolyphaseSet set(3, src, c.factor, c.factor);
        ASSERT_EQ(set.merge(3, dst), 0);
        // For 50 x 43 at factor 4 the complete cells cover 48 x 40 pixels; columns 48 and 49 and
        // rows 40 to 42 must keep their old values.
        const int full = c.factor == 2 ? c.w : c.w / c.factor * c.factor;
        const int fullRows = c.factor == 2 ? c.h : c.h / c.factor * c.factor;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const float want = x < full && y < fullRows ? in[k]->at(x, y) : before[k].at(x, y);
                    ASSERT_EQ(out[k]->at(x, y), want) << c.w << "x" << c.h << "/" << c.factor << " " << k << ": " << x << "," << y;
                }
    }
}

TEST(PolyphaseSet, AverageIsThePhaseMeanAndRefusals)
{
    auto img = uniformPlane(9, 7, 3);
    GIMG<float>* src[1] = {img.get()};
    PolyphaseSet set(1, src, 3, 3);
    GIMG<float> mean(3, 3), wide(4, 3);
    GIMG<float>* dst[1] = {&mean};
    ASSERT_EQ(set.average(1, dst), 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            float s = 0;
            for (int py = 0; py < 3; ++py)
                for (int px = 0; px < 3; ++px)
                    s += img->at(3 * i + px, std::min(3 * j + py, 6));
            EXPECT_NEAR(mean.at(i, j), s / 9, 1e-6f) << i << "," << j;
        }
    GIMG<float>* wideDst[1] = {&wide};
    EXPECT_EQ(set.average(1, wideDst), 2) << "a region larger than the phases";
    // The set was split from one plane, so a call for three is refused by its count; repeating the
    // same target pointer does no harm here.
    GIMG<float>* three[3] = {&mean, &mean, &mean};
    EXPECT_EQ(set.average(3, three), 4);
    EXPECT_EQ(set.merge(3, three), 4);
    PolyphaseSet rows(1, src, 1, 2);
    EXPECT_EQ(rows.merge(1, src), 7) << "factorX 1";
}

struct PolyCase {
    int factor;
    int w, h;
};

TEST(CNLPolyDenoise, SizesFactorsAndOrder)
{
    auto img = uniformPlane(32, 32, 4);
    const Image before = fromPlane(*img);
    float noise[2] = {0.05f, 0.0f};
    CNLPolyDenoise d;
    // Each refusal has its own code: 5 means that no setup has succeeded, 4 that the factor, the
    // size or the number of phases does not fit.
    EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, img.get(), noise), 5) << "before setup";
    EXPECT_EQ(d.setup(0, 32, false), 4);
    EXPECT_EQ(d.setup(5, 32, false), 4);
    // A refused setup leaves the object as it was, without a denoiser and with factor 2.
    EXPECT_EQ(d.phaseDenoiser, nullptr);
    EXPECT_EQ(d.factor, 2);

    for (const PolyCase& c : {PolyCase{1, 32, 32}, PolyCase{2, 32, 32}, PolyCase{2, 31, 32}, PolyCase{1, 32, 31},
                              PolyCase{4, 64, 64}}) {
        // The same object is set up again for each case, so a change of factor must also replace
        // the denoiser of the previous one: imageDenoiser exists at factor 1 and is gone at the
        // others.
        ASSERT_EQ(d.setup(c.factor, 32, false), 0);
        EXPECT_EQ(c.factor == 1, d.imageDenoiser != nullptr);
        auto p = uniformPlane(c.w, c.h, 5);
        const Image in = fromPlane(*p);
        // The limit of 32 applies to the whole plane, not to its phases: 32 x 32 at factor 2 is
        // accepted although each phase is 16 x 16.
        const bool fitsSize = c.w >= 32 && c.h >= 32;
        const int want = fitsSize && c.factor < 4 ? 0 : 4; // 16 phases exceed the denoiser's 12
        float n[2] = {0.05f, 0.0f}, est[2] = {0.0f, 0.0f};
        // Estimating does not depend on the phase count, so factor 4 gives a level for a plane
        // that denoise then refuses.
        EXPECT_EQ(d.estimateNoise(p.get(), est), fitsSize ? 1 : 0) << c.factor << " " << c.w << "x" << c.h;
        EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, p.get(), n), want) << c.factor << " " << c.w << "x" << c.h;
        EXPECT_EQ(fromPlane(*p).data == in.data, want != 0) << "changed exactly when processed";
    }
    EXPECT_EQ(fromPlane(*img).data, before.data);
}

TEST(CNLPolyDenoise, EstimatesOnlyWhenAskedAndRefusesWhenItCannot)
{
    for (int factor : {1, 2}) {
        CNLPolyDenoise d;
        ASSERT_EQ(d.setup(factor, 32, false), 0);
        Image noisy = flat(48, 40, 0.5f);
        addNoise(noisy, 0.04f, 6);
        auto p = toPlane(noisy);
        float est[2] = {};
        ASSERT_EQ(d.estimateNoise(p.get(), est), 1);
        EXPECT_GT(est[0], 0.02f);

        // A level of 0 asks for an estimate, and both entries are overwritten, the width of -1
        // included. The exact match with est also relies on estimateNoise having left the plane
        // unchanged.
        float asked[2] = {0.0f, -1.0f};
        ASSERT_EQ(d.denoise(1.2f, 3.0f, 1.5f, p.get(), asked), 0);
        EXPECT_EQ(asked[0], est[0]) << "the level denoise estimated and used";
        EXPECT_EQ(asked[1], est[1]);
        auto q = toPlane(noisy);
        // A positive level, however small, is taken as given: nothing is estimated, and even the
        // width of -1 stays in the array.
        float given[2] = {0.0001f, -1.0f};
        ASSERT_EQ(d.denoise(1.2f, 3.0f, 1.5f, q.get(), given), 0);
        EXPECT_EQ(given[0], 0.0001f);
        EXPECT_EQ(given[1], -1.0f);

        // Every pixel of a hard 0/1 edge falls to the tone cuts: the estimate
        // gives its top level, about 1.54, and the two levels come through
        // the denoiser as they were, up to rounding.
        auto edge = toPlane(stepEdge(48, 40, 0.0f, 1.0f));
        const Image before = fromPlane(*edge);
        float cut[2] = {0.0f, -1.0f};
        ASSERT_EQ(d.estimateNoise(edge.get(), cut), 1);
        EXPECT_NEAR(cut[0], 1.54f, 0.01f);
        float asked2[2] = {0.0f, -1.0f};
        EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, edge.get(), asked2), 0);
        EXPECT_EQ(asked2[0], cut[0]);
        EXPECT_EQ(compareImages(fromPlane(*edge), before, 1e-6, 0.0, 1e-6, "poly_two_levels"), "");
    }
}

// The colour driver measures the noise on the luma of its planes and hands
// that level to its denoiser for all three: with independent noise of sigma
// in R, G and B the luma holds about 0.67 sigma.
TEST(CNLPolyDnC3, EstimatesOnTheLuma)
{
    std::array<std::unique_ptr<GIMG<float>>, 3> p;
    for (int c = 0; c < 3; ++c) {
        Image plane = flat(96, 80, 0.3f + 0.2f * float(c));
        // Each channel needs its own seed. With the same noise in all three, the luma would keep
        // about the full sigma instead of 0.67 of it.
        addNoise(plane, 0.04f, 70 + unsigned(c));
        p[size_t(c)] = toPlane(plane);
    }
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    GIMG<float> luma(96, 80);
    lumaFromP3_32f(planes, luma);
    NoiseEstbyMedf est;
    float want[2] = {};
    ASSERT_EQ(est.estimate(&luma, want), 1);
    // The band is 0.0214 to 0.0322, which leaves out 0.04, the level of a single channel, so a
    // measurement on one plane instead of the luma would fail.
    EXPECT_NEAR(want[0], 0.67f * 0.04f, 0.2f * 0.67f * 0.04f);

    CNLPolyDnC3 d;
    ASSERT_EQ(d.setup(1, 32, false), 0);
    float got[2] = {};
    ASSERT_EQ(d.estimateNoise(planes, got), 1);
    EXPECT_EQ(got[0], want[0]);
    float used[2] = {0.0f, 0.0f};
    ASSERT_EQ(d.denoise(1.2f, 3.0f, 1.5f, planes, used), 0);
    EXPECT_EQ(used[0], want[0]) << "the level the denoiser ran with";
}

TEST(CNLPolyDnC3, FactorsMatchModesAndRefusals)
{
    std::array<std::unique_ptr<GIMG<float>>, 3> p;
    // Three different pictures, so that matching on another plane can change the result.
    Image base[3] = {checker(40, 36, 6, 0.2f, 0.8f), ramp(40, 36, 0.1f, 0.9f), stepEdge(40, 36, 0.3f, 0.6f)};
    for (int c = 0; c < 3; ++c) {
        addNoise(base[c], 0.04f, 30 + c);
        p[size_t(c)] = toPlane(base[c]);
    }
    // The driver denoises in place, so the noisy planes are put back before each run; otherwise
    // the second mode would start from the output of the first.
    auto load = [&] {
        for (int c = 0; c < 3; ++c)
            copyToPlane(base[c], *p[size_t(c)]);
    };
    CNLPolyDnC3 d;
    EXPECT_EQ(d.setup(7, 32, false), 4);
    load();
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    float noise[2] = {0.0f, 0.0f};
    // The refused setup(7) does not count as a setup, so the code is the same 5 as with none.
    EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, planes, noise), 5);

    Image results[2];
    for (int mode : {2, 3}) {
        ASSERT_EQ(d.setup(1, 32, false), 0);
        d.matchMode = mode;
        load();
        float n[2] = {0.0f, 0.0f};
        ASSERT_EQ(d.denoise(1.2f, 3.0f, 1.5f, planes, n), 0);
        EXPECT_GT(n[0], 0.0f);
        results[mode - 2] = fromPlane(*p[1]);
    }
    EXPECT_NE(results[0].data, results[1].data) << "the match planes differ";

    ASSERT_EQ(d.setup(2, 32, false), 0);
    load();
    // Factor 2 gives 2 x 2 phases of three planes, 12 channels, which just fills the denoiser's
    // limit.
    float n[2] = {0.04f, 0.0f};
    EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, planes, n), 0);

    // 3 x 3 phases of three planes exceed the denoiser's 12 channels; a plane
    // of another size is refused before anything is read.
    ASSERT_EQ(d.setup(3, 30, false), 0);
    load();
    const Image before = fromPlane(*p[0]);
    // Setup accepts factor 3; the excess of 27 channels over 12 comes to light in denoise, so a
    // setup that returns 0 does not promise that denoise will run.
    EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, planes, n), 4);
    EXPECT_EQ(fromPlane(*p[0]).data, before.data);
    GIMG<float> small(39, 36);
    GIMG<float>* mixed[3] = {p[0].get(), &small, p[2].get()};
    // The odd plane sits in the middle, so comparing just the first and last sizes would miss it.
    // The same mismatch is 2 from denoise but 0 from estimateNoise, where 0 means failure.
    EXPECT_EQ(d.denoise(1.2f, 3.0f, 1.5f, mixed, n), 2);
    EXPECT_EQ(d.estimateNoise(mixed, n), 0);
    EXPECT_EQ(fromPlane(*p[0]).data, before.data);
}

} // namespace

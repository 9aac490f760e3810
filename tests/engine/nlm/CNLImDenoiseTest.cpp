/*
 * Checks CNLImDenoise, which filters one or more planes using a separate guide plane. Each test
 * builds a Fixture, sets the public parameters, calls denoise() and reads the destinations back as
 * images. Settings that should change nothing are compared with the input, a real filtering run
 * with the clean picture, and refused calls with the fill value put into the destinations
 * beforehand. The last test repeats one run at different thread counts and wants identical bits.
 */
#include "nlm/CNLImDenoise.h"

#include "engineErrors.h"
#include "planes.h"
#include "threadRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace qxtest;

namespace {

// Every pixel sums some hundred overlapping blocks in single precision: a
// few samples land just past 1e-5.
constexpr double kShareOver = 0.01, kHardMax = 3e-5;

// Two planes to filter, guided by a third.
struct Fixture {
    // The unique_ptrs own the planes, while srcs and dsts are the pointer arrays that denoise()
    // takes; in keeps the input for comparison. Destinations start at -7, far outside the range of
    // the pictures, so an untouched pixel can be told from a filtered one.
    int w, h;
    std::unique_ptr<GIMG<float>> guide, src[2], dst[2];
    GIMG<float>* srcs[2];
    GIMG<float>* dsts[2];
    Image in[2];
    Fixture(int w_, int h_, const Image& a, const Image& b, const Image& g) : w(w_), h(h_)
    {
        guide = toPlane(g);
        in[0] = a;
        in[1] = b;
        for (int c = 0; c < 2; ++c) {
            src[c] = toPlane(in[c]);
            dst[c] = toPlane(flat(w, h, -7.0f));
            srcs[c] = src[c].get();
            dsts[c] = dst[c].get();
        }
    }
    Image out(int c) const { return fromPlane(*dst[c]); }
};

TEST(CNLImDenoise, NeutralSettingsReturnTheInput)
{
    const int w = 57, h = 45;
    struct Case {
        const char* name;
        float thresholdScale, noiseSigma;
        bool constant;
    } cases[] = {
        {"thresholdScale 0", 0.0f, 0.05f, false},
        {"noiseSigma 0", 1.5f, 0.0f, false},
        {"a constant plane", 1.5f, 0.05f, true}, // an exact best match: threshold 0
    };
    for (const Case& c : cases) {
        const Image a = c.constant ? flat(w, h, 0.375f) : withNoise(checker(w, h, 9, 0.2f, 0.8f), 0.05f, 1);
        const Image b = c.constant ? flat(w, h, 0.6f) : withNoise(ramp(w, h, 0.1f, 0.9f), 0.03f, 2);
        // The guide is a noisy step edge in all three cases; in the last one only the filtered
        // planes are constant.
        Fixture f(w, h, a, b, withNoise(stepEdge(w, h, 0.3f, 0.7f), 0.05f, 3));
        CNLImDenoise d;
        d.thresholdScale[0] = d.thresholdScale[1] = c.thresholdScale;
        d.noiseSigma[0] = d.noiseSigma[1] = c.noiseSigma;
        ASSERT_EQ(d.denoise(f.guide.get(), 2, f.srcs, f.dsts), 0) << c.name;
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(compareImages(f.out(k), f.in[k], 1e-5, kShareOver, kHardMax, "imdenoise_neutral"), "") << c.name << " " << k;
    }
}

TEST(CNLImDenoise, FiltersNoiseAndReusesItsWeightPlanes)
{
    const int w = 64, h = 48;
    const Image clean = checker(w, h, 12, 0.25f, 0.75f);
    const Image in = withNoise(clean, 0.05f, 4);
    Fixture f(w, h, in, in, in);
    CNLImDenoise d(3, 2, 10, 32);
    d.stepX = d.stepY = 4;
    d.noiseSigma[0] = d.noiseSigma[1] = 0.05f;
    ASSERT_EQ(d.denoise(f.guide.get(), 1, f.srcs, f.dsts), 0);
    // A gain of 3 dB means that the mean squared error has halved. Noise of 0.05 against a peak of
    // 1 starts near 26 dB, so the result must reach about 29.
    EXPECT_GT(psnr(f.out(0), clean, 1.0), psnr(in, clean, 1.0) + 3.0);
    EXPECT_EQ(f.out(1).at(5, 5), -7.0f) << "the second plane is not filtered";
    // The plane made by the first run must serve the second, hence the comparison of pointers. The
    // second entry stays null because only one plane was filtered in either run.
    GIMG<float>* weights = d.weightPlanes[0];
    ASSERT_EQ(d.denoise(f.guide.get(), 1, f.srcs, f.dsts), 0);
    EXPECT_EQ(d.weightPlanes[0], weights);
    EXPECT_EQ(d.weightPlanes[1], nullptr);
}

TEST(CNLImDenoise, WindowAndGroupSizes)
{
    CNLImDenoise d;
    // The symmetric Hamming window, 0.54 - 0.46 cos(2 pi n / 7) for n = 0 to 7. The 2-D window is
    // its product with itself, from 0.0064 in the corners to about 0.911 in the middle.
    const float h[8] = {0.08f, 0.2532f, 0.6424f, 0.9544f, 0.9544f, 0.6424f, 0.2532f, 0.08f};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_NEAR(d.window->at(x, y), h[x] * h[y], 1e-4f) << x << "," << y;
    EXPECT_EQ(d.groupMax, 16);
    // Eight real values transform to 5 complex ones, so a row takes 10 floats, and 16 blocks of 8
    // rows take 1280.
    EXPECT_EQ(d.groupRowFloats, 10);
    EXPECT_EQ(d.groupFloats, 8 * 16 * 10);
    // The first argument is an exponent held between 2 and 4: 1 gives 4 blocks, 3 gives 8 and 9
    // gives 16.
    EXPECT_EQ(CNLImDenoise(1, 2, 10, 32).groupMax, 4) << "log2GroupMax is clamped";
    EXPECT_EQ(CNLImDenoise(3, 2, 10, 32).groupMax, 8);
    EXPECT_EQ(CNLImDenoise(9, 2, 10, 32).groupMax, 16);
    CNLImDenoise narrow(2, 0, 2, 8); // too narrow for the window routine
    EXPECT_EQ(narrow.window->at(1, 1), 1.0f);
}

TEST(CNLImDenoise, RefusalsTouchNothing)
{
    const int w = 40, h = 36;
    const Image a = withNoise(flat(w, h, 0.5f), 0.05f, 5);
    Fixture f(w, h, a, a, a);
    auto small = toPlane(flat(30, 36, 0.5f));
    auto wide = toPlane(flat(41, 36, 0.5f));
    CNLImDenoise d;
    // Refusals come as 4 for bad counts, pointers or parameters and as 2 for sizes that do not
    // fit. The arrays hold two pointers, so a count of 5 must be refused before they are read that
    // far.
    EXPECT_EQ(d.denoise(f.guide.get(), 5, f.srcs, f.dsts), 4);
    GIMG<float>* aliased[2] = {f.srcs[0], f.srcs[0]};
    EXPECT_EQ(d.denoise(f.guide.get(), 2, f.srcs, aliased), 4) << "a destination that is also a source";
    GIMG<float>* guideOut[1] = {f.guide.get()};
    EXPECT_EQ(d.denoise(f.guide.get(), 1, f.srcs, guideOut), 4) << "the guide as destination";
    GIMG<float>* mixed[2] = {f.srcs[0], wide.get()};
    EXPECT_EQ(d.denoise(f.guide.get(), 2, mixed, f.dsts), 2) << "the second source is wider";
    GIMG<float>* smallSrc[2] = {small.get(), small.get()};
    GIMG<float>* smallDst[2] = {f.dsts[0], f.dsts[1]};
    EXPECT_EQ(d.denoise(small.get(), 1, smallSrc, smallDst), 2) << "narrower than the search tile";
    d.rampEnd = 1.0f;
    // These are the fixture's own valid planes again, so the 4 can only come from rampEnd.
    EXPECT_EQ(d.denoise(f.guide.get(), 2, f.srcs, f.dsts), 4);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(compareImages(f.out(k), flat(w, h, -7.0f), 0, 0, 0, "imdenoise_refused"), "");
    EXPECT_EQ(d.weightPlanes[0], nullptr);
}

TEST(CNLImDenoise, SameBitsAtAnyThreadCount)
{
    // Tall enough for every slot to walk rows whose blocks reach into the
    // rows of others.
    const int w = 70, h = 150;
    const Image a = withNoise(checker(w, h, 7, 0.3f, 0.7f), 0.06f, 6), b = withNoise(ramp(w, h, 0.0f, 1.0f), 0.06f, 7);
    EXPECT_TRUE(sameBitsAtAnyThreadCount([&] {
        // Planes and denoiser are built anew in each run, so nothing left by one thread count can
        // reach the next.
        Fixture f(w, h, a, b, a);
        CNLImDenoise d;
        d.noiseSigma[0] = d.noiseSigma[1] = 0.06f;
        std::vector<float> out;
        if (d.denoise(f.guide.get(), 2, f.srcs, f.dsts) == 0)
            for (int k = 0; k < 2; ++k) {
                const Image o = f.out(k);
                out.insert(out.end(), o.data.begin(), o.data.end());
            }
        return out;
    }));
}

} // namespace

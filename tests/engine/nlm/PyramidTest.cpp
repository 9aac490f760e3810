/*
 * Exercises an image pyramid and a multi-level colour denoiser on small synthetic images. The
 * pyramid tests call build first, because collapse and splitDetail work on the planes it leaves
 * behind. The denoiser tests pack three planes into a Colour, run either prepare with
 * estimateLevelNoise or the whole process in place, and compare flattened copies taken before and
 * after. Build, collapse, prepare and process answer 0 on success, whereas estimateLevelNoise
 * answers 1.
 */
#include "nlm/CNLPyrDenoise.h"
#include "nlm/PyramidLap32f.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using namespace qxtest;

namespace {

TEST(PyramidLap32f, PadsByReplicationAndRefusesLevelCounts)
{
    // Two levels need sides that halve twice without remainder: 101 x 77 grows to 104 x 80, the
    // next multiples of 4, and level 2 is then 26 x 20.
    auto img = uniformPlane(101, 77, 1);
    PyramidLap32f pyr;
    EXPECT_EQ(pyr.build(img.get(), 0, false), 4);
    EXPECT_EQ(pyr.build(img.get(), 8, false), 4);
    EXPECT_EQ(pyr.levelPlanes[0], nullptr);

    ASSERT_EQ(pyr.build(img.get(), 2, false), 0);
    const GIMG<float>& base = *pyr.levelPlanes[0];
    ASSERT_EQ(base.width, 104);
    ASSERT_EQ(base.height, 80);
    EXPECT_EQ(pyr.levelPlanes[2]->width, 26);
    EXPECT_EQ(pyr.levelPlanes[2]->height, 20);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 104; ++x)
            ASSERT_EQ(base.at(x, y), img->at(std::min(x, 100), std::min(y, 76))) << x << "," << y;

    // The same size, count and mode reuse every plane; another size does not.
    GIMG<float>* first = pyr.levelPlanes[1];
    ASSERT_EQ(pyr.build(img.get(), 2, false), 0);
    EXPECT_EQ(pyr.levelPlanes[1], first);
    auto other = uniformPlane(64, 64, 2);
    ASSERT_EQ(pyr.build(other.get(), 2, false), 0);
    EXPECT_EQ(pyr.levelPlanes[0]->width, 64);
}

TEST(PyramidLap32f, LaplacianRoundTripsAndDetailSplit)
{
    // 64 x 48 divides by 8 as it stands, while 37 x 29 must reach 64 x 32 before it can be halved
    // five times. The output plane has the unpadded size, so collapse must also drop what build
    // added.
    struct Case {
        int w, h, levels;
    } cases[] = {{101, 77, 2}, {64, 48, 3}, {37, 29, 5}, {130, 9, 1}};
    for (const Case& c : cases) {
        auto img = uniformPlane(c.w, c.h, 3);
        PyramidLap32f pyr;
        ASSERT_EQ(pyr.build(img.get(), c.levels, true), 0);
        GIMG<float> out(c.w, c.h);
        ASSERT_EQ(pyr.collapse(&out), 0);
        EXPECT_EQ(compareImages(fromPlane(out), fromPlane(*img), 1e-5, 0.0, 1e-5, "pyramid_roundtrip"), "")
            << c.w << "x" << c.h << "/" << c.levels;
        // At 101 x 77 this plane also has the wrong, unpadded size, which gives 2 in Gaussian
        // mode. Getting 4 shows that the mode is checked before the size.
        EXPECT_EQ(pyr.splitDetail(0, &out), 4) << "Laplacian mode";
    }

    // Gaussian, one level: detail + the new level 0 is the old level 0.
    auto img = uniformPlane(50, 31, 4);
    PyramidLap32f pyr;
    ASSERT_EQ(pyr.build(img.get(), 1, false), 0);
    const Image old = fromPlane(*pyr.levelPlanes[0]);
    // One level pads 50 x 31 to 50 x 32, and the detail plane must have that padded size. Level 1
    // is the coarsest here, so it has no lower level to split against. Both refusals come before
    // the real split, so the sum below also shows that they left level 0 alone.
    GIMG<float> detail(50, 32), wrong(50, 31);
    EXPECT_EQ(pyr.splitDetail(0, &wrong), 2);
    EXPECT_EQ(pyr.splitDetail(1, &detail), 4);
    ASSERT_EQ(pyr.splitDetail(0, &detail), 0);
    Image sum = fromPlane(detail);
    const Image smooth = fromPlane(*pyr.levelPlanes[0]);
    for (size_t i = 0; i < sum.data.size(); ++i)
        sum.data[i] += smooth.data[i];
    EXPECT_EQ(compareImages(sum, old, 1e-6, 0.0, 1e-6, "pyramid_detail"), "");
    // Without this, a split that kept level 0 and returned zero detail would pass the sum check.
    EXPECT_NE(smooth.data, old.data);
}

// An interleaved three-channel image of three planes.
struct Colour {
    IMG3<float> img;
    Colour(const Image& a, const Image& b, const Image& c) : img(a.width, a.height)
    {
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                float* p = img.roiRow(y) + 3 * x;
                p[0] = a.at(x, y), p[1] = b.at(x, y), p[2] = c.at(x, y);
            }
    }
    Image channel(int c) const
    {
        Image out(img.width, img.height, 1);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                out.at(x, y) = img.roiRow(y)[3 * x + c];
        return out;
    }
    std::vector<float> all() const
    {
        std::vector<float> v;
        for (int c = 0; c < 3; ++c) {
            const Image ch = channel(c);
            v.insert(v.end(), ch.data.begin(), ch.data.end());
        }
        return v;
    }
};

// The seeds 40 to 42 are fixed, so equal arguments give equal pixels; the gain test relies on this
// when it rebuilds its input for each run.
Colour noisyColour(int w, int h, float sigma)
{
    Image p[3] = {checker(w, h, 7, 0.3f, 0.7f), ramp(w, h, 0.2f, 0.8f), stepEdge(w, h, 0.35f, 0.65f)};
    for (int c = 0; c < 3; ++c)
        addNoise(p[c], sigma, 40 + unsigned(c));
    return Colour(p[0], p[1], p[2]);
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float m = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

TEST(CNLPyrDenoise, LevelNoiseEstimate)
{
    // A level without a counted pixel stops at the first bin: (1 - 2) x 1.048
    // / 10 / 255.
    const float uncounted = static_cast<float>(-1.048 / 10.0 / 255.0);
    struct Case {
        const char* name;
        int w, h;
        float value; // constant image, or noise around 0.5 when negative
        int result;
        float level; // of every level of a constant image
    } cases[] = {
        {"constant mid-grey", 129, 129, 0.5f, 1, 0.0f},
        {"noise, the smallest size that passes", 129, 129, -1.0f, 1, 0.0f},
        {"level 3 of 13 x 10 is too small", 100, 75, 0.5f, 0, 0.0f},
        {"luma below the lower limit everywhere", 129, 129, 0.02f, 1, uncounted},
        {"luma above the upper limit everywhere", 129, 129, 0.97f, 1, uncounted},
    };
    for (const Case& c : cases) {
        Colour img = c.value < 0 ? noisyColour(c.w, c.h, 0.02f)
                                 : Colour(flat(c.w, c.h, c.value), flat(c.w, c.h, c.value), flat(c.w, c.h, c.value));
        CNLPyrDenoise d;
        ASSERT_EQ(d.prepare(&img.img), 0) << c.name;
        EXPECT_EQ(d.estimateLevelNoise(), c.result) << c.name;
        if (c.value >= 0 && c.result == 1) {
            for (int ch = 0; ch < 3; ++ch)
                for (int level = 0; level <= 3; ++level)
                    EXPECT_EQ(d.levelNoise[ch][level], c.level) << c.name;
        }
        if (c.value < 0) { // white noise halves its deviation per level; level 0 holds most of it
            // Two halvings lie between these levels, so about a quarter of the deviation is left
            // at level 2 and sampling error cannot easily upset the order.
            EXPECT_GT(d.levelNoise[0][0], d.levelNoise[0][2]) << c.name;
        }
    }

    // A very dark image counts no pixel at any level, and is denoised all the
    // same: the denoisers run with their own tuning, not the level noise.
    Image dark[3];
    // The clamp cuts the noise at two deviations, 0.005 either side of 0.025. A brighter outlier
    // might be counted and replace the uncounted value expected below.
    for (int c = 0; c < 3; ++c) {
        dark[c] = flat(136, 136, 0.025f);
        addNoise(dark[c], 0.0025f, 60 + unsigned(c));
        for (float& v : dark[c].data)
            v = std::clamp(v, 0.02f, 0.03f);
    }
    Colour img(dark[0], dark[1], dark[2]);
    const auto before = img.all();
    CNLPyrDenoise d;
    EXPECT_EQ(d.process(&img.img, true), 0);
    EXPECT_EQ(d.levelNoise[0][0], uncounted);
    EXPECT_LT(maxDifference(img.all(), before), 0.01f);
    EXPECT_NE(img.all(), before);
}

TEST(CNLPyrDenoise, RefusalsLeaveTheImageUntouched)
{
    struct Case {
        const char* name;
        int w, h;
        float value;
        bool estimate;
        int result;
    } cases[] = {
        {"level 2 smaller than its search of 24", 100, 75, 0.5f, false, 7},
        {"level 3 too small for the estimate", 128, 120, 0.5f, true, 7},
    };
    // Each case isolates one cause of the shared code 7. With the estimate off, 75 rows shrink to
    // about 19 at level 2, under the search of 24. 128 x 120 still has 32 x 30 there, but 16 x 15
    // at level 3, where the estimate gives up.
    for (const Case& c : cases) {
        Colour img(flat(c.w, c.h, c.value), flat(c.w, c.h, c.value), flat(c.w, c.h, c.value));
        const auto before = img.all();
        CNLPyrDenoise d;
        EXPECT_EQ(d.process(&img.img, c.estimate), c.result) << c.name;
        EXPECT_EQ(img.all(), before) << c.name;
    }
    Colour img = noisyColour(96, 96, 0.02f);
    CNLPyrDenoise d;
    d.levels = 6;
    EXPECT_EQ(d.process(&img.img, true), 4) << "no shift for a sixth level";

    // Past the four listed levels the tables hold zeros: refused before any
    // work, until the caller gives the level a block and a search.
    CNLPyrDenoise five;
    five.levels = 5;
    Colour big = noisyColour(128, 128, 0.02f);
    const auto before = big.all();
    EXPECT_EQ(five.process(&big.img, false), 4);
    EXPECT_EQ(big.all(), before);
    // Halving 128 four times leaves 8 x 8 at level 4, so a search of 8 just fits. The object that
    // was refused is used again: new table entries are enough to make it run.
    for (int level = 0; level < 5; ++level) {
        five.levelBlock[level] = 4;
        five.levelStep[level] = 2;
        five.levelSearch[level] = 8;
    }
    EXPECT_EQ(five.process(&big.img, false), 0);
    EXPECT_NE(big.all(), before);
}

TEST(CNLPyrDenoise, StrengthGateAndLevelGain)
{
    // One level: the result is the expanded residue plus the gain times the
    // denoised band, so gain 0.9 lies between gains 1 and 0 at 0.9 : 0.1.
    auto run = [](float gain, float strength) {
        Colour img = noisyColour(64, 64, 0.01f);
        CNLPyrDenoise d;
        d.levels = 1;
        d.levelGain[0] = gain;
        for (float& s : d.channelStrength)
            s = strength;
        EXPECT_EQ(d.process(&img.img, false), 0);
        return img.all();
    };
    const auto input = noisyColour(64, 64, 0.01f).all();
    // The equality is exact on purpose: a trip through the pyramid may change values by rounding,
    // so the gate has to skip the work altogether.
    EXPECT_EQ(run(1.0f, 0.05f), input) << "every strength below 0.1";
    const auto one = run(1.0f, 1.6f), nine = run(0.9f, 1.6f), zero = run(0.0f, 1.6f);
    EXPECT_NE(one, input);
    EXPECT_EQ(run(1.0005f, 1.6f), one) << "within 0.001 of 1: no multiplication";
    // If gains 1 and 0 gave almost the same image, the blend check below would prove nothing. For
    // pixels of 0.50 and 0.40 it expects 0.49.
    EXPECT_GT(maxDifference(one, zero), 1e-3f);
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_NEAR(nine[i], 0.9f * one[i] + 0.1f * zero[i], 2e-5f) << i;
    auto single = [&] {
        Colour img = noisyColour(64, 64, 0.01f);
        CNLPyrDenoise d;
        d.levels = 1;
        // Channels 0 and 2 stay under the limit, yet the result must equal the run with 1.6 on all
        // three, so one channel at exactly 0.1 enables them all. The gain keeps its default here,
        // and the match needs that default to act as 1.
        d.channelStrength[0] = d.channelStrength[2] = 0.05f;
        d.channelStrength[1] = 0.1f;
        EXPECT_EQ(d.process(&img.img, false), 0);
        return img.all();
    };
    EXPECT_EQ(single(), one) << "one strength of 0.1 runs; the strengths only gate";
}

} // namespace

/*
 * Checks CNLImDnCn, which filters up to several planes at once, with match planes and a reference
 * to find similar blocks and an optional pilot. A test builds a Fixture, calls setParam() and then
 * denoise(), and reads the destinations or the object's public tables and thresholds. The first
 * tests look at pixels: neutral settings, and places no block covers. The next ones compare plans,
 * thresholds and the whitening table with values worked out by hand or by direct sums. The rest
 * cover refusals, a damaged guard word and equal bits at any thread count.
 */
#include "nlm/CNLImDnCn.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "planes.h"
#include "threadRuns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace qxtest;

namespace {

// Every pixel sums some hundred overlapping blocks in single precision: a
// few samples land just past 1e-5.
constexpr double kShareOver = 0.01, kHardMax = 3e-5;

// Three planes to filter, one match plane, the reference and a pilot.
struct Fixture {
    // Match plane and reference hold the same values as sources 0 and 1 but are buffers of their
    // own, so the tests of shared buffers can pick exactly which one to reuse. The pilot is the
    // ramp under source 1 without its noise, or that same constant. Destinations start at -7,
    // which no picture contains.
    int w, h;
    Image in[3];
    std::unique_ptr<GIMG<float>> src[3], dst[3], match, ref, pilot;
    GIMG<float>* srcs[3];
    GIMG<float>* dsts[3];
    GIMG<float>* matches[1];
    Fixture(int w_, int h_, bool constant = false) : w(w_), h(h_)
    {
        in[0] = constant ? flat(w, h, 0.25f) : withNoise(checker(w, h, 9, 0.2f, 0.8f), 0.05f, 1);
        in[1] = constant ? flat(w, h, 0.5f) : withNoise(ramp(w, h, 0.1f, 0.9f), 0.05f, 2);
        in[2] = constant ? flat(w, h, 0.75f) : withNoise(stepEdge(w, h, 0.3f, 0.6f), 0.05f, 3);
        for (int c = 0; c < 3; ++c) {
            src[c] = toPlane(in[c]);
            dst[c] = toPlane(flat(w, h, -7.0f));
            srcs[c] = src[c].get();
            dsts[c] = dst[c].get();
        }
        match = toPlane(in[0]);
        ref = toPlane(in[1]);
        pilot = toPlane(constant ? in[1] : ramp(w, h, 0.1f, 0.9f));
        matches[0] = match.get();
    }
    Image out(int c) const { return fromPlane(*dst[c]); }
};

TEST(CNLImDnCn, NeutralSettingsReturnTheInput)
{
    struct Case {
        const char* name;
        float gainFloor, noiseSigma;
        bool pilot, constant;
    } cases[] = {
        {"gain floor 1", 1.0f, 0.05f, false, false},
        {"gain floor 1 with a pilot", 1.0f, 0.05f, true, false},
        {"a constant plane", 0.125f, 0.05f, false, true},
        {"a constant plane with a pilot", 0.125f, 0.05f, true, true},
        {"noiseSigma 0: a threshold of 0", 0.125f, 0.0f, false, true},
        {"noiseSigma 0 with a pilot", 0.125f, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        Fixture f(53, 47, c.constant);
        CNLImDnCn d;
        // The first argument is the gain floor and the fourth the noise deviation; the others are
        // the same for all cases. With a deviation of 0 the distance threshold is 0 as well.
        d.setParam(c.gainFloor, 1.25f, 3.0f, c.noiseSigma, 1.5f, 0.03f, 1.5f, 0.0f, 1);
        ASSERT_EQ(d.denoise(1, f.matches, f.ref.get(), c.pilot ? f.pilot.get() : nullptr, 3, f.srcs, f.dsts), 0)
            << c.name;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(compareImages(f.out(k), f.in[k], 1e-5, kShareOver, kHardMax, "dncn_neutral"), "") << c.name << " " << k;
    }
}

TEST(CNLImDnCn, PixelsNoGroupReachesKeepTheirSource)
{
    // No candidate within a threshold of 0: every group is its reference
    // alone, and references 12 apart leave columns 8..11 of each pair bare.
    Fixture f(60, 40);
    CNLImDnCn d;
    // Blocks of 8 placed every 12 columns leave gaps of 4.
    d.stepX = d.stepY = 12;
    // The fifth argument, 1.5 in the other tests, is 0 here and brings the distance threshold down
    // to 0, which the check after the run confirms.
    d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 0.0f, 0.0f, 1.5f, 0.0f, 1);
    ASSERT_EQ(d.denoise(1, f.matches, f.ref.get(), nullptr, 3, f.srcs, f.dsts), 0);
    EXPECT_EQ(d.distanceThreshold, 0.0f);
    for (int k = 0; k < 3; ++k) {
        const Image out = f.out(k);
        int bare = 0, changed = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // Blocks start at 0, 12, 24 and 36, so columns 8 to 11, 20 to 23 and 32 to 35 lie
                // in none of them on any row: 12 columns of 40 pixels. The columns from 44 on,
                // where the last block position may be clamped, are left out.
                if (x % 12 >= 8 && x < 44) {
                    ASSERT_NEAR(out.at(x, y), f.in[k].at(x, y), 1e-6f) << x << "," << y;
                    ++bare;
                }
                // Counted over the whole plane, but bare pixels cannot add to it: they were just
                // held to 1e-6. Without this count a run that merely copied its input would pass.
                changed += std::fabs(out.at(x, y) - f.in[k].at(x, y)) > 1e-3f;
            }
        EXPECT_GT(bare, 0);
        EXPECT_GT(changed, 0) << "covered pixels are filtered";
    }
}

TEST(CNLImDnCn, PlansThresholdsAndGroupLimits)
{
    CNLImDnCn d;
    // A group of 10 blocks is cut to a depth of 8, and the plan tables indexed by count must lead
    // to the plan of that depth.
    EXPECT_EQ(CNLImDnCn::groupDepthOfCount[10], 8);
    EXPECT_EQ(d.countPlanForward[10], d.groupPlanForward[2]) << "depth 8";
    EXPECT_EQ(d.countPlanInverse[17], d.groupPlanInverse[4]);
    EXPECT_EQ(d.countPlanForward[1], d.blockPlanForward) << "a lone reference takes the 2-D plan";
    EXPECT_EQ(d.countPlanForward[0], d.blockPlanForward);
    // Both weights are exact in binary, 0.6875 being 11/16, so they can be compared for equality.
    EXPECT_EQ(d.depthWeight[1], 0.5f);
    EXPECT_EQ(d.depthWeight[4], 0.6875f);
    // The first argument limits the group and is itself held between 2 and 17.
    EXPECT_EQ(CNLImDnCn(1, 1, 8, 32).groupMax, 2);
    EXPECT_EQ(CNLImDnCn(30, 1, 8, 32).groupMax, 17);

    // The distance threshold: 3.24 sigma^2 per pixel without a pilot, half
    // of that with one.
    Fixture f(40, 36);
    const float sigma = 0.04f;
    for (bool withPilot : {false, true}) {
        d.setParam(0.125f, 1.25f, 3.0f, sigma, 1.5f, 0.0f, 1.5f, 0.0f, 1);
        ASSERT_EQ(d.denoise(1, f.matches, f.ref.get(), withPilot ? f.pilot.get() : nullptr, 3, f.srcs, f.dsts), 0);
        // For sigma 0.04 and the 64 pixels of a block this is 3.24 x 0.0016 x 64 = 0.331776, and
        // 0.165888 with a pilot. It is read after the run because the pilot is passed to denoise()
        // and not to setParam().
        EXPECT_NEAR(d.distanceThreshold, (withPilot ? 1.62f : 3.24f) * sigma * sigma * 64, 1e-6f);
    }
}

TEST(CNLImDnCn, WhiteningTableFollowsTheBlurAndEqualsTheKernelSpectrum)
{
    CNLImDnCn d(12, 1, 8, 32);
    // Eight real values give 5 frequencies, so 8 rows make 40 bins.
    const int bins = d.blockFloats / 2; // 8 rows of 5 frequencies
    d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.0f, 1.5f, 0.09f, 1);
    EXPECT_EQ(d.whiteningTable, nullptr) << "0.09 is no blur";

    // |G(0)| / |G(k)| of the 8 x 8 Gaussian centred at (4, 4), by direct sums.
    auto expected = [](double s, int u, int v) {
        // Magnitude of one frequency of the kernel. Centring it at (4, 4) instead of the origin
        // only turns the phase, which abs() drops.
        auto spectrum = [s](int fu, int fv) {
            std::complex<double> g = 0;
            for (int r = 0; r < 8; ++r)
                for (int i = 0; i < 8; ++i)
                    g += std::exp(-0.5 * ((i - 4) * (i - 4) + (r - 4) * (r - 4)) / (s * s)) *
                         std::polar(1.0, -2 * 3.14159265358979 * (fu * i + fv * r) / 8.0);
            return std::abs(g);
        };
        return spectrum(0, 0) / spectrum(u, v);
    };
    for (float s : {0.6f, 1.2f}) {
        d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.0f, 1.5f, s, 1);
        ASSERT_NE(d.whiteningTable, nullptr);
        for (int k = 0; k < bins; ++k) {
            // Bin 13, for example, is row frequency 2 and column frequency 3.
            const int v = k / 5, u = k % 5; // row frequency, column frequency
            // The kernel is positive, so no frequency can exceed the sum at zero and the ratio is
            // at least 1, up to rounding.
            EXPECT_GE(d.whiteningTable[k], 1.0f - 1e-5f);
            // Single-precision spectra resolve |G(k)| to about 1e-6 of |G(0)|.
            EXPECT_NEAR(1.0 / d.whiteningTable[k], 1.0 / expected(s, u, v), 1e-6) << s << " " << k;
        }
    }
    // Going back to a blur of 0 must also drop the table made for 1.2.
    d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.0f, 1.5f, 0.0f, 1);
    EXPECT_EQ(d.whiteningTable, nullptr);
}

TEST(CNLImDnCn, RefusalsTouchNothing)
{
    Fixture f(40, 36);
    auto wide = toPlane(flat(41, 36, 0.5f));
    auto small = toPlane(flat(31, 36, 0.5f));
    CNLImDnCn d;
    d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.0f, 1.5f, 0.0f, 1);
    // All 13 pointers are null, so the count has to be refused before any of them is followed.
    GIMG<float>* many[13] = {};
    GIMG<float>* none[1] = {nullptr};
    EXPECT_EQ(d.denoise(1, f.matches, f.ref.get(), nullptr, 13, many, many), 4);
    EXPECT_EQ(d.denoise(0, f.matches, f.ref.get(), nullptr, 3, f.srcs, f.dsts), 4) << "no match plane";
    EXPECT_EQ(d.denoise(4, f.matches, f.ref.get(), nullptr, 3, f.srcs, f.dsts), 4);
    EXPECT_EQ(d.denoise(1, none, f.ref.get(), nullptr, 3, f.srcs, f.dsts), 4);
    GIMG<float>* mixed[3] = {f.srcs[0], f.srcs[1], wide.get()};
    EXPECT_EQ(d.denoise(1, f.matches, f.ref.get(), nullptr, 3, mixed, f.dsts), 2) << "the third source is wider";
    EXPECT_EQ(d.denoise(1, f.matches, f.ref.get(), wide.get(), 3, f.srcs, f.dsts), 2) << "the pilot is wider";
    GIMG<float>* smalls[1] = {small.get()};
    // With no planes to filter, the wider srcs and dsts play no part, and the 2 comes from the
    // match plane and reference being 31 columns wide.
    EXPECT_EQ(d.denoise(1, smalls, small.get(), nullptr, 0, f.srcs, f.dsts), 2) << "narrower than the tile";
    GIMG<float>* intoSource[3] = {f.dsts[0], f.srcs[1], f.dsts[2]};
    EXPECT_EQ(d.denoise(1, f.matches, f.ref.get(), nullptr, 3, f.srcs, intoSource), 4);
    GIMG<float>* intoRef[1] = {f.ref.get()};
    EXPECT_EQ(d.denoise(1, f.matches, f.ref.get(), nullptr, 1, f.srcs, intoRef), 4);
    d.rampEnd = 0.5f;
    // Every argument is valid again, so only rampEnd can cause the 4.
    EXPECT_EQ(d.denoise(1, f.matches, f.ref.get(), nullptr, 3, f.srcs, f.dsts), 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(compareImages(f.out(k), flat(40, 36, -7.0f), 0, 0, 0, "dncn_refused"), "");
    EXPECT_EQ(d.weightPlane, nullptr);
}

// Overwrites the guard word of its slots' gain arrays.
class GuardBreaker final : public CNLImDnCn {
public:
    int TFdoABlock(void* work, int refX, int refY, int tileX, int tileY, float e, GIMG<float>* dist) override
    {
        // createWork is not overridden, so the slot's work is the NLCnWork made by the base class.
        // The damage is done before the call is passed on, so that the base class finds it while
        // handling this very block.
        auto* w = static_cast<NLCnWork*>(work);
        w->gain[w->workFloats / 2 + 2] = 0.0f;
        return CNLImDnCn::TFdoABlock(work, refX, refY, tileX, tileY, e, dist);
    }
};

TEST(CNLImDnCn, DamagedSlotGuardRaises103AndStaysUsable)
{
    Fixture f(44, 40);
    GuardBreaker d;
    d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.0f, 1.5f, 0.0f, 1);
    EXPECT_EQ(thrownCode([&] { d.denoise(1, f.matches, f.ref.get(), nullptr, 3, f.srcs, f.dsts); }), qxerr::GuardRow);
    // A new object is used because d would damage its guard again on each block.
    CNLImDnCn fine;
    fine.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.0f, 1.5f, 0.0f, 1);
    EXPECT_EQ(fine.denoise(1, f.matches, f.ref.get(), nullptr, 3, f.srcs, f.dsts), 0);
}

TEST(CNLImDnCn, SameBitsAtAnyThreadCount)
{
    // Tall enough for every slot to walk rows whose blocks reach into the
    // rows of others; both passes, the second with a pilot.
    for (bool withPilot : {false, true}) {
        EXPECT_TRUE(sameBitsAtAnyThreadCount([&] {
            // Every run starts from new planes and a new denoiser, so the thread count is all that
            // differs between runs.
            Fixture f(75, 150);
            CNLImDnCn d;
            d.setParam(0.125f, 1.25f, 3.0f, 0.05f, 1.5f, 0.03f, 1.5f, 0.5f, 1);
            std::vector<float> out;
            if (d.denoise(1, f.matches, f.ref.get(), withPilot ? f.pilot.get() : nullptr, 3, f.srcs, f.dsts) == 0)
                for (int k = 0; k < 3; ++k) {
                    const Image o = f.out(k);
                    out.insert(out.end(), o.data.begin(), o.data.end());
                }
            return out;
        })) << (withPilot ? "with a pilot" : "without a pilot");
    }
}

} // namespace

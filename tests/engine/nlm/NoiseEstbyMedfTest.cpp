/*
 * Checks a noise estimator that reads a float plane and gives back two numbers, the noise level
 * and a correlation width looked up from a ratio. Synthetic planes of known noise come from
 * noisePlane and go through estimate, estNoise or estNoiseBlockMin; the levels are held to bands,
 * while refusals and repeated measurements are compared exactly. The estimator keeps its settings
 * and work planes between calls, so some tests change a field and measure again with the same
 * object.
 */
#include "nlm/NoiseEstbyMedf.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace qxtest;

namespace {

TEST(NoiseEstbyMedf, RatioNodesMapToWidths)
{
    // The mean of two ratios, 0.50373, has to give 0.85, which holds the lookup to interpolating
    // between its nodes. The other cases pin the ends: a ratio above 0.88206 jumps to width 0, and
    // one below 0.25626 stays at 1.5.
    const float midway = 0.5f * (0.53407f + 0.47339f);
    const struct {
        float ratio, width;
    } cases[] = {
        {0.95f, 0.0f},    // uncorrelated
        {0.88207f, 0.0f}, // just above the first node
        {0.88206f, 0.4f},
        {0.82103f, 0.5f},
        {midway, 0.85f},
        {0.25626f, 1.5f},
        {0.1f, 1.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(NoiseEstbyMedf::widthFromRatio(c.ratio), c.width, 1e-5f) << c.ratio;
}

std::vector<char> bytesOf(const GIMG<float>& p)
{
    // Whole rows of step bytes are copied, so a write into row padding shows up as well as a
    // changed pixel.
    std::vector<char> b(size_t(p.step) * p.height);
    std::memcpy(b.data(), p.buf, b.size());
    return b;
}

// A flat plane with Gaussian noise of sigma, optionally blurred (and scaled
// back to sigma) to correlate neighbouring pixels.
std::unique_ptr<GIMG<float>> noisePlane(int w, int h, float sigma, bool blurred, unsigned seed)
{
    Image n = flat(w, h, 0.0f);
    addNoise(n, 1.0f, seed);
    if (blurred) {
        // The weights add up to 1, so the blur keeps the mean and changes just the spread and the
        // correlation.
        const float k[5] = {0.054f, 0.244f, 0.404f, 0.244f, 0.054f}; // sigma 1
        // Each pass reads n and writes t; blurring in place would feed already blurred neighbours
        // into the next pixels. The first pass runs along x, the second along y, and coordinates
        // past the border repeat the edge pixel.
        Image t = n;
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    float s = 0;
                    for (int i = -2; i <= 2; ++i)
                        s += k[i + 2] * (pass == 0 ? n.at(std::clamp(x + i, 0, w - 1), y)
                                                   : n.at(x, std::clamp(y + i, 0, h - 1)));
                    t.at(x, y) = s;
                }
            n = t;
        }
        // Blurring lowers the deviation, so it is measured and divided out; otherwise the blurred
        // plane would carry less noise than the sigma asked for.
        const double sd = stddev(n, 0, 0, w, h);
        for (float& v : n.data)
            v = float(v / sd);
    }
    // Mid grey keeps the noisy pixels away from black and white, which the estimator's tone cuts
    // leave out.
    for (float& v : n.data)
        v = 0.5f + sigma * v;
    return toPlane(n);
}

TEST(NoiseEstbyMedf, FollowsTheNoiseLevelAndItsCorrelation)
{
    float previous = 0.0f, whiteWidth = 0.0f;
    for (float sigma : {0.01f, 0.02f, 0.04f}) {
        auto plane = noisePlane(96, 80, sigma, false, 5);
        NoiseEstbyMedf est;
        float out[2] = {};
        ASSERT_EQ(est.estimate(plane.get(), out), 1);
        // The bands of neighbouring sigmas overlap (0.0067 to 0.015 for 0.01, 0.0133 to 0.03 for
        // 0.02), so the comparison with the previous level is what proves that the estimate rises
        // with the noise.
        EXPECT_GT(out[0], sigma / 1.5f) << sigma;
        EXPECT_LT(out[0], sigma * 1.5f) << sigma;
        EXPECT_GT(out[0], previous);
        whiteWidth = std::max(whiteWidth, out[1]);
        // The window setting reads 5 after estimate, although two windows are measured to form the
        // ratio.
        EXPECT_EQ(est.medianWindow, 5);
        previous = out[0];
    }
    auto blurred = noisePlane(96, 80, 0.03f, true, 6);
    NoiseEstbyMedf est;
    float out[2] = {};
    ASSERT_EQ(est.estimate(blurred.get(), out), 1);
    EXPECT_GT(out[1], whiteWidth + 0.3f) << "correlated noise is wider";
}

TEST(NoiseEstbyMedf, LeavesThePlaneUntouchedAndRefusesWhatItCannotMeasure)
{
    auto plane = noisePlane(40, 30, 0.02f, false, 7);
    const std::vector<char> before = bytesOf(*plane);
    NoiseEstbyMedf est;
    float out[2] = {-3.0f, -3.0f};
    ASSERT_EQ(est.estimate(plane.get(), out), 1);
    EXPECT_GT(est.estNoiseBlockMin(plane.get()), 0.0f);
    EXPECT_EQ(bytesOf(*plane), before);

    // Work planes stay while the size holds.
    GIMG<short>* work = est.imagePlane.get();
    est.medianWindow = 3;
    EXPECT_GT(est.estNoise(plane.get()), 0.0f);
    EXPECT_EQ(est.imagePlane.get(), work);

    // A bright cut beyond full scale cuts nothing, as one just above the
    // brightest pixel does.
    est.brightFactor = 1.5f;
    const float loose = est.estNoise(plane.get());
    est.brightFactor = 3.0f;
    EXPECT_EQ(est.estNoise(plane.get()), loose);
    est.brightFactor = 1.0f;

    // Window 4 is refused with -1, while 3 and 5 are accepted above.
    est.medianWindow = 4;
    EXPECT_EQ(est.estNoise(plane.get()), -1.0f);
    EXPECT_EQ(bytesOf(*plane), before);

    // Too small, or a region that is not the whole plane.
    NoiseEstbyMedf fresh;
    auto tiny = toPlane(flat(4, 9, 0.5f));
    EXPECT_EQ(fresh.estNoise(tiny.get()), -1.0f);
    plane->shiftOrigin(1, 1);
    EXPECT_EQ(fresh.estNoise(plane.get()), -1.0f);
    EXPECT_EQ(fresh.estNoiseBlockMin(plane.get()), -1.0f);
    plane->resetRoi();
    // The refusals come before the work planes are made, so an estimator that has refused
    // everything so far still holds none.
    EXPECT_EQ(fresh.imagePlane, nullptr);

}

// A histogram that never reaches its target ends in the last bin, whose
// centre is (32766 + n / 2) / 32767 x 1.54 with a bin width n from 1 to 297:
// a level of about 1.54, reported like any other.
TEST(NoiseEstbyMedf, NoCountedResidualGivesTheTopBin)
{
    const float lowest = 32766.0f / 32767.0f * 1.54f, highest = (32766.0f + 148.5f) / 32767.0f * 1.54f;
    auto bw = toPlane(checker(40, 30, 10, 0.0f, 1.0f));
    auto halves = toPlane(stepEdge(64, 64, 0.0f, 1.0f));
    auto noisy = noisePlane(40, 30, 0.02f, false, 8);
    const struct {
        const char* name;
        GIMG<float>* plane;
        float quantile;
    } cases[] = {
        {"black and white only: the tone cuts take every pixel", bw.get(), 0.5f},
        {"left half 0, right half 1", halves.get(), 0.5f},
        {"a quantile of 1 is never passed", noisy.get(), 1.0f},
    };
    for (const auto& c : cases) {
        NoiseEstbyMedf est;
        est.quantile = c.quantile;
        const float level = est.estNoise(c.plane);
        EXPECT_GE(level, lowest) << c.name;
        EXPECT_LE(level, highest) << c.name;
        // The return value of 1 does not tell a real measurement from this case; a caller has to
        // look at the level. The -3 start values show that both outputs are written.
        float out[2] = {-3.0f, -3.0f};
        EXPECT_EQ(est.estimate(c.plane, out), 1) << c.name;
        EXPECT_GE(out[0], lowest) << c.name;
        EXPECT_LE(out[0], highest) << c.name;
        EXPECT_EQ(out[1], 0.0f) << c.name << ": both windows give the top bin, a ratio of about 1";
    }
}

TEST(NoiseEstbyMedf, BlockMinimumNeedsRoomForBlocks)
{
    NoiseEstbyMedf est;
    auto small = noisePlane(36, 36, 0.02f, false, 8);
    // A plane with too little room for blocks gives the small positive level 1e-05, not the -1 of
    // a refusal, so a test for a negative result does not catch it.
    EXPECT_EQ(est.estNoiseBlockMin(small.get()), 1e-05f);
    auto plane = noisePlane(90, 70, 0.02f, false, 9);
    const float level = est.estNoiseBlockMin(plane.get());
    EXPECT_GT(level, 0.01f);
    EXPECT_LT(level, 0.04f);
}

} // namespace

/*
 * Checks the cross median prefilter, the bilateral filter built on it, and the two classes that
 * split planes into a smooth base and a detail. Medians are compared with sorted samples, the
 * filter with statistics of a noisy step edge. The split is judged by its sum, since base plus
 * detail has to give the input back. Refused calls must leave the image planes untouched.
 */
#include "filters/BLFBaseDetail.h"
#include "filters/BilateralFilterMed.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace qxtest;

namespace {

// The cross medians of the prefilters against a sort, both masks, on random
// unsigned 16-bit data.
TEST(CrossMedian, MatchesASortedWindow)
{
    const int w = 23, h = 17;
    GIMG<unsigned short> src(w, h), dst(w, h);
    std::mt19937 rng(3);
    // About one sample in seven is 65535, which would sort below everything if it were read as a
    // signed value.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.at(x, y) = (unsigned short)(rng() % 7 == 0 ? 65535 : rng() % 1000);
    for (int mask : {33, 55}) {
        const int r = mask == 33 ? 1 : 2;
        // The origin moves in by the radius and the size shrinks by twice that, so the arms of the
        // cross never reach outside the plane.
        src.shiftOrigin(r, r);
        dst.shiftOrigin(r, r);
        ASSERT_EQ(primMedianCross16u(src.roi, src.step, dst.roi, dst.step, {w - 2 * r, h - 2 * r}, mask), 0);
        // The origin goes back to the corner, so that the samples below are addressed in
        // whole-plane coordinates and the next mask starts afresh.
        src.resetRoi();
        dst.resetRoi();
        for (int y = r; y < h - r; ++y)
            for (int x = r; x < w - r; ++x) {
                std::vector<int> v = {src.at(x, y)};
                for (int d = 1; d <= r; ++d)
                    for (auto [dx, dy] : {std::pair{d, 0}, std::pair{-d, 0}, std::pair{0, d}, std::pair{0, -d}})
                        v.push_back(src.at(x + dx, y + dy));
                // The cross holds 5 samples for mask 33 and 9 for mask 55. Both counts are odd, so
                // the element at index 2 or 4 is the true median.
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                EXPECT_EQ(dst.at(x, y), v[v.size() / 2]) << mask << " at " << x << "," << y;
            }
    }
}

TEST(BilateralFilterMed, RefusesBadParametersWithoutTouchingThePlane)
{
    struct Case {
        int mode;
        float rStep;
        int s;
    };
    const Image img = checker(31, 23, 4, 0.2f, 0.7f);
    // Each case has one bad value: median mode 4, a range step of 0, a step of 0.004 and a spatial
    // step of 3. The next test runs with modes 0, 3 and 5, step 0.1 and s of 4.
    for (Case c : {Case{4, 0.05f, 8}, Case{3, 0.0f, 8}, Case{5, 0.004f, 8}, Case{0, 0.05f, 3}}) {
        BilateralFilterMed f;
        f.medianMode = c.mode;
        f.rStep = c.rStep;
        f.s = c.s;
        auto p = toPlane(img);
        EXPECT_EQ(f.proc(*p), 4) << c.mode << " " << c.rStep << " " << c.s;
        EXPECT_EQ(compareImages(fromPlane(*p), img, 0, 0, 0, "med_refused"), "");
    }
}

TEST(BilateralFilterMed, SmoothsNoiseKeepsEdgesAndReusesItsPlanes)
{
    const int w = 97, h = 61;
    const Image clean = stepEdge(w, h, 0.25f, 0.75f);
    Image noisy = clean;
    addNoise(noisy, 0.04f, 31);
    noisy.at(20, 20) = 1.0f; // an impulse the median removes
    for (int mode : {0, 3, 5}) {
        BilateralFilterMed f;
        f.medianMode = mode;
        f.rStep = 0.1f;
        f.s = 4;
        auto p = toPlane(noisy);
        ASSERT_EQ(f.proc(*p), 0);
        const Image out = fromPlane(*p);
        // The window starts at row 30 to keep the impulse at (20, 20) out of the noise figures.
        EXPECT_LT(stddev(out, 5, 30, w / 2 - 5, h - 5), 0.4 * stddev(noisy, 5, 30, w / 2 - 5, h - 5)) << mode;
        EXPECT_NEAR(mean(out, w / 2 - 3, 5, w / 2 - 2, h - 5), 0.25, 0.02) << mode;
        EXPECT_NEAR(mean(out, w / 2 + 2, 5, w / 2 + 3, h - 5), 0.75, 0.02) << mode;
        // Mode 0 has no median in front, so the removal of the impulse is only asked of modes 3
        // and 5.
        if (mode) {
            EXPECT_NEAR(out.at(20, 20), 0.25, 0.03) << mode;
        }
        // The work plane must survive a second call of the same size, so an unchanged pointer
        // shows that it was not allocated anew.
        GIMG<short>* kept = f.work16A.get();
        ASSERT_EQ(f.proc(*p), 0);
        EXPECT_EQ(f.work16A.get(), kept);
    }
    // Without a median nothing is clipped: the 16-bit copy is not used.
    BilateralFilterMed f;
    f.medianMode = 0;
    f.rStep = 0.1f;
    auto high = toPlane(flat(20, 20, 1.5f));
    ASSERT_EQ(f.proc(*high), 0);
    EXPECT_NEAR(high->at(10, 10), 1.5f, 1e-5);
}

TEST(BLFBaseDetail, BasePlusDetailRestoresTheInput)
{
    const int w = 83, h = 57;
    Image img = checker(w, h, 41, 0.1f, 0.9f);
    addNoise(img, 0.05f, 8);
    img.at(3, 3) = 1.4f; // outside the range: the detail keeps what the base lost
    img.at(4, 3) = -0.3f;
    for (float strength : {0.0f, 0.1f, 1.0f}) {
        BLFBaseDetail split;
        // This plane is both input and output: proc leaves the base in it and writes the rest to
        // detail.
        auto base = toPlane(img);
        GIMG<float> detail(w, h);
        ASSERT_EQ(split.proc(*base, detail, strength), 0);
        Image sum = fromPlane(*base);
        const Image d = fromPlane(detail);
        for (size_t i = 0; i < sum.data.size(); ++i)
            sum.data[i] += d.data[i];
        EXPECT_EQ(compareImages(sum, img, 1e-6, 0, 1e-6, "blf_sum"), "") << strength;
        // The base is the smooth part: within a cell the noise is gone.
        EXPECT_LT(stddev(fromPlane(*base), 10, 10, 31, 31), 0.3 * stddev(img, 10, 10, 31, 31)) << strength;
    }
    BLFBaseDetail split;
    auto a = toPlane(img);
    GIMG<float> small(w - 1, h);
    // The detail plane is one column narrower. The call returns 2, and the value 1.4 still being
    // there shows that the plane was not filtered first.
    EXPECT_EQ(split.proc(*a, small, 0.5f), 2);
    EXPECT_EQ(a->at(3, 3), 1.4f);
}

// A range no grid can serve: the plane is its own base and the detail is 0,
// never what the detail plane held before.
TEST(BLFBaseDetail, RangeNoGridServesKeepsThePlaneAndZeroesTheDetail)
{
    const int w = 31, h = 23;
    Image img = ramp(w, h, 0.1f, 0.8f);
    addNoise(img, 0.03f, 5);
    // The first two ranges are too wide and the last is reversed. Both wide cases share a range
    // and differ in strength, so the refusal must not depend on it.
    const struct {
        float rMin, rMax, strength;
    } cases[] = {{0.0f, 255.0f, 0.0f}, {0.0f, 255.0f, 0.5f}, {1.0f, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rMin << ".." << c.rMax);
        BLFBaseDetail split;
        split.rMin = c.rMin;
        split.rMax = c.rMax;
        auto base = toPlane(img);
        // The fill of -999 makes it visible that proc writes zeros even when it returns 4. Base
        // plus detail therefore still equals the input after a refusal.
        auto detail = toPlane(flat(w, h, -999.0f));
        EXPECT_EQ(split.proc(*base, *detail, c.strength), 4);
        EXPECT_EQ(compareImages(fromPlane(*base), img, 0, 0, 0, "blf_refused_base"), "");
        EXPECT_EQ(compareImages(fromPlane(*detail), flat(w, h, 0.0f), 0, 0, 0, "blf_refused_detail"), "");
    }
}

TEST(BLF3CnBaseDetail, RebuildsTheThreePlanes)
{
    const int w = 45, h = 37;
    Image img = ramp(w, h, 0.1f, 0.8f);
    addNoise(img, 0.03f, 4);
    auto p0 = toPlane(img), p1 = toPlane(img), p2 = toPlane(img), odd = toPlane(flat(w + 1, h, 0.0f));
    BLF3CnBaseDetail f;
    f.params[9] = 0.1f;
    f.params[10] = 0.5f;
    f.params[11] = 2.0f;
    // The mismatch is in the second plane, so an unchanged p0 shows that the sizes are checked
    // before the first plane is written.
    EXPECT_EQ(f.proc(*p0, *odd, *p2), 2);
    EXPECT_EQ(compareImages(fromPlane(*p0), img, 0, 0, 0, "blf3_refused"), "");
    ASSERT_EQ(f.proc(*p0, *p1, *p2), 0);
    for (auto* p : {p0.get(), p1.get(), p2.get()})
        EXPECT_EQ(compareImages(fromPlane(*p), img, 1e-6, 0, 1e-6, "blf3"), "");
}

} // namespace

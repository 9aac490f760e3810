/*
 * Checks the blend of three jointly filtered planes for its effect, its arithmetic and its
 * refusal. Each test makes three images and copies them into Planes, because the filters overwrite
 * their input and the images are still needed as a reference. One test measures the noise left
 * beside an edge, one rebuilds the zero-gain result from three separate BilateralFilterCn runs,
 * and one expects an unusable spatial value to leave the planes as they were.
 */
#include "pipeline/jointBilateralBlend.h"

#include "filters/BilateralFilterCn.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Planes {
    std::unique_ptr<GIMG<float>> owned[3];
    // The bare pointers the filters take; owned keeps the planes alive, so a Planes must outlive
    // the call it is passed to.
    GIMG<float>* p[3];
    Planes(const qxtest::Image* img[3])
    {
        for (int c = 0; c < 3; ++c) {
            owned[c] = std::make_unique<GIMG<float>>(img[c]->width, img[c]->height);
            p[c] = owned[c].get();
            for (int y = 0; y < img[c]->height; ++y)
                for (int x = 0; x < img[c]->width; ++x)
                    p[c]->row(y)[x] = img[c]->at(x, y);
        }
    }
    float at(int c, int x, int y) const { return p[c]->row(y)[x]; }
};

// Standard deviation of plane c over a rectangle.
double spread(const Planes& s, int c, int x0, int x1, int y0, int y1)
{
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = s.at(c, x, y);
            sum += v;
            sq += v * v;
            ++n;
        }
    const double m = sum / n;
    // The mean of the squares minus the square of the mean. The upper bounds are exclusive and the
    // rectangle must not be empty, or n would be 0.
    return std::sqrt(sq / n - m * m);
}

TEST(JointBilateralBlend, SmoothsNoiseAndKeepsTheEdge)
{
    const int w = 71, h = 53;
    const float lo[3] = {0.2f, 0.35f, 0.3f}, hi[3] = {0.75f, 0.6f, 0.85f};
    qxtest::Image img[3], clean[3];
    const qxtest::Image* ptr[3];
    for (int c = 0; c < 3; ++c) {
        clean[c] = qxtest::stepEdge(w, h, lo[c], hi[c]);
        img[c] = clean[c];
        qxtest::addNoise(img[c], 0.04f, 100 + c);
        ptr[c] = &img[c];
    }
    Planes s(ptr);
    const float gain[3] = {1.0f, 1.0f, 1.0f}, spatial[3] = {6.0f, 6.0f, 6.0f}, range[3] = {0.1f, 0.1f, 0.1f};
    ASSERT_EQ(jointBilateralBlend(gain, s.p, spatial, range), 0);
    // 71 / 2 = 35. The flat areas keep 6 pixels away from the edge, and the level checks look at
    // columns 33 and 37.
    const int edge = w / 2;
    for (int c = 0; c < 3; ++c) {
        // The flat sides lose most of their noise.
        EXPECT_LT(spread(s, c, 4, edge - 6, 4, h - 4), 0.02) << c;
        EXPECT_LT(spread(s, c, edge + 6, w - 4, 4, h - 4), 0.02) << c;
        // Two pixels from the edge the levels stay those of their side.
        for (int y = 4; y < h - 4; y += 7) {
            EXPECT_NEAR(s.at(c, edge - 2, y), lo[c], 0.05) << c << " row " << y;
            EXPECT_NEAR(s.at(c, edge + 2, y), hi[c], 0.05) << c << " row " << y;
        }
    }
}

TEST(JointBilateralBlend, ZeroGainGivesTheMeanOfTheThreeSets)
{
    const int w = 33, h = 27;
    qxtest::Image img[3];
    const qxtest::Image* ptr[3];
    for (int c = 0; c < 3; ++c) {
        img[c] = qxtest::checker(w, h, 5 + c, 0.2f, 0.8f);
        qxtest::addNoise(img[c], 0.05f, 7 + c);
        ptr[c] = &img[c];
    }
    Planes s(ptr), ref(ptr);
    const float gain[3] = {0, 0, 0}, spatial[3] = {4.0f, 5.0f, 8.0f}, range[3] = {0.1f, 0.2f, 0.15f};
    ASSERT_EQ(jointBilateralBlend(gain, s.p, spatial, range), 0);

    // The three sets filtered directly.
    std::vector<double> mean(size_t(3) * w * h, 0.0);
    for (int g = 0; g < 3; ++g) {
        // A new copy for each set, since proc writes its result over the planes it is given. Plane
        // g of the untouched ref guides set g.
        Planes set(ptr);
        BilateralFilterCn grid;
        // The spatial value becomes a whole grid step: 4.0 + 0.25 is cut to 4, and 8.25 to 8.
        ASSERT_EQ(grid.setup(3, w, h, int(spatial[g] + 0.25f), 0.0f, 1.0f, range[g]), 0);
        ASSERT_EQ(grid.proc(set.p, *ref.p[g]), 0);
        for (int j = 0; j < 3; ++j)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    mean[(size_t(j) * h + y) * w + x] += set.at(j, x, y) / 3.0;
    }
    for (int j = 0; j < 3; ++j)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(s.at(j, x, y), mean[(size_t(j) * h + y) * w + x], 1e-5) << j << " " << x << "," << y;
}

TEST(JointBilateralBlend, RefusedGridLeavesPlanesAlone)
{
    qxtest::Image img[3];
    const qxtest::Image* ptr[3];
    for (int c = 0; c < 3; ++c) {
        img[c] = qxtest::ramp(20, 10, 0.1f * c, 0.5f);
        ptr[c] = &img[c];
    }
    Planes s(ptr);
    // Only the middle set is unusable: 1.5 + 0.25 is cut to 1. The first set is good, so its
    // result must not have reached the planes when the second is refused.
    const float gain[3] = {1, 1, 1}, spatial[3] = {4.0f, 1.5f, 4.0f}, range[3] = {0.1f, 0.1f, 0.1f};
    EXPECT_EQ(jointBilateralBlend(gain, s.p, spatial, range), 5);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(s.at(c, x, y), img[c].at(x, y));
}

} // namespace

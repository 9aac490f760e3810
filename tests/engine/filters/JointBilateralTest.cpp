/*
 * Checks two joint bilateral filters, whose weights come from guide planes: one on three float
 * planes, one on 8-bit planes with tabulated weights. Both write their result into the source
 * planes, so the tests keep separate copies as reference. Both return 1 when they ran and 0 when
 * they refused. Expected values are recomputed by plain loops over the window, and noisy step
 * edges show that smoothing does not cross the edge.
 */
#include "filters/BLF3CnJoint.h"
#include "filters/CBLFRGB.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qxtest;

namespace {

// Holds three planes and the pointer array the filter takes. The pointers do not own anything and
// are valid only while p lives.
struct Three {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* ptr[3];
    explicit Three(const Image& a, const Image& b, const Image& c)
    {
        p[0] = toPlane(a);
        p[1] = toPlane(b);
        p[2] = toPlane(c);
        for (int i = 0; i < 3; ++i)
            ptr[i] = p[i].get();
    }
};

TEST(BLF3CnJoint, RadiusAndSmallPlanes)
{
    BLF3CnJoint f;
    struct Case {
        float s[3];
        int r;
    };
    // The largest of the three scales decides: {1, 2, 3} gives 4 and {5, 1, 1} gives 6. The
    // results stay between 1 and 6, so a scale of 10 gives no more than 5 does.
    for (const Case& c : {Case{{0.3f, 0.3f, 0.3f}, 1}, Case{{5, 1, 1}, 6}, Case{{10, 10, 10}, 6},
                          Case{{1, 2, 3}, 4}})
        EXPECT_EQ(f.radius(c.s), c.r);
    const float s[3] = {1.6f, 1.6f, 1.6f}; // radius 2
    // Radius 2 needs a window of 5, and a plane only 5 wide is refused, whereas 6 by 6 is
    // filtered. A refused call must leave the plane as it was.
    const Image small = checker(5, 9, 1, 0.0f, 1.0f);
    Three a(small, small, small);
    EXPECT_EQ(f.Proc(a.ptr, a.ptr, 0.1f, s), 0);
    EXPECT_EQ(compareImages(fromPlane(*a.p[0]), small, 0, 0, 0, "joint_small"), "");
    const Image six = checker(6, 6, 1, 0.0f, 1.0f);
    Three b(six, six, six);
    EXPECT_EQ(f.Proc(b.ptr, b.ptr, 0.1f, s), 1);
    EXPECT_EQ(f.Proc(b.ptr, b.ptr, 0.0f, s), 0); // no range scale
    Three c(six, small, six);
    EXPECT_EQ(f.Proc(c.ptr, c.ptr, 0.1f, s), 0); // planes of different sizes
}

TEST(BLF3CnJoint, ConstantGuideGivesTheSpatialMeanWithoutTheCentre)
{
    const int w = 9, h = 8;
    Image img(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = float((x * 7 + y * 3) % 11);
    // The filter overwrites these planes, and img keeps the input for the loops below.
    Three src(img, img, img);
    const Image g = flat(w, h, 0.5f);
    Three guide(g, g, g);
    const float s[3] = {1.0f, 1.0f, 1.0f};
    BLF3CnJoint f;
    ASSERT_EQ(f.Proc(src.ptr, guide.ptr, 0.2f, s), 1);
    const Image out = fromPlane(*src.p[1]);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            double sum = 0, wsum = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (i || j) {
                        // Each of the three scales contributes a factor exp(-d2), so a direct
                        // neighbour weighs exp(-3), about 0.05, and a diagonal one exp(-6), about
                        // 0.0025. The range weight is equal for all neighbours under a constant
                        // guide and cancels in the division.
                        const double wt = std::pow(std::exp(-(i * i + j * j)), 3.0);
                        sum += wt * img.at(x + i, y + j);
                        wsum += wt;
                    }
            EXPECT_NEAR(out.at(x, y), sum / wsum, 1e-4) << x << "," << y;
        }
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(out.at(x, 0), img.at(x, 0)); // the frame stays
    // A scale that fails the spatial test for every offset leaves the planes.
    Three again(img, img, img);
    // One scale of 0.3 is enough to reject every neighbour. The call still counts as run and
    // returns 1, with the planes unchanged within the tolerance.
    const float narrow[3] = {1.0f, 1.0f, 0.3f};
    ASSERT_EQ(f.Proc(again.ptr, guide.ptr, 0.2f, narrow), 1);
    EXPECT_EQ(compareImages(fromPlane(*again.p[0]), img, 1e-5, 0, 1e-5, "joint_none"), "");
}

TEST(BLF3CnJoint, SmoothsNoiseAndKeepsTheEdge)
{
    const int w = 64, h = 48;
    const Image clean = stepEdge(w, h, 0.2f, 0.8f);
    Image n[3] = {clean, clean, clean};
    for (int c = 0; c < 3; ++c)
        addNoise(n[c], 0.03f, 50 + c);
    Three src(n[0], n[1], n[2]);
    // The guide is a second set of planes with the same noise, so it stays unfiltered while the
    // sources are rewritten.
    Three guide(n[0], n[1], n[2]);
    const float s[3] = {2.0f, 2.0f, 2.0f};
    BLF3CnJoint f;
    ASSERT_EQ(f.Proc(src.ptr, guide.ptr, 0.1f, s), 1);
    for (int c = 0; c < 3; ++c) {
        const Image out = fromPlane(*src.p[c]);
        EXPECT_LT(stddev(out, 4, 4, w / 2 - 4, h - 4), 0.5 * stddev(n[c], 4, 4, w / 2 - 4, h - 4));
        // The right bound is exclusive, so each mean covers a single column, the last one before
        // the edge and the first one after it.
        EXPECT_NEAR(mean(out, w / 2 - 1, 4, w / 2, h - 4), 0.2, 0.02);
        EXPECT_NEAR(mean(out, w / 2, 4, w / 2 + 1, h - 4), 0.8, 0.02);
    }
}

// 8-bit planes of a test image.
struct Planes8 {
    int w, h;
    std::vector<unsigned char> data[4];
    unsigned char* ptr[4];
    Planes8(int w_, int h_, int n) : w(w_), h(h_)
    {
        for (int c = 0; c < n; ++c) {
            data[c].assign(size_t(w) * h, 0);
            // The filter takes an array of channel pointers, and each entry points into this
            // object's own buffer.
            ptr[c] = data[c].data();
        }
    }
    // Goes through data and not ptr, so a copy kept for comparison reads its own bytes. Copying
    // the struct duplicates the buffers but leaves ptr aimed at the source's.
    unsigned char& at(int c, int x, int y) { return data[c][size_t(y) * w + x]; }
};

TEST(CBLFRGB, RefusesBadRadiusSizeAndChannels)
{
    Planes8 p(8, 8, 3);
    for (int i = 0; i < 64; ++i)
        p.data[0][i] = (unsigned char)(i * 13);
    const auto before = p.data[0];
    // Each refused call breaks one rule: radius 0, radius 4, a 7 by 7 plane that the radius 3
    // window would fill completely, and five source channels. The last call shows that 8 by 8 is
    // enough for radius 3.
    EXPECT_EQ(CBLFRGB(8, 8, p.ptr, 8, 3, p.ptr, 8, 3, 0, 20, 1, 1), 0);
    EXPECT_EQ(CBLFRGB(8, 8, p.ptr, 8, 3, p.ptr, 8, 3, 4, 20, 1, 1), 0);
    EXPECT_EQ(CBLFRGB(7, 7, p.ptr, 8, 3, p.ptr, 8, 3, 3, 20, 1, 1), 0);
    EXPECT_EQ(CBLFRGB(8, 8, p.ptr, 8, 5, p.ptr, 8, 3, 1, 20, 1, 1), 0);
    EXPECT_EQ(p.data[0], before);
    EXPECT_EQ(CBLFRGB(8, 8, p.ptr, 8, 3, p.ptr, 8, 3, 3, 20, 1, 1), 1);
}

// Weights from the tables: a constant guide gives every neighbour range 255
// and spatial q = trunc(128 exp(-d2 / 2)), so weights round(255 q / 128); a distance of 10 with rangeSigma 10
// gives the range weight 12, and 14 or more gives none.
TEST(CBLFRGB, WeightsFollowTheTables)
{
    const int w = 7, h = 6;
    Planes8 src(w, h, 2), guide(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            src.at(0, x, y) = (unsigned char)((x * 37 + y * 11) % 200);
            // A constant channel has to come back as exactly 100, which checks that the weighted
            // sum is divided by the sum of the same weights.
            src.at(1, x, y) = 100;
            guide.at(0, x, y) = 50;
        }
    Planes8 orig = src;
    ASSERT_EQ(CBLFRGB(w, h, src.ptr, w, 2, guide.ptr, w, 1, 1, 10.0f, 1.0f, 1.0f), 1);
    // 128 exp(-1/2) = 77.6 truncates to 77, and 255 * 77 / 128 = 153.4 rounds to 153. On the
    // diagonal, 128 exp(-1) = 47.1 gives 47, and 255 * 47 / 128 = 93.6 rounds to 94.
    const int q1 = 153, q2 = 94; // direct (q 77) and diagonal (q 47) neighbours
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            // The centre pixel counts with 255 because centreWeight is 1.
            double sum = 255.0 * orig.at(0, x, y), wsum = 255.0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (i || j) {
                        const int q = (i && j) ? q2 : q1;
                        sum += q * double(orig.at(0, x + i, y + j));
                        wsum += q;
                    }
            EXPECT_NEAR(src.at(0, x, y), std::nearbyint(sum / wsum), 1.0) << x << "," << y;
            EXPECT_EQ(src.at(1, x, y), 100);
        }
    // Neighbours 10 levels away in the guide weigh 12 each (spatial q of 128
    // for a very wide spatial scale); 14 levels away they weigh nothing.
    for (int dist : {10, 14}) {
        Planes8 s(4, 4, 1), g(4, 4, 1);
        for (int i = 0; i < 16; ++i) {
            s.data[0][i] = 200;
            g.data[0][i] = (unsigned char)(100 + dist);
        }
        s.at(0, 1, 1) = 0;
        g.at(0, 1, 1) = 100;
        ASSERT_EQ(CBLFRGB(4, 4, s.ptr, 4, 1, g.ptr, 4, 1, 1, 10.0f, 1000.0f, 1.0f), 1);
        // The centre adds weight 255 but value 0, and its eight neighbours add 12 * 200 each:
        // 19200 / 351 = 54.7, which rounds to 55. At distance 14 only the centre counts, which
        // leaves 0.
        const int want = dist == 10 ? int(std::nearbyint(8 * 12 * 200.0 / (255 + 8 * 12))) : 0;
        EXPECT_EQ(s.at(0, 1, 1), want) << dist;
    }
    // With centreWeight 0 and no neighbour weight the pixel keeps its value.
    Planes8 s(4, 4, 1), g(4, 4, 1);
    for (int i = 0; i < 16; ++i) {
        s.data[0][i] = 200;
        g.data[0][i] = 255;
    }
    // The guide differs by 255 from all neighbours, so their weights vanish, and the centre has
    // none either. With a weight sum of 0 there is no mean to form.
    s.at(0, 2, 2) = 9;
    g.at(0, 2, 2) = 0;
    ASSERT_EQ(CBLFRGB(4, 4, s.ptr, 4, 1, g.ptr, 4, 1, 1, 10.0f, 1.0f, 0.0f), 1);
    EXPECT_EQ(s.at(0, 2, 2), 9);
}

TEST(CBLFRGB, SmoothsNoiseAndKeepsTheEdge)
{
    const int w = 41, h = 33;
    Planes8 p(w, h, 3);
    Image clean = stepEdge(w, h, 60, 190);
    for (int c = 0; c < 3; ++c) {
        Image n = clean;
        addNoise(n, 6.0f, 70 + c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.at(c, x, y) = (unsigned char)std::clamp(std::nearbyint(n.at(x, y)), 0.0f, 255.0f);
    }
    // The filter runs in place with the planes as their own guide, so the noisy state has to be
    // saved first.
    Planes8 before = p;
    ASSERT_EQ(CBLFRGB(w, h, p.ptr, w, 3, p.ptr, w, 3, 2, 60.0f, 1.5f, 1.0f), 1);
    // Copies columns x0 up to but not including x1 of channel 1 into a float image, leaving out
    // three rows at the top and bottom, which is more than the radius of 2.
    auto spread = [&](Planes8& q, int x0, int x1) {
        Image img(x1 - x0, h - 6, 1);
        for (int y = 3; y < h - 3; ++y)
            for (int x = x0; x < x1; ++x)
                img.at(x - x0, y - 3) = q.at(1, x, y);
        return stddev(img, 0, 0, img.width, img.height);
    };
    EXPECT_LT(spread(p, 3, w / 2 - 3), 0.6 * spread(before, 3, w / 2 - 3));
    for (int y = 3; y < h - 3; ++y) {
        // The columns right at the edge may move by less than 15 of the 130 levels between the two
        // sides.
        EXPECT_LT(std::abs(p.at(1, w / 2 - 1, y) - 60), 15);
        EXPECT_LT(std::abs(p.at(1, w / 2, y) - 190), 15);
        EXPECT_EQ(p.at(1, 0, y), before.at(1, 0, y)); // the frame stays
    }
}

} // namespace

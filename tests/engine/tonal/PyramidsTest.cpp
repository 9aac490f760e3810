// The detail and mask pyramids: level sizes and contents against the smoothed
// and decimated finer level, the build's refusals and rebuilds, and the
// guided upsampling back up.
#include "tonal/DetailPyr.h"
#include "tonal/MaskPyr.h"

#include "planes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using qxtest::regionValues;

namespace {

// The sequence depends on the seed and the size alone, so calling again with the same arguments
// rebuilds the same plane. The tests use this to check that a caller's plane is unchanged without
// keeping a copy. Samples lie in 0..hi, and hi = 0 gives a plane of zeros.
template <class T>
std::unique_ptr<GIMG<T>> randomPlane(int w, int h, unsigned seed, int hi)
{
    auto p = std::make_unique<GIMG<T>>(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = T(rng() % (hi + 1));
    return p;
}


// F of the finer level: the 1 2 1 Gaussian inside, rounded to even, and the
// unfiltered one-pixel frame.
template <class T>
int smoothed(const GIMG<T>& p, int x, int y)
{
    // Returning early on the frame also keeps the 3x3 loop below from reading outside the region.
    if (x == 0 || y == 0 || x == p.roiWidth - 1 || y == p.roiHeight - 1)
        return p.at(x, y);
    // The nine weights sum to 16, so the largest total for 16-bit samples is 16 * 65535 = 1048560,
    // well within an int.
    int s = 0;
    const int k[3] = {1, 2, 1};
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            s += k[j + 1] * k[i + 1] * p.at(x + i, y + j);
    // In the default rounding mode ties go to the even neighbour: a sum of 24 is 1.5 and gives 2,
    // and 40 is 2.5 and also gives 2. Adding 8 and shifting would give 3 for the second.
    return int(std::nearbyint(s / 16.0));
}

// Level 1 of a w x h level 0: (2x, 2y) of F for the sampled cells, the last
// column (row) repeating the one before it for an odd size.
template <class T>
void expectLevel(const GIMG<T>& fine, const GIMG<T>& level, bool smooth, const char* what)
{
    const int w = fine.roiWidth, h = fine.roiHeight;
    // Sizes round up when halved: 10 gives 5 and 11 gives 6.
    ASSERT_EQ(level.roiWidth, (w + 1) / 2) << what;
    ASSERT_EQ(level.roiHeight, (h + 1) / 2) << what;
    for (int y = 0; y < level.roiHeight; ++y)
        for (int x = 0; x < level.roiWidth; ++x) {
            // For w = 11 the limit is 4, so columns 4 and 5 both sample fine column 8, and fine
            // column 10 is not sampled. For w = 10 the limit is the last column and changes
            // nothing.
            const int sx = std::min(x, w / 2 - 1), sy = std::min(y, h / 2 - 1);
            // Masks are expected to be decimated without the Gaussian, so the smooth flag selects
            // between two references rather than two tolerances.
            const int want = smooth ? smoothed(fine, 2 * sx, 2 * sy) : fine.at(2 * sx, 2 * sy);
            ASSERT_EQ(level.at(x, y), want) << what << " " << w << "x" << h << " at " << x << "," << y;
        }
}

struct Size {
    int w, h;
};

TEST(Pyramids, LevelOneIsTheDecimatedSmoothedLevelZero)
{
    // One even size and two odd ones; 11x7 also differs between the axes, so a mix-up of width and
    // height would show.
    for (Size s : {Size{10, 10}, Size{11, 11}, Size{11, 7}}) {
        auto luma = randomPlane<u16>(s.w, s.h, 1, 65535);
        auto out = randomPlane<u16>(s.w, s.h, 2, 65535);
        DetailPyr d;
        ASSERT_EQ(d.build(luma.get(), out.get(), 1), 0);
        expectLevel(*luma, *d.guide[1], true, "guide");
        // For the result plane just the size is compared, since its contents are meant to be
        // written by the upsampling.
        EXPECT_EQ(d.result[1]->roiWidth, d.guide[1]->roiWidth);
        EXPECT_EQ(d.result[1]->roiHeight, d.guide[1]->roiHeight);

        std::unique_ptr<GIMG<u8>> p[3];
        GIMG<u8>* pp[3];
        // Different seeds give the three planes different contents, so levels built from the wrong
        // plane would fail the comparison.
        for (int c = 0; c < 3; ++c)
            pp[c] = (p[c] = randomPlane<u8>(s.w, s.h, 10 + c, 255)).get();
        auto m0 = randomPlane<u8>(s.w, s.h, 20, 255), m1 = randomPlane<u8>(s.w, s.h, 21, 255);
        MaskPyr m;
        ASSERT_EQ(m.build(pp, m0.get(), m1.get(), 1), 0);
        expectLevel(*p[0], *m.plane0Levels[1], true, "plane 0");
        expectLevel(*p[2], *m.plane2Levels[1], true, "plane 2");
        expectLevel(*m0, *m.mask0Levels[1], false, "mask 0");
        expectLevel(*m1, *m.mask1Levels[1], false, "mask 1");
    }
    // A region inside a larger plane: the caller's region is read, not moved.
    auto big = randomPlane<u16>(20, 16, 3, 65535);
    // The region is set up from the origin and step of big, so big has to outlive it. Shifted by
    // (3, 2) and cut to 11x9, it ends at column 14 and row 11, inside the 20x16 plane.
    auto region = std::make_unique<GIMG<u16>>(20, 16, big->roi, big->step);
    region->shiftOrigin(3, 2);
    region->roiWidth = 11;
    region->roiHeight = 9;
    DetailPyr d;
    ASSERT_EQ(d.build(region.get(), region.get(), 2), 0);
    EXPECT_EQ(region->roiWidth, 11);
    expectLevel(*region, *d.guide[1], true, "region");
    // Level 2 is compared with the stored level 1, not with the region: 11x9 becomes 6x5, then
    // 3x3, and the unfiltered frame applies anew at each step.
    expectLevel(*d.guide[1], *d.guide[2], true, "level 2");
}

TEST(Pyramids, RefusalsKeepTheOldPyramidAndRebuildsReplaceIt)
{
    auto luma = randomPlane<u16>(12, 9, 4, 30000);
    auto out = randomPlane<u16>(12, 9, 5, 30000);
    DetailPyr d;
    // No level: nothing allocated (every allocation would fail).
    primSetAllocFailure({0, 0});
    EXPECT_EQ(d.build(luma.get(), out.get(), 0), 0);
    primSetAllocFailure({});
    EXPECT_EQ(d.levels, 0);
    // Level 0 is the caller's own plane, by pointer, so the pyramid must not free it and writes to
    // level 0 reach the caller.
    EXPECT_EQ(d.guide[0], luma.get());
    EXPECT_EQ(d.guide[1], nullptr);

    ASSERT_EQ(d.build(luma.get(), out.get(), 2), 0);
    // These values are kept to show that a refused build leaves the contents of the old levels
    // alone, not merely their count.
    const std::vector<int> level2 = regionValues(*d.guide[2]);
    auto small = randomPlane<u16>(3, 3, 6, 30000);
    // The unary plus turns each lambda into a plain function pointer, which gives the braced list
    // a single element type. Four levels are refused although 12x9 could be halved to 6x5, 3x3,
    // 2x2 and 1x1, so that is a limit on the count. Three levels of the 3x3 plane are refused
    // because the third would have to come from 1x1.
    for (auto call : {+[](DetailPyr& p, GIMG<u16>* a, GIMG<u16>*) { return p.build(a, a, 4); },
                      +[](DetailPyr& p, GIMG<u16>* a, GIMG<u16>*) { return p.build(a, a, -1); },
                      +[](DetailPyr& p, GIMG<u16>*, GIMG<u16>* s) { return p.build(s, s, 3); }}) {
        EXPECT_EQ(call(d, luma.get(), small.get()), 1);
        EXPECT_EQ(d.levels, 2);
        EXPECT_EQ(regionValues(*d.guide[2]), level2);
    }
    ASSERT_EQ(d.build(small.get(), small.get(), 2), 0) << "3x3 to 2x2 to 1x1";
    EXPECT_EQ(d.guide[2]->roiWidth, 1);
    EXPECT_EQ(d.guide[3], nullptr);
    EXPECT_EQ(regionValues(*luma), regionValues(*randomPlane<u16>(12, 9, 4, 30000))) << "the caller's planes survive";

    std::unique_ptr<GIMG<u8>> p[3];
    GIMG<u8>* pp[3];
    for (int c = 0; c < 3; ++c)
        pp[c] = (p[c] = randomPlane<u8>(12, 9, 7 + c, 255)).get();
    auto m0 = randomPlane<u8>(12, 9, 1, 255), m1 = randomPlane<u8>(12, 9, 2, 255);
    MaskPyr m;
    primSetAllocFailure({0, 0});
    EXPECT_EQ(m.build(pp, m0.get(), m1.get(), 0), 0);
    primSetAllocFailure({});
    EXPECT_EQ(m.mask1Levels[0], m1.get());
    EXPECT_EQ(m.mask1Levels[1], nullptr);
    ASSERT_EQ(m.build(pp, m0.get(), m1.get(), 3), 0);
    const std::vector<int> mask3 = regionValues(*m.mask1Levels[3]);
    EXPECT_EQ(m.build(pp, m0.get(), m1.get(), 6), 1);
    EXPECT_EQ(m.build(pp, m0.get(), m1.get(), -1), 1);
    // The sizes run 12x9, 6x5, 3x3, 2x2, 1x1, so level 4 is the last that this plane can give. The
    // count itself is not the obstacle: the thread test below reads level 5 of a larger plane.
    EXPECT_EQ(m.build(pp, m0.get(), m1.get(), 5), 1) << "level 5 would come from 1x1";
    EXPECT_EQ(regionValues(*m.mask1Levels[3]), mask3);
    // Going from three levels to one must also clear the pointers of the deeper levels, or a
    // reader could pick up planes of the previous build.
    ASSERT_EQ(m.build(pp, m0.get(), m1.get(), 1), 0);
    EXPECT_EQ(m.mask1Levels[2], nullptr);
    m.release();
    // The released state, -1, differs from a pyramid built with no extra levels, whose count is 0.
    EXPECT_EQ(m.levels, -1);
    EXPECT_EQ(regionValues(*m1), regionValues(*randomPlane<u8>(12, 9, 2, 255)));
}

TEST(Pyramids, DetailUpsamplingRewritesTheWholeFinerLevel)
{
    for (Size s : {Size{10, 10}, Size{11, 7}, Size{3, 3}, Size{40, 33}}) {
        auto luma = randomPlane<u16>(s.w, s.h, 8, 32767);
        auto out = randomPlane<u16>(s.w, s.h, 9, 0);
        DetailPyr d;
        ASSERT_EQ(d.build(luma.get(), out.get(), 2), 0);
        // Sentinels in every finer plane; a constant coarse result.
        for (int k = 2; k >= 1; --k) {
            // Level 2 gets the constant to be carried up and level 1 gets 65535. A pixel that the
            // upsampling fails to write keeps 65535 and breaks the comparison with 12345.
            GIMG<u16>& c = *d.result[k];
            for (int y = 0; y < c.roiHeight; ++y)
                for (int x = 0; x < c.roiWidth; ++x)
                    c.at(x, y) = k == 2 ? 12345 : 65535;
        }
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                out->at(x, y) = 65535;
        // The deeper level has to come first: it rewrites result level 1, which the next call
        // reads to rewrite out.
        d.upsampleLevel(2);
        d.upsampleLevel(1);
        // Equality is exact, so the guided weights have to normalise without any rounding drift on
        // a constant.
        EXPECT_EQ(regionValues(*d.result[1]), std::vector<int>(size_t(d.result[1]->roiWidth * d.result[1]->roiHeight), 12345))
            << s.w << "x" << s.h;
        EXPECT_EQ(regionValues(*out), std::vector<int>(size_t(s.w * s.h), 12345)) << s.w << "x" << s.h;
    }

    // A varying coarse level: every fine pixel lies within the coarse range,
    // and level 5 acts as the deepest level.
    auto luma = randomPlane<u16>(23, 19, 10, 32767);
    auto out = randomPlane<u16>(23, 19, 11, 0);
    // Both pyramids share the guide but have their own output planes, so that the two upsampling
    // calls cannot affect each other's results.
    DetailPyr a, b;
    ASSERT_EQ(a.build(luma.get(), out.get(), 2), 0);
    auto out2 = randomPlane<u16>(23, 19, 11, 0);
    ASSERT_EQ(b.build(luma.get(), out2.get(), 2), 0);
    for (DetailPyr* p : {&a, &b}) {
        GIMG<u16>& c = *p->result[2];
        // Level 2 of 23x19 is 6x5 (by way of 12x10), so this ramp runs from 1000 to 1000 + 300 * 5
        // + 170 * 4 = 3180, the bounds tested below.
        for (int y = 0; y < c.roiHeight; ++y)
            for (int x = 0; x < c.roiWidth; ++x)
                c.at(x, y) = u16(1000 + 300 * x + 170 * y);
        for (int y = 0; y < p->result[1]->roiHeight; ++y)
            for (int x = 0; x < p->result[1]->roiWidth; ++x)
                p->result[1]->at(x, y) = 65535;
    }
    a.upsampleLevel(5);
    b.upsampleLevel(2);
    EXPECT_EQ(regionValues(*a.result[1]), regionValues(*b.result[1]));
    for (int v : regionValues(*a.result[1])) {
        EXPECT_GE(v, 1000);
        EXPECT_LE(v, 1000 + 300 * 5 + 170 * 4);
    }
    const std::vector<int> before = regionValues(*a.result[1]);
    // Level 0 has no finer level to write, so the call must leave the planes as they are.
    a.upsampleLevel(0);
    EXPECT_EQ(regionValues(*a.result[1]), before);
}

TEST(Pyramids, MaskUpsamplingRewritesTheCallersMask)
{
    const int w = 16, h = 12;
    std::unique_ptr<GIMG<u8>> p[3];
    GIMG<u8>* pp[3];
    for (int c = 0; c < 3; ++c) {
        p[c] = std::make_unique<GIMG<u8>>(w, h);
        // The colour edge at column 8 falls on column 4 of the half-size level, exactly where the
        // coarse mask below changes from 255 to 0.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[c]->at(x, y) = u8(x < 8 ? 40 : 200);
        pp[c] = p[c].get();
    }
    auto m0 = randomPlane<u8>(w, h, 3, 255), m1 = randomPlane<u8>(w, h, 4, 255);
    MaskPyr m, n;
    ASSERT_EQ(m.build(pp, m0.get(), m1.get(), 2), 0);
    auto m1b = randomPlane<u8>(w, h, 4, 255);
    ASSERT_EQ(n.build(pp, m0.get(), m1b.get(), 2), 0);
    // A coarse mask that is 255 on the dark half: coming up, the colour edge
    // keeps it there.
    for (MaskPyr* q : {&m, &n})
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                q->mask1Levels[1]->at(x, y) = u8(x < 4 ? 255 : 0);
    // Mask level 0 is the caller's plane, so this call writes m1 itself. The other pyramid holds
    // the same altered coarse mask, which makes its unchanged m1b a real check of level 0.
    m.upsampleLevel(1);
    n.upsampleLevel(0);
    EXPECT_EQ(regionValues(*m1b), regionValues(*randomPlane<u8>(w, h, 4, 255))) << "level 0 does nothing";
    for (int y = 1; y < h - 4; ++y)
        for (int x = 1; x < w - 4; ++x)
            EXPECT_NEAR(m1->at(x, y), x < 8 ? 255 : 0, 2) << x << "," << y; // the far side weighs 1 of 256
    // Level 7 on a two-level pyramid is level 2.
    auto m1c = randomPlane<u8>(w, h, 5, 255), m1d = randomPlane<u8>(w, h, 5, 255);
    MaskPyr a, b;
    ASSERT_EQ(a.build(pp, m0.get(), m1c.get(), 2), 0);
    ASSERT_EQ(b.build(pp, m0.get(), m1d.get(), 2), 0);
    a.upsampleLevel(7);
    b.upsampleLevel(2);
    EXPECT_EQ(regionValues(*a.mask1Levels[1]), regionValues(*b.mask1Levels[1]));
    EXPECT_EQ(regionValues(*m1c), regionValues(*m1d)) << "only one level up";
}

TEST(Pyramids, ThreadCountDoesNotChangeThePlanes)
{
    auto run = [](int threads) {
        // The thread count is global to the process, so it is saved here and put back before
        // returning; otherwise later tests would run with it.
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        auto luma = randomPlane<u16>(301, 203, 12, 32767);
        auto out = randomPlane<u16>(301, 203, 13, 0);
        DetailPyr d;
        d.build(luma.get(), out.get(), 3);
        // The deepest result is filled from the guide of the same size, and the loop after it
        // carries this down to level 0, coarsest first, because each step reads what the one
        // before it wrote.
        for (int y = 0; y < d.result[3]->roiHeight; ++y)
            for (int x = 0; x < d.result[3]->roiWidth; ++x)
                d.result[3]->at(x, y) = d.guide[3]->at(x, y);
        for (int k = 3; k >= 1; --k)
            d.upsampleLevel(k);
        std::unique_ptr<GIMG<u8>> p[3];
        GIMG<u8>* pp[3];
        for (int c = 0; c < 3; ++c)
            pp[c] = (p[c] = randomPlane<u8>(301, 203, 14 + c, 255)).get();
        auto m0 = randomPlane<u8>(301, 203, 17, 255), m1 = randomPlane<u8>(301, 203, 18, 255);
        MaskPyr m;
        m.build(pp, m0.get(), m1.get(), 5);
        m.upsampleLevel(1);
        std::vector<int> all = regionValues(*out);
        for (int i = 1; i <= 3; ++i)
            for (int v : regionValues(*d.guide[i]))
                all.push_back(v);
        // Colour plane 1 is covered here; the level test above compares planes 0 and 2.
        for (int i = 1; i <= 5; ++i)
            for (GIMG<u8>* q : {m.plane1Levels[i], m.mask0Levels[i]})
                for (int v : regionValues(*q))
                    all.push_back(v);
        for (int v : regionValues(*m1))
            all.push_back(v);
        omp_set_num_threads(before);
        return all;
    };
    EXPECT_EQ(run(1), run(16));
}

} // namespace

#include "frame/video/nineFieldDeinterlace.h"

#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"
#include "frame/video/candidateList.h"
#include "kernelRuns.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

constexpr int kX0 = 28, kY0 = 18;

struct FieldRun {
    std::vector<Yuv3Plane<u8>> f; // f[4 + t], t = -4..4
    Yuv3Plane<u8> O, M;
    float s0 = 0.0f, s1 = 0.0f, q0 = 1.0f, q1 = 0.05f;
    int n = 4, debug = 0;

    const Yuv3Plane<u8>& F0() const { return f[4]; }
    void sizeOutputs()
    {
        freeYuv3(&O);
        freeYuv3(&M);
        O = flatPicture<u8>(F0().size.width, F0().size.height, 77);
        M = flatPicture<u8>(F0().size.width, F0().size.height, 77);
    }
    int run()
    {
        return sr_DI9YFieldYCbCr(f[4], f[3], f[2], f[1], f[0], f[5], f[6], f[7], f[8], O, M, debug, s0, s1, q0, q1, n);
    }
    Size window() const { return Size(F0().size.width - 56, F0().size.height - 36); }
};

// Nine fields of a photograph moving (bx, by) field pixels per field period
// to the right and down; fields at an odd distance take the odd frame rows.
FieldRun panFields(int w, int h, int bx, int by)
{
    FieldRun r;
    for (int t = -4; t <= 4; ++t)
        r.f.push_back(pictureOf<u8>(w, h, [=](int x, int y, int k) {
            return photoAt(120 + x - t * bx, 60 + 2 * y + (t & 1) - 2 * t * by, k);
        }));
    r.sizeOutputs();
    return r;
}

// Frame row 2y + 1 of the instant of F0: the truth of missing line y.
double missingTruth(int x, int y) { return photoAt(120 + kX0 + x, 60 + 2 * (kY0 + y) + 1, 0); }

FieldRun randomFields(int w, int h)
{
    FieldRun r;
    r.f = randomPictures(9, w, h, 300);
    r.sizeOutputs();
    return r;
}

Yuv3Plane<u8> interpolatedMissing(const Yuv3Plane<u8>& F0)
{
    Yuv3Plane<u8> m = flatPicture<u8>(F0.size.width, F0.size.height, 77);
    interp2xPhaseYuv3_8u(F0, m, 0, 1);
    return m;
}

TEST(NineFieldDeinterlace, RejectedArgumentsLeaveCopiesOfTheCentreField)
{
    struct Case {
        const char* what;
        int w, h, n;
        int resized; // field index of another size: 9 for M, -1 for none
    } cases[] = {
        {"window one column wide", 57, 40, 4, -1}, {"window one row high", 60, 37, 4, -1},
        {"no slots", 60, 40, 0, -1},              {"nine slots", 60, 40, 9, -1},
        {"a field of another size", 60, 40, 4, 8}, {"missing lines of another size", 60, 40, 4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldRun r = randomFields(c.w, c.h);
        r.s0 = r.s1 = 4.0f;
        r.n = c.n;
        if (c.resized == 9) {
            freeYuv3(&r.M);
            allocYuv3(r.M, c.w, c.h + 1);
        } else if (c.resized >= 0) {
            freeYuv3(&r.f[size_t(c.resized)]);
            r.f[size_t(c.resized)] = flatPicture<u8>(c.w, c.h - 1, 3);
        }
        EXPECT_EQ(r.run(), 0);
        EXPECT_EQ(firstDifference(r.O, r.F0()), "");
        EXPECT_EQ(firstDifference(r.M, r.F0()), "");
    }
}

TEST(NineFieldDeinterlace, StrengthsChooseWhatIsFused)
{
    struct Case {
        float s0, s1;
        bool ownFused, missingFused;
    } cases[] = {
        {0.5f, 0.5f, false, false},
        {0.5f, 6.0f, false, true},
        {6.0f, 0.3f, true, true}, // fused with a table of T[0] alone
        {6.0f, 0.0f, true, false}, // an all-zero table keeps the interpolation
    };
    u8 narrow[256];
    gaussWeightTable_8u(0.3f, narrow);
    EXPECT_EQ(narrow[0], 255);
    EXPECT_EQ(*std::max_element(narrow + 1, narrow + 256), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE("s0 " + std::to_string(c.s0) + ", s1 " + std::to_string(c.s1));
        FieldRun r = panFields(70, 46, 1, 1);
        // A near-static copy of the centre as the nearest same-parity fields,
        // so that a table of T[0] alone still finds matches of cost 0.
        copyYuv3_8u(r.F0(), r.f[2]);
        copyYuv3_8u(r.F0(), r.f[6]);
        const Yuv3Plane<u8> interp = interpolatedMissing(r.F0());
        r.s0 = c.s0;
        r.s1 = c.s1;
        EXPECT_EQ(r.run(), 1);
        const Size win = r.window();
        EXPECT_EQ(differenceWhere(r.M, interp, kX0, kY0, win, false), "");
        EXPECT_EQ(differenceWhere(r.O, r.F0(), kX0, kY0, win, false), "");
        EXPECT_EQ(differenceWhere(r.M, interp, kX0, kY0, win, true).empty(), !c.missingFused);
        EXPECT_EQ(differenceWhere(r.O, r.F0(), kX0, kY0, win, true).empty(), !c.ownFused);
    }
}

// The centre field 0 and every other field 255: no own-line candidate costs
// less than 255, so the slots the missing lines filled with 255 must not
// reach O, even with a start weight of 0 and a table in which T[255] is 50.
TEST(NineFieldDeinterlace, OwnLinesIgnoreTheSlotsOfTheMissingLines)
{
    FieldRun r;
    for (int t = 0; t < 9; ++t)
        r.f.push_back(flatPicture<u8>(60, 40, t == 4 ? 0 : 255));
    r.sizeOutputs();
    r.s0 = r.s1 = 200.0f;
    r.q0 = r.q1 = 0.0f;
    r.n = 8;
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(firstDifference(r.O, r.F0()), "");
}

TEST(NineFieldDeinterlace, PanVelocityIsRecovered)
{
    const std::array<int, 2> velocities[] = {{3, 1}, {-2, 0}, {0, 2}, {-1, -1}, {4, -2}};
    for (const auto& v : velocities) {
        const FieldRun r = panFields(96, 60, v[0], v[1]);
        const Yuv3Plane<u8>* const earlier[4] = {&r.f[3], &r.f[2], &r.f[1], &r.f[0]};
        const Yuv3Plane<u8>* const later[4] = {&r.f[5], &r.f[6], &r.f[7], &r.f[8]};
        const MotionVector got = nineFieldVelocity(r.F0(), earlier, later);
        EXPECT_EQ(got.dx, v[0]) << v[0] << "," << v[1];
        EXPECT_EQ(got.dy, v[1]) << v[0] << "," << v[1];
    }
}

// Against the progressive truth of the missing lines: textured pans and a
// still run, whose other-parity fields hold the missing lines, are rebuilt
// better than by the half-line interpolation and far better than by line
// doubling. The motion is exact, so every pan poses the same problem once its
// velocity is found.
TEST(NineFieldDeinterlace, MissingLinesBeatLineDoublingAndInterpolation)
{
    struct Case {
        int bx, by;
        double overBoth, overDoubling;
    } cases[] = {{2, 0, 3.0, 10.0}, {-1, 1, 3.0, 10.0}, {0, 0, 3.0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("velocity " + std::to_string(c.bx) + ", " + std::to_string(c.by));
        FieldRun r = panFields(56 + 48, 36 + 32, c.bx, c.by);
        r.s0 = 4.0f;
        r.s1 = 8.0f;
        ASSERT_EQ(r.run(), 1);
        const Size win = r.window();
        const double di = windowPsnr(r.M, missingTruth, kX0, kY0, win, 255.0);
        const double doubled = windowPsnr(r.F0(), missingTruth, kX0, kY0, win, 255.0);
        const double interp = windowPsnr(interpolatedMissing(r.F0()), missingTruth, kX0, kY0, win, 255.0);
        EXPECT_GT(di, std::max(doubled, interp) + c.overBoth);
        EXPECT_GT(di, doubled + c.overDoubling);
        // The own lines hold the centre field's lines still.
        EXPECT_GT(windowPsnr(r.O, [&](int x, int y) { return r.F0().row(0, kY0 + y)[kX0 + x]; }, kX0, kY0, win,
                             255.0),
                  40.0);
    }
}

TEST(NineFieldDeinterlace, DebugMapInBothOutputsAndSameResultAtAnyThreadCount)
{
    Yuv3Plane<u8> firstO, firstM;
    for (int threads : {1, 16}) {
        FieldRun r = panFields(70, 46, 1, 1);
        r.s0 = 5.0f;
        r.s1 = 7.0f;
        r.debug = 1;
        withThreads(threads, [&] { EXPECT_EQ(r.run(), 1); });
        const Size win = r.window();
        for (int y = 0; y < win.height; ++y)
            for (int x = 0; x < win.width; ++x)
                ASSERT_EQ(r.O.row(2, kY0 + y)[kX0 + x], r.M.row(2, kY0 + y)[kX0 + x]);
        if (threads == 1) {
            copyYuv3_8u(r.O, firstO);
            copyYuv3_8u(r.M, firstM);
        } else {
            EXPECT_EQ(firstDifference(r.O, firstO), "");
            EXPECT_EQ(firstDifference(r.M, firstM), "");
        }
    }
}

TEST(NineFieldDeinterlace, AllocationFailureThrowsMemoryException)
{
    FieldRun r = panFields(60, 40, 1, 1);
    r.s0 = r.s1 = 3.0f;
    EXPECT_GT(expectEveryAllocationFailureThrows([&] { r.run(); }), 5);
}

} // namespace

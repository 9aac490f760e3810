/*
 * Maps slider positions to the noise levels the engine takes, and converts parameter records
 * between absolute strengths (RMD 0) and strengths relative to a noise estimate (RMD 1). The curve
 * pair adjFunc and invAdjFunc comes first, because the record conversions build on the same
 * factors.
 */
#include "binding/QxImProc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// An estimate whose channels differ, so a swapped slot shows.
const QXHM4NoiseProfile kNoise{0.075f, 0.05f, 0.09f, 0.1f, 0.02f, 0.3f};
} // namespace

TEST(SliderCurves, AdjustmentFactorsBothWays)
{
    struct Case {
        float a, k, factor;
    };
    // Above zero the factor is 1 + a * (k - 1), so 0.5 with k = 8 gives 4.5. Below zero it is 1 +
    // a whatever k is, and it stops at 0 from -1 down.
    for (const Case c : {Case{0, 4, 1}, Case{1, 4, 4}, Case{-1, 4, 0}, Case{0.5f, 8, 4.5f}, Case{-2, 4, 0},
                         Case{-0.25f, 8, 0.75f}})
        EXPECT_FLOAT_EQ(adjFunc(c.a, c.k), c.factor) << c.a << " " << c.k;
    struct Inv {
        float r, k, a;
    };
    // Ratios outside the curve end at the slider limits: 9 with k = 4 would be 2.67 and gives 1,
    // and -3 gives -1.
    for (const Inv c : {Inv{4, 4, 1}, Inv{0.5f, 4, -0.5f}, Inv{9, 4, 1}, Inv{1, 8, 0}, Inv{-3, 4, -1}})
        EXPECT_FLOAT_EQ(invAdjFunc(c.r, c.k), c.a) << c.r;
    // Inside the slider range the curves undo each other.
    for (float a : {-0.9f, -0.3f, 0.0f, 0.4f, 1.0f})
        EXPECT_NEAR(invAdjFunc(adjFunc(a, 8), 8), a, 1e-6f);

    float levels[3];
    slider2YCbCrNR(0.5f, 1.0f, -1.0f, levels);
    // The strength is 0.5 * 0.15 = 0.075. The other two levels are that strength times their
    // factors, 4 and 0.
    EXPECT_FLOAT_EQ(levels[0], 0.075f);
    EXPECT_FLOAT_EQ(levels[1], 0.3f);
    EXPECT_FLOAT_EQ(levels[2], 0.0f);
    float s, b, r;
    YCbCrNR2slider(levels, &s, &b, &r);
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(b, 1.0f, 1e-6f);
    EXPECT_NEAR(r, -1.0f, 1e-6f);
}

TEST(ParamConversion, NoiseProfileFromParameters)
{
    piParam p = qxparam::defaults();
    p.MST = 0.4;
    p.NGD = 1.0;
    p.NRB = -0.5;
    p.ASN = 0.5;
    p.AHN = -1.0;
    p.MAG = 0.2;
    QXHM4NoiseProfile n;
    QxImProc::piParam2NsProfile(&p, &n);
    EXPECT_FLOAT_EQ(n.luma, 0.06f);
    EXPECT_FLOAT_EQ(n.cb, 0.24f);
    EXPECT_FLOAT_EQ(n.cr, 0.03f);
    // Shadow is the luma level 0.4 * 0.15 = 0.06 times adjFunc(0.5, 8) = 4.5. Detail does not
    // depend on luma: 0.2 * 1.5 = 0.3.
    EXPECT_FLOAT_EQ(n.shadow, 0.27f);
    EXPECT_FLOAT_EQ(n.highlight, 0.0f);
    EXPECT_FLOAT_EQ(n.detail, 0.3f);
}

TEST(ParamConversion, AbsoluteToRelativeAndBack)
{
    piParam abs = qxparam::defaults();
    abs.MST = 0.5;
    abs.NGD = 0.3;
    abs.NRB = -0.4;
    abs.ASN = 0.6;
    abs.AHN = -0.2;
    abs.ACC = 0.7;
    abs.DMD = 3;
    abs.DSS = 25;
    abs.RMD_pad = 99;

    piParam rel;
    QxImProc::piParamAbs2Relative(&abs, &rel, &kNoise);
    EXPECT_EQ(rel.RMD, 1);
    EXPECT_NEAR(rel.MST, 0.075 / (0.075 + 1e-4), 1e-6);
    // The factor 1 + 0.6 * 7 = 5.2 is divided by the estimate's own shadow to luma ratio, 1.333,
    // which gives about 3.9. The 1e-4 keeps the divisor above zero.
    EXPECT_NEAR(rel.ASN, adjFunc(0.6f, 8) / (0.1f / 0.075f + 1e-4f), 1e-5);
    EXPECT_EQ(rel.ACC, abs.ACC);
    EXPECT_EQ(rel.DMD, 3);
    EXPECT_EQ(rel.DSS, 25);
    EXPECT_EQ(rel.RMD_pad, 99);

    piParam back;
    QxImProc::piParamRelative2Abs(&rel, &back, &kNoise);
    EXPECT_EQ(back.RMD, 0);
    for (const char* code : {"MST", "NGD", "NRB", "ASN", "AHN"})
        EXPECT_NEAR(qxparam::value(back, code), qxparam::value(abs, code), 2e-6) << code;
    for (const char* code : {"ACC", "NCB", "MAG", "MDB", "AAG", "DMD", "DSS"})
        EXPECT_EQ(qxparam::value(back, code), qxparam::value(abs, code)) << code;
}

TEST(ParamConversion, RelativeValuesBeyondTheSlidersAreClampedOnTheWayBack)
{
    piParam rel = qxparam::defaults();
    rel.RMD = 1;
    rel.MST = 5.0;
    rel.NGD = 100.0;
    rel.NRB = 0.0;
    rel.ASN = 1000.0;
    rel.AHN = 0.0;
    piParam abs;
    QxImProc::piParamRelative2Abs(&rel, &abs, &kNoise);
    // 5.0 * 0.0751 / 0.15 is about 2.5, beyond the slider's end, so it becomes 1.
    EXPECT_EQ(abs.MST, 1.0);
    EXPECT_EQ(abs.NGD, 1.0);
    EXPECT_EQ(abs.NRB, -1.0);
    EXPECT_EQ(abs.ASN, 1.0);
    EXPECT_EQ(abs.AHN, -1.0);
}

TEST(ParamConversion, RecordAlreadyInTheRequestedModeIsCopiedWhole)
{
    piParam rel = qxparam::defaults();
    rel.RMD = 1;
    rel.MST = 3.25;
    rel.DMD_pad = 1234;
    piParam out;
    QxImProc::piParamAbs2Relative(&rel, &out, &kNoise);
    // Comparing bytes also covers the pad fields, which a comparison code by code would miss.
    EXPECT_EQ(std::memcmp(&out, &rel, sizeof out), 0);
    piParam abs = qxparam::defaults();
    abs.MST = 0.25;
    QxImProc::piParamRelative2Abs(&abs, &out, &kNoise);
    EXPECT_EQ(std::memcmp(&out, &abs, sizeof out), 0);
}

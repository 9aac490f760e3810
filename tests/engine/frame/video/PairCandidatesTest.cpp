// The pair-candidate builders, one table of cases over all thirteen members.
// Every member reads one picture holding three blocks: the centre block at c,
// the first member of the pair at a, the second at b (positions p, q, g1, h1
// and so on map onto these), so that a fixture is three block fills.
#include "frame/video/pairCandidates.h"

#include "frame/core/planeOps.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace qxframe;

namespace {

constexpr int kPic = 32, kW = 10, kH = 9;
constexpr int kCx = 2, kCy = 2, kAx = 14, kAy = 2, kBx = 2, kBy = 14;

struct Out {
    std::vector<int> e, d0;
    int at(int x, int y) const { return e[y * kW + x]; }
};

template <class T>
std::vector<int> read(const PlaneBuffer<T>& p)
{
    std::vector<int> v;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            v.push_back(p.row(y)[x]);
    return v;
}
std::vector<int> readYuv(const Yuv3Plane<u8>& p, int k)
{
    std::vector<int> v;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            v.push_back(p.row(k, y)[x]);
    return v;
}

// The error planes and the prediction of one call, all of the block size and
// filled with junk first, so that nothing a member leaves unwritten passes.
struct Planes8 {
    PlaneBuffer<u8> e, e2, t;
    Yuv3Plane<u8> d;
    Planes8()
    {
        for (auto* p : {&e, &e2, &t}) {
            allocPlane(*p, kW, kH);
            qxtest::fillRandom(*p, 77, 0, 255);
        }
        allocYuv3(d, kW, kH);
        qxtest::fillRandom(d, 78, 0, 255);
    }
    Out out() const { return {read(e), readYuv(d, 0)}; }
};

template <class T>
struct PlanesPlane {
    PlaneBuffer<T> e, e2, t, d;
    PlanesPlane()
    {
        for (auto* p : {&e, &e2, &t, &d}) {
            allocPlane(*p, kW, kH);
            qxtest::fillRandom(*p, 79, 0, 255);
        }
    }
    Out out() const { return {read(e), read(d)}; }
};

const Size kBlock(kW, kH);

using Run = std::function<Out(const Yuv3Plane<u8>& pic, float sigma, u8 w, int g)>;

struct Member {
    std::string name;
    bool sigma;    // takes a smoothing sigma
    bool chroma;   // three-plane pictures, with a chroma term
    bool median;   // cleans impulses, so the block's rings hold
    bool intra;    // scales for a gain below 64, compares sigma in single precision
    Run run;
};

template <class T>
PlaneBuffer<T> lumaOf(const Yuv3Plane<u8>& pic)
{
    PlaneBuffer<u8> y;
    getYuv3Plane_8u(pic, 0, y);
    if constexpr (std::is_same_v<T, u8>) {
        return y;
    } else {
        PlaneBuffer<s16> s;
        convertPlane_8u16s(y, s);
        return s;
    }
}

const std::vector<Member>& members()
{
    static const std::vector<Member> m = {
        {"Gauss", true, true, true, false,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalPairCandidateGaussYuv3_8u(p, p, s, w, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"Gauss2Ref", true, true, true, false,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalPairCandidateGauss2RefYuv3_8u(p, p, p, s, w, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2,
                                               o.t);
             return o.out();
         }},
        {"BoxYuv3", false, true, true, false,
         [](const Yuv3Plane<u8>& p, float, u8 w, int g) {
             Planes8 o;
             evalPairCandidateBoxYuv3_8u(p, p, w, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"Box2RefYuv3", false, true, true, false,
         [](const Yuv3Plane<u8>& p, float, u8 w, int g) {
             Planes8 o;
             evalPairCandidateBox2RefYuv3_8u(p, p, p, w, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"Box_8u", false, false, true, false,
         [](const Yuv3Plane<u8>& p, float, u8, int g) {
             const auto y = lumaOf<u8>(p);
             PlanesPlane<u8> o;
             evalPairCandidateBox_8u(y, y, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"Box2Ref_8u", false, false, true, false,
         [](const Yuv3Plane<u8>& p, float, u8, int g) {
             const auto y = lumaOf<u8>(p);
             PlanesPlane<u8> o;
             evalPairCandidateBox2Ref_8u(y, y, y, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"Box_16s", false, false, true, false,
         [](const Yuv3Plane<u8>& p, float, u8, int g) {
             const auto y = lumaOf<s16>(p);
             PlanesPlane<s16> o;
             evalPairCandidateBox_16s(y, y, s16(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"Box2Ref_16s", false, false, true, false,
         [](const Yuv3Plane<u8>& p, float, u8, int g) {
             const auto y = lumaOf<s16>(p);
             PlanesPlane<s16> o;
             evalPairCandidateBox2Ref_16s(y, y, y, s16(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.e2, o.t);
             return o.out();
         }},
        {"IntraPair", true, true, true, true,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalIntraPairGaussYuv3_8u(p, &kBlock, s, w, u8(g), kAx, kAy, kBx, kBy, o.e, o.e2, o.d, o.t);
             return o.out();
         }},
        {"Max", true, true, true, false,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalPairCandidateMaxGaussYuv3_8u(p, &kBlock, s, w, u8(g), p, kAx, kAy, p, kBx, kBy, kCx, kCy, p, kAx,
                                              kAy, kCx, kCy, p, kBx, kBy, o.e, o.e2, o.d, o.t);
             return o.out();
         }},
        {"Bias", true, true, false, false,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalPairCandidateBiasGaussYuv3_8u(p, p, p, s, w, u8(g), 0, kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d, o.t);
             return o.out();
         }},
        {"Split", true, true, false, false,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalPairCandidateSplitGaussYuv3_8u(p, p, p, p, p, s, w, u8(g), kCx, kCy, kAx, kAy, kBx, kBy, o.e, o.d,
                                                o.t);
             return o.out();
         }},
        {"Centre", true, true, true, false,
         [](const Yuv3Plane<u8>& p, float s, u8 w, int g) {
             Planes8 o;
             evalPairCandidateCentreGaussYuv3_8u(p, &kBlock, s, w, u8(g), kCx, kCy, p, kAx, kAy, p, kBx, kBy, o.e,
                                                 o.d, o.t);
             return o.out();
         }},
    };
    return m;
}

// The picture: plane k of the centre, a and b blocks from fill(k, which, x, y)
// with which 0, 1, 2 for c, a, b; everything else random.
Yuv3Plane<u8> picture(const std::function<int(int, int, int, int)>& fill)
{
    Yuv3Plane<u8> p;
    allocYuv3(p, kPic, kPic);
    qxtest::fillRandom(p, 5, 0, 255);
    const int at[3][2] = {{kCx, kCy}, {kAx, kAy}, {kBx, kBy}};
    for (int k = 0; k < 3; ++k)
        for (int which = 0; which < 3; ++which)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    p.row(k, at[which][1] + y)[at[which][0] + x] = u8(fill(k, which, x, y));
    return p;
}

std::vector<int> constant(int v) { return std::vector<int>(kW * kH, v); }

TEST(PairCandidates, EqualBlocksCostNothingAndPredictTheReference)
{
    const auto pic = picture([](int k, int, int x, int y) { return (x * 37 + y * 11 + k * 50) % 256; });
    for (const auto& m : members()) {
        const Out o = m.run(pic, 2.0f, 64, 100);
        EXPECT_EQ(o.e, constant(0)) << m.name;
        std::vector<int> ref;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ref.push_back((x * 37 + y * 11) % 256);
        EXPECT_EQ(o.d0, ref) << m.name;
    }
}

// The prediction is the mean with ties to even: mean(1, 2) = mean(2, 3) = 2.
TEST(PairCandidates, PredictionRoundsTiesToEven)
{
    for (int lo : {1, 2}) {
        const auto pic = picture([lo](int, int which, int, int) { return which == 2 ? lo + 1 : lo; });
        for (const auto& m : members())
            EXPECT_EQ(m.run(pic, 0.0f, 0, 64).d0, constant(2)) << m.name << " from " << lo;
    }
}

// Luma c = 0, a = 40, b = 0: each member's error formula gives its own
// constant, which a gain of 128 doubles and a gain of 32 halves only where the
// member scales for any gain but 64.
TEST(PairCandidates, ErrorsAndGains)
{
    const auto pic = picture([](int k, int which, int, int) { return k == 0 && which == 1 ? 40 : 0; });
    const std::vector<std::pair<std::string, int>> at64 = {
        {"Gauss", 30}, {"Gauss2Ref", 30}, {"BoxYuv3", 30}, {"Box2RefYuv3", 30}, {"Box_8u", 30},
        {"Box2Ref_8u", 30}, {"Box_16s", 30}, {"Box2Ref_16s", 30}, {"IntraPair", 40}, {"Max", 40},
        {"Bias", 40}, {"Split", 40}, {"Centre", 20}};
    for (size_t i = 0; i < members().size(); ++i) {
        const Member& m = members()[i];
        ASSERT_EQ(m.name, at64[i].first);
        const int e = at64[i].second;
        EXPECT_EQ(m.run(pic, 0.0f, 64, 64).e, constant(e)) << m.name;
        EXPECT_EQ(m.run(pic, 0.0f, 64, 128).e, constant(2 * e)) << m.name;
        EXPECT_EQ(m.run(pic, 0.0f, 64, 32).e, constant(m.intra ? e / 2 : e)) << m.name;
    }
}

// A step in the a block: a sigma of the float nearest 0.8 smooths where the
// member widens it to double, and not in the member that compares floats.
TEST(PairCandidates, SigmaNearestPointEightSmoothsOnlyInDoublePrecision)
{
    const auto pic = picture([](int k, int which, int x, int) { return k == 0 && which == 1 && x < 5 ? 80 : 0; });
    for (const auto& m : members()) {
        if (!m.sigma)
            continue;
        const bool smoothed = m.run(pic, 0.8f, 64, 64).e != m.run(pic, 0.0f, 64, 64).e;
        EXPECT_EQ(smoothed, !m.intra) << m.name;
    }
}

// Chroma c = 0, a = 10, b = 0 over equal luma: the unweighted chroma term at
// w = 64 is the member's luma formula on chroma, half of it at w = 32; at
// w = 8 random chroma everywhere changes nothing, so it is not read.
TEST(PairCandidates, ChromaTermReadOnlyAboveEight)
{
    const auto pic = picture([](int k, int which, int, int) { return k > 0 && which == 1 ? 10 : 0; });
    const auto junk = picture([](int k, int, int x, int y) { return k == 0 ? 0 : (x * 91 + y * 53 + k) % 256; });
    const std::vector<std::pair<std::string, int>> term = {{"Gauss", 5},  {"Gauss2Ref", 5}, {"BoxYuv3", 5},
                                                           {"Box2RefYuv3", 5}, {"IntraPair", 10}, {"Max", 10},
                                                           {"Bias", 10}, {"Split", 10}, {"Centre", 5}};
    size_t i = 0;
    for (const auto& m : members()) {
        if (!m.chroma)
            continue;
        ASSERT_EQ(m.name, term[i].first);
        const int v = term[i++].second;
        EXPECT_EQ(m.run(pic, 0.0f, 64, 64).e, constant(v)) << m.name;
        EXPECT_EQ(m.run(pic, 0.0f, 32, 64).e, constant(int(std::nearbyint(v / 2.0)))) << m.name; // ties to even
        EXPECT_EQ(m.run(junk, 0.0f, 8, 64).e, constant(0)) << m.name;
    }
}

// Impulses of the a block on the outer ring (0, 4), the second ring (1, 4)
// and inside (4, 4): the median leaves the outer ring as it was, and the box
// mean leaves the second ring median-cleaned.
TEST(PairCandidates, OuterRingsKeepTheirStages)
{
    const auto pic = picture([](int k, int which, int x, int y) {
        return k == 0 && which == 1 && y == 4 && (x == 0 || x == 1 || x == 4) ? 100 : 0;
    });
    // Max raises row 3 to the mean of the row below (50), which its median
    // at (1, 4) then picks.
    struct Rings {
        std::string name;
        int outer, second;
    };
    const std::vector<Rings> rings = {
        {"Gauss", 75, 0},      {"Gauss2Ref", 75, 0},  {"BoxYuv3", 75, 0}, {"Box2RefYuv3", 75, 0},
        {"Box_8u", 75, 0},     {"Box2Ref_8u", 75, 0}, {"Box_16s", 75, 0}, {"Box2Ref_16s", 75, 0},
        {"IntraPair", 100, 0}, {"Max", 100, 50},      {"Centre", 50, 0}};
    size_t i = 0;
    for (const auto& m : members()) {
        if (!m.median)
            continue;
        const Rings& want = rings[i++];
        ASSERT_EQ(m.name, want.name);
        const Out o = m.run(pic, 0.0f, 64, 64);
        EXPECT_EQ(o.at(0, 4), want.outer) << m.name;
        EXPECT_EQ(o.at(1, 4), want.second) << m.name;
        EXPECT_EQ(o.at(4, 4), 0) << m.name;
    }
}

} // namespace

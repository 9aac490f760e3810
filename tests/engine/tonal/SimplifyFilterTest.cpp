/*
 * The simplification filter is checked against models and tables that do not go through it. Toggle
 * mapping is rebuilt on plain integer vectors, the area sequence is replayed through MaxTree, and
 * edge maps and band-pass results are compared with worked-out levels. Helpers carry samples
 * between integer levels, 8-bit images and float planes; most comparisons are exact, so the scale
 * factors and the order of rounding matter. The final test makes the allocations fail one after
 * another and checks both the error codes and that no plane is left half processed.
 */
#include "tonal/SimplifyFilter.h"
#include "core/errors.h"

#include "tonal/MaxTree.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace qxtest;

namespace {

using Image8 = GIMG<unsigned char>;
using Levels = std::vector<int>; // row-major samples of a w x h image

// The vector must hold w * h samples in 0..255; larger values would be cut to their low 8 bits by
// the cast.
std::unique_ptr<Image8> toImage8(const Levels& v, int w, int h)
{
    auto img = std::make_unique<Image8>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->at(x, y) = (unsigned char)v[size_t(y) * w + x];
    return img;
}

Levels fromImage8(const Image8& img)
{
    Levels v;
    for (int y = 0; y < img.roiHeight; ++y)
        for (int x = 0; x < img.roiWidth; ++x)
            v.push_back(img.at(x, y));
    return v;
}

// Blocks of random levels with single-pixel speckle, so that components of
// many areas exist.
Levels blocky(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Levels v(size_t(w) * h);
    std::vector<int> block(64);
    for (int& b : block)
        b = int(rng() % 200) + 20;
    // Blocks are 5 wide and 3 high with base levels from 20 to 219. About one pixel in seven is
    // moved by -30 to +29, which can take a level of 20 to -10, hence the clamp.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int s = block[size_t((y / 3 + (x / 5) * 3) % 64)];
            if (rng() % 7 == 0)
                s += int(rng() % 60) - 30;
            v[size_t(y) * w + x] = std::clamp(s, 0, 255);
        }
    return v;
}

// ---- an independent model of the toggle mapping ---------------------------------

// One 3x3 pass: the interior from the original, then the ring from its
// nearest interior pixel.
Levels pass3x3(const Levels& in, int w, int h, bool dilate)
{
    // Below 3 pixels on a side there is no interior to filter or to copy the ring from, and the
    // clamp bounds further down would cross.
    if (w < 3 || h < 3)
        return in;
    // Neighbours are read from the input and results go to a copy, so a pixel already filtered in
    // this pass cannot influence the next one.
    Levels out = in;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int v = in[size_t(y) * w + x];
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    v = dilate ? std::max(v, in[size_t(y + j) * w + x + i]) : std::min(v, in[size_t(y + j) * w + x + i]);
            out[size_t(y) * w + x] = v;
        }
    // Interior pixels map to themselves under the clamp, so filling the ring in place reads
    // finished interior values in any loop order.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t(y) * w + x] = out[size_t(std::clamp(y, 1, h - 2)) * w + std::clamp(x, 1, w - 2)];
    return out;
}

// Moves each sample to the closer of a (dilated, not below x) and b (eroded, not above x). A tie
// goes to a: for x = 100 between 150 and 50 the test 50 > 50 fails, and 150 is taken.
Levels nearer(const Levels& x, const Levels& a, const Levels& b)
{
    Levels out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = (a[i] - x[i] > x[i] - b[i]) ? b[i] : a[i];
    return out;
}

Levels toggleModel(const Levels& x, int w, int h, float strength)
{
    if (strength < 0.01f)
        return x;
    // The whole part of the strength is the number of passes, capped at 32, but the fraction is
    // taken from the uncapped value. Strength 40.5 therefore means 32 passes and a fraction of
    // 0.5.
    const int k = int(strength), n = std::min(k, 32);
    const float fraction = strength - float(k);
    Levels a = x, b = x;
    // The dilations and erosions each build on their own previous pass. The choice between them is
    // made once, after the last pass, against the original samples.
    for (int i = 0; i < n; ++i) {
        a = pass3x3(a, w, h, true);
        b = pass3x3(b, w, h, false);
    }
    const Levels first = nearer(x, a, b);
    // Strengths 0.05 and 2.05 end here: a fraction this small is dropped instead of blended.
    if (fraction <= 0.06f)
        return first;
    // One more pass on each side, but now the choice is made from the first result and not from
    // the original samples.
    const Levels second = nearer(first, pass3x3(a, w, h, true), pass3x3(b, w, h, false));
    // A fraction of 0.5 truncates to 127, giving weights of 128 and 127 out of 255. The two
    // products are rounded separately before they are added, and the model must do the same to
    // match exactly. The 255L matches the long that lround returns, as std::min needs equal types.
    const int alpha = int(fraction * 255.0);
    Levels out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = std::min(255L, std::lround(first[i] * (255 - alpha) / 255.0) + std::lround(second[i] * alpha / 255.0));
    return out;
}

TEST(SimplifyToggle, StrengthsPassesAndBlend)
{
    const int w = 13, h = 11;
    const Levels x = blocky(w, h, 7);
    // The list covers a strength below the 0.01 limit, a dropped fraction with no pass and with
    // two, a blend with no full pass, a whole number, an ordinary blend and the cap on the passes.
    for (float strength : {0.005f, 0.05f, 0.5f, 1.0f, 2.05f, 2.5f, 40.5f}) {
        auto img = toImage8(x, w, h);
        SimplifyFilter::toggleBlend(*img, strength);
        EXPECT_EQ(fromImage8(*img), toggleModel(x, w, h, strength)) << strength;
    }
    for (int passes : {0, 3, 50}) {
        // A whole strength has no fraction, so the model reduces to the plain toggle; 50 passes
        // must equal 32.
        auto img = toImage8(x, w, h);
        SimplifyFilter::toggle(*img, passes);
        EXPECT_EQ(fromImage8(*img), toggleModel(x, w, h, float(std::min(passes, 32)))) << passes;
    }
    // The centre lies exactly halfway between its dilated (150) and eroded
    // (50) values and takes the dilated one; the ring moves to the nearer
    // of the replicated 150 and 50, which is its own value.
    auto tie = toImage8({50, 150, 50, 150, 100, 150, 50, 150, 50}, 3, 3);
    SimplifyFilter::toggle(*tie, 1);
    EXPECT_EQ(fromImage8(*tie), (Levels{50, 150, 50, 150, 150, 150, 50, 150, 50}));
    // Without an interior the passes do nothing.
    auto thin = toImage8({10, 200, 10, 200}, 2, 2);
    SimplifyFilter::toggleBlend(*thin, 3.5f);
    SimplifyFilter::dilateRepeat(*thin, 4);
    EXPECT_EQ(fromImage8(*thin), (Levels{10, 200, 10, 200}));
}

// A single bright (dark) pixel spread by the structuring function: 255 + k(d)
// with k(d) = trunc((exp(-d^2 / (2 s)) - 1) 255), and nothing past the window.
TEST(SimplifyGaussMorph, WindowFollowsTheWidth)
{
    struct Case {
        float s;
        int atDistance[4]; // along a row from the centre
    };
    // For s = 1.5 and distance 1, exp(-1/3) = 0.7165 gives -72.3, cut to -72, hence 183. Distance
    // 3 would still give 13 by the formula, and distance 2 at s = 0.3 would give 1, so the zeros
    // there mark the end of the window.
    const Case cases[] = {{0.3f, {255, 49, 0, 0}}, {1.5f, {255, 183, 68, 0}}};
    for (const Case& c : cases)
        for (bool dilate : {true, false}) {
            const int w = 9, h = 9;
            Levels v(81, dilate ? 0 : 255);
            // Index 40 is the centre (4, 4) of the 9x9 image.
            v[40] = dilate ? 255 : 0;
            auto src = toImage8(v, w, h);
            Image8 dst(w, h);
            if (dilate)
                SimplifyFilter::gaussDilate(*src, dst, c.s);
            else
                SimplifyFilter::gaussErode(*src, dst, c.s);
            for (int d = 0; d < 4; ++d) {
                // Erosion of the inverted picture must be the exact mirror of the dilation, so one
                // table serves both.
                const int want = dilate ? c.atDistance[d] : 255 - c.atDistance[d];
                // One check runs right along the row and the other up the column, so a window that
                // differed between the axes would be noticed.
                EXPECT_EQ(dst.at(4 + d, 4), want) << c.s << " " << dilate << " " << d;
                EXPECT_EQ(dst.at(4, 4 - d), want) << c.s << " " << dilate << " " << d;
            }
        }
}

// ---- the area sequence ------------------------------------------------------------

// The openings and closings the sequence must run, through MaxTree directly.
Levels openCloseModel(Levels v, int w, int h, const std::vector<int>& areas)
{
    // Each area takes two passes of filter and complement. The first opens the bright side; the
    // second filters the inverted image, which closes the dark side, and its complement restores
    // the original polarity. An empty list returns the input.
    for (int area : areas)
        for (int pass = 0; pass < 2; ++pass) {
            auto img = toImage8(v, w, h);
            MaxTree tree;
            tree.areaThreshold = area;
            tree.filter(*img);
            v = fromImage8(*img);
            for (int& s : v)
                s = 255 - s;
        }
    return v;
}

std::unique_ptr<GIMG<float>> planeOfLevels(const Levels& v, int w, int h)
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    // Division by 255.5 matches the filter's scaling, so a level survives the trip to float and
    // back as the same integer.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = float(v[size_t(y) * w + x]) / 255.5f;
    return p;
}

Levels levelsOfPlane(const GIMG<float>& p)
{
    Levels v;
    for (int y = 0; y < p.roiHeight; ++y)
        for (int x = 0; x < p.roiWidth; ++x) {
            const float k = p.at(x, y) * 255.5f;
            // A plane that has been through 8 bits must hold whole levels after scaling; a visible
            // fraction here means that the scale is wrong or the samples were never requantised.
            EXPECT_NEAR(k, std::round(k), 1e-3);
            v.push_back(int(std::lround(k)));
        }
    return v;
}

// Each level is an opening then a closing; defaults give 25, 50, 100 for an
// area of 100, and for 6 the levels 1.5 (no filtering), 3 and 6.
TEST(SimplifyAreaSequence, AreasOfTheLevels)
{
    struct Case {
        double ratio;
        int levels, area;
        std::vector<int> areas;
    };
    // The last level uses the full area and each earlier one divides by the ratio again: 12 with
    // ratio 3 and two levels gives 4 and 12. A requested area of 4 filters nothing at all,
    // although 4 is run as a step on the way to 12.
    const Case cases[] = {{2.0, 3, 100, {25, 50, 100}}, {2.0, 3, 6, {3, 6}}, {3.0, 2, 12, {4, 12}}, {2.0, 3, 4, {}}};
    const int w = 31, h = 23;
    const Levels x = blocky(w, h, 3);
    for (const Case& c : cases) {
        SimplifyFilter f;
        f.areaRatio = c.ratio;
        f.areaLevels = c.levels;
        auto plane = planeOfLevels(x, w, h);
        ASSERT_EQ(f.simplifyPlane(*plane, c.area), 0);
        EXPECT_EQ(levelsOfPlane(*plane), openCloseModel(x, w, h, c.areas)) << c.area;
    }
}

// Toggle 0.01 and an area of 4 only carry the planes to 8 bits and back:
// round(255.5 v), saturated, times the constant 1/255.5; outside the regions
// nothing changes.
TEST(Simplify, SmallAreaOnlyRequantises)
{
    const int w = 11, h = 7;
    std::unique_ptr<GIMG<float>> planes[3];
    GIMG<float>* p[3];
    std::vector<Image> before;
    for (int c = 0; c < 3; ++c) {
        planes[c] = std::make_unique<GIMG<float>>(w, h);
        // The range reaches below 0 and above 1 so that saturation is exercised at both ends. A
        // sample of 1.3 saturates at 255 and comes back as about 0.998, not 1.
        fillUniform(*planes[c], 10u + unsigned(c), -0.2f, 1.3f);
        // The shift moves the origin and takes one column and two rows off the region; with two
        // more trimmed from each dimension, 8 x 3 pixels remain, matching the bounds x < w - 3 and
        // y < h - 4 used below.
        planes[c]->shiftOrigin(1, 2);
        planes[c]->roiWidth -= 2;
        planes[c]->roiHeight -= 2;
        // The snapshot starts at (-1, -2) and spans the whole plane, margins included, which is
        // why its indices are offset by 1 and 2 when read back.
        before.push_back(fromPlane(*planes[c], -1, -2, w, h));
        p[c] = planes[c].get();
    }
    SimplifyFilter f;
    ASSERT_EQ(f.Simplify(p, 4, 0.01f), 0);
    for (int c = 0; c < 3; ++c)
        for (int y = -2; y < h - 2; ++y)
            for (int x = -1; x < w - 1; ++x) {
                const float v = before[size_t(c)].at(x + 1, y + 2);
                const bool inside = x >= 0 && y >= 0 && x < w - 3 && y < h - 4;
                const float k = std::clamp(std::nearbyint(v * 255.5f), 0.0f, 255.0f);
                EXPECT_EQ(planes[c]->at(x, y), inside ? k * 0.003913894f : v) << c << " " << x << "," << y;
            }
}

// ---- edge maps ------------------------------------------------------------------

std::unique_ptr<GIMG<float>> stepPlane(int w, int h, float lo, float hi)
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->at(x, y) = x < w / 2 ? lo : hi;
    return p;
}

// On a vertical step (levels 51 | 204, columns 0-5 | 6-11) every row holds
// the same profile; the table gives it for each column.
TEST(SimplifyEdge, ProfilesAcrossAStep)
{
    struct Case {
        const char* name;
        int mode, threshold;
        float hi, spread;
        std::vector<int> profile; // levels of columns 0..11
    };
    // At the 0.2 to 0.8 step the levels differ by 204 - 51 = 153, the height of the plain 3x3
    // ridge. The spread cases use a full step from 0 to 1, which gives 255.
    const Case cases[] = {
        {"3x3: a ridge two pixels wide", 1, 0, 0.8f, 0.0f, {0, 0, 0, 0, 0, 153, 153, 0, 0, 0, 0, 0}},
        {"hysteresis keeps one column", 3, 0, 0.8f, 0.0f, {0, 0, 0, 0, 0, 152, 0, 0, 0, 0, 0, 0}},
        {"5x5 with hysteresis", 2, 0, 0.8f, 0.0f, {0, 0, 0, 0, 0, 229, 0, 0, 0, 0, 0, 0}},
        {"no level above the threshold", 1, 255, 0.8f, 0.0f, std::vector<int>(12, 0)},
        {"spread 0.33 does not dilate", 1, 0, 1.0f, 0.33f, {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0}},
        {"spread 0.5 dilates over 3 x 3", 1, 0, 1.0f, 0.5f, {0, 0, 0, 0, 94, 255, 255, 94, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int w = 12, h = 6;
        const float lo = c.hi == 1.0f ? 0.0f : 0.2f;
        auto a = stepPlane(w, h, lo, c.hi), b = stepPlane(w, h, lo, c.hi), d = stepPlane(w, h, lo, c.hi);
        GIMG<float>* p[3] = {a.get(), b.get(), d.get()};
        ASSERT_EQ(SimplifyFilter::Edge(p, c.mode, c.threshold, 0.0f, 1.0f, 0.0f, c.spread), 0);
        for (GIMG<float>* plane : p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(plane->at(x, y), float(c.profile[size_t(x)]) * 0.003921569f)
                        << c.name << " " << x << "," << y;
    }
}

TEST(SimplifyEdge, TinyStrengthLeavesThePlanes)
{
    GIMG<float> a(9, 5), b(9, 5), c(9, 5);
    fillUniform(a, 1), fillUniform(b, 2), fillUniform(c, 3);
    const Image before[3] = {fromPlane(a), fromPlane(b), fromPlane(c)};
    GIMG<float>* p[3] = {&a, &b, &c};
    // The other settings are well away from zero, so it is the strength of 0.0005 that must stop
    // the call before it touches a sample.
    ASSERT_EQ(SimplifyFilter::Edge(p, 1, 0, 3.0f, 0.0005f, 3.0f, 1.0f), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fromPlane(*p[i]).data, before[i].data);
}

// ---- band-pass ------------------------------------------------------------------

// Level 128 with a bright and a dark blob of `bright` and `dark` levels above
// and below it, both 3 x 2 pixels, and a second bright blob of bright / 2.
std::unique_ptr<GIMG<float>> blobPlane(int bright, int dark)
{
    // The blobs cover columns 1-3 and 6-8 in rows 1-2, and columns 10-12 in rows 5-6. They do not
    // touch, so each is a component of 6 pixels. Heights up to 127 stay within 8 bits on both
    // sides of 128.
    Levels v(size_t(15) * 9, 128);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x) {
            v[size_t(y) * 15 + x] = 128 + bright;
            v[size_t(y) * 15 + x + 5] = 128 + bright / 2;
            v[size_t(y + 4) * 15 + x + 9] = 128 - dark;
        }
    return planeOfLevels(v, 15, 9);
}

TEST(SimplifyBandpass, FlatResults)
{
    struct Case {
        const char* name;
        int lower, upper;
        float coring, gain;
    };
    const Case cases[] = {{"lower = upper", 10, 10, 0.0f, 1.0f},
                          {"lower above upper", 20, 10, 0.0f, 1.0f},
                          {"constant, no coring", 2, 20, 0.0f, 3.0f},
                          {"constant, coring and gain", 0, 20, 0.6f, 8.0f}};
    for (const Case& c : cases) {
        // The case name picks the input: names starting with "constant" get a plane of level 77,
        // the others get real blobs that an empty area range must still turn into zeros.
        auto p = std::string(c.name).find("constant") == 0 ? planeOfLevels(Levels(135, 77), 15, 9) : blobPlane(60, 60);
        ASSERT_EQ(SimplifyFilter::Bandpass(*p, c.lower, c.upper, c.coring, c.gain, 1.0f), 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 15; ++x)
                ASSERT_EQ(p->at(x, y), 0.0f) << c.name << " " << x << "," << y;
    }
}

// The detail of blobs of 6 pixels between the areas 2 and 20: 128 plus the
// bright and less the dark detail, cored and amplified, then less 128 and
// times gain / 255.5.
TEST(SimplifyBandpass, CoringGainAndSign)
{
    struct Case {
        float coring;
        int bright, dark;       // blob heights
        int wantBright, wantDark; // levels after coring and gain
    };
    const Case cases[] = {
        {0.0f, 100, 60, 100, 60},
        {0.01f, 100, 60, 100, 60},          // not above 0.01: no coring
        {0.5f, 100, 60, 70, 0},             // (100 - 64) * 31 / 16; 60 - 64 saturates at 0
        {1.0f, 100, 127, 0, 0},             // less 128, times 255 / 16
        {1.0f, 127, 127, 0, 0},
        {0.9f, 127, 120, 119, 50},          // (127 - 115) * 159 / 16 = 119.25; (120 - 115) * 159 / 16 = 49.7
    };
    for (const Case& c : cases) {
        for (float gain : {1.0f, 2.5f}) {
            auto p = blobPlane(c.bright, c.dark);
            ASSERT_EQ(SimplifyFilter::Bandpass(*p, 2, 20, c.coring, gain, 1.0f), 0);
            // The expectation repeats the float steps in the same order, subtracting 128 first and
            // then multiplying by gain / 255.5, because the results are compared for exact
            // equality.
            auto level = [&](int detail) { return (float(128 + detail) - 128.0f) * (gain / 255.5f); };
            // (2, 1) lies in the bright blob, (10, 5) in the dark one and (0, 0) on the
            // background, which must come out as exactly 0.
            EXPECT_EQ(p->at(2, 1), level(c.wantBright)) << c.coring << " " << gain;
            EXPECT_EQ(p->at(10, 5), level(-c.wantDark)) << c.coring << " " << gain;
            EXPECT_EQ(p->at(0, 0), 0.0f);
        }
    }
}

// Exponent 2: the largest magnitude mx stays, a detail of mx / 2 (a point of
// the curve) becomes mx / 4, and a dark one keeps its sign. 1.00005 is no
// curve at all.
TEST(SimplifyBandpass, PowerCurveOnTheMagnitude)
{
    for (float exponent : {2.0f, 1.00005f}) {
        auto p = blobPlane(100, 50);
        ASSERT_EQ(SimplifyFilter::Bandpass(*p, 2, 20, 0.0f, 1.0f, exponent), 0);
        // With exponent 2 a detail of 50 against a maximum of 100 becomes 100 * (50 / 100)^2 = 25,
        // which is mx / 4. With 1.00005 it stays at 50.
        const float mx = 100.0f * (1.0f / 255.5f), half = exponent == 2.0f ? mx / 4 : mx / 2;
        EXPECT_FLOAT_EQ(p->at(2, 1), mx) << exponent;
        EXPECT_FLOAT_EQ(p->at(7, 1), half) << exponent;
        EXPECT_FLOAT_EQ(p->at(10, 5), -half) << exponent;
        EXPECT_EQ(p->at(0, 0), 0.0f) << exponent;
    }
}

// ---- failures -------------------------------------------------------------------

// Every allocation failing in turn (the containers' fallback too): the
// operation's own error code, and each plane either as it was or fully done.
TEST(SimplifyFailures, PlanesAreWholeAfterAThrownFailure)
{
    const int w = 17, h = 13;
    // An operation together with the error codes it may throw. The list is checked both ways: no
    // other code may appear, and each listed one must appear at least once.
    struct Op {
        const char* name;
        std::vector<int> codes;
        void (*run)(GIMG<float>* p[3]);
    };
    const Op ops[] = {
        {"Simplify", {qxerr::Alloc, qxerr::MaxTreeFilter}, [](GIMG<float>* p[3]) { SimplifyFilter().Simplify(p, 40, 2.5f); }},
        {"simplifyPlane", {qxerr::Alloc, qxerr::MaxTreeFilter}, [](GIMG<float>* p[3]) { SimplifyFilter().simplifyPlane(*p[0], 40); }},
        {"Edge", {qxerr::Alloc, qxerr::GaussKernel, qxerr::MaxTreeFilter}, [](GIMG<float>* p[3]) { SimplifyFilter::Edge(p, 1, 2, 6.0f, 1.0f, 5.0f, 1.0f); }},
        {"Edge hysteresis", {qxerr::Alloc, qxerr::GaussKernel, qxerr::MaxTreeFilter}, [](GIMG<float>* p[3]) { SimplifyFilter::Edge(p, 3, 2, 6.0f, 1.0f, 0, 0); }},
        {"Bandpass", {qxerr::Alloc, qxerr::MaxTreeFilter}, [](GIMG<float>* p[3]) { SimplifyFilter::Bandpass(*p[1], 3, 30, 0.2f, 2.0f, 1.5f); }},
    };
    for (const Op& op : ops) {
        std::vector<Image> input, done;
        for (int c = 0; c < 3; ++c)
            input.push_back(Image(w, h, 1));
        for (int c = 0; c < 3; ++c) {
            GIMG<float> q(w, h);
            fillUniform(q, 5u + unsigned(c));
            input[size_t(c)] = fromPlane(q);
        }
        // Runs the operation on fresh planes and hands back its error code, 0 if nothing was
        // thrown, with the planes as it left them. A failAfter of -1 means no failure.
        auto run = [&](int failAfter, std::vector<Image>& out) {
            std::unique_ptr<GIMG<float>> planes[3];
            GIMG<float>* p[3];
            for (int c = 0; c < 3; ++c) {
                planes[c] = toPlane(input[size_t(c)]);
                p[c] = planes[c].get();
            }
            // The failure is set after the planes exist and lifted before they are copied out, so
            // that it strikes the operation and not the test's own allocations.
            primSetAllocFailure({failAfter, 0});
            const int code = thrownCode([&] { op.run(p); });
            primSetAllocFailure({});
            out.clear();
            for (int c = 0; c < 3; ++c)
                out.push_back(fromPlane(*planes[c]));
            return code;
        };
        ASSERT_EQ(run(-1, done), 0) << op.name;
        std::vector<int> seen;
        // The failure point moves one allocation further each time. The first run that completes
        // shows that all allocations have been passed and ends the loop; 400 is just an upper
        // bound.
        for (int k = 0; k < 400; ++k) {
            std::vector<Image> out;
            const int code = run(k, out);
            if (code == 0)
                break;
            seen.push_back(code);
            EXPECT_NE(std::find(op.codes.begin(), op.codes.end(), code), op.codes.end()) << op.name << " " << code;
            // The planes are judged one by one, so a finished plane 0 beside an untouched plane 1
            // is accepted, but a partly written plane is not.
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(out[size_t(c)].data == input[size_t(c)].data || out[size_t(c)].data == done[size_t(c)].data)
                    << op.name << " plane " << c << " after failure " << k;
        }
        for (int code : op.codes)
            EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << op.name << " never gave " << code;
    }
    auto img = std::make_unique<Image8>(6, 6);
    primSetAllocFailure({0, -1});
    EXPECT_EQ(thrownCode([&] { SimplifyFilter::areaOpen(*img, 4); }), qxerr::MaxTreeFilter);
    primSetAllocFailure({0, -1});
    // An area of 1 has nothing to remove and must return 1 without building a tree, so the pending
    // allocation failure cannot strike.
    EXPECT_EQ(SimplifyFilter::areaOpen(*img, 1), 1) << "no allocation below an area of 2";
    primSetAllocFailure({});
}

} // namespace

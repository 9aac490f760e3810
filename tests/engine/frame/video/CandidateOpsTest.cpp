/*
 * Checks insertion, clamping and fusion of per-pixel candidate lists, for 8-bit and 16-bit
 * elements with one value plane or three. Each typed test builds a small list through Kind<L>,
 * runs one operation on it and compares each pixel with a plain model written here in int, double
 * and std::stable_sort. Insertion is judged from lists filled by the operation itself, while the
 * fusion tests write their levels directly, so they also reach states that insertion would not
 * produce. Fusion works in place on its output, so the prior has to be saved or regenerated before
 * a result can be judged.
 */
#include "candidateKinds.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

// Three levels, so a range of 0 to 2 in the case tables means the whole list.
constexpr int kW = 5, kH = 3, kLevels = 3;

// Fills through row(y) for w elements only, so nothing is assumed about the distance between rows.
// The value is narrowed to T, so v has to fit it.
template <class T>
PlaneBuffer<T> planeFilled(int w, int h, int v)
{
    PlaneBuffer<T> p;
    allocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        std::fill_n(p.row(y), w, static_cast<T>(v));
    return p;
}

// One candidate as a pixel sees it.
struct Entry {
    // Wide enough for both element types and for three planes; with a single-plane list entryAt
    // leaves value[1] and value[2] at 0.
    int cost = 0, second = 0, value[3] = {0, 0, 0};
};

// Reads a level back in plain ints. A list set up without second costs reports 0 for them, so its
// second cost planes are not touched.
template <class L>
Entry entryAt(L& l, int k, int x, int y)
{
    Entry e;
    e.cost = l.cost[k].row(y)[x];
    e.second = l.withSecondCost ? l.secondCost[k].row(y)[x] : 0;
    for (int p = 0; p < Kind<L>::kPlanes; ++p)
        e.value[p] = at(l.value[k], p, x, y);
    return e;
}

// Writes a level straight into the planes, past the insertion code. Levels may therefore be
// unsorted, have empty ones below filled ones, or carry values although their cost marks them
// empty.
template <class L>
void setEntry(L& l, int k, int x, int y, const Entry& e)
{
    using T = typename Kind<L>::T;
    l.cost[k].row(y)[x] = T(e.cost);
    if (l.withSecondCost)
        l.secondCost[k].row(y)[x] = T(e.second);
    for (int p = 0; p < Kind<L>::kPlanes; ++p)
        at(l.value[k], p, x, y) = T(e.value[p]);
}

template <class L>
class CandidateOps : public ::testing::Test {};
TYPED_TEST_SUITE(CandidateOps, AllListKinds, ListKindNames);

// Insertions into a fresh list against the meaning of the list: the levels of
// the range hold, per pixel, the cheapest candidates whose cost is below the
// maximum, in ascending cost and among equal costs in insertion order; the
// levels outside the range stay empty.
TYPED_TEST(CandidateOps, InsertionKeepsTheCheapestInStableOrder)
{
    using L = TypeParam;
    using T = typename Kind<L>::T;
    const int kMax = maxCost<L>();
    struct Case {
        const char* name;
        // May lie outside 0 to kLevels - 1 or be reversed; from and to hold the levels that
        // remain, and an empty range is written as 0 to -1 so that the check finds no level inside
        // it.
        int first, last;     // as passed
        int from, to;        // the range they mean
        bool second;
        std::vector<int> costs; // one per insertion for every pixel; empty: random per pixel
    };
    // With {kMax, 7, kMax} only the 7 is a candidate: level 0 holds it and levels 1 and 2 stay at
    // the maximum. With four costs of 5, insertions 0, 1 and 2 stay and the last is dropped; their
    // values differ by 20 per insertion, which shows which ones were kept.
    const Case cases[] = {
        {"40 10 30 20", 0, 2, 0, 2, true, {40, 10, 30, 20}},
        {"equal costs keep the first", 0, 2, 0, 2, true, {5, 5, 5, 5}},
        {"the largest cost changes nothing", 0, 2, 0, 2, true, {kMax, 7, kMax}},
        {"random, range past both ends", -3, 99, 0, 2, true, {}},
        {"random, without second costs", 0, 2, 0, 2, false, {}},
        {"first = last = 0 keeps the cheapest", 0, 0, 0, 0, true, {}},
        {"upper levels only", 1, 2, 1, 2, true, {}},
        {"empty range", 2, 1, 0, -1, true, {3, 2}},
    };
    std::mt19937 rng(17);
    // The narrow span makes ties frequent among nine insertions, so the order of equal costs is
    // really exercised. The signed type also gets costs below zero.
    std::uniform_int_distribution<int> small(std::is_same_v<T, s16> ? -3 : 0, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        L l;
        Kind<L>::init(l, kW, kH, 0, 0, kLevels, c.second, 0);
        // Nine random insertions are three times the number of levels, so candidates have to be
        // pushed out as well as placed.
        const int n = c.costs.empty() ? 9 : int(c.costs.size());
        std::vector<std::vector<Entry>> inserted(kW * kH);
        for (int i = 0; i < n; ++i) {
            PlaneBuffer<T> cost = planeFilled<T>(kW, kH, 0), second = planeFilled<T>(kW, kH, 0);
            typename Kind<L>::Value value;
            allocValue(value, kW, kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    Entry e;
                    // About one random cost in eight is the maximum, which must not enter the
                    // list.
                    e.cost = c.costs.empty() ? (rng() % 8 == 0 ? kMax : small(rng)) : c.costs[i];
                    // Differs for each insertion and column, so a second cost that did not move
                    // with its candidate shows up. The largest is 11 * 8 + 4 + 1 = 93, and the
                    // largest value below is 20 * 8 + 10 + 2 = 172, so both fit 8 bits.
                    e.second = 11 * i + x + 1;
                    for (int p = 0; p < 3; ++p)
                        e.value[p] = 20 * i + 5 * p + y;
                    cost.row(y)[x] = T(e.cost);
                    second.row(y)[x] = T(e.second);
                    for (int p = 0; p < Kind<L>::kPlanes; ++p)
                        at(value, p, x, y) = T(e.value[p]);
                    // Keeps all three values even for a single-plane list; the comparison looks at
                    // the first kPlanes only.
                    inserted[y * kW + x].push_back(e);
                }
            // The second cost plane is passed exactly when the list was set up to hold second
            // costs.
            Kind<L>::insert(l, cost, value, c.second ? &second : nullptr, c.first, c.last);
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::vector<Entry> want;
                for (const Entry& e : inserted[y * kW + x])
                    if (e.cost < kMax)
                        want.push_back(e);
                // Stability is what puts equal costs in insertion order; a plain sort could swap
                // them and make the expectation wrong.
                std::stable_sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) { return a.cost < b.cost; });
                for (int k = 0; k < kLevels; ++k) {
                    const Entry got = entryAt(l, k, x, y);
                    // The cheapest candidate sits at the first level of the range, not at level 0:
                    // for the range 1 to 2, slot 0 is level 1 and slot 1 is level 2.
                    const int slot = k - c.from;
                    // A level is empty when it lies outside the range or when fewer candidates
                    // were left than the range has levels. Only its cost is checked, since the
                    // values of an empty level mean nothing.
                    if (k < c.from || k > c.to || slot >= int(want.size())) {
                        EXPECT_EQ(got.cost, kMax) << "level " << k << " at " << x << "," << y;
                        continue;
                    }
                    const Entry& w = want[slot];
                    EXPECT_EQ(got.cost, w.cost) << "level " << k << " at " << x << "," << y;
                    if (c.second) {
                        EXPECT_EQ(got.second, w.second) << "level " << k << " at " << x << "," << y;
                    }
                    for (int p = 0; p < Kind<L>::kPlanes; ++p)
                        EXPECT_EQ(got.value[p], w.value[p]) << "level " << k << " plane " << p;
                }
            }
        // Repeats one case with literal numbers, so that it does not depend on the sorting model
        // above. The cost 40 arrives first and ends up pushed out.
        if (c.costs == std::vector<int>{40, 10, 30, 20}) {
            EXPECT_EQ(entryAt(l, 0, 2, 1).cost, 10);
            EXPECT_EQ(entryAt(l, 1, 2, 1).cost, 20);
            EXPECT_EQ(entryAt(l, 2, 2, 1).cost, 30);
        }
    }
}

// Values above the upper bound take it, then values below the lower bound
// take that; a Yuv3 list decides by Y and moves all three planes.
TYPED_TEST(CandidateOps, ClampTakesUpperThenLowerOverTheRange)
{
    using L = TypeParam;
    using T = typename Kind<L>::T;
    using V = typename Kind<L>::Value;
    struct Case {
        const char* name;
        // A fixed pair holds for every pixel, while -1 draws a new pair per pixel.
        int lowerY, upperY;  // bounds of Y; -1: random, lower <= upper
        int first, last, from, to;
    };
    // With lower 60 and upper 40 every value in the range ends at 60: 100 is first cut to 40 and
    // then raised to 60, and 30 goes to 60 directly. Taking the lower bound first would end at 40
    // instead.
    const Case cases[] = {
        {"random bounds", -1, -1, 0, 2, 0, 2},
        {"lower = upper", 50, 50, -1, 1, 0, 1},
        {"lower > upper", 60, 40, 2, 9999, 2, 2},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        L l;
        Kind<L>::init(l, kW, kH, 0, 0, kLevels, 0, 0);
        V lower, upper;
        allocValue(lower, kW, kH);
        allocValue(upper, kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                int lo = c.lowerY, hi = c.upperY;
                if (lo < 0) {
                    lo = int(rng() % 100);
                    hi = lo + int(rng() % 40);
                }
                // The steps of 200 and 300 keep the outer planes of the two bounds apart even when
                // their Y is equal, so the result shows which bound was taken. These sums may wrap
                // in 8 bits, which is why the expectation reads the stored bounds back.
                for (int p = 0; p < Kind<L>::kPlanes; ++p) {
                    at(lower, p, x, y) = T(lo + 200 * p);
                    at(upper, p, x, y) = T(hi + 300 * p);
                }
                // Y is random, while the other planes hold 7 + k. In 16 bits that lies below the
                // lower bound of those planes, so a clamp that judged each plane by itself would
                // change them even where Y is within its bounds.
                for (int k = 0; k < kLevels; ++k)
                    for (int p = 0; p < Kind<L>::kPlanes; ++p)
                        at(l.value[k], p, x, y) = T(p == 0 ? int(rng() % 160) : 7 + k);
            }
        // Only Y has to be saved, because the other planes are known to hold 7 + k.
        std::vector<std::vector<int>> before(kLevels);
        for (int k = 0; k < kLevels; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    before[k].push_back(at(l.value[k], 0, x, y));
        Kind<L>::clamp(l, lower, upper, c.first, c.last);
        for (int k = 0; k < kLevels; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const int v = before[k][y * kW + x];
                    const int lo = at(lower, 0, x, y), hi = at(upper, 0, x, y);
                    const bool inRange = k >= c.from && k <= c.to;
                    const bool toUpper = inRange && v > hi;
                    // The lower bound is tested against the value already cut by the upper one,
                    // which is what makes crossed bounds end at the lower.
                    const int afterUpper = toUpper ? hi : v;
                    const bool toLower = inRange && afterUpper < lo;
                    for (int p = 0; p < Kind<L>::kPlanes; ++p) {
                        int want = p == 0 ? v : 7 + k;
                        // The two steps run in this order so that the lower bound overwrites the
                        // upper when both apply. With lower = upper = 50 and Y = 80 only the first
                        // applies, and the other planes come from the upper bound.
                        if (toUpper)
                            want = at(upper, p, x, y);
                        if (toLower)
                            want = at(lower, p, x, y);
                        EXPECT_EQ(at(l.value[k], p, x, y), want) << "level " << k << " plane " << p << " at " << x;
                    }
                }
    }
}

// ---- fusion -------------------------------------------------------------------

// exp(-L^2) through the 13 points of the 16-bit curve, in double.
double curveWeight(double d, double w)
{
    // Knot positions in units of the width, spaced more closely where the curve bends; the
    // thirteenth knot is set separately below.
    const double L[12] = {0, 0.15, 0.25, 0.5, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 3.0, 5.0};
    const double v[13] = {1.0,       0.97775,    0.93941,    0.7788,      0.36788,     0.20961, 0.1054,
                          0.046771,  0.018316,   0.0063297,  0.00012341,  1.3888e-11,  1e-11};
    double lv[13];
    for (int i = 0; i < 12; ++i)
        lv[i] = L[i] * w;
    // The last knot is not scaled by w. It lies beyond any 16-bit d, so the final segment catches
    // every large one, provided 5 * w stays below it; the widest here is 300, giving 1500.
    lv[12] = 131072;
    // Linear interpolation in half-open segments, so a d on a knot belongs to the segment it
    // starts. For w = 100 and d = 1 the first segment runs from 0 to 15, giving 1 - 0.02225 / 15 =
    // 0.99852.
    for (int i = 0; i < 12; ++i)
        if (d >= lv[i] && d < lv[i + 1])
            return v[i] + (d - lv[i]) * (v[i + 1] - v[i]) / (lv[i + 1] - lv[i]);
    return d;
}

// The weight the list gives a level, from the meaning of the fusion.
template <class L>
double levelWeight(const Entry& e, bool withSecond, const int* allowance, double w)
{
    const int kMax = maxCost<L>();
    // Emptiness is decided by the cost before any allowance is applied. The negated comparison
    // also catches a NaN width, along with zero and negative ones.
    if (e.cost == kMax || !(w > 0))
        return 0;
    int d = withSecond ? e.second : e.cost;
    if constexpr (std::is_same_v<typename Kind<L>::T, u8>) {
        if (allowance)
            d = std::max(0, d - *allowance);
        // Tested after the allowance is taken off: a second cost of 255 weighs nothing with an
        // allowance of 0, but with an allowance of 10 it becomes 245 and goes through the formula.
        if (d == 255)
            return 0;
        const double q = d / w;
        // The 8-bit weight is cut to an integer, not rounded: d = 15 at width 30 gives 255 *
        // exp(-0.25) = 198.6, hence 198.
        return std::trunc(255.0 * std::exp(-q * q));
    } else {
        // Unlike the 8-bit branch, the difference may go below zero here; it is only held within
        // the signed 16-bit range.
        if (allowance)
            d = std::clamp(d - *allowance, -32768, 32767);
        // Lifts d to at least 1: a cost of 5 under an allowance of 9 gives -4 and then 1. The
        // three-plane list without an allowance keeps d as it is, so 0 gets the full weight of 1.
        if (!Kind<L>::kYuv3 || allowance)
            d = std::max(d, 1);
        return curveWeight(d, w);
    }
}

// Brings the self weight to the scale of the level weights, which reach 255 in 8 bits and 1 in 16
// bits; 0.05 becomes 12.75 or stays 0.05.
template <class L>
double priorWeight(double s) { return std::is_same_v<typename Kind<L>::T, u8> ? 255.0 * s : s; }

// Fusion of random list contents, with empty levels whose value planes hold
// stray numbers, against the formula: (P prior + sum w v) / (P + sum w).
TYPED_TEST(CandidateOps, FusionWeighsTheLevelsOfTheRange)
{
    using L = TypeParam;
    using T = typename Kind<L>::T;
    constexpr bool is8u = std::is_same_v<T, u8>;
    const double scale = is8u ? 1.0 : 10.0; // 16-bit costs span more
    const int kMax = maxCost<L>();
    struct Case {
        const char* name;
        float width, self;
        bool allowance, second, mean;
        int first, last, from, to;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A width of zero, NaN or below zero gives every level weight 0, so the prior has to come back
    // unchanged; the last case also takes away the prior's own weight, leaving a sum of 0 to
    // divide by.
    const Case cases[] = {
        {"second costs", 30, 0.05f, false, true, true, 0, 2, 0, 2},
        {"allowance, every level by -5..9999", 30, 0.05f, true, true, true, -5, 9999, 0, 2},
        {"costs, one level", 20, 0.5f, true, false, true, 1, 1, 1, 1},
        {"self weight 0", 30, 0.0f, true, true, true, 0, 2, 0, 2},
        {"width 0", 0, 0.05f, true, true, true, 0, 2, 0, 2},
        {"width NaN", nan, 0.05f, false, true, true, 0, 2, 0, 2},
        {"negative width, self weight 0", -3, 0.0f, true, true, false, 0, 2, 0, 2},
    };
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float width = std::isnan(c.width) ? c.width : float(c.width * scale);
        L l;
        // The list is placed at column 2 and row 1 of a larger output, so the output has a margin
        // on all four sides that fusion must not write.
        Kind<L>::init(l, kW, kH, 2, 1, kLevels, c.second, c.mean);
        auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
        const int valueLo = is8u ? 0 : -2000, valueHi = is8u ? 255 : 2000;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int k = 0; k < kLevels; ++k) {
                    Entry e;
                    // Each level is emptied independently, so an empty level can lie below a
                    // filled one; fusion may not stop at the first empty level.
                    const bool empty = rng() % 4 == 0;
                    e.cost = empty ? kMax : pick(0, int(80 * scale));
                    // Some filled levels get the largest second cost, which keeps them distinct
                    // from empty ones, whose cost itself is at the maximum.
                    e.second = empty ? kMax : (rng() % 10 == 0 ? kMax : pick(0, int(90 * scale)));
                    for (int p = 0; p < 3; ++p)
                        e.value[p] = pick(valueLo, valueHi);
                    setEntry(l, k, x, y, e);
                }
        // Has the size of the list, not of the output, so it is indexed with list coordinates
        // below.
        PlaneBuffer<T> allowance = planeFilled<T>(kW, kH, 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                allowance.row(y)[x] = T(pick(0, int(40 * scale)));
        typename Kind<L>::Value out;
        allocValue(out, kW + 4, kH + 3);
        for (int p = 0; p < Kind<L>::kPlanes; ++p)
            for (int y = 0; y < kH + 3; ++y)
                for (int x = 0; x < kW + 4; ++x)
                    at(out, p, x, y) = T(pick(valueLo, valueHi));
        // Taken before the call because fusion overwrites the prior. The order is plane, row,
        // column over 9 by 6 pixels: plane 1, row 2, column 3 is at (1 * 6 + 2) * 9 + 3 = 75.
        std::vector<int> before;
        for (int p = 0; p < Kind<L>::kPlanes; ++p)
            for (int y = 0; y < kH + 3; ++y)
                for (int x = 0; x < kW + 4; ++x)
                    before.push_back(at(out, p, x, y));
        auto priorAt = [&](int p, int x, int y) { return before[(p * (kH + 3) + y) * (kW + 4) + x]; };

        Kind<L>::fuse(l, width, c.self, out, c.allowance ? &allowance : nullptr, c.first, c.last);

        for (int y = 0; y < kH + 3; ++y)
            for (int x = 0; x < kW + 4; ++x) {
                // Undoes the placement given to init, turning an output position into a list
                // position.
                const int lx = x - 2, ly = y - 1;
                const bool inside = lx >= 0 && ly >= 0 && lx < kW && ly < kH;
                double sumW = 0, sumWV[3] = {0, 0, 0};
                if (inside)
                    for (int k = c.from; k <= c.to; ++k) {
                        const Entry e = entryAt(l, k, lx, ly);
                        const int a = allowance.row(ly)[lx];
                        const double wk = levelWeight<L>(e, c.second, c.allowance ? &a : nullptr, width);
                        sumW += wk;
                        for (int p = 0; p < 3; ++p)
                            sumWV[p] += wk * e.value[p];
                    }
                const double pw = priorWeight<L>(c.self);
                for (int p = 0; p < Kind<L>::kPlanes; ++p) {
                    const int prior = priorAt(p, x, y);
                    const int got = at(out, p, x, y);
                    // Outside the list, or with no weight at all, the pixel must be exactly the
                    // prior; the formula below would divide by zero in the second case.
                    if (!inside || !(pw + sumW > 0)) {
                        EXPECT_EQ(got, prior) << "pixel " << x << "," << y << " plane " << p;
                        continue;
                    }
                    const double want = (pw * prior + sumWV[p]) / (pw + sumW);
                    // Half a unit for rounding to an integer, and a little more for the difference
                    // between float and double.
                    EXPECT_NEAR(got, want, 0.51) << "pixel " << x << "," << y << " plane " << p;
                }
                if (inside && c.mean) {
                    // The mean divides by all levels of the list, not by those in the range: a
                    // single 8-bit level of weight 198 gives 198 / 3 = 66. The 16-bit mean is
                    // stored scaled by 32767.
                    const double mean = is8u ? sumW / kLevels : std::max(0.0, sumW * 32767.0 / kLevels);
                    EXPECT_NEAR(l.meanWeight.row(ly)[lx], mean, 0.51) << "mean at " << lx << "," << ly;
                }
            }
    }
}

// The smallest case, spelt out: one filled level of second cost 0 and a self
// weight of 0.05. The 8-bit weight of d = 0 is 255; the 16-bit one is
// exp(-0) = 1, but the single s16 list raises d to 1 first, and the s16 Yuv3
// list does so only under an allowance.
TYPED_TEST(CandidateOps, OneLevelOfSecondCostZero)
{
    using L = TypeParam;
    using T = typename Kind<L>::T;
    constexpr bool is8u = std::is_same_v<T, u8>;
    const float width = is8u ? 30.0f : 100.0f;
    const double w1 = curveWeight(1.0, width);
    const int priors[] = {0, 10, 200, 255, 97};
    const int values[] = {255, 3, 0, 255, 140};
    for (const bool withAllowance : {false, true}) {
        SCOPED_TRACE(withAllowance ? "zero allowance" : "no allowance");
        L l;
        Kind<L>::init(l, 5, 1, 0, 0, kLevels, 1, 0);
        typename Kind<L>::Value out;
        allocValue(out, 5, 1);
        for (int x = 0; x < 5; ++x) {
            // The cost of 7 differs from the second cost of 0 so that a weight taken from the
            // wrong one shows: in 8 bits it would be 241 instead of 255, and the first pixel would
            // give 242 instead of 243.
            setEntry(l, 0, x, 0, Entry{7, 0, {values[x], values[x], values[x]}});
            for (int p = 0; p < Kind<L>::kPlanes; ++p)
                at(out, p, x, 0) = T(priors[x]);
        }
        PlaneBuffer<T> zero = planeFilled<T>(5, 1, 0);
        Kind<L>::fuse(l, width, 0.05f, out, withAllowance ? &zero : nullptr, 0, 9999);
        for (int x = 0; x < 5; ++x) {
            const double p = priors[x], v = values[x];
            double want;
            // 12.75 is 0.05 * 255, and 267.75 adds the level's 255. The first pixel, prior 0 and
            // value 255, gives 65025 / 267.75 = 242.86, hence 243.
            if (is8u)
                want = (12.75 * p + 255 * v) / 267.75;
            else if (!Kind<L>::kYuv3 || withAllowance)
                want = (0.05 * p + w1 * v) / (0.05 + w1);
            else
                want = (0.05 * p + v) / 1.05;
            EXPECT_EQ(at(out, 0, x, 0), int(std::lround(want))) << x;
        }
    }
}

// The weighted sum is scaled by the float reciprocal of the weight sum, not
// divided by it: one level of weight 255 holding 5 over a prior 0 of weight
// 255 gives 1275 * (1 / 510) = 2.50000024, which rounds to 3, where the
// quotient 2.5 would round to 2 (ties to even).
template <class L>
void expectHalfLevelRoundsAsTheProduct()
{
    L l;
    Kind<L>::init(l, 1, 1, 0, 0, kLevels, 1, 0);
    // A d of 0 has weight 255 at any positive width, so the 40 passed to fuse does not influence
    // the result.
    setEntry(l, 0, 0, 0, Entry{0, 0, {5, 5, 5}});
    typename Kind<L>::Value out;
    allocValue(out, 1, 1);
    for (int p = 0; p < Kind<L>::kPlanes; ++p)
        at(out, p, 0, 0) = 0;
    Kind<L>::fuse(l, 40.0f, 1.0f, out, nullptr, 0, 9999);
    for (int p = 0; p < Kind<L>::kPlanes; ++p)
        EXPECT_EQ(int(at(out, p, 0, 0)), 3) << "plane " << p;
}

TEST(CandidateOpsU8, HalfLevelRoundsAsTheProductWithTheReciprocal)
{
    {
        SCOPED_TRACE("single plane");
        expectHalfLevelRoundsAsTheProduct<CandidateList<u8>>();
    }
    {
        SCOPED_TRACE("Yuv3");
        expectHalfLevelRoundsAsTheProduct<CandidateListYuv3<u8>>();
    }
}

// A list with no candidate at all gives back the prior exactly, also when an
// allowance pulls the empty levels' d down to 0 and when the self weight is
// 0; the stray numbers in the value planes never reach the output.
TYPED_TEST(CandidateOps, EmptyLevelsNeverReachTheOutput)
{
    using L = TypeParam;
    using T = typename Kind<L>::T;
    struct Case {
        const char* name;
        bool allowance;
        float self;
    };
    for (const Case c : {Case{"no allowance", false, 0.05f}, Case{"full allowance", true, 0.05f},
                         Case{"full allowance, self weight 0", true, 0.0f}, Case{"self weight 0", false, 0.0f}}) {
        SCOPED_TRACE(c.name);
        L l;
        Kind<L>::init(l, kW, kH, 0, 0, kLevels, 1, 1);
        // The stray values are 90, 97 and 104, different per level.
        for (int k = 0; k < kLevels; ++k)
            for (int p = 0; p < Kind<L>::kPlanes; ++p)
                for (int y = 0; y < kH; ++y)
                    std::fill_n(&at(l.value[k], p, 0, y), kW, T(90 + 7 * k));
        // The allowance equals the maximum cost, so an empty level's d becomes 0, which would
        // carry full weight if emptiness were judged from d and not from the cost.
        PlaneBuffer<T> allowance = planeFilled<T>(kW, kH, maxCost<L>());
        typename Kind<L>::Value out;
        allocValue(out, kW, kH);
        fillRandom(out, 3, 0, 80);
        typename Kind<L>::Value prior;
        allocValue(prior, kW, kH);
        // The same arguments as for the output, so this is a second copy of the prior to compare
        // with after the call.
        fillRandom(prior, 3, 0, 80);
        Kind<L>::fuse(l, 200.0f, c.self, out, c.allowance ? &allowance : nullptr, 0, 2);
        EXPECT_EQ(firstDifference(out, prior), "");
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(l.meanWeight.row(y)[x], 0);
    }
}

// Fusing a Yuv3 list whose three value planes are equal gives on every plane
// what the single-plane list of the same element type gives.
template <class T>
void expectYuvEqualsSingle()
{
    CandidateList<T> single;
    CandidateListYuv3<T> yuv;
    Kind<CandidateList<T>>::init(single, kW, kH, 0, 0, kLevels, 1, 1);
    Kind<CandidateListYuv3<T>>::init(yuv, kW, kH, 0, 0, kLevels, 1, 1);
    std::mt19937 rng(41);
    const int hi = maxCost<CandidateList<T>>();
    for (int k = 0; k < kLevels; ++k)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool empty = rng() % 4 == 0;
                // Braced initialisation evaluates from left to right, so the cost is drawn before
                // the second cost and the contents are the same in every run.
                Entry e{empty ? hi : int(rng() % 60), empty ? hi : int(rng() % 70), {}};
                e.value[0] = e.value[1] = e.value[2] = int(rng() % 256);
                setEntry(single, k, x, y, e);
                setEntry(yuv, k, x, y, e);
            }
    // The allowance is needed for the 16-bit comparison: without one, the single list lifts a d of
    // 0 to 1 while the three-plane list does not, and the results could differ.
    PlaneBuffer<T> allowance = planeFilled<T>(kW, kH, 9), outSingle = planeFilled<T>(kW, kH, 0);
    Yuv3Plane<T> outYuv;
    allocYuv3(outYuv, kW, kH);
    fillRandom(outSingle, 8, 0, 255);
    // All planes start from the single list's prior, since the prior is part of the weighted sum.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < kH; ++y)
            std::copy_n(outSingle.row(y), kW, outYuv.row(p, y));
    if constexpr (std::is_same_v<T, u8>) {
        fuseCandidates_8u(single, 25.0f, 0.2f, outSingle, &allowance, 0, 2);
        fuseCandidatesYuv3_8u(yuv, 25.0f, 0.2f, outYuv, &allowance, 0, 2);
    } else {
        fuseCandidates_16s(single, 25.0f, 0.2f, outSingle, &allowance, 0, 2);
        fuseCandidatesYuv3_16s(yuv, 25.0f, 0.2f, outYuv, &allowance, 0, 2);
    }
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(firstDifference(outSingle.data, outSingle.step, outYuv.plane[p], outYuv.step, kW, kH), "")
            << "plane " << p;
    // There is one weight per level and pixel, shared by the three planes, so the mean weights
    // must agree as well.
    EXPECT_EQ(firstDifference(single.meanWeight, yuv.meanWeight), "");
}

TEST(CandidateOpsYuv3, EqualPlanesFuseAsTheSinglePlaneList)
{
    {
        SCOPED_TRACE("8u");
        expectYuvEqualsSingle<u8>();
    }
    {
        SCOPED_TRACE("16s");
        expectYuvEqualsSingle<s16>();
    }
}

} // namespace

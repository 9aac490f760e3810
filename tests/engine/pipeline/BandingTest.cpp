/*
 * Tests how constant offsets of single rows or columns are estimated and subtracted. The first
 * tests call the estimator directly on synthetic planes; the later ones build a HostImage, pass
 * its record to qxBandingEst, which fills a table with three entries per line, and hand such a
 * table to qxBandingSub. The busy flag, the OpenMP thread count and the forced allocation failure
 * are shared by the whole process, so a test that changes one must put it back before the next
 * estimate.
 */
#include "pipeline/banding.h"

#include "core/progress.h"
#include "pipelineFixtures.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using pipetest::HostImage;
using pipetest::Progress;

// A plane of one level with one interior row at another.
std::vector<int32_t> estimateOddRow(int w, int base, int odd, const BandingParams& p)
{
    const int h = 30, row = 11;
    GIMG<short> plane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane.at(x, y) = short(y == row ? odd : base);
    // The -1 fill exposes a row the estimator never wrote, because rows without an offset must
    // come back as 0.
    std::vector<int32_t> off(h, -1);
    EXPECT_EQ(estBandingHor(&p, plane, off.data()), 0);
    return off;
}

TEST(BandingEstimator, OddRowCases)
{
    const BandingParams wide = bandingParamsFor(20), narrowest = bandingParamsFor(0),
                        smallLimit = bandingParamsFor(5);
    struct Case {
        const char* what;
        int w, base, odd;
        BandingParams p;
        int want;
    } cases[] = {
        {"offset found", 450, 10000, 10100, wide, 100},
        {"row of 401 values", 401, 10000, 10100, wide, 100},
        {"row of 400 values never gets one", 400, 10000, 10100, wide, 0},
        {"beyond the limit is content", 450, 10000, 12000, smallLimit, 0},
        {"windows of 1 give nothing", 450, 10000, 10100, narrowest, 0},
        {"levels below the usable range", 450, 300, 400, wide, 0},
        {"levels above the usable range", 450, 32000, 32100, wide, 0},
    };
    // The odd row differs by 100 except in the limit case, where 2000 exceeds the 1270 of setting
    // 5 but would pass the 3175 of setting 20. A row needs more than 400 values, hence the pair
    // 401 and 400. Half widths of 0 give windows of 2 x 0 + 1 = 1 value, which leave no neighbours
    // to compare with.
    for (const auto& c : cases) {
        const auto off = estimateOddRow(c.w, c.base, c.odd, c.p);
        for (int y = 0; y < int(off.size()); ++y)
            EXPECT_EQ(off[y], y == 11 ? c.want : 0) << c.what << " row " << y;
    }
}

TEST(BandingEstimator, ParametersFromTheWidthSetting)
{
    struct Case {
        int setting, row, line, limit;
    } cases[] = {{0, 0, 0, 1270}, {5, 10, 5, 1270}, {20, 40, 20, 3175}, {100, 160, 80, 13335}, {-3, 0, 0, 1270}};
    // The expected limits fit 127 x (setting + 5) with a floor of 1270: 20 gives 3175 and 100
    // gives 13335, while 0 would give 635 and is raised. The half widths follow the setting too,
    // but stop at 160 and 80, and a negative setting counts as 0.
    for (const auto& c : cases) {
        const BandingParams p = bandingParamsFor(c.setting);
        EXPECT_EQ(p.rowHalfWidth, c.row) << c.setting;
        EXPECT_EQ(p.lineHalfWidth, c.line) << c.setting;
        EXPECT_EQ(p.offsetLimit, c.limit) << c.setting;
        EXPECT_EQ(p.highLevel, 31877);
        EXPECT_EQ(p.lowLevel, 508);
    }
}

TEST(BandingEstimator, LineMedianNeedsEnoughUsableValues)
{
    const BandingParams p = bandingParamsFor(20);
    // 1200 values: at least 401 must be usable.
    std::vector<short> v(1200), lv(1200, 1000);
    // The values cycle through 0 to 6, so their median is 3 for 401 values as well as for 900, and
    // cannot be confused with the 0 returned when too few are usable.
    for (int i = 0; i < 1200; ++i)
        v[i] = short(i % 7);
    for (int usable : {400, 401, 900}) {
        std::vector<short> vals = v, levels = lv;
        // A level of 100 lies under the lowLevel of 508, which makes the value unusable.
        for (int i = usable; i < 1200; ++i)
            levels[i] = 100;
        const short got = lineMedian(&p, vals.data(), levels.data(), 1200);
        if (usable <= 400)
            EXPECT_EQ(got, 0) << usable;
        else
            EXPECT_EQ(got, 3) << usable;
    }
}

// A smooth image with a few brighter and darker lines and some noise.
HostImage bandedImage(int type, int w, int h, bool rows, const std::vector<std::pair<int, int>>& lines)
{
    HostImage img(type, w, h);
    const int scale = type == 1 ? 1 : 128;
    // The fixed seed gives a banded image and its counterpart without lines the same noise, so
    // they differ in the added lines alone.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    img.fill([&](int x, int y, int c) {
        // Strong along the lines, gentle across them.
        const float along = rows ? float(x * 100) / w : float(y * 100) / h;
        const float across = rows ? float(y * 20) / h : float(x * 20) / w;
        // Without noise and lines the sum stays between 60 and 200, which leaves room for the
        // offsets used here before an 8-bit sample would clip. At 16 bits one such step is 128
        // units.
        int v = int(std::lround((60.0f + along + across + 10.0f * c + noise(rng)) * scale));
        for (const auto& l : lines)
            if ((rows ? y : x) == l.first)
                v += l.second * scale;
        return v;
    });
    return img;
}

TEST(BandingExport, FindsAndSubtractsRowOffsets8Bit)
{
    const std::vector<std::pair<int, int>> lines = {{50, 6}, {51, 6}, {120, -4}, {200, 9}};
    HostImage img = bandedImage(1, 600, 260, true, lines);
    HostImage clean = bandedImage(1, 600, 260, true, {});
    QXPSImage rec = img.record();
    Progress pr;
    const int threads = omp_get_max_threads();
    std::vector<int32_t> table(3 * 260 + 32, 99);
    ASSERT_EQ(qxBandingEst(&pr.rec, &rec, 1, 20, table.data()), 1);
    // One opening report, one step of 33332 for each of the three channels (2 + 33332 = 33334),
    // and a closing 100000.
    EXPECT_EQ(pr.seen, (std::vector<int>{2, 33334, 66666, 99998, 100000}));
    EXPECT_EQ(omp_get_max_threads(), threads);
    EXPECT_FALSE(qxbusy::isBusy());
    for (int y = 0; y < 260; ++y) {
        int want = 0;
        for (const auto& l : lines)
            if (l.first == y)
                want = l.second;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(table[3 * y + c], want, 1) << "row " << y << " channel " << c;
    }
    EXPECT_EQ(table[3 * 260], 99) << "nothing past the last row";

    qxBandingSub(&rec, 1, table.data());
    int worst = 0;
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 600; ++x)
            worst = std::max(worst, std::abs(img.get(x, y, 1) - clean.get(x, y, 1)));
    EXPECT_LE(worst, 1);
}

TEST(BandingExport, FindsColumnOffsets16Bit)
{
    const std::vector<std::pair<int, int>> lines = {{30, 5}, {70, -7}};
    // The columns are 450 pixels tall because a line of 400 values or fewer gets no offset. The
    // tolerance of 40 used below is under a third of one 8-bit step.
    HostImage img = bandedImage(3, 120, 450, false, lines);
    QXPSImage rec = img.record();
    Progress pr;
    std::vector<int32_t> table(3 * 120 + 32, 0);
    ASSERT_EQ(qxBandingEst(&pr.rec, &rec, 2, 20, table.data()), 1);
    for (int x = 0; x < 120; ++x) {
        const int want = x == 30 ? 5 * 128 : (x == 70 ? -7 * 128 : 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(table[3 * x + c], want, 40) << "column " << x << " channel " << c;
    }
}

// Each thread has its own column scratch: the tables do not depend on how
// many threads share the work.
TEST(BandingExport, SameTablesOnOneThreadAndMany)
{
    HostImage img = bandedImage(3, 430, 420, true, {{100, 3}, {300, -5}});
    QXPSImage rec = img.record();
    // Both sides of the image exceed 400, so either direction has lines long enough to measure.
    // The tables are sized for the 430 columns; the row pass fills less, and the rest stays equal
    // in both.
    std::vector<int32_t> many(3 * 430 + 32), one(3 * 430 + 32);
    for (int direction : {1, 2}) {
        Progress a, b;
        ASSERT_EQ(qxBandingEst(&a.rec, &rec, direction, 20, many.data()), 1);
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        ASSERT_EQ(qxBandingEst(&b.rec, &rec, direction, 20, one.data()), 1);
        omp_set_num_threads(threads);
        EXPECT_EQ(many, one) << direction;
    }
}

TEST(BandingExport, NothingHappensForAnotherDirectionOrWhenBusy)
{
    HostImage img = bandedImage(1, 500, 40, true, {});
    QXPSImage rec = img.record();
    std::vector<int32_t> table(3 * 40 + 32, 7);
    // Another direction fills no table: refused, not done.
    for (int direction : {0, 3}) {
        Progress pr;
        EXPECT_EQ(qxBandingEst(&pr.rec, &rec, direction, 20, table.data()), -1000);
        EXPECT_TRUE(pr.seen.empty());
        EXPECT_EQ(pr.rec.current, 0);
    }
    ASSERT_TRUE(qxbusy::tryAcquire());
    Progress pr;
    // A busy engine also answers 1, so the return value does not tell this from a finished run;
    // the empty report list and the untouched table do.
    EXPECT_EQ(qxBandingEst(&pr.rec, &rec, 1, 20, table.data()), 1);
    EXPECT_TRUE(pr.seen.empty());
    EXPECT_EQ(pr.rec.total, 0);
    qxbusy::release();
    EXPECT_EQ(table, std::vector<int32_t>(3 * 40 + 32, 7));
}

TEST(BandingExport, CancelAtSecondChannelKeepsTheFirst)
{
    HostImage img = bandedImage(1, 500, 60, true, {{20, 8}});
    QXPSImage rec = img.record();
    Progress pr;
    pr.cancelAt = 3; // 2, 33334, then 66666 answers 0
    std::vector<int32_t> table(3 * 60 + 32, -55);
    EXPECT_EQ(qxBandingEst(&pr.rec, &rec, 1, 20, table.data()), 0);
    EXPECT_EQ(pr.seen, (std::vector<int>{2, 33334, 66666}));
    EXPECT_NEAR(table[3 * 20], 8, 1);
    // When 66666 is reported, the second channel has no entries in the table yet, so a refusal at
    // that point leaves its -55 in place.
    EXPECT_EQ(table[3 * 20 + 1], -55);
    EXPECT_EQ(table[3 * 20 + 2], -55);
    EXPECT_FALSE(qxbusy::isBusy());
}

TEST(BandingExport, ErrorsAreReported)
{
    HostImage img = bandedImage(3, 500, 40, true, {});
    std::vector<int32_t> table(3 * 500 + 32, 0);
    {
        QXPSImage rec = img.record();
        Progress pr;
        primSetAllocFailure({0, 0});
        EXPECT_EQ(qxBandingEst(&pr.rec, &rec, 1, 20, table.data()), -898);
        // This switches the forced failure off again; left on, it could reach the allocations of
        // later calls.
        primSetAllocFailure({-1, -1});
        EXPECT_EQ(pr.seen, (std::vector<int>{2, 100000}));
        EXPECT_FALSE(qxbusy::isBusy());
    }
    // The line plane, the work plane, then the two column vectors.
    for (int after : {1, 2, 3}) {
        QXPSImage rec = img.record();
        Progress pr;
        primSetAllocFailure({after, 0});
        EXPECT_EQ(qxBandingEst(&pr.rec, &rec, 1, 20, table.data()), -898) << after;
        primSetAllocFailure({-1, -1});
    }
    // Records that do not describe readable rows are refused.
    struct Bad {
        const char* what;
        void (*spoil)(QXPSImage&);
    } bad[] = {
        {"null data", [](QXPSImage& r) { r.data = nullptr; }},
        {"no width", [](QXPSImage& r) { r.width = 0; }},
        {"negative height", [](QXPSImage& r) { r.height = -4; }},
        {"short rows", [](QXPSImage& r) { r.rowBytes = r.width * 6 - 1; }},
        {"grey type", [](QXPSImage& r) { r.type = QX_PS_GRAY16; }},
        {"four-sample type", [](QXPSImage& r) { r.type = QX_PS_XRGB16; }},
    };
    // Each case spoils a fresh record, so one defect cannot hide the next. Direction 2 is valid,
    // which leaves the record as the cause of -1000. Three 16-bit samples take 6 bytes, so 500
    // pixels need 3000 and the short row offers 2999.
    for (const auto& b : bad) {
        QXPSImage rec = img.record();
        b.spoil(rec);
        Progress pr;
        EXPECT_EQ(qxBandingEst(&pr.rec, &rec, 2, 20, table.data()), -1000) << b.what;
        EXPECT_FALSE(qxbusy::isBusy());
    }
}

TEST(BandingSub, LimitsToTheHostRange)
{
    HostImage img8(1, 2, 1);
    img8.set(0, 0, 0, 3);
    img8.set(1, 0, 0, 250);
    QXPSImage r8 = img8.record();
    const int32_t cols8[] = {5, 0, 0, -10, 0, 0};
    // Columns are 0 here, although the estimator calls them direction 2. Subtracting gives 3 - 5 =
    // -2, held at 0, and 250 + 10 = 260, held at 255.
    qxBandingSub(&r8, 0, cols8);
    EXPECT_EQ(img8.get(0, 0, 0), 0);
    EXPECT_EQ(img8.get(1, 0, 0), 255);

    HostImage img16(3, 1, 2);
    img16.set(0, 0, 2, 32760);
    img16.set(0, 1, 2, 100);
    QXPSImage r16 = img16.record();
    const int32_t rows16[] = {0, 0, -20, 0, 0, 150};
    // The 16-bit range ends at 32768, not 65535: 32760 + 20 = 32780 is cut to that, and 100 - 150
    // = -50 becomes 0.
    qxBandingSub(&r16, 1, rows16);
    EXPECT_EQ(img16.get(0, 0, 2), 32768);
    EXPECT_EQ(img16.get(0, 1, 2), 0);
}

} // namespace

// SUSAN corner finding: the corners of a square in both finders, the rows
// they search, the bounded list, the drawing and the driver's corner mode
// with its allocation failures.
#include "frame/spatial/susanFilter.h"

#include "core/errors.h"
#include "framePlanes.h"
#include "susanTestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace qxframe;
using namespace susantest;

namespace {

struct Table {
    SusanLut lut;
    explicit Table(int t) { susan_brightness_lut(lut, t, 6); }
    const u8* T() const { return lut.centre(); }
};

using Finder = void (*)(const u8*, int*, const u8*, int, SusanCorner*, int, int);

struct Found {
    std::vector<SusanCorner> corners;
    bool ended = false;
};

// Runs a finder into a list with spare records behind it; the spare ones
// must stay as they were.
Found find(Finder finder, const Bytes& img, int w, int h, int g, int t = 20)
{
    const Table table(t);
    std::vector<int> r(size_t(w) * h);
    std::vector<SusanCorner> list(kSusanCornerCapacity + 8, SusanCorner{-1, -1, 99, -1, -1, -1});
    finder(img.data(), r.data(), table.T(), g, list.data(), w, h);
    for (size_t k = kSusanCornerCapacity; k < list.size(); ++k)
        EXPECT_EQ(list[k].kind, 99) << "record " << k << " beyond the list written";
    Found f;
    for (int k = 0; k < kSusanCornerCapacity; ++k) {
        if (list[size_t(k)].kind == 7) {
            f.ended = true;
            break;
        }
        f.corners.push_back(list[size_t(k)]);
    }
    return f;
}

const struct {
    const char* name;
    Finder finder;
} kFinders[] = {{"fast", susan_corners_fast}, {"full", susan_corners_full}};

// A bright square on a dark ground: one corner near each of its corners.
TEST(SusanCorners, SquareGivesItsFourCorners)
{
    const int w = 40, h = 36, x0 = 12, y0 = 10, x1 = 27, y1 = 25;
    const Bytes img = twoLevel(w, h, 50, 170, [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; });
    for (const auto& f : kFinders) {
        SCOPED_TRACE(f.name);
        const Found found = find(f.finder, img, w, h, 1850);
        EXPECT_TRUE(found.ended);
        ASSERT_EQ(found.corners.size(), 4u);
        const int want[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (int k = 0; k < 4; ++k) {
            const SusanCorner& c = found.corners[size_t(k)];
            EXPECT_EQ(c.kind, 0);
            EXPECT_LE(std::abs(c.x - want[k][0]), 2) << k;
            EXPECT_LE(std::abs(c.y - want[k][1]), 2) << k;
            // The direction points into the square.
            EXPECT_EQ(c.dx > 0, want[k][0] == x0) << k;
            EXPECT_EQ(c.dy > 0, want[k][1] == y0) << k;
        }
    }

    // Drawn: black corners, with mark mode 0 in a white ring.
    for (int fast : {1, 0}) {
        const Found found = find(fast ? susan_corners_fast : susan_corners_full, img, w, h, 1850);
        for (int markMode : {0, 1}) {
            Bytes b = img;
            EXPECT_EQ(qxsn_8u(b.data(), w, h, 2, 0, fast, 1.0f, 0, 20, 0, markMode, 1850, 0), 1);
            Bytes want = img;
            for (const SusanCorner& c : found.corners) {
                if (markMode == 0)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            want[size_t(c.y + dy) * w + c.x + dx] = 255;
                want[size_t(c.y) * w + c.x] = 0;
            }
            EXPECT_EQ(b, want) << "fast " << fast << ", mark mode " << markMode;
        }
    }
}

TEST(SusanCorners, UniformImagesAndTheSearchedRows)
{
    const Bytes flat(30 * 30, 90);
    for (const auto& f : kFinders)
        for (int g : {1850, 3700}) {
            const Found found = find(f.finder, flat, 30, 30, g);
            EXPECT_TRUE(found.ended && found.corners.empty()) << f.name << " g " << g;
        }

    // A corner on row 5 is found by the full finder in 11 rows (it searches
    // rows 5..5), not in 10; one on row 7 by the fast finder in 15 rows,
    // not in 14.
    const int w = 30;
    const struct {
        Finder finder;
        int row, h;
        bool finds;
    } cases[] = {{susan_corners_full, 5, 11, true},
                 {susan_corners_full, 5, 10, false},
                 {susan_corners_fast, 7, 15, true},
                 {susan_corners_fast, 7, 14, false}};
    for (const auto& c : cases) {
        const Bytes img = twoLevel(w, c.h, 40, 200, [&](int x, int y) { return x >= 12 && y >= c.row; });
        const Found found = find(c.finder, img, w, c.h, 1850);
        EXPECT_TRUE(found.ended);
        EXPECT_EQ(!found.corners.empty(), c.finds) << c.h << " rows";
        for (const SusanCorner& k : found.corners)
            EXPECT_EQ(k.y, c.row);
    }
}

// Small bright blocks on a grid give one corner per block, more than the
// list holds: the finders stop one short and end the list in its last
// record.
TEST(SusanCorners, CrowdedImageStopsAtTheListsEnd)
{
    const struct {
        const char* name;
        Finder finder;
        int period, block, size;
    } cases[] = {{"fast", susan_corners_fast, 5, 2, 640}, {"full", susan_corners_full, 7, 4, 880}};
    for (const auto& c : cases) {
        const Bytes grid = twoLevel(c.size, c.size, 40, 200,
                                    [&](int x, int y) { return x % c.period < c.block && y % c.period < c.block; });
        const Found found = find(c.finder, grid, c.size, c.size, 1850);
        EXPECT_TRUE(found.ended) << c.name;
        EXPECT_EQ(found.corners.size(), size_t(kSusanCornerCapacity - 1)) << c.name;
        // Through the driver, whose list holds exactly the capacity.
        Bytes b = grid;
        EXPECT_EQ(qxsn_8u(b.data(), c.size, c.size, 2, 0, c.finder == susan_corners_fast, 1.0f, 0, 20, 0, 1, 1850, 0),
                  1);
    }
}

TEST(SusanCorners, ResponseFlagAndSmallImages)
{
    const int w = 24, h = 20;
    const Bytes img = noisy(w, h, 3, 80, 160);
    const Table table(20);
    std::vector<int> r(size_t(w) * h);
    susan_response_37(img.data(), r.data(), table.T(), 1850, w, h);
    Bytes want(img.size());
    int_to_uchar(r.data(), want.data(), w * h);
    for (int flat : {0, 1}) {
        Bytes b = img;
        qxsn_8u(b.data(), w, h, 2, 1, 0, 1.0f, flat, 20, 0, 0, 1850, 2650);
        EXPECT_EQ(b, want) << "the flat-mask flag is not consulted";
    }

    // Too few rows or columns for the borders: 10 for the full finder, 14
    // for the fast one.
    const int sizes[][3] = {{1, 1, 0}, {6, 6, 0}, {10, 10, 0}, {40, 10, 0}, {10, 40, 0},
                            {14, 14, 1}, {40, 14, 1}, {14, 40, 1}};
    for (const auto& s : sizes)
        for (int fast : {s[2], 1}) {
            const Bytes small = twoLevel(s[0], s[1], 30, 220, [](int x, int y) { return x > 4 && y > 4; });
            Bytes b = small;
            qxsn_8u(b.data(), s[0], s[1], 2, 0, fast, 1.0f, 0, 20, 0, 0, 1850, 0);
            EXPECT_EQ(b, small) << s[0] << "x" << s[1] << " fast " << fast;
        }
}

TEST(SusanCorners, FailedAllocationThrowsTheCodeAndLeavesTheImage)
{
    const int w = 40, h = 36;
    const Bytes img = twoLevel(w, h, 50, 170, [](int x, int y) { return x >= 12 && x <= 27 && y >= 10 && y <= 25; });
    for (int fast : {0, 1})
        for (int ok = 0; ok < (fast ? 3 : 5); ++ok) {
            Bytes b = img;
            qxtest::AllocFailureScope failing(ok);
            try {
                qxsn_8u(b.data(), w, h, 2, 0, fast, 1.0f, 0, 20, 0, 0, 1850, 0);
                ADD_FAILURE() << "no failure after " << ok;
            } catch (int code) {
                EXPECT_EQ(code, qxerr::SusanWork);
            }
            EXPECT_EQ(b, img) << "fast " << fast << ", failure after " << ok;
        }
}

} // namespace

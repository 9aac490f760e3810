// SUSAN edge finding: the USAN responses against a brute-force mask, the
// suppression across a step edge, the thinning, the drawing and the driver's
// edge mode, its small images and its allocation failures.
#include "frame/spatial/susanFilter.h"

#include "core/errors.h"
#include "framePlanes.h"
#include "susanTestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qxframe;
using namespace susantest;

namespace {

std::vector<u8> detectionTable(int t)
{
    SusanLut lut;
    susan_brightness_lut(lut, t, 6);
    return std::vector<u8>(lut.centre() - 256, lut.centre() + 257);
}

// n over the disc of the 37-pixel mask (dx^2 + dy^2 <= 10.x), brute force.
std::vector<int> responseReference(const Bytes& img, int w, int h, const u8* T, int g)
{
    std::vector<int> r(size_t(w) * h, 0);
    for (int i = 3; i < h - 3; ++i)
        for (int j = 3; j < w - 3; ++j) {
            const int c = img[size_t(i) * w + j];
            int n = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    if (dx * dx + dy * dy <= 11)
                        n += T[c - img[size_t(i + dy) * w + j + dx]];
            if (n <= g)
                r[size_t(i) * w + j] = g - n;
        }
    return r;
}

int edges(Bytes& img, int w, int h, bool flat, bool thin, int markMode, int responseFlag = 0, int mode = 1,
          int g = 2650)
{
    return qxsn_8u(img.data(), w, h, mode, responseFlag, 0, 1.0f, flat ? 1 : 0, 20, thin ? 1 : 0, markMode, 0, g);
}

// Columns of the black (0) pixels of row y.
std::vector<int> blackIn(const Bytes& img, int w, int y)
{
    std::vector<int> cols;
    for (int x = 0; x < w; ++x)
        if (img[size_t(y) * w + x] == 0)
            cols.push_back(x);
    return cols;
}

TEST(SusanEdges, ResponsesOfTheTwoMasks)
{
    const std::vector<u8> table = detectionTable(20);
    const u8* T = table.data() + 256;
    const int w = 17, h = 13;
    const Bytes img = noisy(w, h, 5, 90, 140);
    std::vector<int> r(size_t(w) * h, -1);
    for (int g : {1850, 2650, 3700}) {
        susan_response_37(img.data(), r.data(), T, g, w, h);
        EXPECT_EQ(r, responseReference(img, w, h, T, g)) << g;
    }

    // A uniform image: n = 900 with the 3x3 mask, 3700 with the 37-pixel one.
    const Bytes flat(size_t(w) * h, 77);
    susan_response_3x3(flat.data(), r.data(), T, 0, w, h);
    EXPECT_EQ(r, std::vector<int>(r.size(), 0));
    for (int g : {2650, 3699, 3700}) {
        susan_response_37(flat.data(), r.data(), T, g, w, h);
        EXPECT_EQ(r, std::vector<int>(r.size(), 0)) << g;
    }
    susan_response_37(flat.data(), r.data(), T, 3701, w, h);
    EXPECT_EQ(r[size_t(3) * w + 3], 1);
    EXPECT_EQ(r[size_t(2) * w + 3], 0);

    for (bool flatMask : {true, false})
        for (int markMode : {0, 1}) {
            Bytes b = flat;
            edges(b, w, h, flatMask, true, markMode);
            EXPECT_EQ(b, flat) << flatMask << markMode;
        }
}

// Left half 50, right half 150: the two columns beside the step have equal
// responses, and the comparisons (strict toward +b, not toward -b) keep the
// right-hand one, column 10.
TEST(SusanEdges, VerticalStepGivesOneColumnOfMarks)
{
    const int w = 20, h = 16;
    const Bytes step = twoLevel(w, h, 50, 150, [](int x, int) { return x >= 10; });
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "3x3" : "37");
        const std::vector<u8> table = detectionTable(20);
        std::vector<int> r(size_t(w) * h);
        Bytes marks(size_t(w) * h, 100);
        if (flat)
            susan_edges_3x3(step.data(), r.data(), marks.data(), table.data() + 256, 0, w, h);
        else
            susan_edges_37(step.data(), r.data(), marks.data(), table.data() + 256, 2650, w, h);
        const int border = flat ? 2 : 4;
        EXPECT_EQ(r[size_t(8) * w + 9], r[size_t(8) * w + 10]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool want = x == 10 && y >= border && y < h - border;
                EXPECT_EQ(marks[size_t(y) * w + x], want ? 1 : 100) << x << "," << y;
            }
    }

    // Drawn: mark mode 1 only blackens, mode 0 on a white band.
    Bytes only = step, banded = step;
    edges(only, w, h, false, false, 1);
    edges(banded, w, h, false, false, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t k = size_t(y) * w + x;
            const bool marked = x == 10 && y >= 4 && y < h - 4;
            const bool band = !marked && x >= 9 && x <= 11 && y >= 3 && y < h - 3;
            EXPECT_EQ(only[k], marked ? 0 : step[k]) << x << "," << y;
            EXPECT_EQ(banded[k], marked ? 0 : (band ? 255 : step[k])) << x << "," << y;
        }
}

// Thinned marks of a vertical and a diagonal step lie within a pixel of the
// step and form a line one pixel wide: no row holds two marks side by side
// that a single 8-connected line would not need.
TEST(SusanEdges, ThinnedStepsStayOnTheEdgeOnePixelWide)
{
    const int w = 32, h = 32;
    struct Case {
        const char* name;
        bool (*bright)(int, int);
        double (*edgeX)(int);
    };
    const Case cases[] = {
        {"vertical", [](int x, int) { return x >= 15; }, [](int) { return 14.5; }},
        {"diagonal", [](int x, int y) { return x > y; }, [](int y) { return y + 0.5; }},
    };
    for (const Case& c : cases)
        for (bool flat : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (flat ? " 3x3" : " 37"));
            Bytes img = twoLevel(w, h, 60, 160, c.bright);
            edges(img, w, h, flat, true, 1);
            // The 3x3 finder marks two rows nearer the edges than the thinning
            // reaches.
            int rowsWithMarks = 0;
            for (int y = 4; y < h - 4; ++y) {
                const std::vector<int> cols = blackIn(img, w, y);
                if (cols.empty())
                    continue;
                ++rowsWithMarks;
                EXPECT_EQ(cols.size(), 1u) << "row " << y;
                for (int x : cols)
                    EXPECT_LE(std::fabs(x - c.edgeX(y)), 1.0) << "row " << y << " column " << x;
            }
            EXPECT_GE(rowsWithMarks, h - 10);
        }
}

TEST(SusanEdges, ThinningRemovesAnIsolatedMark)
{
    const int w = 12, h = 12;
    std::vector<int> r(size_t(w) * h, 50);
    Bytes marks(size_t(w) * h, 100);
    marks[size_t(6) * w + 6] = 1;
    susan_edge_thinning(r.data(), marks.data(), w, h);
    EXPECT_EQ(marks, Bytes(size_t(w) * h, 100));

    // A line end grows along the strongest response beyond it, mark 4 and
    // one more for each further step.
    std::vector<int> ridge(size_t(w) * h, 0);
    for (int x = 0; x < w; ++x)
        ridge[size_t(6) * w + x] = 40;
    Bytes line(size_t(w) * h, 100);
    line[size_t(6) * w + 5] = 1;
    line[size_t(6) * w + 6] = 1;
    susan_edge_thinning(ridge.data(), line.data(), w, h);
    EXPECT_EQ(line[size_t(6) * w + 4], 4);
    EXPECT_EQ(line[size_t(6) * w + 5], 1);
    EXPECT_EQ(line[size_t(6) * w + 6], 1);
    EXPECT_EQ(line[size_t(6) * w + 7], 4);
    EXPECT_EQ(line[size_t(6) * w + 8], 5) << "an extension of an extension";
}

TEST(SusanEdges, ResponseFlagWritesTheNormalisedResponse)
{
    const int w = 21, h = 15;
    const Bytes img = noisy(w, h, 11, 60, 160);
    const std::vector<u8> table = detectionTable(20);
    for (bool flat : {false, true}) {
        std::vector<int> r(size_t(w) * h);
        if (flat)
            susan_response_3x3(img.data(), r.data(), table.data() + 256, 0, w, h);
        else
            susan_response_37(img.data(), r.data(), table.data() + 256, 2650, w, h);
        Bytes want(img.size());
        int_to_uchar(r.data(), want.data(), w * h);
        for (int mode : {0, 1}) {
            Bytes got = img;
            edges(got, w, h, flat, true, 0, 1, mode);
            EXPECT_EQ(got, want) << "flat " << flat << ", mode " << mode;
        }
        Bytes other = img;
        edges(other, w, h, flat, false, 0, 5, 1);
        EXPECT_EQ(other, want) << "any flag in mode 1";
    }
}

// Sizes at and below the borders of the masks: nothing is marked, nothing
// is touched outside the image (the vectors are exact, for the sanitizer).
TEST(SusanEdges, ImagesSmallerThanTheBordersStayUnchanged)
{
    const int sizes[][2] = {{1, 1}, {3, 3}, {4, 9}, {9, 4}, {8, 8}, {9, 8}, {8, 30}, {30, 8}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        const Bytes img = twoLevel(w, h, 40, 200, [](int x, int y) { return (x + y) % 3 == 0; });
        for (bool flat : {false, true}) {
            if (flat && w >= 5 && h >= 5)
                continue;
            for (bool thin : {false, true}) {
                Bytes b = img;
                edges(b, w, h, flat, thin, 0);
                EXPECT_EQ(b, img) << w << "x" << h << " flat " << flat;
            }
        }
        std::vector<int> r(size_t(w) * h, 9);
        const std::vector<u8> table = detectionTable(20);
        if (h < 7) {
            susan_response_37(img.data(), r.data(), table.data() + 256, 2650, w, h);
            EXPECT_EQ(r, std::vector<int>(r.size(), 0));
        }
    }
    Bytes none;
    EXPECT_EQ(qxsn_8u(none.data(), 0, 5, 1, 0, 0, 1.0f, 0, 20, 1, 0, 0, 2650), 1);
    EXPECT_EQ(qxsn_8u(none.data(), -4, -4, 1, 1, 0, 1.0f, 0, 20, 1, 0, 0, 2650), 1);
}

TEST(SusanEdges, FailedAllocationThrowsTheCodeAndLeavesTheImage)
{
    const int w = 20, h = 16;
    const Bytes step = twoLevel(w, h, 50, 150, [](int x, int) { return x >= 10; });
    for (int responseFlag : {0, 1})
        for (int ok = 0; ok < 3; ++ok) {
            if (responseFlag && ok == 2)
                continue;
            Bytes img = step;
            qxtest::AllocFailureScope failing(ok);
            try {
                edges(img, w, h, false, true, 0, responseFlag);
                ADD_FAILURE() << "no failure after " << ok;
            } catch (int code) {
                EXPECT_EQ(code, qxerr::SusanWork);
            }
            EXPECT_EQ(img, step) << ok;
        }
}

} // namespace

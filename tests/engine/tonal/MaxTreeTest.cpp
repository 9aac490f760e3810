/*
 * Checks a filter that lowers bright 4-connected areas smaller than a threshold to the level
 * around them. Images are written as rows of integers, converted to bytes, filtered in place and
 * read back as rows, so a mismatch prints as plain numbers. Random images are judged by a slow
 * flood fill that follows the definition, and small drawn ones by results written out by hand.
 * Further tests compare two ways of rebuilding the levels from one tree, confine the filter to a
 * region and make its allocations fail in turn.
 */
#include "tonal/MaxTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Pixels = std::vector<std::vector<int>>; // rows

// Takes the width from the first row, so there must be at least one row and all rows must be
// equally long.
std::unique_ptr<GIMG<unsigned char>> toImage(const Pixels& rows)
{
    const int h = int(rows.size()), w = int(rows[0].size());
    auto img = std::make_unique<GIMG<unsigned char>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->at(x, y) = (unsigned char)rows[size_t(y)][size_t(x)];
    return img;
}

Pixels fromImage(const GIMG<unsigned char>& img)
{
    // Sized by the current region and read relative to its origin, so the same helper serves whole
    // images and parts of them.
    Pixels rows(static_cast<size_t>(img.roiHeight), std::vector<int>(static_cast<size_t>(img.roiWidth)));
    for (int y = 0; y < img.roiHeight; ++y)
        for (int x = 0; x < img.roiWidth; ++x)
            rows[size_t(y)][size_t(x)] = img.at(x, y);
    return rows;
}

// Works on a converted copy and a new tree, so the pixels passed in can be reused for the next
// threshold. An error result is reported as a test failure here, not handed to the caller.
Pixels filtered(const Pixels& in, double threshold)
{
    auto img = toImage(in);
    MaxTree tree;
    tree.areaThreshold = threshold;
    EXPECT_EQ(tree.filter(*img), 0);
    return fromImage(*img);
}

// output(p): the largest t <= f(p) for which p lies in a 4-connected
// component of {f >= t} of at least `area` pixels; the minimum when none does.
Pixels bruteForceOpening(const Pixels& f, int area)
{
    const int h = int(f.size()), w = int(f[0].size());
    std::vector<int> levels; // present values, descending: {f >= t} only changes at them
    for (const auto& r : f)
        levels.insert(levels.end(), r.begin(), r.end());
    std::sort(levels.begin(), levels.end(), std::greater<int>());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    // Counts the pixels reachable from (px, py) through values of at least t. The start itself is
    // counted untested, so t must not exceed its value. Pixels are marked when pushed, since
    // marking them when popped would let one be counted twice.
    auto componentArea = [&](int px, int py, int t) {
        std::vector<char> seen(size_t(w) * h, 0);
        std::vector<std::pair<int, int>> stack{{px, py}};
        seen[size_t(py) * w + px] = 1;
        int count = 0;
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            ++count;
            const int nx[4] = {x + 1, x, x - 1, x}, ny[4] = {y, y - 1, y, y + 1};
            for (int k = 0; k < 4; ++k)
                if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < w && ny[k] < h && !seen[size_t(ny[k]) * w + nx[k]] &&
                    f[size_t(ny[k])][size_t(nx[k])] >= t) {
                    seen[size_t(ny[k]) * w + nx[k]] = 1;
                    stack.push_back({nx[k], ny[k]});
                }
        }
        return count;
    };
    Pixels out = f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Starts at the pixel's own level and steps down until its component is large enough.
            // A blob of four 9s on a floor of 2 has area 4 at level 9, so with area 5 it moves on
            // to 2. The last level is accepted at any size, which gives the minimum.
            auto t = std::find(levels.begin(), levels.end(), f[size_t(y)][size_t(x)]);
            while (t + 1 != levels.end() && componentArea(x, y, *t) < area)
                ++t;
            out[size_t(y)][size_t(x)] = *t;
        }
    return out;
}

Pixels randomPixels(int w, int h, int levels, unsigned seed)
{
    std::mt19937 rng(seed);
    Pixels p(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w)));
    // Spreads the values evenly from 0: three levels give 0, 127 and 254. At least two levels are
    // needed, as levels - 1 is a divisor. Taking the generator's output directly makes the pixels
    // the same on each platform.
    for (auto& r : p)
        for (int& v : r)
            v = int(rng() % unsigned(levels)) * (255 / (levels - 1));
    return p;
}

TEST(MaxTree, EqualsTheBruteForceAreaOpening)
{
    // Few levels give large flat areas, while 256 leave most pixels a component of their own.
    for (int levels : {3, 6, 256})
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const Pixels f = randomPixels(12, 12, levels, seed);
            // Areas 0 and 1 must change nothing. The image has 144 pixels, so 144 is met only by
            // the whole image and 145 by no component, and both must give the minimum everywhere.
            for (int area : {0, 1, 2, 3, 5, 9, 17, 40, 144, 145})
                ASSERT_EQ(filtered(f, area), bruteForceOpening(f, area)) << levels << " " << seed << " " << area;
        }
}

TEST(MaxTree, ComponentCases)
{
    struct Case {
        std::string name;
        Pixels in;
        double threshold;
        Pixels want;
    };
    const Pixels blob = {{2, 2, 2, 2, 2}, {2, 9, 9, 2, 2}, {2, 9, 9, 2, 2}, {2, 2, 2, 2, 2}};
    const Pixels flatBlob = {{2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}, {2, 2, 2, 2, 2}};
    // The two 2x2 squares touch only diagonally. Counted separately they have 4 pixels each and
    // vanish at threshold 5; with diagonal contact counted they would have 8 and stay.
    const Pixels corner = {{1, 1, 1, 1, 1}, {1, 7, 7, 1, 1}, {1, 7, 7, 1, 1}, {1, 1, 1, 7, 7}, {1, 1, 1, 7, 7}};
    const Pixels edge = {{1, 1, 1, 1, 1, 1}, {1, 7, 7, 7, 7, 1}, {1, 7, 7, 7, 7, 1}, {1, 1, 1, 1, 1, 1}};
    // The plateau of 5 covers 4x4 = 16 pixels, including the one under the 9. Threshold 10 removes
    // only the spot, which falls to 5 and not to 1, and threshold 17 removes both.
    const Pixels nested = {{1, 1, 1, 1, 1, 1},
                           {1, 5, 5, 5, 5, 1},
                           {1, 5, 9, 5, 5, 1},
                           {1, 5, 5, 5, 5, 1},
                           {1, 5, 5, 5, 5, 1},
                           {1, 1, 1, 1, 1, 1}};
    Pixels spotless = nested;
    spotless[2][2] = 5;
    const Pixels constant(3, std::vector<int>(4, 77));
    const Pixels darkFloor = {{40, 60, 40}, {60, 200, 60}, {40, 60, 40}};
    const Case cases[] = {
        {"threshold 0", blob, 0, blob},
        {"threshold 1", blob, 1, blob},
        {"constant", constant, 1e6, constant},
        {"above the pixel count gives the minimum", darkFloor, 10, Pixels(3, std::vector<int>(3, 40))},
        {"blob of exactly the threshold survives", blob, 4, blob},
        {"blob one pixel short merges", blob, 5, flatBlob},
        {"corner contact: two components", corner, 5, Pixels(5, std::vector<int>(5, 1))},
        {"corner contact, each large enough", corner, 4, corner},
        {"edge contact: one component", edge, 8, edge},
        {"nested spot goes, plateau stays", nested, 10, spotless},
        {"plateau too goes", nested, 17, Pixels(6, std::vector<int>(6, 1))},
        {"1 x 1", {{123}}, 5, {{123}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(c.in, c.threshold), c.want) << c.name;
}

// A kept node's parent is larger, so kept too: every kept level stays as it
// is, and the shift rule gives what the keep rule gives.
TEST(MaxTree, ShiftRuleAgreesWithKeepRule)
{
    for (unsigned seed : {3u, 8u}) {
        const Pixels f = randomPixels(9, 7, 5, seed);
        LevelImage* in = LevelImageAlloc(9, 7);
        LevelImage* keep = LevelImageAlloc(9, 7);
        LevelImage* shift = LevelImageAlloc(9, 7);
        for (int p = 0; p < 63; ++p)
            in->pixels[p] = uint8_t(f[size_t(p / 9)][size_t(p % 9)]);
        MaxTreeRecord* tree = MaxTreeCreate(in);
        ASSERT_NE(tree, nullptr);
        // Both calls use the same tree and source but write to separate images, so the first must
        // leave the tree fit for the second. The result is the number of pixels, 9 * 7 = 63.
        EXPECT_EQ(MaxTreeLevelsKeep(tree, in, keep, 6), 63u);
        EXPECT_EQ(MaxTreeLevelsShift(tree, in, shift, 6), 63u);
        EXPECT_TRUE(std::equal(keep->pixels, keep->pixels + 63, shift->pixels));
        MaxTreeRelease(tree);
        LevelImageRelease(shift);
        LevelImageRelease(keep);
        LevelImageRelease(in);
    }
}

// Only the region is read and written, and an empty one is no work.
TEST(MaxTree, WorksOnTheRegion)
{
    const Pixels f = randomPixels(10, 8, 4, 5);
    auto img = toImage(f);
    // Moving the origin also takes 2 off the width and 1 off the height. Trimming 3 and 2 more
    // leaves a 5x5 region at (2, 1).
    img->shiftOrigin(2, 1);
    img->roiWidth -= 3;
    img->roiHeight -= 2;
    Pixels inner(5, std::vector<int>(5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            inner[size_t(y)][size_t(x)] = f[size_t(y + 1)][size_t(x + 2)];
    MaxTree tree;
    tree.areaThreshold = 4;
    ASSERT_EQ(tree.filter(*img), 0);
    EXPECT_EQ(fromImage(*img), bruteForceOpening(inner, 4));
    // Back to full image coordinates, so that the pixels around the region can be compared with
    // the input.
    img->resetRoi();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            if (x < 2 || y < 1 || x >= 7 || y >= 6) {
                EXPECT_EQ(img->at(x, y), f[size_t(y)][size_t(x)]) << x << "," << y;
            }
    img->roiWidth = 0;
    EXPECT_EQ(tree.filter(*img), 0);
}

// Every allocation of a call failing in turn: 7 and the image as it was.
TEST(MaxTree, AllocationFailureLeavesTheImage)
{
    const Pixels f = randomPixels(7, 5, 6, 2);
    int failures = 0;
    for (int k = 0;; ++k) {
        // The image is built before failures are switched on, so only allocations made by the
        // filter are hit.
        auto img = toImage(f);
        MaxTree tree;
        tree.areaThreshold = 6;
        primSetAllocFailure({k, -1});
        const int result = tree.filter(*img);
        // Switched off again before the checks, which allocate memory of their own.
        primSetAllocFailure({});
        if (result == 0) {
            EXPECT_EQ(fromImage(*img), bruteForceOpening(f, 6));
            break;
        }
        ++failures;
        EXPECT_EQ(result, 7) << k;
        // A failure late in the call must not leave a partly filtered image behind.
        EXPECT_EQ(fromImage(*img), f) << k;
    }
    // Guards against an empty pass: at least six separate allocations must have failed before the
    // filter got through.
    EXPECT_GT(failures, 5);
}

} // namespace

/*
 * Checks ImBMFFT's windowed block search against a direct search written out here. The image is
 * filled with seeded noise, MatchGroups supplies the reference grid and receives the results, and
 * proc() fills index and distance with groupSize entries per reference. Positions are stored as y
 * * posCountX + x, so expected codes are built or split with the same formula. Further cases plant
 * a copy near the right edge, freeze the window, and exercise buffer and plan setup.
 */
#include "dct3d/ImBMFFT.h"

#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qxtest::fillUniform;

double ssd(const GIMG<float>& img, int b, int x0, int y0, int x1, int y1)
{
    double s = 0;
    for (int i = 0; i < b; ++i)
        for (int j = 0; j < b; ++j) {
            const double d = double(img.row(y0 + i)[x0 + j]) - img.row(y1 + i)[x1 + j];
            s += d * d;
        }
    return s;
}

// Brute-force reference: the same window placement, every offset scored by a
// direct sum of squared differences, the same greedy pick with suppression.
void bruteForce(const GIMG<float>& img, const MatchGroups& g, int N, int b, int moveStep, int excl,
                std::vector<int>& index, std::vector<double>& dist)
{
    // A window of N holds N - b + 1 block origins per axis, and room is how far the window starts
    // before the reference. For N = 32 and b = 8 that is 25 origins and a room of 11.
    const int span = N - b + 1, room = (N - b - 2) / 2;
    index.assign(g.entries(), -1);
    dist.assign(g.entries(), 0.0);
    int cx = -1, cy = -1;
    for (int r = 0; r < g.refCountX * g.refCountY; ++r) {
        const int x = g.refStep * (r % g.refCountX), y = g.refStep * (r / g.refCountX);
        // Clamping keeps the whole window inside the image, so N must not exceed either side. In
        // the 70x66 case with N = 64 the origin can reach only 6 across and 2 down.
        int wx = std::min(std::max(x - room, 0), img.width - N), wy = std::min(std::max(y - room, 0), img.height - N);
        if (r > 0) {
            // Integer division truncates toward zero, so a shift smaller than moveStep in either
            // direction keeps the old origin. With moveStep 4 a shift of 3 stays and a shift of 4
            // moves; each axis decides alone.
            if ((wx - cx) / moveStep == 0)
                wx = cx;
            if ((wy - cy) / moveStep == 0)
                wy = cy;
        }
        // Stores the origin actually used, not the one wished for, so small shifts add up until
        // they reach moveStep. The value also carries over from the end of one reference row to
        // the start of the next.
        cx = wx;
        cy = wy;
        std::vector<double> score(size_t(span) * span);
        for (int oy = 0; oy < span; ++oy)
            for (int ox = 0; ox < span; ++ox)
                score[size_t(oy) * span + ox] = ssd(img, b, x, y, wx + ox, wy + oy);
        // Blanks a square of up to 2 * excl + 1 origins per side, cut at the window border; excl 0
        // blanks just the picked origin.
        auto suppress = [&](int sx, int sy) {
            for (int yy = std::max(0, sy - excl); yy <= std::min(span - 1, sy + excl); ++yy)
                for (int xx = std::max(0, sx - excl); xx <= std::min(span - 1, sx + excl); ++xx)
                    score[size_t(yy) * span + xx] = 1e30;
        };
        // The reference takes slot 0 unconditionally and keeps the distance 0 set by assign(). Its
        // surroundings are suppressed before the first pick, or it would win again.
        index[size_t(r) * g.groupSize] = y * g.posCountX + x;
        suppress(x - wx, y - wy);
        for (int j = 1; j < g.groupSize; ++j) {
            // min_element returns the first minimum, so a tie goes to the lower row, then the
            // lower column.
            const auto best = std::min_element(score.begin(), score.end());
            const int at = int(best - score.begin());
            index[size_t(r) * g.groupSize + j] = (wy + at / span) * g.posCountX + wx + at % span;
            dist[size_t(r) * g.groupSize + j] = *best;
            suppress(at % span, at / span);
        }
    }
}

TEST(ImBMFFT, MatchesBruteForceSearch)
{
    struct Case {
        int w, h, block, window, moveStep, excl, refStep;
    } cases[] = {
        {90, 77, 8, 32, 4, 3, 5},
        {70, 66, 8, 64, 4, 0, 9},
        {41, 37, 4, 17, 2, 1, 3}, // odd window
    };
    for (const Case& c : cases) {
        GIMG<float> img(c.w, c.h);
        fillUniform(img, unsigned(c.w + c.window));
        MatchGroups g(c.w, c.h, c.block, c.refStep, 8);
        ImBMFFT m(c.block, c.window, c.moveStep, c.excl);
        ASSERT_EQ(m.proc(&img, &g), 1);
        std::vector<int> index;
        std::vector<double> dist;
        bruteForce(img, g, c.window, c.block, c.moveStep, c.excl, index, dist);
        for (long k = 0; k < g.entries(); ++k) {
            // Positions must agree exactly, while distances get a tolerance because the reference
            // sums in double and the matcher returns float.
            ASSERT_EQ(g.index[k], index[k]) << "window " << c.window << " entry " << k;
            ASSERT_NEAR(g.distance[k], dist[k], 2e-3) << "window " << c.window << " entry " << k;
        }
    }
}

TEST(ImBMFFT, FindsACopyOfTheReferenceAtTheRightEdge)
{
    GIMG<float> img(100, 70);
    fillUniform(img, 9);
    // Reference at (88, 8); its copy at (70, 30), inside the window flush with
    // the right edge (origin 36).
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            img.row(30 + i)[70 + j] = img.row(8 + i)[88 + j];
    MatchGroups g(100, 70, 8, 4, 4);
    ImBMFFT m(8, 64, 4, 2);
    m.proc(&img, &g);
    // At a step of 4, grid row 2 is y = 8 and grid column 22 is x = 88.
    const long r = 2 * g.refCountX + 22; // (88, 8)
    EXPECT_EQ(g.index[r * 4], 8 * g.posCountX + 88);
    EXPECT_EQ(g.distance[r * 4], 0.0f);
    EXPECT_EQ(g.index[r * 4 + 1], 30 * g.posCountX + 70);
    EXPECT_NEAR(g.distance[r * 4 + 1], 0.0f, 1e-3f);

    // The top-left reference gets the window at the origin.
    MatchGroups one(100, 70, 8, 4, 1);
    m.proc(&img, &one);
    EXPECT_EQ(one.index[0], 0);
    EXPECT_EQ(one.distance[0], 0.0f);
    // With one entry per reference, entry 5 is the sixth reference of the top row, at x = 5 * 4 =
    // 20 and y = 0.
    EXPECT_EQ(one.index[5], 20); // group size 1: the reference alone
}

TEST(ImBMFFT, SmallMovesShareTheWindow)
{
    GIMG<float> img(120, 90);
    fillUniform(img, 11);
    MatchGroups g(120, 90, 8, 6, 8);
    ImBMFFT m(8, 32, 1000, 1); // the window never moves after the first reference
    m.proc(&img, &g);
    // Slot 0 is skipped because it holds the reference itself, which may lie far outside the
    // frozen window. The other picks must start within 0..24 on both axes, since 32 - 8 = 24.
    for (long r = 0; r < g.refCount(); ++r)
        for (int j = 1; j < 8; ++j) {
            const int code = g.index[r * 8 + j];
            EXPECT_LE(code % g.posCountX, 32 - 8) << r;
            EXPECT_LE(code / g.posCountX, 32 - 8) << r;
        }
}

TEST(ImBMFFT, PrepareKeepsOnlyValidChannelCounts)
{
    ImBMFFT m;
    m.prepare(10, 10, 3);
    EXPECT_EQ(m.nChannels, 0);
    m.prepare(10, 10, 2);
    EXPECT_EQ(m.nChannels, 2);
    EXPECT_EQ(m.ssi[1].width() * m.ssi[1].height(), 100);
    // Going back to one channel must also empty the table of the second one.
    m.prepare(12, 10, 1);
    EXPECT_EQ(m.nChannels, 1);
    EXPECT_TRUE(m.ssi[1].empty());

    // Defaults: blocks of 8, windows of 64; the plans come with the first use.
    GIMG<float> img(64, 64);
    fillUniform(img, 1);
    MatchGroups g(64, 64, 8, 8, 2);
    EXPECT_EQ(m.proc(&img, &g), 1);
    EXPECT_NE(m.planFwd, nullptr);
    // A real transform of length 64 yields 64 / 2 + 1 = 33 complex values, which take 66 floats.
    EXPECT_EQ(m.fftRow, 66);
}

} // namespace

/*
 * Tests three ways of finding similar blocks or vectors: ImBMAnn, ImBMCoarseFine and the KdForest
 * search. The block matchers read a textured tile and fill a MatchGroups record, whose entries are
 * checked for the reference coming first, ascending distances and planted copies. KdForest is fed
 * plain rows of floats and compared with a full scan. Seeded generators make each run use the same
 * data. Refusal cases write a marker into the record first, to show that a rejected call leaves it
 * alone.
 */
#include "dct3d/ImBMAnn.h"
#include "dct3d/ImBMCoarseFine.h"
#include "dct3d/KdForest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

namespace {

// Smooth random texture (box-filtered noise), so that neighbouring blocks
// differ but not wildly, with values around 0.5.
void fillTexture(GIMG<float>& t, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    const int w = t.roiWidth, h = t.roiHeight;
    // The noise is two samples wider and higher than the tile, so the 3x3 box at the last pixel
    // still reads inside it and no border case is needed.
    std::vector<float> n(size_t(w + 2) * (h + 2));
    for (float& v : n)
        v = d(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0.0f;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    s += n[size_t(y + i) * (w + 2) + x + j];
            t.at(x, y) = s / 9.0f;
        }
}

// Copies in place, pixel by pixel, so source and destination must not overlap or later reads would
// see pixels already overwritten.
void copyBlock(GIMG<float>& t, int sx, int sy, int dx, int dy, int size)
{
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            t.at(dx + j, dy + i) = t.at(sx + j, sy + i);
}

// Turns a reference number into the code stored in index: references run row by row on a grid of
// refStep, codes run row by row over all block positions.
int refCode(const MatchGroups& g, long r)
{
    const int x = int(r % g.refCountX) * g.refStep, y = int(r / g.refCountX) * g.refStep;
    return y * g.posCountX + x;
}

// Every reference finds itself first at distance 0, and the distances of its
// group ascend.
void expectSelfFirstAscending(const MatchGroups& g, int label)
{
    // Entries of reference r start at r * n. The zero distance is compared exactly, so a matcher
    // that leaves rounding residue on the self match fails here.
    const int n = g.groupSize;
    for (long r = 0; r < g.refCount(); ++r) {
        ASSERT_EQ(g.index[r * n], refCode(g, r)) << label << " ref " << r;
        ASSERT_EQ(g.distance[r * n], 0.0f) << label << " ref " << r;
        for (int j = 1; j < n; ++j)
            ASSERT_LE(g.distance[r * n + j - 1], g.distance[r * n + j]) << label << " ref " << r;
    }
}

TEST(ImBMAnn, EveryBlockFindsItselfFirst)
{
    for (int block : {8, 4}) {
        GIMG<float> tile(61, 53);
        fillTexture(tile, 3);
        MatchGroups g(61, 53, block, 3, 8);
        ImBMAnn ann(2, 32, 0.5f);
        ASSERT_EQ(ann.proc(&tile, &g), 1);
        expectSelfFirstAscending(g, block);
        // Covers the whole record, so a slot left unfilled with a negative code would be caught as
        // well as one past the last position.
        for (long i = 0; i < g.entries(); ++i) {
            ASSERT_GE(g.index[i], 0) << "block " << block;
            ASSERT_LT(g.index[i], g.posCountX * g.posCountY) << "block " << block;
        }
    }
}

TEST(ImBMAnn, FindsAShiftedCopyAtDistanceZero)
{
    GIMG<float> tile(64, 64);
    fillTexture(tile, 4);
    copyBlock(tile, 6, 9, 41, 30, 8);
    MatchGroups g(64, 64, 8, 3, 8);
    ImBMAnn ann(2, 32, 0.5f);
    ASSERT_EQ(ann.proc(&tile, &g), 1);
    const long r = 3 * g.refCountX + 2; // reference at (6, 9)
    ASSERT_EQ(refCode(g, r), 9 * g.posCountX + 6);
    // The copy ties with the reference at distance 0 and the order between them is not fixed, so
    // the codes at zero are gathered in a set and looked up.
    std::set<int> zero;
    for (int j = 0; j < 8 && g.distance[r * 8 + j] == 0.0f; ++j)
        zero.insert(g.index[r * 8 + j]);
    EXPECT_TRUE(zero.count(9 * g.posCountX + 6));
    EXPECT_TRUE(zero.count(30 * g.posCountX + 41));
}

TEST(ImBMAnn, DistancesFollowTheFeatures)
{
    // Flat tile: every match at distance 0.
    GIMG<float> flat(40, 40);
    primSet32f(0.3f, flat.roi, flat.step, flat.roiSize());
    MatchGroups g(40, 40, 8, 3, 8);
    ImBMAnn ann(2, 32, 0.5f);
    ASSERT_EQ(ann.proc(&flat, &g), 1);
    for (long i = 0; i < g.entries(); ++i)
        ASSERT_EQ(g.distance[i], 0.0f);

    // 8x8 blocks that differ only inside their 2x2 cells look the same.
    GIMG<float> cells(16, 8);
    // The left block is a constant 0.5. In the right one each 2x2 cell holds two values of 0.25
    // and two of 0.75, which also average 0.5.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            cells.at(x, y) = x < 8 ? 0.5f : ((x + y) % 2 ? 0.25f : 0.75f);
    float f8[2][16];
    ImBMAnn probe(1, -1, 0.5f);
    MatchGroups one(16, 8, 8, 8, 1);
    probe.proc(&cells, &one);
    // Features are stored as 16 floats per position, so the block at x = 8 in the top row starts
    // at 8 * 16.
    for (int i = 0; i < 16; ++i) {
        f8[0][i] = probe.features[i];
        f8[1][i] = probe.features[8 * 16 + i];
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(f8[0][i], f8[1][i], 1e-6f);

    // A brightness offset a between two 4x4 blocks costs (0.5 x 4 a)^2.
    GIMG<float> two(8, 4);
    const float a = 0.1f;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            two.at(x, y) = 0.2f + 0.01f * float((x % 4) * y) + (x >= 4 ? a : 0.0f);
    ImBMAnn exact(1, -1, 0.5f);
    // An 8x4 tile has five origins for a 4x4 block, x = 0 to 4, so a group of five has room for
    // every one of them and the block at 4 cannot be crowded out.
    MatchGroups pair(8, 4, 4, 4, 5);
    ASSERT_EQ(exact.proc(&two, &pair), 1);
    // Positions x = 0 and x = 4 are the two pure blocks; the reference at 0
    // finds the one at 4 among its neighbours.
    bool found = false;
    for (int j = 0; j < 5; ++j)
        if (pair.index[j] == 4) {
            // Both blocks share the same pattern, so only the offset contributes: with a = 0.1 the
            // distance is 4 * 0.01 = 0.04.
            EXPECT_NEAR(pair.distance[j], 4.0f * a * a, 1e-6f);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(ImBMAnn, RefusesOtherBlockSizesAndKeepsBuffersForOneGeometry)
{
    GIMG<float> tile(40, 40);
    fillTexture(tile, 5);
    MatchGroups bad(40, 40, 16, 3, 8);
    bad.index[0] = -5;
    ImBMAnn ann(2, 32, 0.5f);
    EXPECT_EQ(ann.proc(&tile, &bad), 0);
    EXPECT_EQ(bad.index[0], -5);

    MatchGroups g(40, 40, 8, 3, 8);
    ASSERT_EQ(ann.proc(&tile, &g), 1);
    // Equal data pointers after the second call show that the same geometry reuses the buffers
    // instead of allocating them again.
    const float* features = ann.features.data();
    const float* queries = ann.queries.data();
    ASSERT_EQ(ann.proc(&tile, &g), 1);
    EXPECT_EQ(ann.features.data(), features);
    EXPECT_EQ(ann.queries.data(), queries);
    // Only the reference step differs here, and that alone must count as a new geometry.
    MatchGroups other(40, 40, 8, 4, 8);
    ASSERT_EQ(ann.proc(&tile, &other), 1);
    EXPECT_EQ(ann.refStep, 4);
}

// The k nearest rows by brute force, nearest first, the lower row first on a
// tie of distances.
std::vector<std::pair<float, int>> bruteNearest(const std::vector<float>& rows, int dims, const float* q, int k)
{
    std::vector<std::pair<float, int>> all;
    for (size_t r = 0; r * dims < rows.size(); ++r) {
        // Sums in float and in dimension order. The exact search test compares these distances for
        // equality, so a wider type or another order could break it by a rounding step.
        float s = 0.0f;
        for (int i = 0; i < dims; ++i) {
            const float d = rows[r * dims + i] - q[i];
            s += d * d;
        }
        all.emplace_back(s, int(r));
    }
    // Pairs sort by distance and then by row number, which gives the tie rule stated above.
    std::sort(all.begin(), all.end());
    all.resize(std::min<size_t>(all.size(), size_t(k)));
    return all;
}

TEST(KdForest, ExactSearchAgreesWithBruteForce)
{
    // Continuous values, values on a coarse grid (many rows equal along the
    // split dimension, and ties of distance), all rows alike, fewer rows than k.
    struct Case {
        const char* name;
        int rows, dims, levels, k;
    } cases[] = {{"continuous", 700, 16, 0, 8}, {"grid", 900, 5, 3, 6}, {"alike", 60, 16, 1, 8}, {"few", 5, 3, 0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<float> rows(size_t(c.rows) * c.dims);
        // Levels of 0 keeps continuous values. Otherwise values are cut to whole numbers: with 3
        // levels 0.7 becomes int(2.1) = 2, and with 1 level the rows become all zeros.
        for (float& v : rows)
            v = c.levels ? float(int(u(rng) * c.levels)) : u(rng);
        KdForest forest;
        forest.build(rows.data(), size_t(c.rows), c.dims, 3, 9);
        std::vector<int> idx(size_t(c.k));
        std::vector<float> dist(size_t(c.k));
        for (int q = 0; q < c.rows; q += 7) {
            std::vector<float> query(rows.begin() + q * c.dims, rows.begin() + (q + 1) * c.dims);
            // Moves the query off the row it was taken from, so the best match is not simply a
            // distance of zero.
            query[0] += 0.01f;
            const auto want = bruteNearest(rows, c.dims, query.data(), c.k);
            // The result counts the rows found, not k: the "few" case asks for 8 among 5 rows and
            // must get 5.
            ASSERT_EQ(forest.search(query.data(), c.k, -1, idx.data(), dist.data()), int(want.size()));
            // Only distances are compared. Where rows tie, as in "alike", either row is a correct
            // answer, so checking idx would be too strict.
            for (size_t j = 0; j < want.size(); ++j)
                ASSERT_EQ(dist[j], want[j].first) << "query " << q << " rank " << j;
        }
    }
}

TEST(KdForest, ApproximateSearchIsRepeatableAndMostlyRight)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int dims = 16, n = 3000, k = 8;
    std::vector<float> rows(size_t(n) * dims);
    for (float& v : rows)
        v = u(rng);
    // Two forests built from the same rows with the same arguments must give identical answers,
    // even when the search is cut short.
    KdForest a, b;
    a.build(rows.data(), n, dims, 2, 77);
    b.build(rows.data(), n, dims, 2, 77);
    int idxA[k], idxB[k], hits = 0, queries = 0;
    float distA[k], distB[k];
    for (int q = 0; q < n; q += 11, ++queries) {
        const float* query = rows.data() + size_t(q) * dims;
        ASSERT_EQ(a.search(query, k, 32, idxA, distA), k);
        ASSERT_EQ(b.search(query, k, 32, idxB, distB), k);
        ASSERT_TRUE(std::equal(idxA, idxA + k, idxB)) << "query " << q;
        // The query is itself a row, so rank 0 must be that row; rank 1 is the first one that
        // tests the search.
        ASSERT_EQ(idxA[0], q);
        for (int j = 1; j < k; ++j)
            ASSERT_LE(distA[j - 1], distA[j]);
        // Counts how often the true nearest other row was found. Stepping by 11 through 3000 rows
        // makes 273 queries, and 273 / 4 is 68, so at least 69 hits are needed.
        hits += idxA[1] == bruteNearest(rows, dims, query, 2)[1].second;
    }
    // 32 checks in 3000 rows of 16 dimensions: the nearest other row is
    // found for a fair share of queries, far above what chance gives.
    EXPECT_GT(hits, queries / 4) << hits << " of " << queries;
}

TEST(ImBMAnn, SameTileSameMatches)
{
    GIMG<float> tile(61, 53);
    fillTexture(tile, 9);
    MatchGroups first(61, 53, 8, 3, 8), again(61, 53, 8, 3, 8), other(61, 53, 8, 3, 8);
    ImBMAnn ann(2, 24, 0.5f), fresh(2, 24, 0.5f);
    ASSERT_EQ(ann.proc(&tile, &first), 1);
    // Another tile in between must not change what this one gets.
    GIMG<float> between(40, 40);
    fillTexture(between, 10);
    MatchGroups g(40, 40, 8, 3, 8);
    // This tile also differs in size, so the matcher has to set itself up anew before it returns
    // to the first one.
    ASSERT_EQ(ann.proc(&between, &g), 1);
    ASSERT_EQ(ann.proc(&tile, &again), 1);
    // A matcher that has seen no other tile must agree too, which rules out results that depend on
    // earlier calls.
    ASSERT_EQ(fresh.proc(&tile, &other), 1);
    for (long i = 0; i < first.entries(); ++i) {
        ASSERT_EQ(first.index[i], again.index[i]) << i;
        ASSERT_EQ(first.index[i], other.index[i]) << i;
        ASSERT_EQ(first.distance[i], again.distance[i]) << i;
    }
}

TEST(ImBMCoarseFine, EveryBlockFindsItselfAndCostsAscend)
{
    // The second size is no multiple of the block or the step, so it covers tiles whose edges do
    // not fall on the reference grid.
    for (const auto& [w, h] : {std::pair{64, 64}, std::pair{67, 45}}) {
        GIMG<float> tile(w, h);
        fillTexture(tile, 6);
        MatchGroups g(w, h, 8, 4, 8);
        ImBMCoarseFine m;
        ASSERT_EQ(m.match(&tile, &g), 1) << w;
        expectSelfFirstAscending(g, w);
        for (long r = 0; r < g.refCount(); ++r) {
            const std::set<int> codes(g.index.data() + r * 8, g.index.data() + r * 8 + 8);
            ASSERT_EQ(codes.size(), 8u) << "a position is scored once per reference";
            // Distances are already known to ascend, so bounding the last slot bounds the whole
            // group.
            ASSERT_LT(g.distance[r * 8 + 7], 1e30f) << w << " ref " << r;
        }
    }
}

TEST(ImBMCoarseFine, FindsAShiftedCopy)
{
    GIMG<float> tile(64, 64);
    fillTexture(tile, 7);
    copyBlock(tile, 8, 12, 40, 28, 8);
    MatchGroups g(64, 64, 8, 4, 8);
    ImBMCoarseFine m;
    ASSERT_EQ(m.match(&tile, &g), 1);
    // At a step of 4, grid row 3 is y = 12 and grid column 2 is x = 8.
    const long r = 3 * g.refCountX + 2; // reference at (8, 12)
    ASSERT_EQ(refCode(g, r), 12 * g.posCountX + 8);
    EXPECT_EQ(g.distance[r * 8 + 1], 0.0f);
    // Reference and copy both cost 0, so the check accepts the copy in either of the first two
    // slots.
    std::set<int> first2 = {g.index[r * 8], g.index[r * 8 + 1]};
    EXPECT_TRUE(first2.count(28 * g.posCountX + 40));
}

TEST(ImBMCoarseFine, RefusesOtherShapesUntouched)
{
    GIMG<float> tile(64, 64);
    fillTexture(tile, 8);
    struct Shape {
        // Each shape departs from the accepted block 8, step 4, group 8 in one value only, so each
        // requirement is tested alone.
        int block, step, group;
    } shapes[] = {{4, 4, 8}, {8, 2, 8}, {8, 4, 4}, {8, 3, 8}};
    ImBMCoarseFine m;
    for (const Shape& s : shapes) {
        MatchGroups g(64, 64, s.block, s.step, s.group);
        g.index[0] = -9;
        EXPECT_EQ(m.match(&tile, &g), 0) << s.block << " " << s.step << " " << s.group;
        EXPECT_EQ(g.index[0], -9);
    }
    // A record made for another tile size has another reference grid.
    MatchGroups other(80, 64, 8, 4, 8);
    other.index[0] = -9;
    EXPECT_EQ(m.match(&tile, &other), 0);
    EXPECT_EQ(other.index[0], -9);
}

} // namespace

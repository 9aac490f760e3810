/*
 * Checks how CNLBase walks a plane in reference blocks and search tiles, seen through a subclass
 * that records what it is handed. proc() takes the plane pointers and calls createWork, TFdoABlock
 * and releaseWork on the Probe; the tests then compare the recorded visits with energies,
 * distances and positions worked out directly. The probe guards its records against calls from
 * several threads, so no test relies on the order of the visits. The last two tests cover refused
 * arguments and codes thrown from inside a slot.
 */
#include "nlm/CNLBase.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <tuple>
#include <vector>

using namespace qxtest;

namespace {

// One call of TFdoABlock. Entry i * searchWidth + j of dist belongs to the candidate block at
// (tileX + j, tileY + i); dist stays empty when the probe keeps no maps.
struct Visit {
    int refX, refY, tileX, tileY;
    float refEnergy;
    float self;              // the map at the reference's own position
    std::vector<float> dist; // searchHeight rows of searchWidth
};

// Records what the block loop hands to a denoiser.
class Probe final : public CNLBase {
public:
    using CNLBase::CNLBase;
    bool keepMaps = true;
    int throwInCreate = 0;
    int throwInBlock = 0;
    std::vector<Visit> visits;
    std::atomic<int> created{0}, released{0};

    void* createWork() override
    {
        // Thrown before the count goes up: a slot whose creation failed is not counted and is owed
        // no release.
        if (throwInCreate)
            throw throwInCreate;
        ++created;
        return new int(0);
    }
    int TFdoABlock(void*, int refX, int refY, int tileX, int tileY, float refEnergy, GIMG<float>* dist) override
    {
        if (throwInBlock)
            throw throwInBlock;
        // A tile narrower than block + step may leave a reference outside.
        const int rx = refX - tileX, ry = refY - tileY;
        // With block 8, step 3 and a tile of 10, the tile of the block position at 0 starts at
        // column 1, so the reference at column 0 has rx = -1. Reading the map there would leave
        // its bounds; self becomes NAN instead, which fails any ASSERT_NEAR made on it.
        const bool inside = rx >= 0 && ry >= 0 && rx < searchWidth && ry < searchHeight;
        Visit v{refX, refY, tileX, tileY, refEnergy, inside ? dist->at(rx, ry) : NAN, {}};
        if (keepMaps)
            for (int i = 0; i < searchHeight; ++i)
                v.dist.insert(v.dist.end(), dist->roiRow(i), dist->roiRow(i) + searchWidth);
        // The map has been copied by now, so threads wait for one another only while the finished
        // visit is moved in.
        std::lock_guard<std::mutex> lock(mutex_);
        visits.push_back(std::move(v));
        return 0;
    }
    void releaseWork(void* work) override
    {
        ++released;
        delete static_cast<int*>(work);
    }

private:
    std::mutex mutex_;
};

// Owns the planes and keeps the bare pointers that proc() takes, so it must outlive the run. Each
// channel gets its own seed, since equal channels would hide a mix-up between them.
struct Planes {
    std::vector<std::unique_ptr<GIMG<float>>> owned;
    std::vector<GIMG<float>*> ptrs;
    Planes(int w, int h, int channels, unsigned seed)
    {
        for (int c = 0; c < channels; ++c) {
            owned.push_back(std::make_unique<GIMG<float>>(w, h));
            fillUniform(*owned.back(), seed + unsigned(c));
            ptrs.push_back(owned.back().get());
        }
    }
};

double blockSsd(const std::vector<GIMG<float>*>& planes, int bw, int x0, int y0, int x1, int y1)
{
    double s = 0;
    for (const GIMG<float>* p : planes)
        for (int i = 0; i < bw; ++i)
            for (int j = 0; j < bw; ++j) {
                const double d = double(p->at(x0 + j, y0 + i)) - p->at(x1 + j, y1 + i);
                s += d * d;
            }
    return s;
}

double blockEnergy(const std::vector<GIMG<float>*>& planes, int bw, int x, int y)
{
    double s = 0;
    for (const GIMG<float>* p : planes)
        for (int i = 0; i < bw; ++i)
            for (int j = 0; j < bw; ++j)
                s += double(p->at(x + j, y + i)) * p->at(x + j, y + i);
    return s;
}

TEST(CNLBase, DistanceMapsAreTheSquaredDistancesOfEveryCandidate)
{
    struct Case {
        int w, h, channels, block, search;
    } cases[] = {
        {45, 40, 1, 8, 32},
        {38, 35, 2, 6, 21}, // odd tile: padded transform rows
        {33, 30, 3, 5, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " channels " << c.channels);
        Planes planes(c.w, c.h, c.channels, unsigned(c.w));
        Probe probe(c.block, c.search);
        ASSERT_EQ(probe.proc(planes.ptrs.data(), c.channels), 0);
        ASSERT_FALSE(probe.visits.empty());
        // A block of 8 fits into a tile of 32 at offsets 0 to 24, which makes 25 candidates each
        // way.
        const int cand = c.search - c.block + 1;
        for (const Visit& v : probe.visits) {
            const double e = blockEnergy(planes.ptrs, c.block, v.refX, v.refY);
            ASSERT_NEAR(v.refEnergy, e, 1e-5 * e);
            for (int i = 0; i < c.search; ++i)
                for (int j = 0; j < c.search; ++j) {
                    const float got = v.dist[size_t(i) * c.search + j];
                    // Where the candidate block would stick out of the tile, the map holds exactly
                    // the reference's energy instead of a distance.
                    if (i >= cand || j >= cand) {
                        ASSERT_EQ(got, v.refEnergy) << i << "," << j;
                        continue;
                    }
                    const double want = blockSsd(planes.ptrs, c.block, v.refX, v.refY, v.tileX + j, v.tileY + i);
                    // The tolerance is relative, but never less than 1e-6 of the energy: at the
                    // reference itself want is 0, and a purely relative bound would allow no
                    // rounding at all.
                    ASSERT_NEAR(got, want, 1e-4 * std::max(want, 1e-2 * e)) << i << "," << j;
                }
            const int rx = v.refX - v.tileX, ry = v.refY - v.tileY;
            ASSERT_NEAR(v.dist[size_t(ry) * c.search + rx], 0.0f, 1e-5 * e);
        }
        EXPECT_EQ(probe.created.load(), probe.released.load());
    }
}

using Place = std::tuple<int, int, int, int>;

// The reference blocks and tiles of a run, restated: block positions every
// step columns and every two steps rows, four references each, the last
// column and row clamped; the tile centred and clamped to the plane.
std::vector<Place> expectedPlaces(int w, int h, int block, int search, int step)
{
    // The floor matters when the tile is narrower than block + step: (10 - 8 - 3) / 2 is -0.5 and
    // gives -1, where integer division would give 0. For 32, 8 and 3 it turns 10.5 into 10.
    const int margin = int(std::floor((search - block - step) / 2.0));
    std::vector<Place> out;
    for (int y0 = 0; y0 < h - step + 1; y0 += 2 * step)
        for (int x0 = 0; x0 < w - 2 * step + 1; x0 += step) {
            // Block positions advance by one step in x but hold references at x0 and x0 + step, so
            // most columns come up twice. With step 3 and a tile of 32 in a plane of 61, column 15
            // is visited from x0 = 12 in the tile at 2 and from x0 = 15 in the tile at 5. Such
            // repeats stay in the list, so the comparison also checks how often a place is
            // visited.
            const int tx = std::clamp(x0 - margin, 0, w - search), ty = std::clamp(y0 - margin, 0, h - search);
            for (int r = 0; r < 4; ++r)
                out.emplace_back(std::min(x0 + (r & 1) * step, w - block), std::min(y0 + (r >> 1) * step, h - block),
                                 tx, ty);
        }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CNLBase, VisitsEveryReferenceOfTheLayout)
{
    struct Case {
        int w, h, block, search, step;
    } cases[] = {
        {61, 47, 8, 32, 3},  // last column and row clamped
        {32, 32, 8, 32, 3},  // the plane is one tile: every tile at (0, 0)
        {29, 23, 8, 10, 3},  // a tile narrower than block + step
        {50, 41, 10, 32, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " search " << c.search);
        Planes planes(c.w, c.h, 1, 3);
        Probe probe(c.block, c.search);
        probe.stepX = probe.stepY = c.step;
        probe.keepMaps = false;
        ASSERT_EQ(probe.proc(planes.ptrs.data(), 1), 0);
        std::vector<Place> got;
        for (const Visit& v : probe.visits)
            got.emplace_back(v.refX, v.refY, v.tileX, v.tileY);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expectedPlaces(c.w, c.h, c.block, c.search, c.step));
        // After sorting, the last entry has the largest refX; it must be the rightmost position at
        // which a block still fits.
        EXPECT_EQ(std::get<0>(got.back()), c.w - c.block);
    }
    // The defaults: a step of 3 and tiles 10 pixels up and left of the block.
    Probe d;
    EXPECT_EQ(d.stepX, 3);
    EXPECT_EQ(Probe(10, 32).stepX, 3);
    // A real transform of 32 values gives 17 complex ones, or 34 floats.
    EXPECT_EQ(Probe(8, 32).fftRowFloats, 34);
}

TEST(CNLBase, BlockEnergiesStayExactOnLargePlanes)
{
    const int n = 2048;
    Planes planes(n, n, 1, 9);
    Probe probe(8, 32);
    // computeSSI is called here without proc(), so setup() has to give the object its plane size
    // and channel count first.
    probe.setup(n, n, 1);
    ASSERT_EQ(probe.computeSSI(planes.ptrs.data()), 0);
    const double want = blockEnergy(planes.ptrs, 8, n - 8, n - 8);
    // A relative error of 1e-9 is finer than the rounding of a float, about 6e-8, so the far
    // corner needs sums held in double.
    EXPECT_NEAR(probe.ssi[0].block(n - 8, n - 8, 8, 8), want, 1e-9 * want);

    // Through the maps, on few references spread over the plane.
    Probe sparse(8, 32);
    sparse.stepX = sparse.stepY = 12;
    // The layout gives 169 x 85 positions of four references, 57460 visits; with maps of 1024
    // floats they would take some 235 MB.
    sparse.keepMaps = false;
    ASSERT_EQ(sparse.proc(planes.ptrs.data(), 1), 0);
    int deep = 0;
    for (const Visit& v : sparse.visits) {
        const double e = blockEnergy(planes.ptrs, 8, v.refX, v.refY);
        ASSERT_NEAR(v.refEnergy, e, 1e-5 * e) << v.refX << "," << v.refY;
        ASSERT_NEAR(v.self, 0.0f, 1e-4 * e) << v.refX << "," << v.refY;
        // Counts references near the bottom right corner, so that the test cannot pass without
        // having looked there.
        deep += v.refX > n - 64 && v.refY > n - 64;
    }
    EXPECT_GT(deep, 0);
}

TEST(CNLBase, RefusesBadRunsWithoutTouchingAnything)
{
    Planes planes(40, 40, 3, 1);
    Planes small(31, 40, 1, 1);
    Probe probe;
    EXPECT_EQ(probe.proc(planes.ptrs.data(), 0), 4);
    // ptrs has three entries, so a count of 4 has to be turned down before a fourth pointer is
    // read.
    EXPECT_EQ(probe.proc(planes.ptrs.data(), 4), 4);
    EXPECT_EQ(probe.matchChannels, 0);
    EXPECT_TRUE(probe.ssi[0].empty());
    EXPECT_EQ(probe.proc(small.ptrs.data(), 1), 2) << "narrower than the tile";
    GIMG<float>* mixed[2] = {planes.ptrs[0], small.ptrs[0]};
    EXPECT_EQ(probe.proc(mixed, 2), 2);
    Probe tiny(8, 6); // a tile smaller than a block
    EXPECT_EQ(tiny.proc(planes.ptrs.data(), 1), 2);
    probe.stepX = 0;
    EXPECT_EQ(probe.proc(planes.ptrs.data(), 1), 4);
    EXPECT_TRUE(probe.visits.empty());
    EXPECT_EQ(probe.created.load(), 0);
}

TEST(CNLBase, CodesThrownInASlotReachTheCaller)
{
    Planes planes(70, 64, 1, 2);
    Probe creating;
    creating.throwInCreate = qxerr::GroupGains;
    EXPECT_EQ(thrownCode([&] { creating.proc(planes.ptrs.data(), 1); }), qxerr::GroupGains);

    Probe blocking;
    blocking.throwInBlock = qxerr::GuardRow;
    EXPECT_EQ(thrownCode([&] { blocking.proc(planes.ptrs.data(), 1); }), qxerr::GuardRow);
    EXPECT_GT(blocking.created.load(), 0);
    // Slots that were created must be released even when a block throws.
    EXPECT_EQ(blocking.created.load(), blocking.released.load());

    // The object stays usable.
    blocking.throwInBlock = 0;
    EXPECT_EQ(blocking.proc(planes.ptrs.data(), 1), 0);
    EXPECT_FALSE(blocking.visits.empty());
}

} // namespace

/*
 * Checks how a plane is cut into overlapping tiles, and how tiles are read, cross-faded and
 * written back. After init, getABlockLoc hands out tile origins until none is left; getInBlock and
 * saveOutBlock then move pixels between the planes and a tile of blockW x blockH, sizes that exist
 * only once init has run. Unwritten output pixels carry a marker, which decides whether a ramp
 * blends or simply stores. Worker threads share one walker but own their tiles, and the result
 * must not depend on their number.
 */
#include "dct3d/BlockProcPmPnT.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Layout {
    int n, tile, margin;
    int count, block, step;
};

// The table straddles the points where the count changes: 159 still fits one tile and 160 takes
// two, 319 takes two and 320 three. With a single tile, block and step both equal the plane size,
// even for 32, which is far below the tile size.
TEST(BlockLayoutEven, CountsStepsAndBlocks)
{
    const Layout cases[] = {
        {1000, 128, 8, 8, 134, 126},  {200, 128, 8, 2, 108, 100},   {3000, 240, 32, 14, 248, 216},
        {2133, 128, 8, 18, 126, 118}, {159, 128, 8, 1, 159, 159},   {160, 128, 8, 2, 88, 80},
        {319, 128, 8, 2, 168, 160},   {320, 128, 8, 3, 118, 109}, {32, 128, 8, 1, 32, 32},
        {999, 800, 32, 1, 999, 999},  {1001, 800, 32, 2, 532, 500},
    };
    for (const Layout& c : cases) {
        int block = -1, step = -1;
        EXPECT_EQ(blockLayoutEven(c.n, c.tile, c.margin, &block, &step), c.count) << c.n;
        EXPECT_EQ(block, c.block) << c.n;
        EXPECT_EQ(step, c.step) << c.n;
    }
}

struct Planes {
    // The planes are held by pointer so that the addresses handed out by add stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<GIMG<short>>> owned;
    GIMG<short>* add(int w, int h, short value = 0)
    {
        owned.push_back(std::make_unique<GIMG<short>>(w, h));
        GIMG<short>* p = owned.back().get();
        primSet16(value, p->buf, p->step, p->size());
        return p;
    }
};

// A walker over one output plane of w x h, filled with value, in tiles of 128
// with margin 8 and trim 2.
struct OneOutput {
    // Declared before out, because the constructor initialises out by calling planes.add.
    Planes planes;
    GIMG<short>* out;
    BlockProcPmPnT bp;
    OneOutput(int w, int h, short value = 0) : out(planes.add(w, h, value)) {}
    // Kept apart from the constructor so that a test can change the plane first, for example empty
    // its region.
    int init() { return bp.init(0, nullptr, 1, &out, 128, 128, 8, 2); }
};

// Drains the walker: afterwards it has no tile left, so a test calls this once per init.
std::vector<std::pair<int, int>> walk(BlockProcPmPnT& bp)
{
    std::vector<std::pair<int, int>> origins;
    int x, y;
    while (bp.getABlockLoc(&x, &y))
        origins.emplace_back(x, y);
    return origins;
}

TEST(BlockProcPmPnT, WalkGivesVeryWidePlanesAnExtraTile)
{
    OneOutput t(2133, 40);
    ASSERT_EQ(t.init(), 1);
    EXPECT_EQ(t.bp.countX, 18);
    const auto origins = walk(t.bp);
    // Eighteen tiles of 126 at step 118 end at 17 * 118 + 126 = 2132, one pixel short of 2133. The
    // extra tile starts at 2133 - 126 = 2007 to cover that pixel.
    ASSERT_EQ(origins.size(), 19u); // one more than countX, all in one row
    EXPECT_EQ(origins[16].first, 1888);
    EXPECT_EQ(origins[17].first, 2006);
    EXPECT_EQ(origins[18].first, 2007);
    for (const auto& o : origins)
        EXPECT_EQ(o.second, 0);
}

TEST(BlockProcPmPnT, WalkCoversThePlaneRowByRowAndClampsTheLastTile)
{
    OneOutput t(200, 1000);
    ASSERT_EQ(t.init(), 1);
    const auto origins = walk(t.bp);
    ASSERT_EQ(origins.size(), size_t(2 * 8));
    EXPECT_EQ(origins[0], std::make_pair(0, 0));
    EXPECT_EQ(origins[1], std::make_pair(200 - 108, 0)); // second tile flush right
    EXPECT_EQ(origins[2], std::make_pair(0, 126));
    // The regular position would be 7 * 126 = 882, but a tile of 134 would then pass the edge at
    // 1000, so it is moved back to 866.
    EXPECT_EQ(origins.back(), std::make_pair(92, 1000 - 134));
}

TEST(BlockProcPmPnT, EmptyPlaneHasNoTileAndBadCountsAreRefused)
{
    OneOutput t(64, 64, 5);
    // The region is emptied before init, which still succeeds; the walk simply ends at once. The
    // fill value 5 survives this init and is used below to detect writes.
    t.out->roiHeight = 0;
    ASSERT_EQ(t.init(), 1);
    int x, y;
    EXPECT_FALSE(t.bp.getABlockLoc(&x, &y));

    t.out->resetRoi();
    GIMG<short>* many[7] = {t.out, t.out, t.out, t.out, t.out, t.out, t.out};
    BlockProcPmPnT refused;
    // Seven planes are too many on either side, a negative count is refused, and at least one
    // output is needed. Zero inputs are fine, as OneOutput relies on that.
    EXPECT_EQ(refused.init(7, many, 1, many, 128, 128, 8, 2), 0);
    EXPECT_EQ(refused.init(0, nullptr, 0, many, 128, 128, 8, 2), 0);
    EXPECT_EQ(refused.init(-1, many, 1, many, 128, 128, 8, 2), 0);
    EXPECT_EQ(refused.init(1, many, 7, many, 128, 128, 8, 2), 0);
    EXPECT_EQ(t.out->at(3, 3), 5) << "a refused init must not touch the outputs";
}

// Saves a constant float tile at each origin in turn.
void saveConstant(BlockProcPmPnT& bp, int x, int y, float value)
{
    // The tile takes its size from the walker, so init must have succeeded before.
    GIMG<float> tile(bp.blockW, bp.blockH);
    primSet32f(value, tile.roi, tile.step, tile.roiSize());
    bp.saveOutBlock(x, y, 0, &tile);
}

TEST(BlockProcPmPnT, SaveScalesClampsAndMarksUnwritten)
{
    OneOutput t(100, 40);
    ASSERT_EQ(t.init(), 1);
    ASSERT_EQ(t.bp.blockW, 100);
    EXPECT_EQ(t.out->at(50, 20), BlockProcPmPnT::kUnwritten);

    saveConstant(t.bp, 0, 0, 1.0f);
    // Full scale is 32768, so 1.0 would not fit a short and is limited to 32767, while 0.25 gives
    // 8192 exactly.
    EXPECT_EQ(t.out->at(50, 20), 32767);
    saveConstant(t.bp, 0, 0, -3.0f);
    EXPECT_EQ(t.out->at(50, 20), -32767) << "the float path never writes the marker";
    saveConstant(t.bp, 0, 0, 0.25f);
    EXPECT_EQ(t.out->at(50, 20), 8192);
    // A NaN is saved as 0: it blends like any value and never becomes the marker.
    const short rampRow = t.out->at(50, 3); // tile weight 1/4
    saveConstant(t.bp, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(t.out->at(50, 20), 0);
    // Row 3 is the second ramp row with weight 1/4 for the new tile. With the NaN taken as 0,
    // three quarters of the old value remain.
    EXPECT_EQ(t.out->at(50, 3), short(0.75f * rampRow));
    saveConstant(t.bp, 0, 0, 0.25f);
    // The outer trim pixels are written only inside the ramp bands.
    EXPECT_EQ(t.out->at(0, 20), BlockProcPmPnT::kUnwritten);
    EXPECT_EQ(t.out->at(50, 1), BlockProcPmPnT::kUnwritten);
    EXPECT_NE(t.out->at(2, 20), BlockProcPmPnT::kUnwritten); // first ramp column
}

TEST(BlockProcPmPnT, RampsCrossFadeOverwrittenPixelsOnly)
{
    OneOutput t(100, 40);
    ASSERT_EQ(t.init(), 1);
    // Into an unwritten plane the ramp takes the tile value unblended.
    saveConstant(t.bp, 0, 0, 8192.0f / 32768.0f);
    EXPECT_EQ(t.out->at(50, 2), 8192);
    EXPECT_EQ(t.out->at(50, 5), 8192);
    // Over it, row trim + i gets weight i / 4 for the new tile.
    saveConstant(t.bp, 0, 0, 16384.0f / 32768.0f);
    EXPECT_EQ(t.out->at(50, 2), 8192);          // w = 0
    EXPECT_EQ(t.out->at(50, 3), 8192 + 2048);   // w = 1/4
    EXPECT_EQ(t.out->at(50, 4), 8192 + 4096);   // w = 1/2
    EXPECT_EQ(t.out->at(50, 5), 8192 + 6144);   // w = 3/4
    EXPECT_EQ(t.out->at(50, 6), 16384);         // inner part replaces
    EXPECT_EQ(t.out->at(50, 40 - 1 - 2), 8192); // bottom band, w = 0
    // Where a row band meets a column band the pixel is blended twice, rows first.
    const float once = 16384.0f * 0.25f + 8192.0f * 0.75f;
    // The row pass gives 4096 + 6144 = 10240, and the column pass blends the tile in again: 4096 +
    // 7680 = 11776.
    EXPECT_EQ(t.out->at(3, 3), static_cast<short>(16384.0f * 0.25f + once * 0.75f));
}

TEST(BlockProcPmPnT, TruncatesBlendsTowardZero)
{
    OneOutput t(100, 40);
    ASSERT_EQ(t.init(), 1);
    saveConstant(t.bp, 0, 0, -101.0f / 32768.0f);
    saveConstant(t.bp, 0, 0, -100.0f / 32768.0f);
    // The blend is -25 - 75.75. Rounding to nearest or downwards would give -101, so the test
    // tells the three apart.
    EXPECT_EQ(t.out->at(50, 3), -100); // -100.75 truncates to -100
}

// Every tile is fetched, left unchanged and saved by worker threads; the
// plane comes back exactly inside the border, whatever the thread count.
std::vector<short> identityPass(const GIMG<short>& src, int threads)
{
    const int w = src.width, h = src.height;
    GIMG<short> out(w, h);
    // init takes pointers to non-const planes; the source is only read here.
    GIMG<short>* in = const_cast<GIMG<short>*>(&src);
    GIMG<short>* o = &out;
    BlockProcPmPnT bp;
    EXPECT_EQ(bp.init(1, &in, 1, &o, 128, 128, 8, 2), 1);
    // An exception must not leave an OpenMP region. Each tile's work runs inside errors.run, and
    // rethrow raises a stored error on the calling thread after the region has ended.
    qx::ErrorCarrier errors;
#pragma omp parallel num_threads(threads) default(none) shared(bp, errors)
    {
        GIMG<float> tile(bp.blockW, bp.blockH);
        int x, y;
        while (bp.getABlockLoc(&x, &y))
            errors.run([&] {
                bp.getInBlock(x, y, 0, &tile);
                bp.saveOutBlock(x, y, 0, &tile);
            });
    }
    errors.rethrow();
    std::vector<short> result(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            result[size_t(y) * w + x] = out.at(x, y);
    return result;
}

TEST(BlockProcPmPnT, OneThreadAndManyGiveTheSamePlane)
{
    const int w = 517, h = 301;
    GIMG<short> src(w, h);
    std::mt19937 rng(7);
    // The range stays clear of the limits of a short, so neither clamping nor the marker can alter
    // a pixel. Where tiles overlap both hold the same value, and blending it with itself in
    // quarters is exact, so the order of saving has no influence.
    std::uniform_int_distribution<int> d(-30000, 30000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.at(x, y) = static_cast<short>(d(rng));
    const auto one = identityPass(src, 1);
    const auto many = identityPass(src, 8);
    EXPECT_EQ(one, many);
    // The outer two pixels are the trim, which no tile writes, so they are left out of the
    // comparison with the source.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x)
            ASSERT_EQ(one[size_t(y) * w + x], src.at(x, y)) << x << "," << y;
}

TEST(BlockProcPmPnT, GetInBlockScalesAndShortOverloadsCopy)
{
    Planes p;
    GIMG<short>* in = p.add(300, 300, 0);
    in->at(130, 140) = 16384;
    in->at(131, 140) = -32768;
    GIMG<short>* out = p.add(300, 300);
    BlockProcPmPnT bp;
    GIMG<short>* ins[1] = {in};
    ASSERT_EQ(bp.init(1, ins, 1, &out, 128, 128, 8, 2), 1);
    GIMG<float> tile(bp.blockW, bp.blockH);
    // The origin (126, 136) puts plane pixel (130, 140) at (4, 4) of the tile. Division by 32768
    // makes 16384 into 0.5 and -32768 into -1.
    bp.getInBlock(126, 136, 0, &tile);
    EXPECT_FLOAT_EQ(tile.at(4, 4), 0.5f);
    EXPECT_FLOAT_EQ(tile.at(5, 4), -1.0f);

    GIMG<short> raw(bp.blockW, bp.blockH);
    bp.getInBlock(126, 136, 0, &raw);
    EXPECT_EQ(raw.at(5, 4), -32768);
    bp.saveOutBlock(126, 136, 0, &raw);
    EXPECT_EQ(out->at(130, 140), 16384);
    EXPECT_EQ(out->at(131, 140), -32767) << "a 16-bit tile never writes the marker either";
}

} // namespace

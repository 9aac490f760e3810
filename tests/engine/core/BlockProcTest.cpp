/*
 * Tests the classes that cut an image into overlapping blocks, hand each block out as float planes
 * or interleaved pixels and write it back with a cross-fade. The first tests cover the parts:
 * block layout, blend weights, rounding and the cursor. The later ones walk whole images through
 * getNextBlock() and setBlock() in turn until the fetch returns null, with different pairings of
 * host images and 16-bit planes. Row buffers get tests of their own for caller-supplied allocators
 * and for the guard byte behind the data.
 */
#include "core/BlockProcC3P3.h"
#include "core/BlockProcC3Pn.h"
#include "core/BlockProcPmPn.h"
#include "core/BlockProcPnC3.h"
#include "core/errors.h"

#include "engineErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using qxtest::thrownCode;

// Block sizes come out as multiples of 16. For n 2000 the fifth block starts at 4 * 373 = 1492 and
// ends at 2004, just past the image. For n 97 two blocks of 48 reach only 96, so the count alone
// does not promise full coverage; the cursor test below shows how the last column is reached.
TEST(BlockLayout, WorkedValues)
{
    struct Case {
        int n, preferred;
        float overlap;
        int count, block, step;
    } cases[] = {
        {700, 512, 0.08203125f, 1, 704, 704},   {768, 512, 0.08203125f, 2, 432, 384},
        {1000, 512, 0.08203125f, 2, 544, 512},  {1410, 512, 0.08203125f, 3, 512, 450},
        {2000, 512, 0.08203125f, 5, 512, 373},  {4000, 512, 0.08203125f, 9, 512, 437},
        {3000, 348, 0.1f, 10, 352, 295},        {97, 64, 0.0f, 2, 48, 48},
        {5, 64, 0.1f, 1, 16, 16},
    };
    for (const Case& c : cases) {
        int block = 0, step = 0;
        EXPECT_EQ(blockLayout(c.n, c.preferred, &block, &step, c.overlap), c.count) << c.n;
        EXPECT_EQ(block, c.block) << c.n;
        EXPECT_EQ(step, c.step) << c.n;
    }
    EXPECT_EQ(roundUp16(0), 0);
    EXPECT_EQ(roundUp16(16), 16);
    EXPECT_EQ(roundUp16(17), 32);
}

// Ramps of one to three samples ignore the shape and use (i + 1) / (n + 1), so they touch neither
// 0 nor 1. From four samples on they start at 0 and end at 1. With alpha 0.01 the steps are even,
// i / (n - 1); with -0.05 the curve is S-shaped and its last two weights are both 1.
TEST(BlendRamp, FixedShortRampsAndShapes)
{
    struct Case {
        int n;
        float alpha;
        std::vector<float> want;
    } cases[] = {
        {1, -0.05f, {0.5f}},
        {2, -0.05f, {0.33333f, 0.66667f}},
        {3, -0.05f, {0.25f, 0.5f, 0.75f}},
        {4, -0.05f, {0.0f, 0.5f, 1.0f, 1.0f}},
        {5, -0.05f, {0.0f, 0.2368f, 0.7632f, 1.0f, 1.0f}},
        {8, -0.05f, {0.0f, 0.0474f, 0.217f, 0.5f, 0.783f, 0.9526f, 1.0f, 1.0f}},
        {4, 0.01f, {0.0f, 1.0f / 3, 2.0f / 3, 1.0f}},
    };
    for (const Case& c : cases) {
        const auto w = blendRamp(c.n, c.alpha);
        ASSERT_EQ(w.size(), c.want.size());
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], c.want[i], 1e-4f) << "n " << c.n << " i " << i;
    }
}

// Faded overlap rows round to nearest, ties to even, negative samples
// alike: at weight 0.5 the samples -3 and -4 give -4, not the -3 that
// truncation toward zero would.
TEST(BlockFlush, FadedRowsRoundToNearest)
{
    const short buffer[5] = {-3, 3, -3, -2, 100};
    short dst[5] = {-4, 4, -2, -5, 101};
    const float weight[1] = {0.5f};
    blockk::flushRows(buffer, int(sizeof(buffer)), dst, int(sizeof(dst)), 5, 1, 1, weight);
    // The halves are -3.5, 3.5, -2.5, -3.5 and 100.5. Rounding away from zero would turn the third
    // into -3 and the last into 101.
    const short want[5] = {-4, 4, -2, -4, 100};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(dst[x], want[x]) << buffer[x];
}

// The layout counts two blocks of 48 for 97 columns, yet three positions are visited: 0, 48, and
// then 96 pulled back to 97 - 48 = 49 so that the block ends at the image edge. A loop that ran
// countX times would miss the last column.
TEST(BlockCursor, StepsAndClampsRatherThanCounting)
{
    BlockGrid g;
    g.layout(97, 20, 64, 64, 0.0f);
    EXPECT_EQ(g.countX, 2);
    std::vector<int> xs;
    do {
        xs.push_back(g.curX);
    } while (g.advance() && g.curY == 0);
    EXPECT_EQ(xs, (std::vector<int>{0, 48, 49}));
}

// A host image of w x h pixels of 3 samples with a padded row.
template <class T>
struct Host {
    // rowBytes counts bytes, not samples, and includes ten bytes of padding: 20 pixels of u8 give
    // 70. The padding starts as 0xEE, so a stray write shows up.
    int w, h, rowBytes;
    std::vector<u8> bytes;
    Host(int w_, int h_) : w(w_), h(h_), rowBytes(int(w_ * 3 * sizeof(T)) + 10), bytes(size_t(rowBytes) * h_ + 8, 0xEE) {}
    T* row(int y) { return reinterpret_cast<T*>(bytes.data() + size_t(y) * rowBytes); }
    u8* data() { return bytes.data(); }
    // The upper bound is inclusive, and a fixed seed gives the same image on each run.
    void fillRandom(unsigned seed, int maxValue)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x)
                row(y)[x] = T(rng() % (maxValue + 1));
    }
    // Compares the pixels only; the padding of the two images may differ.
    bool samePixels(Host& o)
    {
        for (int y = 0; y < h; ++y)
            if (std::memcmp(row(y), o.row(y), sizeof(T) * 3 * w) != 0)
                return false;
        return true;
    }
};

// Fetches and stores each block unchanged, which must reproduce the image whatever the overlap,
// since fading between two equal values gives that value again. The mode given to the constructor
// decides which fetch call works.
template <class T>
void identityWalk(int hostType, int maxValue, bool planar, bool inPlace, int w, int h, int block, float overlap,
                  float alpha)
{
    Host<T> src(w, h), out(w, h);
    src.fillRandom(unsigned(w * 7 + h + block), maxValue);
    // Taken before the walk, because in place the source is overwritten while blocks are still
    // being read from it.
    Host<T> orig = src;
    Host<T>& dst = inPlace ? src : out;
    BlockProcC3P3 bp(planar);
    bp.rampAlpha = alpha;
    ASSERT_EQ(bp.init(hostType, src.data(), src.rowBytes, dst.data(), dst.rowBytes, w, h, block, block, nullptr,
                      nullptr, nullptr, overlap),
              1);
    int blocks = 0;
    while (planar ? bp.getNextBlock() != nullptr : bp.getNextBlockC3() != nullptr) {
        ASSERT_EQ(bp.setBlock(), 1);
        ++blocks;
    }
    EXPECT_GE(blocks, 1);
    EXPECT_TRUE(orig.samePixels(dst)) << "type " << hostType << " planar " << planar << " in place " << inPlace
                                      << " size " << w << "x" << h << " block " << block << " overlap " << overlap;
    // Padding beyond the pixels is never written.
    EXPECT_EQ(dst.bytes[size_t(w) * 3 * sizeof(T)], 0xEE);
}

TEST(BlockProcC3P3, IdentityWalkGivesBackTheImage)
{
    // The sizes include an image smaller than one block (20 x 9 with 64), an overlap of half a
    // block and an image larger than the preferred 512 in one direction only.
    struct Case {
        int w, h, block;
        float overlap;
    } cases[] = {{37, 29, 16, 0.25f}, {101, 67, 32, 0.08203125f}, {83, 150, 48, 0.3f}, {20, 9, 64, 0.1f},
                 {129, 70, 16, 0.5f}, {1100, 200, 512, 0.08203125f}};
    for (const Case& c : cases)
        for (bool planar : {true, false})
            for (bool inPlace : {false, true}) {
                // Host type 1 goes with 8-bit samples and type 3 with 16-bit samples up to 32768.
                // The two alphas also cover both the curved and the linear ramp.
                identityWalk<u8>(1, 255, planar, inPlace, c.w, c.h, c.block, c.overlap, -0.05f);
                identityWalk<u16>(3, 32768, planar, inPlace, c.w, c.h, c.block, c.overlap, 0.01f);
            }
}

TEST(BlockProcC3P3, OverlapCrossFadesFromOldToNew)
{
    // 100 columns, preferred 64, overlap 0.25: two blocks of 80 at 0 and 20,
    // overlapping in columns 20..79.
    Host<u8> src(100, 4), dst(100, 4);
    src.fillRandom(1, 255);
    BlockProcC3P3 bp(true);
    bp.rampAlpha = 0.01f; // linear
    ASSERT_EQ(bp.init(1, src.data(), src.rowBytes, dst.data(), dst.rowBytes, 100, 4, 64, 64, nullptr, nullptr,
                      nullptr, 0.25f),
              1);
    // One constant per block makes the weights readable in the output. Plane values are 8-bit
    // samples divided by 256, so 50 is stored as 50 / 256.
    const float value[2] = {50.0f, 200.0f};
    for (int k = 0; k < 2; ++k) {
        GIMG<float>** p = bp.getNextBlock();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(bp.curX, 20 * k);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < p[c]->height; ++y)
                for (int x = 0; x < p[c]->width; ++x)
                    p[c]->row(y)[x] = value[k] / 256.0f;
        ASSERT_EQ(bp.setBlock(), 1);
    }
    EXPECT_EQ(bp.getNextBlock(), nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 100; ++x) {
            // The three planes hold the same values, so one sample per pixel is enough.
            const int v = dst.row(y)[3 * x + 1];
            if (x < 20)
                EXPECT_EQ(v, 50) << x;
            else if (x >= 80)
                EXPECT_EQ(v, 200) << x;
            else
                EXPECT_NEAR(v, 50 + 150.0 * (x - 20) / 59, 0.51) << x;
        }
}

TEST(BlockProcC3P3, SingleBlockRepeatedFetchAndWrongModes)
{
    Host<u8> src(30, 20), dst(30, 20);
    src.fillRandom(2, 255);
    BlockProcC3P3 bp(true);
    ASSERT_EQ(bp.init(1, src.data(), src.rowBytes, dst.data(), dst.rowBytes, 30, 20, 64, 64, nullptr, nullptr,
                      nullptr, 0.1f),
              1);
    EXPECT_EQ(bp.blockW, 32); // one block of roundUp16(30), beyond the image
    // A fetch for the other mode returns null and leaves the cursor alone, so the right call still
    // gets the first block.
    EXPECT_EQ(bp.getNextBlockC3(), nullptr);
    GIMG<float>** a = bp.getNextBlock();
    ASSERT_NE(a, nullptr);
    // Columns beyond the image repeat its last column.
    EXPECT_EQ(a[0]->row(3)[31], a[0]->row(3)[29]);
    // Only setBlock() moves the walk on; fetching again before it returns the same block.
    EXPECT_EQ(bp.getNextBlock(), a); // still the first block
    EXPECT_EQ(bp.curX, 0);
    EXPECT_EQ(bp.setBlock(), 1);
    EXPECT_EQ(bp.getNextBlock(), nullptr);
    EXPECT_EQ(bp.getNextBlock(), nullptr);
    EXPECT_TRUE(src.samePixels(dst));

    BlockProcC3P3 c3(false);
    ASSERT_EQ(c3.init(1, src.data(), src.rowBytes, dst.data(), dst.rowBytes, 30, 20, 64, 64, nullptr, nullptr,
                      nullptr, 0.1f),
              1);
    EXPECT_EQ(c3.getNextBlock(), nullptr);

    // Host types other than 1 and 3: nothing is fetched or written.
    Host<u8> untouched(30, 20);
    BlockProcC3P3 gray(true);
    // init() accepts the unknown type, so the refusal shows only at the fetch and the store.
    ASSERT_EQ(gray.init(7, src.data(), src.rowBytes, untouched.data(), untouched.rowBytes, 30, 20, 64, 64, nullptr,
                        nullptr, nullptr, 0.1f),
              1);
    EXPECT_EQ(gray.getNextBlock(), nullptr);
    EXPECT_EQ(gray.setBlock(), 0);
    EXPECT_EQ(untouched.bytes[0], 0xEE);
}

// Records what the allocation callbacks see. It is reached through a global because the callbacks
// are plain functions and the allocating one receives nothing but a size.
struct AllocLog {
    int allocs = 0, frees = 0;
    void* lastCtx = nullptr;
};
AllocLog gLog;
void* countingAlloc(size_t n)
{
    ++gLog.allocs;
    return std::malloc(n);
}
// Stands for a host that has no memory left, to force the fallback to the engine's own allocator.
void* failingAlloc(size_t) { return nullptr; }
void countingFree(void* p, void* ctx)
{
    ++gLog.frees;
    gLog.lastCtx = ctx;
    std::free(p);
}

// A buffer must go back to the allocator it came from, and its custom flag tells which one that
// was.
TEST(RowBuffer, CallbacksFallbackAndGuards)
{
    int ctx = 0;
    gLog = {};
    {
        RowBuffer* b = createRowBuffer(100, countingAlloc, countingFree, &ctx);
        EXPECT_TRUE(b->custom);
        // The guard byte sits directly behind the 100 usable bytes, so the block really allocated
        // is larger than the size asked for.
        EXPECT_EQ(b->data[100], 0x6D);
        // Takes the pointer by reference and clears it, so the caller keeps no dangling pointer.
        deleteRowBuffer(b);
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(gLog.allocs, 1);
    EXPECT_EQ(gLog.frees, 1);
    EXPECT_EQ(gLog.lastCtx, &ctx);

    // Only one callback given, or the callback failing: the engine allocates.
    RowBuffer* half = createRowBuffer(10, countingAlloc, nullptr, nullptr);
    EXPECT_FALSE(half->custom);
    deleteRowBuffer(half);
    RowBuffer* fallback = createRowBuffer(10, failingAlloc, countingFree, &ctx);
    EXPECT_FALSE(fallback->custom);
    deleteRowBuffer(fallback);
    // Still one: neither of the last two buffers went through the host's free callback.
    EXPECT_EQ(gLog.frees, 1);

    primSetAllocFailure({0, -1});
    const int code = thrownCode([] { createRowBuffer(10, nullptr, nullptr, nullptr); });
    // The forced failure is lifted before the check so that it cannot hit later allocations.
    primSetAllocFailure({});
    EXPECT_EQ(code, qxerr::BlockRowStorage);

    RowBuffer* damaged = createRowBuffer(10, nullptr, nullptr, nullptr);
    // Overwrites the guard byte. The deletion then throws, but the pointer is already cleared by
    // that time.
    damaged->data[10] = 0;
    EXPECT_EQ(thrownCode([&] { deleteRowBuffer(damaged); }), qxerr::GridGuard);
    EXPECT_EQ(damaged, nullptr);
}

TEST(BlockProcC3P3, DamagedRowBufferRaisedAtDestruction)
{
    Host<u8> src(20, 20);
    // The processor lives inside the lambda, so its destructor runs, and throws, while
    // thrownCode() is still listening.
    EXPECT_EQ(thrownCode([&] {
                  BlockProcC3P3 bp(true);
                  bp.init(1, src.data(), src.rowBytes, src.data(), src.rowBytes, 20, 20, 64, 64, nullptr, nullptr,
                          nullptr, 0.1f);
                  bp.rowBuffer->data[bp.rowBuffer->size] = 1;
              }),
              qxerr::GridGuard);
}

// The first three outputs receive the colour channels and the fourth is filled by the caller,
// block by block. An 8-bit sample v lands at 128 * (v + 0.49), and 128 * 0.49 = 62.72 rounds to
// 63: a sample of 100 becomes 12863.
TEST(BlockProcC3Pn, OutputsOnTheSixteenBitScale)
{
    Host<u8> src(50, 40);
    src.fillRandom(3, 255);
    // Steps are in bytes: 60 shorts per row for 50 pixels, which leaves ten columns that must keep
    // their -1.
    const int outStep = 60 * 2;
    std::vector<short> out[4];
    short* outs[4];
    for (int j = 0; j < 4; ++j) {
        out[j].assign(size_t(60) * 40, -1);
        outs[j] = out[j].data();
    }
    BlockProcC3Pn bp;
    EXPECT_EQ(bp.init(1, src.data(), src.rowBytes, 2, outs, outStep, 50, 40, 16, 16, nullptr, nullptr, nullptr, 0.2f),
              0); // fewer than three outputs
    ASSERT_EQ(bp.init(1, src.data(), src.rowBytes, 4, outs, outStep, 50, 40, 16, 16, nullptr, nullptr, nullptr, 0.2f),
              1);
    while (GIMG<float>** w = bp.getNextBlock()) {
        // Output 3: the mean of the colour channels.
        for (int y = 0; y < w[3]->height; ++y)
            for (int x = 0; x < w[3]->width; ++x)
                w[3]->row(y)[x] = (w[0]->row(y)[x] + w[1]->row(y)[x] + w[2]->row(y)[x]) / 3.0f;
        ASSERT_EQ(bp.setBlock(), 1);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out[c][size_t(y) * 60 + x], 128 * src.row(y)[3 * x + c] + 63) << x << "," << y;
            const double mean = (src.row(y)[3 * x] + src.row(y)[3 * x + 1] + src.row(y)[3 * x + 2]) / 3.0 + 0.49;
            // The mean is rarely a whole number, so one unit of rounding is allowed here, while
            // the plain channels must match exactly.
            ASSERT_NEAR(out[3][size_t(y) * 60 + x], mean * 128, 1.0);
        }
    EXPECT_EQ(out[0][58], -1); // beyond the width
}

TEST(BlockProcPmPn, CopyOfInputComesBackExactly)
{
    const int w = 45, h = 38, step = 48 * 2;
    std::vector<short> in(size_t(48) * h), out(size_t(48) * h, 0);
    std::mt19937 rng(4);
    // Covers the whole range of short, negative values included, since planes are not clamped to
    // the positive half.
    for (auto& v : in)
        v = short(int(rng() % 65536) - 32768);
    short* ins[1] = {in.data()};
    short* outs[1] = {out.data()};
    BlockProcPmPn bp;
    ASSERT_EQ(bp.init(1, ins, step, 1, outs, step, w, h, 16, 16, nullptr, nullptr, nullptr, 0.3f), 1);
    while (GIMG<float>** p = bp.getNextBlock()) {
        // The work array lists the inputs first and the outputs after them: with one of each, p[0]
        // is read and p[1] is written back.
        for (int y = 0; y < p[1]->height; ++y)
            std::memcpy(p[1]->row(y), p[0]->row(y), sizeof(float) * p[1]->width);
        ASSERT_EQ(bp.setBlock(), 1);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(out[size_t(y) * 48 + x], in[size_t(y) * 48 + x]) << x << "," << y;

    // Counts outside 0..6 are refused; no inputs still hands out a work array.
    short* none[1] = {nullptr};
    // The same object is set up again after a finished walk, and a refused init() does not prevent
    // the next one from succeeding.
    EXPECT_EQ(bp.init(7, none, step, 1, outs, step, w, h, 16, 16, nullptr, nullptr, nullptr, 0.3f), 0);
    ASSERT_EQ(bp.init(0, none, step, 1, outs, step, w, h, 16, 16, nullptr, nullptr, nullptr, 0.3f), 1);
    EXPECT_NE(bp.getNextBlock(), nullptr);
}

// The way back from planes divides by 128 for 8-bit hosts and keeps the value for 16-bit ones,
// where only negative samples change, to 0. Four planes go in, but the image has three channels,
// so the fourth stays out of the result.
TEST(BlockProcPnC3, PlanesBackIntoHostImages)
{
    const int w = 41, h = 35, step = 44 * 2;
    Host<u8> want8(w, h);
    want8.fillRandom(6, 255);
    std::vector<short> planes[4];
    short* ins[4];
    for (int c = 0; c < 4; ++c) {
        planes[c].assign(size_t(44) * h, 0);
        ins[c] = planes[c].data();
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                planes[c][size_t(y) * 44 + x] = short(128 * want8.row(y)[3 * x + c]);
    planes[0][0] = 32767; // saturates to 255
    planes[1][0] = -300;  // negative becomes 0
    // These two hold for the 8-bit image only; the 16-bit expectation is worked out from the
    // planes, where 32767 stays as it is.
    want8.row(0)[0] = 255;
    want8.row(0)[1] = 0;

    for (bool eight : {true, false}) {
        Host<u8> got8(w, h);
        Host<u16> got16(w, h);
        BlockProcPnC3 bp;
        ASSERT_EQ(bp.init(4, ins, step, eight ? 1 : 3, eight ? got8.data() : got16.data(),
                          eight ? got8.rowBytes : got16.rowBytes, w, h, 16, 16, nullptr, nullptr, nullptr, 0.25f),
                  1);
        while (bp.getNextBlock())
            ASSERT_EQ(bp.setBlock(), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    if (eight) {
                        ASSERT_EQ(got8.row(y)[3 * x + c], want8.row(y)[3 * x + c]) << x << "," << y;
                    } else {
                        const int u = planes[c][size_t(y) * 44 + x];
                        ASSERT_EQ(got16.row(y)[3 * x + c], u < 0 ? 0 : u) << x << "," << y;
                    }
                }
    }

    Host<u8> untouched(w, h);
    BlockProcPnC3 bad;
    // Here the host type describes only the output, so blocks can still be fetched and just the
    // store is refused.
    ASSERT_EQ(bad.init(3, ins, step, 7, untouched.data(), untouched.rowBytes, w, h, 16, 16, nullptr, nullptr, nullptr,
                       0.25f),
              1);
    ASSERT_NE(bad.getNextBlock(), nullptr);
    EXPECT_EQ(bad.setBlock(), 0);
    EXPECT_EQ(untouched.bytes[0], 0xEE);
}

} // namespace

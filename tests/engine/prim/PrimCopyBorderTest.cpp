/*
 * Copies a small image into a larger one, with its edge pixels repeated around it, and compares
 * each byte with a clamped lookup into the source. One table holds the copies for the three pixel
 * sizes behind a common signature, so they all run through the same cases. A second test fills
 * three-channel float rows with one value per channel. Both look past the row end for stray
 * writes.
 */
#include "prim/prim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Pixels of 3, 1 and 4 bytes.
TEST(PrimReplicateBorder, MatchesTheDefinitionAndStaysInsideTheRows)
{
    using Copy = int (*)(const u8*, int, PrimSize, u8*, int, PrimSize, int, int);
    // The lambda only adapts primCopyReplicateBorder32 to the byte pointers of the shared
    // signature.
    const struct {
        int px;
        Copy copy;
    } kinds[] = {
        {3, primCopyReplicateBorder8uC3},
        {1, primCopyReplicateBorder8u},
        {4, [](const u8* s, int ss, PrimSize sz, u8* d, int ds, PrimSize dz, int top, int left) {
             return primCopyReplicateBorder32(s, ss, sz, d, ds, dz, top, left);
         }},
    };
    struct Case {
        int dw, dh, top, left;
    };
    for (const auto& k : kinds) {
        // The eight spare bytes of each source row are random as well, so a copy that takes its
        // right edge from the padding will most likely not match.
        const int sw = 5, sh = 3, srcStep = k.px * sw + 8;
        std::vector<u8> src(size_t(srcStep) * sh);
        std::mt19937 rng(9);
        for (auto& v : src)
            v = u8(rng());
        // The cases run from no border at all, through 4 on each side, to 8 on two sides only. In
        // the last, 6 - 5 - 1 leaves nothing on the right and 9 - 3 - 2 leaves 4 rows below.
        for (const Case c : {Case{5, 3, 0, 0}, Case{13, 11, 4, 4}, Case{13, 11, 0, 8}, Case{13, 11, 8, 0},
                             Case{6, 9, 2, 1}}) {
            const int dstStep = k.px * c.dw + 8;
            std::vector<u8> dst(size_t(dstStep) * c.dh, 0xEE);
            ASSERT_EQ(k.copy(src.data(), srcStep, {sw, sh}, dst.data(), dstStep, {c.dw, c.dh}, c.top, c.left),
                      primStsNoErr);
            for (int y = 0; y < c.dh; ++y) {
                // With top 4, row 0 maps to -4 and is held at source row 0, while row 10 maps to 6
                // and is held at row 2.
                const int sy = std::clamp(y - c.top, 0, sh - 1);
                for (int x = 0; x < c.dw; ++x) {
                    const int sx = std::clamp(x - c.left, 0, sw - 1);
                    for (int b = 0; b < k.px; ++b)
                        ASSERT_EQ(dst[size_t(y) * dstStep + k.px * x + b], src[size_t(sy) * srcStep + k.px * sx + b])
                            << k.px << ": " << c.dw << "x" << c.dh << " at " << x << "," << y;
                }
                for (int b = k.px * c.dw; b < dstStep; ++b)
                    ASSERT_EQ(dst[size_t(y) * dstStep + b], 0xEE) << "row padding written";
            }
        }
        std::vector<u8> dst(64 * 16);
        // A left border of 4 plus 5 source pixels needs 9 columns and the destination has 8.
        EXPECT_EQ(k.copy(src.data(), srcStep, {sw, sh}, dst.data(), 64, {8, 8}, 0, 4), primStsSizeErr)
            << "the source does not fit right of the border";
        EXPECT_EQ(k.copy(src.data(), srcStep, {sw, sh}, dst.data(), 64, {8, 8}, -1, 0), primStsSizeErr);
        EXPECT_EQ(k.copy(nullptr, srcStep, {sw, sh}, dst.data(), 64, {8, 8}, 0, 0), primStsNullPtrErr);
    }
}

TEST(PrimSetC3, FillsEachChannelWithItsValue)
{
    // The step is 3 * 5 * 4 + 8 = 68 bytes, or 17 floats, of which the last two are padding.
    const int w = 5, h = 2, step = 3 * w * 4 + 8;
    std::vector<float> p(size_t(step / 4) * h, -7.0f);
    const float v[3] = {1.0f, 2.5f, -3.0f};
    ASSERT_EQ(primSet32fC3(v, p.data(), step, {w, h}), primStsNoErr);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p[size_t(y) * (step / 4) + 3 * x + c], v[c]);
        EXPECT_EQ(p[size_t(y) * (step / 4) + 3 * w], -7.0f);
    }
    EXPECT_EQ(primSet32fC3(v, p.data(), step, {0, h}), primStsSizeErr);
}

} // namespace

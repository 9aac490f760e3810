/*
 * Runs the plane helpers on tiny inputs whose results are written out in full: conversions between
 * sample types, copies between packed pixels and planes, products added to a float plane,
 * per-channel constants with scaling, and nearest resizing. Sizes count pixels while steps count
 * bytes, so the same region takes a different step for each sample type. Where rows are wider than
 * the region, the spare samples hold a marker that must survive. The resize test instead derives
 * its expected values from a source whose samples encode their own position.
 */
#include "prim/prim.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"
#include "prim/primResize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(PrimConvert, IntegerNarrowingAndRounding)
{
    const std::vector<s16> s = {-5, 0, 255, 256, 32767, -32768};
    std::vector<u8> b(s.size());
    // There is only one row, so no step is ever needed to reach a next one and 0 is passed.
    ASSERT_EQ(primConvert16s8u(s.data(), 0, b.data(), 0, {int(s.size()), 1}), primStsNoErr);
    EXPECT_EQ(b, (std::vector<u8>{0, 0, 255, 255, 255, 0}));

    const std::vector<u8> u = {0, 128, 255};
    std::vector<s16> w(3);
    ASSERT_EQ(primConvert8u16s(u.data(), 0, w.data(), 0, {3, 1}), primStsNoErr);
    EXPECT_EQ(w, (std::vector<s16>{0, 128, 255}));

    // Toward zero against nearest-even, both saturating.
    const std::vector<float> f = {-2.7f, 2.7f, -0.5f, 2.5f, 40000.0f, -40000.0f};
    // The value 2.7 tells the two modes apart, 2 against 3, while 2.5 gives 2 in both because its
    // even neighbour is also the one toward zero.
    std::vector<s16> zero(f.size()), near(f.size());
    const PrimSize n{int(f.size()), 1};
    ASSERT_EQ(primConvert32f16s(f.data(), 0, zero.data(), 0, n, primRndZero), primStsNoErr);
    ASSERT_EQ(primConvert32f16s(f.data(), 0, near.data(), 0, n, primRndNear), primStsNoErr);
    EXPECT_EQ(zero, (std::vector<s16>{-2, 2, 0, 2, 32767, -32768}));
    EXPECT_EQ(near, (std::vector<s16>{-3, 3, 0, 2, 32767, -32768}));
}

TEST(PrimConvert, ThreeChannelFormsCoverThreeSamplesAPixel)
{
    // Two rows of two pixels, rows padded by one sample that must stay.
    const int stride = 7;
    std::vector<float> f = {-1.5f, 0.5f, 1.5f, 32767.5f, -40000.0f, 2.4f, 99.0f,
                            3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 99.0f};
    std::vector<s16> s(f.size(), 11);
    // Each row has 2 * 3 = 6 samples to convert out of 7, and the steps are 7 * 4 bytes for float
    // and 7 * 2 for s16. The halves go to even, -1.5 to -2 and 0.5 to 0, while 32767.5 is held at
    // 32767.
    ASSERT_EQ(primConvert32f16sC3(f.data(), stride * 4, s.data(), stride * 2, {2, 2}), primStsNoErr);
    EXPECT_EQ(s, (std::vector<s16>{-2, 0, 2, 32767, -32768, 2, 11, 3, 4, 5, 6, 7, 8, 11}));
    std::vector<float> back(f.size(), 99.0f);
    ASSERT_EQ(primConvert16s32fC3(s.data(), stride * 2, back.data(), stride * 4, {2, 2}), primStsNoErr);
    // Index 6 of each row is padding. The source holds 11 there and the destination 99, so a
    // conversion running over the row end would show as 11.
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(back[i], i % stride == 6 ? 99.0f : float(s[i])) << i;
}

TEST(PrimCopy, FourBytePixelsAndPlanesToPixels)
{
    std::vector<u8> src(12), dst(16, 9);
    for (int i = 0; i < 12; ++i)
        src[i] = u8(i);
    // Three pixels of four bytes fill 12 of the 16 destination bytes, and the 9 just after them
    // must stay.
    ASSERT_EQ(primCopy8uC4(src.data(), 12, dst.data(), 16, {3, 1}), primStsNoErr);
    EXPECT_EQ(std::vector<u8>(dst.begin(), dst.begin() + 12), src);
    EXPECT_EQ(dst[12], 9);

    const s16 p0[] = {1, 2}, p1[] = {3, 4}, p2[] = {5, 6};
    // One row per plane, planes one row apart as in a three-plane block.
    std::vector<s16> planes = {1, 2, 3, 4, 5, 6};
    const s16* const src3[3] = {planes.data(), planes.data() + 2, planes.data() + 4};
    std::vector<s16> packed(6);
    // The plane step is 4 bytes, two s16 samples, and the packed row is 12 bytes, six samples.
    ASSERT_EQ(primPlanesToPixels16(src3, 4, packed.data(), 12, {2, 1}), primStsNoErr);
    EXPECT_EQ(packed, (std::vector<s16>{p0[0], p1[0], p2[0], p0[1], p1[1], p2[1]}));

    // Pixels to planes and back for bytes and floats, over rows wider than
    // the region: the padding of each side stays as it was.
    std::vector<u8> px8 = {1, 2, 3, 4, 5, 6, 99, 7, 8, 9, 10, 11, 12, 99};
    // Three planes of two rows, each row three bytes long with only two used. The third byte stays
    // 0 in the expected list.
    std::vector<u8> pl8(3 * 2 * 3, 0);
    u8* const d8[3] = {pl8.data(), pl8.data() + 6, pl8.data() + 12};
    ASSERT_EQ(primPixelsToPlanes8u(px8.data(), 7, d8, 3, {2, 2}), primStsNoErr);
    EXPECT_EQ(pl8, (std::vector<u8>{1, 4, 0, 7, 10, 0, 2, 5, 0, 8, 11, 0, 3, 6, 0, 9, 12, 0}));
    // Filling with 99 first lets one comparison cover the pixels and the padding, since the source
    // has 99 in the same places.
    std::vector<u8> again8(px8.size(), 99);
    const u8* const s8[3] = {d8[0], d8[1], d8[2]};
    ASSERT_EQ(primPlanesToPixels8u(s8, 3, again8.data(), 7, {2, 2}), primStsNoErr);
    EXPECT_EQ(again8, px8);

    std::vector<float> pxf = {1.5f, -2, 3, 4, 5, 6.25f};
    std::vector<float> plf(6, 0.0f);
    float* const df[3] = {plf.data(), plf.data() + 2, plf.data() + 4};
    ASSERT_EQ(primPixelsToPlanes32(pxf.data(), 24, df, 8, {2, 1}), primStsNoErr);
    EXPECT_EQ(plf, (std::vector<float>{1.5f, 4, -2, 5, 3, 6.25f}));
    std::vector<float> againf(6);
    const float* const sf[3] = {df[0], df[1], df[2]};
    ASSERT_EQ(primPlanesToPixels32(sf, 8, againf.data(), 24, {2, 1}), primStsNoErr);
    EXPECT_EQ(againf, pxf);
    EXPECT_EQ(primPixelsToPlanes32(pxf.data(), 24, df, 8, {0, 1}), primStsSizeErr);
}

TEST(PrimAccumProduct, EightBitProductsAddToTheFloatPlane)
{
    const std::vector<u8> a = {255, 3, 0}, b = {255, 7, 200};
    std::vector<float> acc = {0.5f, -1.0f, 2.0f};
    // 255 * 255 + 0.5 = 65025.5 is exact in float and would not fit a signed 16-bit product. The
    // others are 3 * 7 - 1 = 20 and 0 * 200 + 2 = 2.
    ASSERT_EQ(primAccumProduct8u32f(a.data(), 3, b.data(), 3, acc.data(), 12, {3, 1}), primStsNoErr);
    EXPECT_EQ(acc, (std::vector<float>{65025.5f, 20.0f, 2.0f}));
}

} // namespace

namespace {

TEST(PrimConstArith16sC3, PerChannelProductsAndSumsScaleAndSaturate)
{
    std::vector<s16> px = {1000, -3, 7, 1, 2, 3};
    const s16 mul[3] = {40, 3, -1};
    // With scale 0 the products are stored undivided: 1000 * 40 = 40000 is held at 32767, and -3 *
    // 3 gives -9.
    ASSERT_EQ(primMulConstInPlace16sC3(mul, px.data(), 12, {2, 1}, 0), primStsNoErr);
    EXPECT_EQ(px, (std::vector<s16>{32767, -9, -7, 40, 6, -3}));
    const s16 add[3] = {1, 11, 0};
    // Scale 2 divides by 4 after the addition. The first sum, 32767 + 1, is already beyond s16, so
    // it must be formed in a wider type and saturated only after scaling to give 8192. A constant
    // of 0 still has its channel scaled, -7 to -2.
    ASSERT_EQ(primAddConstInPlace16sC3(add, px.data(), 12, {2, 1}, 2), primStsNoErr);
    // (32768) / 4, (2) / 4 = 0.5 to even, (-7) / 4 = -1.75; 41 / 4, 17 / 4, -3 / 4.
    EXPECT_EQ(px, (std::vector<s16>{8192, 0, -2, 10, 4, -1}));

    const std::vector<u8> b = {0, 128, 255};
    std::vector<s16> w(3);
    ASSERT_EQ(primConvert8u16sC3(b.data(), 3, w.data(), 6, {1, 1}), primStsNoErr);
    EXPECT_EQ(w, (std::vector<s16>{0, 128, 255}));
    const std::vector<s16> n = {-1, 300, 42};
    std::vector<u8> nb(3);
    ASSERT_EQ(primConvert16s8uC3(n.data(), 6, nb.data(), 3, {1, 1}), primStsNoErr);
    EXPECT_EQ(nb, (std::vector<u8>{0, 255, 42}));
}

} // namespace

TEST(PrimResize16u, NearestSamplesEveryFactorOfAWholeStep)
{
    // 40 x 31 plane of distinct values; the rectangle starts at (3, 2).
    const int w = 40, h = 31, stride = 43;
    // With x below 1000 each sample names its row and column, and the largest, 30042, still fits
    // in u16. The three columns past the width are filled the same way.
    std::vector<u16> src(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride; ++x)
            src[size_t(y) * stride + x] = u16(1000 * y + x);
    for (int s : {1, 2, 3, 5, 7}) {
        const PrimRect rect{3, 2, 36, 29};
        // The integer division drops a partial last step: for s = 5 the 36 x 29 rectangle gives 7
        // x 5 samples.
        const PrimSize out{rect.width / s, rect.height / s};
        std::vector<u16> dst(size_t(out.width + 1) * out.height, 7);
        const int dstStep = (out.width + 1) * 2;
        // Factors such as 1.0 / 3 are not exact in double, yet each output must hit a whole source
        // step. For s = 3 the output at (1, 1) takes column 6 of row 5, which holds 5006.
        ASSERT_EQ(primResize16u(src.data(), {w, h}, stride * 2, rect, dst.data(), dstStep, out, 1.0 / s, 1.0 / s,
                                primInterNearest),
                  primStsNoErr);
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x)
                ASSERT_EQ(dst[size_t(y) * (out.width + 1) + x], 1000 * (2 + s * y) + 3 + s * x) << s;
            EXPECT_EQ(dst[size_t(y) * (out.width + 1) + out.width], 7) << "padding";
        }
    }
    // An enlargement repeats, and positions beyond the rectangle take its edge.
    std::vector<u16> dst(6 * 2);
    // The rectangle has only columns 38 and 39. Doubling uses them up after four outputs, so the
    // last two repeat column 39; the vertical factor of 1 keeps rows 29 and 30.
    ASSERT_EQ(primResize16u(src.data(), {w, h}, stride * 2, {38, 29, 2, 2}, dst.data(), 12, {6, 2}, 2.0, 1.0,
                            primInterNearest),
              primStsNoErr);
    EXPECT_EQ(dst, (std::vector<u16>{29038, 29038, 29039, 29039, 29039, 29039, 30038, 30038, 30039, 30039, 30039,
                                     30039}));
    // Linear interpolation is refused by the 16-bit form even for a region that would fit.
    EXPECT_EQ(primResize16u(src.data(), {w, h}, stride * 2, {0, 0, 4, 4}, dst.data(), 12, {2, 2}, 0.5, 0.5,
                            primInterLinear),
              primStsBadArgErr);
}

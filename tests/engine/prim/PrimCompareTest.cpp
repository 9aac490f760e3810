/*
 * Compares planes element by element, against another plane or a constant, and checks that the 255
 * or 0 masks are right and that the masked copies obey them. checkCompareAndCopy is written once
 * for all sample types and takes the two functions under test as pointers; the mask made by the
 * comparison goes straight into the copy. Rows are wider than the region, and markers in the spare
 * columns show any write outside it.
 */
#include "prim/prim.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Both comparisons and the three masked copies against a per-element
// reference on rows padded beyond the width.
template <class T>
void checkCompareAndCopy(int (*compare)(const T*, int, const T*, int, u8*, int, PrimSize, PrimCmpOp),
                         int (*copy)(const T*, int, T*, int, PrimSize, const u8*, int))
{
    const int w = 7, h = 4, pad = 3, stride = w + pad;
    std::mt19937 rng(7);
    // Seven possible values over 28 elements make equal pairs likely, and for those both strict
    // comparisons must give 0. As u8 the negative values wrap to 253 to 255, which tests unsigned
    // order.
    std::uniform_int_distribution<int> d(-3, 3);
    std::vector<T> a(size_t(stride) * h), b(size_t(stride) * h);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = T(d(rng));
        b[i] = T(d(rng));
    }
    // Steps are in bytes, so the sample planes scale by the size of T while the byte mask uses the
    // stride as it is.
    const int step = stride * int(sizeof(T));
    for (PrimCmpOp op : {primCmpLess, primCmpGreater}) {
        std::vector<u8> mask(size_t(stride) * h, 77);
        ASSERT_EQ(compare(a.data(), step, b.data(), step, mask.data(), stride, {w, h}, op), primStsNoErr);
        // The destination starts as b, so an element with a zero mask must still hold b
        // afterwards.
        std::vector<T> dst = b;
        ASSERT_EQ(copy(a.data(), step, dst.data(), step, {w, h}, mask.data(), stride), primStsNoErr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x) {
                const size_t i = size_t(y) * stride + x;
                if (x >= w) {
                    EXPECT_EQ(mask[i], 77);
                    EXPECT_EQ(dst[i], b[i]);
                    continue;
                }
                const bool holds = op == primCmpLess ? a[i] < b[i] : a[i] > b[i];
                EXPECT_EQ(mask[i], holds ? 255 : 0);
                EXPECT_EQ(dst[i], holds ? a[i] : b[i]);
            }
    }
    std::vector<u8> mask(size_t(stride) * h);
    EXPECT_EQ(compare(a.data(), step, b.data(), step, mask.data(), stride, {w, h}, PrimCmpOp(2)),
              primStsBadArgErr);
    EXPECT_EQ(compare(a.data(), step, b.data(), step, mask.data(), stride, {0, h}, primCmpLess),
              primStsSizeErr);
}

TEST(PrimCompare, MasksAndMaskedCopiesFollowTheReference)
{
    checkCompareAndCopy<u8>(primCompare8u, primCopyMasked8u);
    checkCompareAndCopy<s16>(primCompare16s, primCopyMasked16);
    // The template argument is given explicitly, so nothing is deduced from the lambda and it can
    // convert to the function pointer, passing the float pointers on to primCopyMasked32.
    checkCompareAndCopy<float>(primCompare32f, [](const float* s, int ss, float* d, int ds, PrimSize z,
                                                  const u8* m, int ms) {
        return primCopyMasked32(s, ss, d, ds, z, m, ms);
    });
}

TEST(PrimCompare, ConstantComparisonsOfEveryOrder)
{
    struct Case {
        PrimCmpOp op;
        bool (*holds)(int, int);
    };
    // The predicates take int, so the bytes are compared after promotion, free of any wrap.
    const Case cases[] = {{primCmpLess, [](int s, int v) { return s < v; }},
                          {primCmpLessEq, [](int s, int v) { return s <= v; }},
                          {primCmpGreaterEq, [](int s, int v) { return s >= v; }},
                          {primCmpGreater, [](int s, int v) { return s > v; }}};
    // A width of 256 gives every byte value its own column, running from 255 down to 0, and the
    // second row repeats the first.
    const int w = 256, stride = 260;
    std::vector<u8> src(size_t(stride) * 2);
    for (int i = 0; i < w; ++i)
        src[size_t(i)] = src[size_t(stride + i)] = u8(255 - i);
    for (const Case& c : cases)
        for (int v : {0, 100, 255}) {
            std::vector<u8> dst(src.size(), 77);
            ASSERT_EQ(primCompareConst8u(src.data(), stride, u8(v), dst.data(), stride, {w, 2}, c.op), primStsNoErr);
            for (size_t i = 0; i < dst.size(); ++i) {
                if (int(i % stride) >= w)
                    EXPECT_EQ(dst[i], 77) << "padding";
                else
                    EXPECT_EQ(dst[i], c.holds(src[i], v) ? 255 : 0) << int(c.op) << " " << v << " at " << i;
            }
        }
    std::vector<u8> dst(src.size());
    EXPECT_EQ(primCompareConst8u(src.data(), stride, 1, dst.data(), stride, {w, 2}, PrimCmpOp(2)), primStsBadArgErr);
}

} // namespace

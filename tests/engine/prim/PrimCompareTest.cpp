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
    std::uniform_int_distribution<int> d(-3, 3);
    std::vector<T> a(size_t(stride) * h), b(size_t(stride) * h);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = T(d(rng));
        b[i] = T(d(rng));
    }
    const int step = stride * int(sizeof(T));
    for (PrimCmpOp op : {primCmpLess, primCmpGreater}) {
        std::vector<u8> mask(size_t(stride) * h, 77);
        ASSERT_EQ(compare(a.data(), step, b.data(), step, mask.data(), stride, {w, h}, op), primStsNoErr);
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
    checkCompareAndCopy<float>(primCompare32f, [](const float* s, int ss, float* d, int ds, PrimSize z,
                                                  const u8* m, int ms) {
        return primCopyMasked32(s, ss, d, ds, z, m, ms);
    });
}

} // namespace

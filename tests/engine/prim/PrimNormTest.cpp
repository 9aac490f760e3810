#include "prim/primNorm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A plane whose rows are `pad` elements longer than the width, the padding
// holding values far from the region's so that a read past the width shows.
template <class T>
struct Padded {
    int w, h, stride;
    std::vector<T> v;
    Padded(int w_, int h_, int pad, T padValue) : w(w_), h(h_), stride(w_ + pad), v(size_t(stride) * h_, padValue) {}
    T& at(int x, int y) { return v[size_t(y) * stride + x]; }
    int step() const { return stride * int(sizeof(T)); }
};

template <class T>
double referenceNorm(Padded<T>& a, Padded<T>& b)
{
    double s = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            s += std::abs(double(a.at(x, y)) - double(b.at(x, y)));
    return s;
}

template <class T, class Norm>
void expectRandomRegionsMatch(Norm norm, int lo, int hi)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {33, 5}, {4100, 2}}) {
        Padded<T> a(w, h, 3, T(lo)), b(w, h, 5, T(hi));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                a.at(x, y) = T(d(rng));
                b.at(x, y) = T(d(rng));
            }
        double got = -1;
        EXPECT_EQ(norm(a.v.data(), a.step(), b.v.data(), b.step(), PrimSize{w, h}, &got), primStsNoErr);
        EXPECT_EQ(got, referenceNorm(a, b)) << w << " x " << h;
    }
}

TEST(PrimNormL1Diff, MatchesTheDirectSumOverPaddedRegions)
{
    expectRandomRegionsMatch<u8>(primNormL1Diff8u, 0, 255);
    expectRandomRegionsMatch<s16>(primNormL1Diff16s, -32768, 32767);
}

// The largest 16-bit difference over a row long enough that a 32-bit sum of
// the row would wrap: the result stays exact.
TEST(PrimNormL1Diff, SixteenBitExtremesSumExactly)
{
    const int w = 70001;
    Padded<s16> a(w, 2, 1, 0), b(w, 2, 1, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
            a.at(x, y) = (x + y) % 2 ? 32767 : -32768;
            b.at(x, y) = (x + y) % 2 ? -32768 : 32767;
        }
    double got = 0;
    primNormL1Diff16s(a.v.data(), a.step(), b.v.data(), b.step(), PrimSize{w, 2}, &got);
    EXPECT_EQ(got, 65535.0 * w * 2);
}

TEST(PrimNormL1Diff, EmptyOrNullGivesZeroAndAStatus)
{
    u8 a[4] = {1, 2, 3, 4}, b[4] = {0, 0, 0, 0};
    double n = 5;
    EXPECT_EQ(primNormL1Diff8u(a, 4, b, 4, PrimSize{0, 1}, &n), primStsSizeErr);
    EXPECT_EQ(n, 0.0);
    n = 5;
    EXPECT_EQ(primNormL1Diff8u(a, 4, nullptr, 4, PrimSize{4, 1}, &n), primStsNullPtrErr);
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(primNormL1Diff8u(a, 4, b, 4, PrimSize{4, 1}, nullptr), primStsNullPtrErr);
}

} // namespace

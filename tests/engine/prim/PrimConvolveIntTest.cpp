// The integer correlations against a scalar reference, in both rounding modes,
// on padded planes whose rows are read around the region.
#include "prim/primDenoise.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using primtest::Plane;

// Weights are stored row by row. The anchor is the kernel cell that lies over the output sample,
// so {2, 0} in a 3x1 kernel reads the sample and the two to its left. The 6x6 weights add up to
// their divisor of 1028, which leaves a flat area unchanged.
struct Kernel {
    const char* name;
    std::vector<int> weights;
    PrimSize size, anchor;
    int divisor;
};

// Divisors of 4 and 6 put many sums exactly halfway, of both signs for s16.
const Kernel kKernels[] = {
    {"2x2 box", {1, 1, 1, 1}, {2, 2}, {1, 1}, 4},
    {"3x1 skewed", {1, -1, 4}, {3, 1}, {2, 0}, 6},
    {"1x3 column", {2, 3, -2}, {1, 3}, {0, 1}, 6},
    {"phase-like 6x6", {0, 2, 5, 5, 2, 0, 2, -12, -42, -42, -12, 2, 5, -42, 339, 339, -42, 5,
                        5, -42, 339, 339, -42, 5, 2, -12, -42, -42, -12, 2, 0, 2, 5, 5, 2, 0},
     {6, 6}, {2, 2}, 1028},
};

// The kernel is applied without flipping: its first weight meets the sample furthest up and left.
template <class T>
T reference(const Plane<T>& src, int x0, int y0, const Kernel& k, PrimConvRound round)
{
    long long sum = 0;
    for (int i = 0; i < k.size.height; ++i)
        for (int j = 0; j < k.size.width; ++j)
            sum += (long long)k.weights[i * k.size.width + j] * src(x0 + j - k.anchor.width, y0 + i - k.anchor.height);
    if (round == primConvHalfEven)
        return primtest::roundQuotient<T>(sum, k.divisor);
    // Adding half the divisor and taking the floor sends halves upward for both signs: -6 over 4
    // becomes floor(-1) = -1. Truncation would be wrong below zero, since -7 over 4 gives -1.25
    // here and has to become -2.
    const double up = std::floor((double(sum) + k.divisor / 2) / k.divisor);
    // The quotient is already whole, so a divisor of 1 leaves nothing to round and both modes
    // reach T by the same path.
    return primtest::roundQuotient<T>((long long)up, 1);
}

template <class T>
int run(const T* s, int ss, T* d, int ds, PrimSize z, const Kernel& k, PrimConvRound round)
{
    // The branch not taken is discarded at compile time; otherwise the s16 pointers would have to
    // match the 8-bit function and the other way round.
    if constexpr (sizeof(T) == 1)
        return primConvolveInt8u(s, ss, d, ds, z, k.weights.data(), k.size, k.anchor, k.divisor, round);
    else
        return primConvolveInt16s(s, ss, d, ds, z, k.weights.data(), k.size, k.anchor, k.divisor, round);
}

template <class T>
void checkAll(int lo, int hi)
{
    // The 6x6 kernel with anchor 2 reads two samples before and three after its position, so a
    // border of 3 is the least that keeps all reads inside the plane.
    constexpr int kW = 23, kH = 9, kB = 3; // region inset by kB in a padded plane
    Plane<T> src(kW + 2 * kB, kH + 2 * kB);
    src.fillRandom(7, lo, hi);
    for (const Kernel& k : kKernels)
        for (PrimConvRound round : {primConvHalfUp, primConvHalfEven}) {
            Plane<T> dst(kW + 2 * kB, kH + 2 * kB);
            dst.fill(T(77));
            ASSERT_EQ(run(src.at(kB, kB), src.step(), dst.at(kB, kB), dst.step(), {kW, kH}, k, round), primStsNoErr);
            // Only the first three mismatches of a kernel and rounding mode are reported, so one
            // broken case does not flood the log.
            int bad = 0;
            for (int y = 0; y < dst.height; ++y)
                for (int x = 0; x < dst.stride; ++x) {
                    // The loop covers the border and the row padding too, where the destination
                    // must still hold 77.
                    const bool in = x >= kB && x < kB + kW && y >= kB && y < kB + kH;
                    const T want = in ? reference(src, x, y, k, round) : T(77);
                    if (dst(x, y) != want && ++bad < 4)
                        ADD_FAILURE() << k.name << " round " << round << " at " << x << "," << y << ": "
                                      << +dst(x, y) << " want " << +want;
                }
        }
}

TEST(PrimConvolveInt, MatchesTheReferenceInBothRoundingModes)
{
    checkAll<u8>(0, 255);
    checkAll<s16>(-32768, 32767);
}

TEST(PrimConvolveInt, HalvesGoUpOrToEvenAsAsked)
{
    // 2x2 box over four samples summing to 10, 6 and -6: 2.5, 1.5 and -1.5.
    const int box[4] = {1, 1, 1, 1};
    const struct {
        s16 a, b;
        PrimConvRound round;
        s16 want;
    } cases[] = {
        {2, 3, primConvHalfUp, 3},   {2, 3, primConvHalfEven, 2},   {1, 2, primConvHalfUp, 2},
        {1, 2, primConvHalfEven, 2}, {-1, -2, primConvHalfUp, -1}, {-1, -2, primConvHalfEven, -2},
    };
    for (const auto& c : cases) {
        // The box sees both values twice: 2 and 3 give 10, divided by 4. Starting at src + 3 with
        // anchor {1, 1} and a step of two samples makes the single output read exactly these four
        // entries.
        const s16 src[4] = {c.a, c.b, c.b, c.a};
        s16 dst = 0;
        ASSERT_EQ(primConvolveInt16s(src + 3, 4, &dst, 2, {1, 1}, box, {2, 2}, {1, 1}, 4, c.round), primStsNoErr);
        EXPECT_EQ(dst, c.want) << c.a << "," << c.b << " round " << c.round;
    }
    u8 one = 1, out = 0;
    // The 1x1 kernel needs no neighbours, so these two calls differ only in the bad argument: a
    // zero divisor, then an unknown rounding mode.
    EXPECT_EQ(primConvolveInt8u(&one, 1, &out, 1, {1, 1}, box, {1, 1}, {0, 0}, 0, primConvHalfEven),
              primStsBadArgErr);
    EXPECT_EQ(primConvolveInt8u(&one, 1, &out, 1, {1, 1}, box, {1, 1}, {0, 0}, 1, PrimConvRound(5)),
              primStsBadArgErr);
}

} // namespace

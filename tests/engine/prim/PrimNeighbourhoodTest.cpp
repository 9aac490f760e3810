// Integer linear filters, medians, fixed Gaussians and rank filters of the
// primitives, each against a brute-force reference on an inner rectangle of a
// padded plane (the operations read around the size they write).
#include "prim/primFilter.h"
#include "prim/primKernels.h"
#include "prim/primMorph.h"
#include "primTestPlanes.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using primtest::Plane;
using primtest::roundQuotient;

// A displacement from the output pixel, so a mask entry reads the source at (x + dx, y + dy).
struct Offset {
    int dx, dy;
};

// Lists the cells of an mw by mh mask relative to its anchor, the cell that lies on the output
// pixel. A 3 x 5 mask anchored at (0, 4) gives dx 0..2 and dy -4..0, so it reads right of and
// above the pixel.
std::vector<Offset> rectMask(int mw, int mh, int ax, int ay)
{
    std::vector<Offset> o;
    for (int j = 0; j < mh; ++j)
        for (int i = 0; i < mw; ++i)
            o.push_back({i - ax, j - ay});
    return o;
}

// Median (rank n/2 of n), maximum or minimum over the offsets.
enum class Rank { median, max, min };

// Gathers the window into a copy and sorts it whole, which is slow but leaves no doubt about the
// rank. The mask must hold at least one offset, since front() and back() need an element, and the
// window must lie within the plane. With an odd count, v.size() / 2 is the true middle: index 4 of
// 9.
template <class T>
T rankAt(const Plane<T>& p, int x, int y, const std::vector<Offset>& mask, Rank rank)
{
    std::vector<T> v;
    for (auto o : mask)
        v.push_back(p(x + o.dx, y + o.dy));
    std::sort(v.begin(), v.end());
    return rank == Rank::median ? v[v.size() / 2] : rank == Rank::max ? v.back() : v.front();
}

// Runs op over the rectangle of the source at (m, m) with m = margin, writing
// the same rectangle of a sentinel-filled destination; checks every written
// pixel against want(x, y) and that nothing outside was touched.
template <class T, class Op, class Want>
void checkInner(const Plane<T>& src, int margin, Op op, Want want, const char* what)
{
    Plane<T> dst(src.width, src.height, 5);
    const T sentinel = T(77);
    dst.fill(sentinel);
    // The rectangle shrinks by the margin on all four sides, so a mask reaching at most margin
    // pixels stays inside the source. A 23 x 17 plane with margin 2 leaves 19 x 13.
    const PrimSize size{src.width - 2 * margin, src.height - 2 * margin};
    // ASSERT_EQ returns from this function on failure, which is why it returns void; the caller
    // then goes on to its next case.
    ASSERT_EQ(op(src.at(margin, margin), src.step(), dst.at(margin, margin), dst.step(), size), primStsNoErr)
        << what;
    int bad = 0;
    // The inner loop runs to the stride and not to the width, so a write into the padding at the
    // end of a row is caught too.
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < dst.stride; ++x) {
            const bool inside = x >= margin && x < src.width - margin && y >= margin && y < src.height - margin;
            const T expected = inside ? want(x, y) : sentinel;
            // The count rises only on a mismatch, and the first four are reported, which keeps a
            // wholly wrong plane from flooding the log.
            if (dst(x, y) != expected && ++bad < 5)
                ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(dst(x, y)) << " want "
                              << int(expected);
        }
}

// ---- integer row and column filters ----------------------------------------

struct IntFilterCase {
    // Tap i weighs the source sample at position - anchor + i, along x for rows and along y for
    // columns.
    std::vector<int> kernel;
    int anchor, divisor;
};

// Runs each kernel as a row and as a column filter over the same random plane. The sample size
// picks the 8-bit or the 16-bit operation, and lo and hi bound the random samples, so the callers
// pass the full range of T.
template <class T>
void checkIntFilters(int lo, int hi)
{
    // The last two kernels have gains above one and so reach saturation: the taps of the fourth
    // sum to 5 over a divisor of 3, turning a flat 255 into 425, and those of the fifth sum to
    // 1357 over 1.
    const IntFilterCase cases[] = {
        {{1, 1}, 0, 2},                       // halves: ties go to the even neighbour
        {{1, 2, 1}, 1, 4},                    // quarter steps
        {{69, 310, 512, 310, 69}, 2, 1270},   // a 9-tap-style Gaussian row, odd divisor
        {{-1, 3, 5, -2}, 1, 3},               // negative taps, anchor off centre
        {{5, 310, 69, 512, 0, 7, 1, 2, 451}, 4, 1},
    };
    Plane<T> src(23, 17);
    src.fillRandom(7, lo, hi);
    for (const auto& c : cases) {
        // The margin is the longer reach on either side of the anchor. Four taps anchored at 1
        // read one sample before and two after, so m is 2.
        const int len = int(c.kernel.size()), a = c.anchor, m = std::max(a, len - 1 - a);
        // The sum is kept in 64 bits so that the reference itself cannot overflow, whatever width
        // the operation works in.
        auto rowWant = [&](int x, int y) {
            long long s = 0;
            for (int i = 0; i < len; ++i)
                s += (long long)c.kernel[i] * src(x - a + i, y);
            return roundQuotient<T>(s, c.divisor);
        };
        auto colWant = [&](int x, int y) {
            long long s = 0;
            for (int i = 0; i < len; ++i)
                s += (long long)c.kernel[i] * src(x, y - a + i);
            return roundQuotient<T>(s, c.divisor);
        };
        // The branch is taken at compile time because the pointers have type T: the call for the
        // other sample type would not compile if it were instantiated.
        checkInner(src, m,
                   [&](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primRowFilter8u(s, ss, d, ds, sz, c.kernel.data(), len, a, c.divisor);
                       else
                           return primRowFilter16s(s, ss, d, ds, sz, c.kernel.data(), len, a, c.divisor);
                   },
                   rowWant, "row");
        checkInner(src, m,
                   [&](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primColumnFilter8u(s, ss, d, ds, sz, c.kernel.data(), len, a, c.divisor);
                       else
                           return primColumnFilter16s(s, ss, d, ds, sz, c.kernel.data(), len, a, c.divisor);
                   },
                   colWant, "column");
    }
}

TEST(PrimIntFilters, RowAndColumnMatchTheRoundedSaturatedSum)
{
    checkIntFilters<u8>(0, 255);
    checkIntFilters<s16>(-32768, 32767);
}

// The divisions behind the integer filters, over the whole int range.
TEST(PrimIntFilters, DivisionRoundsToEvenOverTheWholeRange)
{
    // The values pair small numbers of both signs, where ties are easy to hit, with both ends of
    // int, where doubling a remainder or adding half a divisor would overflow 32 bits.
    const int values[] = {INT_MIN, INT_MIN + 1, -1001, -7, -6, -5, -3, -1, 0, 1, 3, 5, 6, 7, 1001, INT_MAX - 1, INT_MAX};
    const int divisors[] = {1, 2, 3, 4, 7, 571, 1 << 30, INT_MAX};
    for (int d : divisors)
        for (int v : values) {
            // C++ division truncates towards zero, so a negative remainder is moved up by d and
            // the quotient down by one. That gives the floor, with 0 <= r < d, and one rounding
            // rule then serves both signs.
            long long q = v / (long long)d, r = v % (long long)d;
            if (r < 0)
                --q, r += d;
            // Goes up from the floor when past the half, or at the half when the floor is odd. For
            // -5 / 2 the floor is -3 with r = 1, a tie on an odd number, giving -2; for -7 / 2 it
            // is -4, already even, and stays.
            if (2 * r > d || (2 * r == d && (q & 1)))
                ++q;
            EXPECT_EQ(primk::divRound(v, d), q) << v << " / " << d;
        }
}

TEST(PrimIntFilters, RefuseBadArguments)
{
    // Each call spoils one argument and keeps the rest valid: a zero divisor, an anchor of 3 for
    // three taps (the last index is 2), a zero width and a null kernel.
    u8 buf[64] = {};
    const int k[3] = {1, 2, 1};
    EXPECT_EQ(primRowFilter8u(buf + 8, 16, buf + 40, 16, {4, 1}, k, 3, 1, 0), primStsBadArgErr);
    EXPECT_EQ(primColumnFilter8u(buf + 16, 16, buf + 40, 16, {4, 1}, k, 3, 3, 4), primStsBadArgErr);
    EXPECT_EQ(primRowFilter8u(buf + 8, 16, buf + 40, 16, {0, 1}, k, 3, 1, 4), primStsSizeErr);
    EXPECT_EQ(primRowFilter8u(buf + 8, 16, buf + 40, 16, {4, 1}, nullptr, 3, 1, 4), primStsNullPtrErr);
}

// ---- float row and column filters of 8-bit samples -------------------------

// The reference sums in float in tap order, as the operation does, so the
// comparison is exact; the cases add ties, saturation at both ends and an
// anchor off centre.
TEST(PrimFloatFilters8u, RowAndColumnMatchTheRoundedSaturatedFloatSum)
{
    // The third kernel can reach 2.25 * 255 = 573.75 at the top and -0.25 * 255 = -63.75 at the
    // bottom, so both clamps are exercised.
    const std::vector<float> kernels[] = {
        {0.2740686f, 0.4518628f, 0.2740686f},
        {0.5f, 0.5f},         // halves of odd sums: ties to even
        {1.75f, -0.25f, 0.5f}, // beyond 255 and below 0
        {0.0816744f, 0.1016455f, 0.1188356f, 0.1305154f, 0.1346584f, 0.1305154f, 0.1188356f, 0.1016455f, 0.0816744f},
    };
    Plane<u8> src(23, 17);
    src.fillRandom(9, 0, 255);
    for (const auto& k : kernels) {
        const int len = int(k.size());
        // Anchors at the middle, the first and the last tap; the outer two need a margin of len -
        // 1 because all the other taps fall on one side.
        for (int a : {len / 2, 0, len - 1}) {
            const int m = std::max(a, len - 1 - a);
            // Builds the reference for either direction. The flag is captured by value because the
            // returned lambda outlives the parameter, while k, len and a live through both checks
            // and are held by reference.
            auto want = [&](bool rows) {
                return [&, rows](int x, int y) {
                    float acc = 0.0f;
                    for (int i = 0; i < len; ++i)
                        acc += k[i] * float(rows ? src(x - a + i, y) : src(x, y - a + i));
                    // In the default rounding mode nearbyint takes ties to even. The clamp must
                    // come before the cast, since converting a float outside the range of u8 is
                    // undefined.
                    return u8(std::clamp(std::nearbyint(acc), 0.0f, 255.0f));
                };
            };
            checkInner(src, m,
                       [&](const u8* s, int ss, u8* d, int ds, PrimSize sz) {
                           return primRowFilterFloat8u(s, ss, d, ds, sz, k.data(), len, a);
                       },
                       want(true), "row");
            checkInner(src, m,
                       [&](const u8* s, int ss, u8* d, int ds, PrimSize sz) {
                           return primColumnFilterFloat8u(s, ss, d, ds, sz, k.data(), len, a);
                       },
                       want(false), "column");
        }
    }
    // Exact halves, by hand: 1.5 -> 2, 2.5 -> 2, 3.5 -> 4.
    u8 two[2][2] = {{1, 2}, {3, 4}}, out[2][2] = {};
    const float half[2] = {0.5f, 0.5f};
    // One column by two rows: each output is the mean of the two samples of its row, (1 + 2) / 2 =
    // 1.5 and (3 + 4) / 2 = 3.5.
    ASSERT_EQ(primRowFilterFloat8u(&two[0][0], 2, &out[0][0], 2, {1, 2}, half, 2, 0), primStsNoErr);
    EXPECT_EQ(out[0][0], 2);
    EXPECT_EQ(out[1][0], 4);
    // With the lower left sample now 4, the columns average to (1 + 4) / 2 = 2.5, which goes down
    // to the even 2, and (2 + 4) / 2 = 3.
    two[1][0] = 4;
    ASSERT_EQ(primColumnFilterFloat8u(&two[0][0], 2, &out[0][0], 2, {2, 1}, half, 2, 0), primStsNoErr);
    EXPECT_EQ(out[0][0], 2);
    EXPECT_EQ(out[0][1], 3);
    // An anchor equal to the tap count is already outside the kernel.
    EXPECT_EQ(primRowFilterFloat8u(&two[0][0], 2, &out[0][0], 2, {1, 1}, half, 2, 2), primStsBadArgErr);
    EXPECT_EQ(primColumnFilterFloat8u(&two[0][0], 2, &out[0][0], 2, {1, 1}, nullptr, 2, 0), primStsNullPtrErr);
    EXPECT_EQ(primRowFilterFloat8u(&two[0][0], 2, &out[0][0], 2, {0, 1}, half, 2, 0), primStsSizeErr);
}

// ---- medians --------------------------------------------------------------

template <class T>
void checkMedians(int lo, int hi)
{
    Plane<T> src(267, 41); // about ten thousand windows per mask: the networks see many orders
    src.fillRandom(11, lo, hi);
    // Makes the reference median for a mask. The offsets are copied into the returned lambda, so
    // it does not depend on the temporary that rectMask returns.
    auto want = [&](const std::vector<Offset>& mask) {
        return [&src, mask](int x, int y) { return rankAt(src, x, y, mask, Rank::median); };
    };
    const std::vector<Offset> cross3 = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
    const std::vector<Offset> cross5 = {{0, -2}, {0, -1}, {-2, 0}, {-1, 0}, {0, 0},
                                        {1, 0},  {2, 0},  {0, 1},  {0, 2}};
    // The mask code divided by 11 is the side and half of that the reach: 33 gives 3 and margin 1,
    // 55 gives 5 and margin 2.
    for (auto [mask, offsets] : {std::pair{33, cross3}, std::pair{55, cross5}})
        checkInner(src, mask / 11 / 2,
                   [mask](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primMedianCross8u(s, ss, d, ds, sz, mask);
                       else
                           return primMedianCross16s(s, ss, d, ds, sz, mask);
                   },
                   want(offsets), "cross");

    struct Rect {
        int mw, mh, ax, ay;
    };
    // One margin of 4 serves all the rectangles. The 3 x 5 mask anchored in its bottom row needs
    // it in full, as it reads four rows up; the 7 x 7 one reaches only 3.
    for (Rect r : {Rect{3, 3, 1, 1}, Rect{5, 5, 2, 2}, Rect{7, 7, 3, 3}, Rect{3, 5, 0, 4}})
        checkInner(src, 4,
                   [r](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primMedianFilter8u(s, ss, d, ds, sz, {r.mw, r.mh}, {r.ax, r.ay});
                       else
                           return primMedianFilter16s(s, ss, d, ds, sz, {r.mw, r.mh}, {r.ax, r.ay});
                   },
                   want(rectMask(r.mw, r.mh, r.ax, r.ay)), "rectangle");

    // A line is a rectangle one sample thick, so the same reference serves. Margin 2 covers the
    // longer length, 5 / 2 = 2.
    for (int len : {3, 5}) {
        checkInner(src, 2,
                   [len](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primMedianHoriz8u(s, ss, d, ds, sz, len);
                       else
                           return primMedianHoriz16s(s, ss, d, ds, sz, len);
                   },
                   want(rectMask(len, 1, len / 2, 0)), "horizontal");
        checkInner(src, 2,
                   [len](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primMedianVert8u(s, ss, d, ds, sz, len);
                       else
                           return primMedianVert16s(s, ss, d, ds, sz, len);
                   },
                   want(rectMask(1, len, 0, len / 2)), "vertical");
    }
}

TEST(PrimMedians, CrossRectangleAndLinesMatchBruteForce)
{
    checkMedians<u8>(0, 255);
    checkMedians<s16>(-32768, 32767);
}

TEST(PrimMedians, RefuseUnknownMasks)
{
    // A mask code of 44, an even line length, null planes and an anchor column of 3 in a mask
    // three wide are each refused.
    u8 buf[64] = {};
    EXPECT_EQ(primMedianCross8u(buf + 18, 16, buf + 18, 16, {2, 2}, 44), primStsBadArgErr);
    EXPECT_EQ(primMedianHoriz8u(buf + 18, 16, buf + 18, 16, {2, 2}, 4), primStsBadArgErr);
    EXPECT_EQ(primMedianVert16s(nullptr, 16, nullptr, 16, {2, 2}, 3), primStsNullPtrErr);
    EXPECT_EQ(primMedianFilter8u(buf + 18, 16, buf + 18, 16, {2, 2}, {3, 3}, {3, 1}), primStsBadArgErr);
}

// ---- fixed Gaussians --------------------------------------------------------

TEST(PrimGaussFilter, FiveByFiveTableIsASymmetricFallingGaussianOver571)
{
    int sum = 0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The table is read as row i, column j. Transpose and both mirror checks together tie
            // each weight to its whole symmetric group, so a single mistyped entry shows up.
            const int w = primGaussKernel5x5[5 * i + j];
            sum += w;
            EXPECT_GT(w, 0);
            EXPECT_EQ(w, primGaussKernel5x5[5 * j + i]) << "transpose";
            EXPECT_EQ(w, primGaussKernel5x5[5 * (4 - i) + j]) << "mirror";
            EXPECT_EQ(w, primGaussKernel5x5[5 * i + 4 - j]) << "mirror";
            // Never rising away from the centre, along rows and columns.
            if (i < 2) {
                // Only the upper half needs comparing with the next row towards the centre, since
                // the mirror checks carry the result to the lower half; columns are treated alike
                // below.
                EXPECT_LE(w, primGaussKernel5x5[5 * (i + 1) + j]);
            }
            if (j < 2) {
                EXPECT_LE(w, primGaussKernel5x5[5 * i + j + 1]);
            }
        }
    EXPECT_EQ(sum, 571);
    // The published sum must agree with the weights added up above, because it is the divisor that
    // keeps a flat area unchanged.
    EXPECT_EQ(primGaussKernel5x5Sum, 571);
}

template <class T>
void checkGauss(int lo, int hi)
{
    Plane<T> src(19, 13);
    src.fillRandom(5, lo, hi);
    // The 3 x 3 weights are products of this row with itself: 4 at the centre, 2 at the sides, 1
    // at the corners, 16 in all.
    const int w3[3] = {1, 2, 1};
    auto want3 = [&](int x, int y) {
        long long s = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                s += w3[j + 1] * w3[i + 1] * src(x + i, y + j);
        return roundQuotient<T>(s, 16);
    };
    auto want5 = [&](int x, int y) {
        long long s = 0;
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i)
                s += primGaussKernel5x5[5 * (j + 2) + i + 2] * src(x + i, y + j);
        return roundQuotient<T>(s, 571);
    };
    // Binds the mask code and picks the operation by sample type. Size alone separates only the
    // 8-bit form; u16 and s16 are equally wide, so the type itself is compared.
    auto run = [](int mask) {
        return [mask](const T* s, int ss, T* d, int ds, PrimSize sz) {
            if constexpr (sizeof(T) == 1)
                return primGaussFilter8u(s, ss, d, ds, sz, mask);
            else if constexpr (std::is_same_v<T, u16>)
                return primGaussFilter16u(s, ss, d, ds, sz, mask);
            else
                return primGaussFilter16s(s, ss, d, ds, sz, mask);
        };
    };
    checkInner(src, 1, run(33), want3, "3x3");
    checkInner(src, 2, run(55), want5, "5x5");

    // A flat plane at the top of the range must come back unchanged, as 571 * hi / 571 = hi. It
    // also gives the largest possible sum, 571 * 65535 = 37420485 for u16.
    Plane<T> flat(9, 9);
    flat.fill(T(hi));
    checkInner(flat, 2, run(55), [&](int, int) { return T(hi); }, "flat 5x5");
}

TEST(PrimGaussFilter, MatchesTheWeightedSumRoundedToEven)
{
    checkGauss<u8>(0, 255);
    checkGauss<s16>(-32768, 32767);
    checkGauss<u16>(0, 65535);
    u8 buf[64] = {};
    EXPECT_EQ(primGaussFilter8u(buf + 18, 16, buf + 18, 16, {2, 2}, 77), primStsBadArgErr);
}

// ---- box means --------------------------------------------------------------

template <class T>
void checkBox(int lo, int hi)
{
    Plane<T> src(19, 13);
    src.fillRandom(8, lo, hi);
    for (int n : {3, 5}) {
        auto want = [&](int x, int y) {
            long long s = 0;
            // The minus binds before the division, which truncates towards zero: -3 / 2 is -1 and
            // -5 / 2 is -2, so the window is symmetric about the pixel.
            for (int j = -n / 2; j <= n / 2; ++j)
                for (int i = -n / 2; i <= n / 2; ++i)
                    s += src(x + i, y + j);
            // The divisors 9 and 25 are odd, so no sum falls exactly on a half and the rule for
            // ties plays no part here.
            return roundQuotient<T>(s, n * n);
        };
        const int mask = n == 3 ? 33 : 55;
        checkInner(src, n / 2,
                   [mask](const T* s, int ss, T* d, int ds, PrimSize sz) {
                       if constexpr (sizeof(T) == 1)
                           return primBoxFilter8u(s, ss, d, ds, sz, mask);
                       else
                           return primBoxFilter16s(s, ss, d, ds, sz, mask);
                   },
                   want, n == 3 ? "box 3" : "box 5");
    }
}

TEST(PrimBoxFilter, MatchesTheRoundedMean)
{
    checkBox<u8>(0, 255);
    checkBox<s16>(-32768, 32767);
    // 13 / 9 = 1.44 and 14 / 9 = 1.56: the rounding is to nearest.
    u8 p[3][3] = {{1, 1, 1}, {1, 5, 1}, {1, 1, 1}}, out = 0;
    // A single output pixel whose window is the whole 3 x 3 array: eight ones and the centre 5
    // make 13.
    ASSERT_EQ(primBoxFilter8u(&p[1][1], 3, &out, 1, {1, 1}, 33), primStsNoErr);
    EXPECT_EQ(out, 1);
    p[1][1] = 6;
    primBoxFilter8u(&p[1][1], 3, &out, 1, {1, 1}, 33);
    EXPECT_EQ(out, 2);
    // Eight times -1 and -6 make -14, and -14 / 9 = -1.56 goes to -2, where truncation would give
    // -1. The source step is 6 because steps count bytes, three samples of two each.
    s16 q[3][3] = {{-1, -1, -1}, {-1, -6, -1}, {-1, -1, -1}}, outS = 0;
    primBoxFilter16s(&q[1][1], 6, &outS, 2, {1, 1}, 33);
    EXPECT_EQ(outS, -2);
    EXPECT_EQ(primBoxFilter8u(&p[1][1], 3, &out, 1, {1, 1}, 44), primStsBadArgErr);
    EXPECT_EQ(primBoxFilter16s(&q[1][1], 6, &outS, 2, {0, 1}, 33), primStsSizeErr);
}

// ---- maximum and minimum ----------------------------------------------------

TEST(PrimRankFilters, MaxAndMinOverRectanglesMatchBruteForce)
{
    Plane<u8> src(20, 14);
    src.fillRandom(3, 0, 255);
    struct Rect {
        int mw, mh, ax, ay;
    };
    // From the 1 x 1 mask, which must return the source itself, to an even width and a bottom-row
    // anchor. The last reaches four rows up, hence the margin of 4 below.
    for (Rect r : {Rect{1, 1, 0, 0}, Rect{3, 3, 1, 1}, Rect{5, 3, 2, 1}, Rect{2, 5, 0, 4}, Rect{7, 1, 3, 0}}) {
        const auto mask = rectMask(r.mw, r.mh, r.ax, r.ay);
        checkInner(src, 4,
                   [r](const u8* s, int ss, u8* d, int ds, PrimSize sz) {
                       return primFilterMax8u(s, ss, d, ds, sz, {r.mw, r.mh}, {r.ax, r.ay});
                   },
                   [&](int x, int y) { return rankAt(src, x, y, mask, Rank::max); }, "max");
        checkInner(src, 4,
                   [r](const u8* s, int ss, u8* d, int ds, PrimSize sz) {
                       return primFilterMin8u(s, ss, d, ds, sz, {r.mw, r.mh}, {r.ax, r.ay});
                   },
                   [&](int x, int y) { return rankAt(src, x, y, mask, Rank::min); }, "min");
    }
    u8 buf[16] = {};
    // A zero width is a size error, whereas an anchor row of 3 in a mask three high is a bad
    // argument.
    EXPECT_EQ(primFilterMax8u(buf, 4, buf, 4, {0, 3}, {3, 3}, {1, 1}), primStsSizeErr);
    EXPECT_EQ(primFilterMin8u(buf, 4, buf, 4, {1, 1}, {3, 3}, {1, 3}), primStsBadArgErr);
}

} // namespace

/*
 * Builds candidate blocks for filling a picture, together with error planes that rate them, and
 * holds helpers that limit and weight such blocks. An averaging candidate is the mean of two
 * displaced blocks of one picture, a copying candidate is one block of a picture. Two templates do
 * this work, and the exported functions choose sample type, smoothing and gain rule for them. The
 * range functions replace pixels whose luma leaves its surroundings, and the gain functions yield
 * weights in which 64 stands for 1. Output and work planes belong to the caller and are
 * overwritten.
 */
#include "fieldCandidates.h"

#include "blockOps.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "frame/spatial/spatialSupport.h"
#include "prim/primFilter.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace qxframe {

// Each kernel is symmetric and sums to 1 within float rounding, so a flat block keeps its level.
// The blurred averaging candidate uses 3 taps down and 5 across, the blurred copying one 5 down
// and 9 across.
const float fieldBlurKernel3[3] = {0.2740686f, 0.4518628f, 0.2740686f};
const float fieldBlurKernel5[5] = {0.1524691f, 0.2218413f, 0.2513791f, 0.2218413f, 0.1524691f};
const float fieldBlurKernel9[9] = {0.0816744f, 0.1016455f, 0.1188356f, 0.1305154f, 0.1346584f,
                                   0.1305154f, 0.1188356f, 0.1016455f, 0.0816744f};

namespace {

using spatial::BorrowedPlane;

// Plane k of a picture, single planes having only plane 0.
template <class T>
Block<const T> pic(const PlaneBuffer<T>& p, int k, int x, int y, Size s)
{
    assert(k == 0);
    return blockAt(p, x, y, s);
}
template <class T>
Block<const T> pic(const Yuv3Plane<T>& p, int k, int x, int y, Size s)
{
    return blockAt(p, k, x, y, s);
}
template <class T>
Block<T> pic(PlaneBuffer<T>& p, int k, Size s)
{
    assert(k == 0);
    return blockAt(p, 0, 0, s);
}
template <class T>
Block<T> pic(Yuv3Plane<T>& p, int k, Size s)
{
    return blockAt(p, k, 0, 0, s);
}

template <class P>
constexpr bool kColour = false;
template <class T>
constexpr bool kColour<Yuv3Plane<T>> = true;
template <class P>
constexpr int kPlanes = kColour<P> ? 3 : 1;

// The four candidate-specific choices of the members.
enum class Smoothing { Gauss, Blur, Box };
// At g = 48 the first rule scales the errors to three quarters, while the second leaves them alone
// and scales just for gains above 64.
enum class GainTest { NotSixtyFour, AboveSixtyFour };

bool gainApplies(GainTest test, int g) { return test == GainTest::AboveSixtyFour ? g > 64 : g != 64; }

// The block at the origin of a caller's plane, seen as a plane of the block
// size: the Gaussian then filters exactly the block whatever the plane's size.
template <class T>
void gauss(PlaneBuffer<T>& p, PlaneBuffer<T>& work, Size s, float sigma)
{
    // The negated test also skips a NaN sigma. It compares in double, where 0.8f lies slightly
    // above 0.8 and still filters. A skipped filter leaves the block as it was.
    if (!(static_cast<double>(sigma) > 0.8))
        return;
    BorrowedPlane<T> view(p.data, p.step, s), workView(work.data, work.step, s);
    guass9Filter(*view, *workView, sigma, sigma);
}

// The vertical kernel over the rows r..h−1−r into W, then the horizontal
// kernel over those rows and the columns c..w−1−c back into P: the taps
// reach r rows and c columns, and nothing is written where they would reach
// past the block.
void floatBlur(PlaneBuffer<u8>& p, PlaneBuffer<u8>& w, Size s, const float* vk, int r, const float* hk, int c)
{
    // In a 16 x 16 block with r = 1 and c = 2, rows 1..14 and columns 2..13 are filtered, and the
    // rim keeps its unfiltered values.
    const int rows = s.height - 2 * r, cols = s.width - 2 * c;
    if (rows <= 0 || s.width <= 0)
        return;
    // The vertical pass covers the full width because the horizontal taps read c columns to either
    // side from W. If the block is too narrow for the horizontal pass, P stays unchanged.
    primColumnFilterFloat8u(p.row(r), p.step, w.row(r), w.step, PrimSize{s.width, rows}, vk, 2 * r + 1, r);
    if (cols > 0)
        primRowFilterFloat8u(w.row(r) + c, w.step, p.row(r) + c, p.step, PrimSize{cols, rows}, hk, 2 * c + 1, c);
}

// The box mean of src written two pixels inside the block of dst.
template <class T>
void boxInside(const PlaneBuffer<T>& src, PlaneBuffer<T>& dst, Size s, int mask)
{
    // The outer two pixels of dst keep what they held before, and a block of 4 or fewer pixels in
    // either direction is left untouched.
    const Size inner(s.width - 4, s.height - 4);
    if (inner.width <= 0 || inner.height <= 0)
        return;
    blockBox<T>(blockAt(src, 2, 2, inner), blockAt(dst, 2, 2, inner), inner, mask);
}

// d = mean(|P1(a) − P1(b)|, |P2(a) − P2(b)|) · w/64 (or the same between two
// pictures), added to `into` when w > 8. d0 and d1 are scratch planes.
template <class T, class Pic>
void addChroma(const Pic& pa, int xa, int ya, const Pic& pb, int xb, int yb, u8 w, Block<T> d0, Block<T> d1,
               Block<T> into, Size s)
{
    // With w = 32 and chroma differences of 20 and 40, the mean is 30 and 15 is added. A weight of
    // 64 is a factor of one, so its scaling is skipped.
    if (w <= 8)
        return;
    blockDiff<T>(pic(pa, 1, xa, ya, s), pic(pb, 1, xb, yb, s), d0, s);
    blockDiff<T>(pic(pa, 2, xa, ya, s), pic(pb, 2, xb, yb, s), d1, s);
    blockMean<T>(d1, d0, d1, s);
    if (w != 64)
        blockScale64<T>(d1, w, s);
    blockAddSat<T>(into, d1, into, s);
}

// Leaves the smoothed match error in E, that error plus the difference between the two averaged
// blocks in Tp, and the average itself in D. The match error is the mean of how far M1 at (xa, ya)
// and at (xb, yb) lies from M0 at (x0, y0). D serves as scratch for the chroma, so the picture is
// written into it last. W may be null just for Smoothing::Box.
template <class T, class Pic>
void avgCandidate(const Pic& F, const PlaneBuffer<T>& M1, const PlaneBuffer<T>& M0, const Size* block,
                  Smoothing smoothing, float sigma, u8 w, T g, T bias, int x0, int y0, int xa, int ya, int xb,
                  int yb, PlaneBuffer<T>& E, PlaneBuffer<T>& Tp, Pic& D, PlaneBuffer<T>* W)
{
    assert(block);
    const Size s = *block;
    const Block<T> e = blockAt(E, 0, 0, s), t = blockAt(Tp, 0, 0, s);
    const Block<const T> m0 = blockAt(M0, x0, y0, s);

    blockDiff<T>(m0, blockAt(M1, xa, ya, s), t, s);
    blockDiff<T>(m0, blockAt(M1, xb, yb, s), e, s);
    switch (smoothing) {
    case Smoothing::Gauss:
        blockMean<T>(e, t, e, s);
        gauss(E, *W, s, sigma);
        break;
    case Smoothing::Blur:
        blockMean<T>(e, t, e, s);
        if constexpr (std::is_same_v<T, u8>)
            floatBlur(E, *W, s, fieldBlurKernel3, 1, fieldBlurKernel5, 2);
        break;
    case Smoothing::Box:
        // The box mean goes from one plane to another, so its input is built in Tp. The two outer
        // pixels of E keep the plain difference at (xb, yb).
        blockMean<T>(t, e, t, s);
        boxInside(Tp, E, s, 33);
        break;
    }

    blockDiff<T>(pic(F, 0, xa, ya, s), pic(F, 0, xb, yb, s), t, s);
    blockAddSat<T>(e, t, e, s);
    if constexpr (kColour<Pic>)
        addChroma<T>(F, xa, ya, F, xb, yb, w, pic(D, 0, s), pic(D, 1, s), t, s);

    // Tp already contains E, so the gain follows the sum to weight both alike, and the bias
    // follows the gain so that it is not scaled. With a match error of 10, a block difference of
    // 6, g = 96 and bias 2, E goes 10, 15, 17 and Tp 16, 24, 26.
    if (gainApplies(GainTest::NotSixtyFour, g)) {
        blockScale64<T>(t, g, s);
        blockScale64<T>(e, g, s);
    }
    if (bias != 0) {
        blockAddConst<T>(t, bias, s);
        blockAddConst<T>(e, bias, s);
    }
    for (int k = 0; k < kPlanes<Pic>; ++k)
        blockMean<T>(pic(F, k, xa, ya, s), pic(F, k, xb, yb, s), pic(D, k, s), s);
}

// EA receives the smoothed sum of two match errors, M0 against N0 and M1 against N1. EB receives
// an unsmoothed error: the M1 to N1 difference averaged over neighbouring rows, then averaged with
// the N0 to N2 difference, plus the chroma difference between K and L for colour. D is copied from
// S last, since its planes hold intermediate results until then.
template <class T, class Pic>
void copyCandidate(const Pic& K, const PlaneBuffer<T>& M1, const PlaneBuffer<T>& M0, int x, int y,
                   const Size* block, Smoothing smoothing, GainTest gainTest, float sigma, u8 w, T g, const Pic& S,
                   const PlaneBuffer<T>& N0, int xs, int ys, const Pic& L, const PlaneBuffer<T>& N1, int xt, int yt,
                   const PlaneBuffer<T>& N2, int xu, int yu, PlaneBuffer<T>& EA, PlaneBuffer<T>& EB, Pic& D,
                   PlaneBuffer<T>& W)
{
    assert(block);
    const Size s = *block;
    const Block<T> ea = blockAt(EA, 0, 0, s), eb = blockAt(EB, 0, 0, s), wk = blockAt(W, 0, 0, s);
    const Block<T> d0 = pic(D, 0, s);
    const Block<const T> m1 = blockAt(M1, x, y, s), n1 = blockAt(N1, xt, yt, s);

    blockDiff<T>(blockAt(M0, x, y, s), blockAt(N0, xs, ys, s), ea, s);
    blockDiff<T>(m1, n1, eb, s);
    switch (smoothing) {
    case Smoothing::Gauss:
        blockAddSat<T>(ea, eb, ea, s);
        gauss(EA, W, s, sigma);
        break;
    case Smoothing::Blur:
        blockAddSat<T>(ea, eb, ea, s);
        if constexpr (std::is_same_v<T, u8>)
            floatBlur(EA, W, s, fieldBlurKernel5, 2, fieldBlurKernel9, 4);
        break;
    case Smoothing::Box:
        // EB holds the sum as input for the box mean and so loses its difference, which is why
        // that is taken again after the switch. The two outer pixels of EA keep the M0 to N0
        // difference.
        blockAddSat<T>(eb, ea, eb, s);
        boxInside(EB, EA, s, 55);
        break;
    }

    // The current field's lines lie above and below the missing one, so the
    // error on row r is averaged with the one on row r + 1.
    blockDiff<T>(m1, n1, eb, s);
    // The copy in D keeps the rows as they were, so the mean does not read from the rows it
    // writes. Errors of 8, 4 and 6 down a column become 6, 5 and 6: the last row has no successor
    // in the block and keeps its own value.
    blockCopy<T>(eb, d0, s);
    if (s.height > 1)
        blockMean<T>(eb, blockRow(d0, 1), eb, Size(s.width, s.height - 1));
    blockDiff<T>(blockAt(N0, xs, ys, s), blockAt(N2, xu, yu, s), wk, s);
    blockMean<T>(eb, wk, eb, s);
    if constexpr (kColour<Pic>)
        addChroma<T>(K, x, y, L, xt, yt, w, pic(D, 1, s), pic(D, 2, s), eb, s);

    if (gainApplies(gainTest, g)) {
        blockScale64<T>(eb, g, s);
        blockScale64<T>(ea, g, s);
    }
    for (int k = 0; k < kPlanes<Pic>; ++k)
        blockCopy<T>(pic(S, k, xs, ys, s), pic(D, k, s), s);
}

} // namespace

void fieldAvgCandidateGaussYuv3_8u(const Yuv3Plane<u8>& F, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                   const Size* block, float sigma, u8 w, u8 g, u8 bias, int x0, int y0, int xa,
                                   int ya, int xb, int yb, PlaneBuffer<u8>& E, PlaneBuffer<u8>& T,
                                   Yuv3Plane<u8>& D, PlaneBuffer<u8>& W)
{
    avgCandidate<u8>(F, M1, M0, block, Smoothing::Gauss, sigma, w, g, bias, x0, y0, xa, ya, xb, yb, E, T, D, &W);
}

void fieldAvgCandidateBlurYuv3_8u(const Yuv3Plane<u8>& F, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                  const Size* block, u8 w, u8 g, u8 bias, int x0, int y0, int xa, int ya, int xb,
                                  int yb, PlaneBuffer<u8>& E, PlaneBuffer<u8>& T, Yuv3Plane<u8>& D,
                                  PlaneBuffer<u8>& W)
{
    avgCandidate<u8>(F, M1, M0, block, Smoothing::Blur, 0.0f, w, g, bias, x0, y0, xa, ya, xb, yb, E, T, D, &W);
}

void fieldAvgCandidateBox_8u(const PlaneBuffer<u8>& F, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                             const Size* block, u8 g, u8 bias, int x0, int y0, int xa, int ya, int xb, int yb,
                             PlaneBuffer<u8>& E, PlaneBuffer<u8>& T, PlaneBuffer<u8>& D)
{
    avgCandidate<u8>(F, M1, M0, block, Smoothing::Box, 0.0f, 0, g, bias, x0, y0, xa, ya, xb, yb, E, T, D, nullptr);
}

void fieldAvgCandidateBox_16s(const PlaneBuffer<s16>& F, const PlaneBuffer<s16>& M1, const PlaneBuffer<s16>& M0,
                              const Size* block, s16 g, s16 bias, int x0, int y0, int xa, int ya, int xb, int yb,
                              PlaneBuffer<s16>& E, PlaneBuffer<s16>& T, PlaneBuffer<s16>& D)
{
    avgCandidate<s16>(F, M1, M0, block, Smoothing::Box, 0.0f, 0, g, bias, x0, y0, xa, ya, xb, yb, E, T, D,
                      nullptr);
}

void fieldCopyCandidateGaussYuv3_8u(const Yuv3Plane<u8>& K, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                    int x, int y, const Size* block, float sigma, u8 w, u8 g, const Yuv3Plane<u8>& S,
                                    const PlaneBuffer<u8>& N0, int xs, int ys, const Yuv3Plane<u8>& L,
                                    const PlaneBuffer<u8>& N1, int xt, int yt, const Yuv3Plane<u8>&,
                                    const PlaneBuffer<u8>& N2, int xu, int yu, PlaneBuffer<u8>& EA,
                                    PlaneBuffer<u8>& EB, Yuv3Plane<u8>& D, PlaneBuffer<u8>& W)
{
    copyCandidate<u8>(K, M1, M0, x, y, block, Smoothing::Gauss, GainTest::AboveSixtyFour, sigma, w, g, S, N0, xs, ys,
                      L, N1, xt, yt, N2, xu, yu, EA, EB, D, W);
}

void fieldCopyCandidateBlurYuv3_8u(const Yuv3Plane<u8>& K, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0,
                                   int x, int y, const Size* block, u8 w, u8 g, const Yuv3Plane<u8>& S,
                                   const PlaneBuffer<u8>& N0, int xs, int ys, const Yuv3Plane<u8>& L,
                                   const PlaneBuffer<u8>& N1, int xt, int yt, const Yuv3Plane<u8>&,
                                   const PlaneBuffer<u8>& N2, int xu, int yu, PlaneBuffer<u8>& EA,
                                   PlaneBuffer<u8>& EB, Yuv3Plane<u8>& D, PlaneBuffer<u8>& W)
{
    copyCandidate<u8>(K, M1, M0, x, y, block, Smoothing::Blur, GainTest::AboveSixtyFour, 0.0f, w, g, S, N0, xs, ys,
                      L, N1, xt, yt, N2, xu, yu, EA, EB, D, W);
}

void fieldCopyCandidateBox_8u(const PlaneBuffer<u8>& K, const PlaneBuffer<u8>& M1, const PlaneBuffer<u8>& M0, int x,
                              int y, const Size* block, u8 g, const PlaneBuffer<u8>& S, const PlaneBuffer<u8>& N0,
                              int xs, int ys, const PlaneBuffer<u8>& L, const PlaneBuffer<u8>& N1, int xt, int yt,
                              const PlaneBuffer<u8>&, const PlaneBuffer<u8>& N2, int xu, int yu,
                              PlaneBuffer<u8>& EA, PlaneBuffer<u8>& EB, PlaneBuffer<u8>& D, PlaneBuffer<u8>& W)
{
    copyCandidate<u8>(K, M1, M0, x, y, block, Smoothing::Box, GainTest::NotSixtyFour, 0.0f, 0, g, S, N0, xs, ys, L,
                      N1, xt, yt, N2, xu, yu, EA, EB, D, W);
}

void fieldCopyCandidateBox_16s(const PlaneBuffer<s16>& K, const PlaneBuffer<s16>& M1, const PlaneBuffer<s16>& M0,
                               int x, int y, const Size* block, s16 g, const PlaneBuffer<s16>& S,
                               const PlaneBuffer<s16>& N0, int xs, int ys, const PlaneBuffer<s16>& L,
                               const PlaneBuffer<s16>& N1, int xt, int yt, const PlaneBuffer<s16>&,
                               const PlaneBuffer<s16>& N2, int xu, int yu, PlaneBuffer<s16>& EA,
                               PlaneBuffer<s16>& EB, PlaneBuffer<s16>& D, PlaneBuffer<s16>& W)
{
    copyCandidate<s16>(K, M1, M0, x, y, block, Smoothing::Box, GainTest::NotSixtyFour, 0.0f, 0, g, S, N0, xs, ys, L,
                       N1, xt, yt, N2, xu, yu, EA, EB, D, W);
}

// ---- range limits -----------------------------------------------------------

void fallbackOutsideRangeYuv3_8u(u8 t, const Yuv3Plane<u8>& Src, const Yuv3Plane<u8>& Fb, int x, int y,
                                 Yuv3Plane<u8>& D, PlaneBuffer<u8>& Lo, PlaneBuffer<u8>& Hi, PlaneBuffer<u8>& Mask)
{
    // The block size comes from D, and (x, y) places the block in Src and Fb. Src must also have
    // the row under the block, since the bounds are seeded from row y + 1.
    const Size s = D.size;
    const PrimSize z = detail::primSize(s);
    assert(detail::covers(Lo.size, s) && detail::covers(Hi.size, s) && detail::covers(Mask.size, s));
    BorrowedPlane<u8> src0(Src, 0), lo(Lo.data, Lo.step, s), hi(Hi.data, Hi.step, s);
    const Block<const u8> below = blockAt(Src, 0, x, y + 1, s);
    blockCopy<u8>(below, blockAt(Lo, 0, 0, s), s);
    blockCopy<u8>(below, blockAt(Hi, 0, 0, s), s);
    minWindow_8u(*src0, x, y, *lo, Mask);
    maxWindow_8u(*src0, x, y, *hi, Mask);
    // The tolerance widens the range on both sides: bounds of 90 and 120 with t = 5 accept
    // 85..125, and a luma of 126 is replaced.
    blockAddConst<u8>(blockAt(Hi, 0, 0, s), t, s);
    primSubConstInPlace8u(t, Lo.data, Lo.step, z);

    // Above the range first, then below it, each against plane 0 as it
    // stands.
    for (const auto& [bound, op] : {std::pair{&Hi, primCmpGreater}, std::pair{&Lo, primCmpLess}}) {
        // The mask comes from plane 0 alone and is finished before that plane changes, so a pixel
        // takes luma and chroma together from Fb. If a replaced pixel falls below the range, the
        // second round copies the same Fb pixel again, which changes nothing.
        primCompare8u(D.plane[0], D.step, bound->data, bound->step, Mask.data, Mask.step, z, op);
        for (int k = 0; k < 3; ++k) {
            const Block<const u8> fb = blockAt(Fb, k, x, y, s);
            primCopyMasked8u(fb.data, fb.step, D.plane[k], D.step, z, Mask.data, Mask.step);
        }
    }
}

namespace {

// Compares the luma of d with two pixels of src, one at the same position and one (dx, dy) further
// on. With the pair 100 and 140, a value of 90 takes over all three planes of the pixel that holds
// 100, a value of 150 those of the pixel that holds 140, and 120 stays.
void clampToPair(const Yuv3Plane<u8>& src, Yuv3Plane<u8>& d, int x, int y, int width, int height, int dx, int dy)
{
    if (width <= 0 || height <= 0)
        return;
    assert(detail::inside(src.size, x, y, int64_t(width) + dx, int64_t(height) + dy));
    assert(detail::inside(d.size, x, y, width, height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const int px = x + i, py = y + j;
            const u8 v0 = src.row(0, py)[px], v1 = src.row(0, py + dy)[px + dx];
            const bool firstLow = v0 <= v1;
            const int loX = firstLow ? px : px + dx, loY = firstLow ? py : py + dy;
            const int hiX = firstLow ? px + dx : px, hiY = firstLow ? py + dy : py;
            const u8 value = d.row(0, py)[px];
            // -1 marks a value inside the pair's range; the asserts above require real columns to
            // be 0 or more.
            int fromX = -1, fromY = 0;
            if (value < src.row(0, loY)[loX])
                fromX = loX, fromY = loY;
            else if (value > src.row(0, hiY)[hiX])
                fromX = hiX, fromY = hiY;
            if (fromX >= 0)
                for (int k = 0; k < 3; ++k)
                    d.row(k, py)[px] = src.row(k, fromY)[fromX];
        }
}

} // namespace

void clampToVerticalPairYuv3_8u(const Yuv3Plane<u8>& Src, Yuv3Plane<u8>& D, int x, int y, int width, int height)
{
    clampToPair(Src, D, x, y, width, height, 0, 1);
}

void clampToHorizontalPairYuv3_8u(const Yuv3Plane<u8>& Src, Yuv3Plane<u8>& D, int x, int y, int width, int height)
{
    clampToPair(Src, D, x, y, width, height, 1, 0);
}

// ---- gains ------------------------------------------------------------------

int fieldSpatialBase(float balance)
{
    // Balances up to 0.5, and NaN, give the neutral 64. Above that the base grows in proportion:
    // 0.75 gives 96 and 1 gives 128.
    if (!(balance > 0.5f))
        return 64;
    const float scaled = (balance + balance) * 64.0f;
    return truncLowBits<u8>(scaled);
}

int fieldSpatialGain(int d, int base)
{
    // An offset of two to either side weighs a tenth more. Adding 0.499 before the cut rounds to
    // nearest with exact halves going down: base 64 gives 70.4 and so 70.
    const double f = (d == -2 || d == 2) ? 1.1 : 1.0;
    return static_cast<int>(std::trunc(f * base + 0.499));
}

int fieldTemporalBase(float balance)
{
    // Mirrors fieldSpatialBase: 0.25 gives 96 and 0.5 gives 64, so for a given balance at most one
    // of the two bases differs from 64.
    if (balance > 0.5f)
        return 64;
    const float scaled = (1.0f - balance) * 128.0f;
    return truncLowBits<u8>(scaled);
}

int fieldTemporalGain(int i, int j, int base)
{
    static constexpr double kA[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
    const int ai = std::abs(i), aj = std::abs(j);
    assert(ai < 6 && aj < 6);
    // The two factors combine as a root of squares, so even i = j = 0 multiplies by about 1.414
    // and turns base 64 into 91; i = 3 with j = 0 gives 95. The largest factor, about 1.697, takes
    // a base of 128 to 217, which still fits the u8 gain parameters.
    return static_cast<int>(std::trunc(std::sqrt(kA[ai] * kA[ai] + kA[aj] * kA[aj]) * base + 0.499));
}

} // namespace qxframe

/*
 * Checks the half-pixel interpolation phases and the 2x zoom against slow scalar references
 * written out here. Random planes go through the 8-bit or 16-bit entry point that fits their
 * element type, and the result is compared pixel by pixel with either the weighted windows of
 * phaseKernels2x or a chain of two-pixel averages. Destinations usually start out filled with a
 * known value, so a write outside the expected area shows up as a mismatch. The zoom in mode 2 is
 * judged by the averaging phases, which have their own arithmetic check, so read a failure there
 * before one in the zoom.
 */
#include "frame/core/interp2x.h"
#include "frame/core/planeOps.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qxframe;
using namespace qxtest;

namespace {

// Entry k holds {px, py} with k = px + 2 * py, the same index that picks a kernel from
// phaseKernels2x and a phase plane in the zoom test. Reordering the entries would break that last
// lookup.
constexpr int kPhases[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Sizes the plane and then fills it through row(y), so nothing is assumed about how far apart the
// rows lie in memory.
template <class T>
void fill(PlaneBuffer<T>& p, int w, int h, T v)
{
    reallocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        std::fill_n(p.row(y), w, v);
}

// The element size picks the overload at compile time. It has to be if constexpr, because the
// branch not taken would pass a plane of the wrong element type.
template <class T>
int kernelInterp(const PlaneBuffer<T>& s, PlaneBuffer<T>& d, int px, int py)
{
    if constexpr (sizeof(T) == 1)
        return interp2xPhase_8u(s, d, px, py);
    else
        return interp2xPhase_16s(s, d, px, py);
}

// The convolution written out from the windows: columns x - (k - 4) .. x + 3
// for a kernel k wide, rows likewise, the quotient rounded half to even and
// saturated; the three-pixel frame keeps the sentinel.
template <class T>
std::string kernelMismatch(const PlaneBuffer<T>& src, const PlaneBuffer<T>& got, int px, int py, T sentinel)
{
    // The weights are stored row by row, so weight (i, j) sits at i * width + j.
    const PhaseKernel2x& k = phaseKernels2x[px + 2 * py];
    const int w = src.size.width, h = src.size.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            long long want = sentinel;
            // The same limits serve every kernel size, since each window reaches 3 pixels to the
            // right and down. A kernel 7 wide covers x - 3 .. x + 3 and one 6 wide covers x - 2 ..
            // x + 3, so x = 3 and x = w - 4 both stay inside the plane.
            if (x >= 3 && x <= w - 4 && y >= 3 && y <= h - 4) {
                long long sum = 0;
                for (int i = 0; i < k.height; ++i)
                    for (int j = 0; j < k.width; ++j)
                        sum += (long long)k.weights[i * k.width + j] * src.row(y - (k.height - 4) + i)[x - (k.width - 4) + j];
                // The sum is kept exact in 64 bits and rounded once, after the division. nearbyint
                // gives ties to even only under the default rounding mode. Clamping comes last, so
                // that an out-of-range quotient saturates instead of wrapping.
                want = (long long)std::nearbyint(double(sum) / k.divisor);
                want = std::clamp<long long>(want, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
            }
            if (got.row(y)[x] != want)
                return "phase " + std::to_string(px) + std::to_string(py) + " at " + std::to_string(x) + "," +
                       std::to_string(y) + ": " + std::to_string(got.row(y)[x]) + " want " + std::to_string(want);
        }
    return "";
}

// Runs the four phases over one random plane. At 19 x 12 the pixels computed are x = 3 .. 15 and y
// = 3 .. 8, with the frame around them still holding the sentinel.
template <class T>
void expectKernelsMatchReference(double lo, double hi)
{
    PlaneBuffer<T> src;
    allocPlane(src, 19, 12);
    fillRandom(src, 5, lo, hi);
    for (const auto& [px, py] : kPhases) {
        PlaneBuffer<T> dst;
        // -7 & 0x7f is 121, a value that fits both u8 and s16. Each phase gets a fresh
        // destination, so results of an earlier phase can't pass for this one's.
        fill<T>(dst, 19, 12, T(-7 & 0x7f));
        ASSERT_EQ(kernelInterp(src, dst, px, py), 1);
        EXPECT_EQ(kernelMismatch(src, dst, px, py, T(-7 & 0x7f)), "");
    }
}

TEST(Interp2xKernels, MatchTheConvolutionOverTheirWindowsAndKeepTheFrame)
{
    expectKernelsMatchReference<u8>(0, 255);
    expectKernelsMatchReference<s16>(-32768, 32767); // saturates at both ends
    expectKernelsMatchReference<s16>(0, 32767);

    // The three-plane forms do the same to each plane.
    Yuv3Plane<u8> src, dst;
    allocYuv3(src, 11, 9);
    allocYuv3(dst, 11, 9);
    fillRandom(src, 3, 0, 255);
    for (const auto& [px, py] : kPhases) {
        // Refilled for each phase, because the planes are reused and the frame must be seen to
        // hold 9 after every call.
        setYuv3_8u(9, 9, 9, dst);
        ASSERT_EQ(interp2xPhaseYuv3_8u(src, dst, px, py), 1);
        for (int c = 0; c < 3; ++c) {
            PlaneBuffer<u8> s, d;
            getYuv3Plane_8u(src, c, s);
            getYuv3Plane_8u(dst, c, d);
            EXPECT_EQ(kernelMismatch(s, d, px, py, u8(9)), "") << "plane " << c;
        }
    }
}

TEST(Interp2xKernels, ConstantsRampsAndImpulses)
{
    // Every kernel's weights add up to its divisor, 1028 included.
    for (int v : {0, 1, 77, 255}) {
        PlaneBuffer<u8> src, dst;
        fill<u8>(src, 9, 8, u8(v));
        for (const auto& [px, py] : kPhases) {
            fill<u8>(dst, 9, 8, 3);
            ASSERT_EQ(interp2xPhase_8u(src, dst, px, py), 1);
            // These are the only pixels computed in a 9 x 8 plane: x stops at 9 - 4 = 5 and y at 8
            // - 4 = 4.
            for (int y = 3; y <= 4; ++y)
                for (int x = 3; x <= 5; ++x)
                    ASSERT_EQ(dst.row(y)[x], v) << px << py;
        }
    }
    PlaneBuffer<s16> c16, d16;
    fill<s16>(c16, 8, 8, 32767);
    fill<s16>(d16, 8, 8, 0);
    // Full scale makes a small error in the weight sum visible: a sum of 1027 over 1028 would give
    // 32735 here, whereas on 8-bit values it could vanish in the rounding.
    ASSERT_EQ(interp2xPhase_16s(c16, d16, 1, 1), 1);
    EXPECT_EQ(d16.row(4)[3], 32767);

    // s(x, y) = 2x: the half-pixel phase lands between, the in-phase one on it.
    PlaneBuffer<u8> ramp, dst;
    allocPlane(ramp, 12, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            ramp.row(y)[x] = u8(2 * x);
    fill<u8>(dst, 12, 8, 0);
    interp2xPhase_8u(ramp, dst, 1, 0);
    // The half-pixel value lies midway between 2x and 2(x + 1), for example 7 at x = 3. The ramp
    // peaks at 22, so saturation plays no part.
    for (int x = 3; x <= 8; ++x)
        EXPECT_EQ(dst.row(4)[x], 2 * x + 1) << x;
    interp2xPhase_8u(ramp, dst, 0, 0);
    for (int x = 3; x <= 8; ++x)
        EXPECT_EQ(dst.row(4)[x], 2 * x) << x;

    // A 255 among zeros: 724/1024 at the pixel, 122/1024 beside it, and the
    // negative diagonal weight saturates to 0; the diagonal phase gives
    // 339/1028 at the four half-pixel positions around it.
    PlaneBuffer<u8> spot;
    fill<u8>(spot, 13, 13, 0);
    spot.row(6)[6] = 255;
    fill<u8>(dst, 13, 13, 0);
    interp2xPhase_8u(spot, dst, 0, 0);
    // 255 * 724 / 1024 = 180.3 gives 180, and 255 * 122 / 1024 = 30.4 gives 30.
    EXPECT_EQ(dst.row(6)[6], 180);
    EXPECT_EQ(dst.row(5)[6], 30);
    EXPECT_EQ(dst.row(6)[7], 30);
    EXPECT_EQ(dst.row(5)[5], 0);
    EXPECT_EQ(dst.row(7)[7], 0);
    interp2xPhase_8u(spot, dst, 1, 1);
    // Output (x, y) of phase (1, 1) stands for the point (x + 1/2, y + 1/2), so the four points
    // around (6, 6) are stored at columns and rows 5 and 6. Each is 255 * 339 / 1028 = 84.1,
    // rounded to 84.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{6, 5}, std::pair{5, 6}, std::pair{6, 6}})
        EXPECT_EQ(dst.row(y)[x], 84) << x << "," << y;
}

TEST(Interp2xKernels, RefuseBadPhasesAndSmallDestinationsAndSkipSmallSources)
{
    PlaneBuffer<u8> src, dst, small;
    allocPlane(src, 10, 10);
    fillRandom(src, 1, 0, 255);
    fill<u8>(dst, 10, 10, 5);
    // One row shorter than the source, which is enough for a refusal.
    fill<u8>(small, 10, 9, 5);
    for (auto [px, py] : {std::pair{2, 0}, std::pair{0, -1}})
        EXPECT_EQ(interp2xPhase_8u(src, dst, px, py), 0);
    EXPECT_EQ(interp2xPhase_8u(src, small, 1, 0), 0);
    EXPECT_EQ(interp2xPhaseLinear_8u(src, small, 1, 0), 0);
    EXPECT_EQ(interp2xPhaseLinear_8u(src, dst, 0, 2), 0);
    PlaneBuffer<u8> untouched;
    fill<u8>(untouched, 10, 10, 5);
    EXPECT_EQ(firstDifference(dst, untouched), "");
    // Row 0 belongs to the frame that the windowed kernels leave alone, so this pixel watches the
    // averaging call, which would write it.
    EXPECT_EQ(small.row(0)[5], 5);

    // Under 7 x 7 nothing is written, and the result is still 1.
    PlaneBuffer<u8> tiny;
    // At width 6 the computed range x = 3 .. 2 is empty, while the 10 x 10 destination is still
    // large enough to be accepted.
    allocPlane(tiny, 6, 10);
    fillRandom(tiny, 2, 0, 255);
    EXPECT_EQ(interp2xPhase_8u(tiny, dst, 1, 1), 1);
    EXPECT_EQ(firstDifference(dst, untouched), "");
}

template <class T>
int linearInterp(const PlaneBuffer<T>& s, PlaneBuffer<T>& d, int px, int py)
{
    if constexpr (sizeof(T) == 1)
        return interp2xPhaseLinear_8u(s, d, px, py);
    else
        return interp2xPhaseLinear_16s(s, d, px, py);
}

// Dividing by 2.0 keeps the half exact, so nearbyint sees true ties. The sum is formed in int,
// where two s16 extremes can't overflow.
int avg(int a, int b) { return int(std::nearbyint((a + b) / 2.0)); }

// Checks the averaging phases over the whole plane. Phase (0, 0) must copy every pixel, while the
// other three must leave both the last column and the last row at 11, even where the phase itself
// reads no neighbour in that direction.
template <class T>
void expectAveragingPhases(double lo, double hi)
{
    const int w = 9, h = 6;
    PlaneBuffer<T> src;
    allocPlane(src, w, h);
    fillRandom(src, 8, lo, hi);
    auto s = [&](int x, int y) { return int(src.row(y)[x]); };
    for (const auto& [px, py] : kPhases) {
        PlaneBuffer<T> dst;
        fill<T>(dst, w, h, T(11));
        ASSERT_EQ(linearInterp(src, dst, px, py), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int want = 11;
                // The diagonal phase rounds three times: each row's pair, then the two results.
                // With 0 1 above 1 1 the pairs give 0 and 1 and the final average 0, where a
                // single mean of 0.75 would round to 1.
                if (px == 0 && py == 0)
                    want = s(x, y);
                else if (x < w - 1 && y < h - 1)
                    want = px && py ? avg(avg(s(x, y + 1), s(x + 1, y + 1)), avg(s(x, y), s(x + 1, y)))
                                    : avg(s(x, y), s(x + px, y + py));
                ASSERT_EQ(dst.row(y)[x], want) << px << py << " at " << x << "," << y;
            }
    }
}

TEST(Interp2xAveraging, PhasesAverageNeighboursWithTiesToEven)
{
    EXPECT_EQ(avg(1, 2), 2);
    EXPECT_EQ(avg(2, 3), 2);
    expectAveragingPhases<u8>(0, 255);
    expectAveragingPhases<s16>(-32768, 32767);

    // 1 2 / 2 3: the pair averages are 2 and 2 (ties to even twice), not 2.5.
    PlaneBuffer<u8> src, dst;
    allocPlane(src, 2, 2);
    src.row(0)[0] = 1, src.row(0)[1] = 2, src.row(1)[0] = 2, src.row(1)[1] = 3;
    fill<u8>(dst, 2, 2, 0);
    interp2xPhaseLinear_8u(src, dst, 1, 1);
    EXPECT_EQ(dst.row(0)[0], 2);
    interp2xPhaseLinear_8u(src, dst, 1, 0);
    EXPECT_EQ(dst.row(0)[0], 2);

    // Phase (0, 0) copies and so sizes the destination; the three-plane form
    // treats each plane alike.
    PlaneBuffer<u8> other;
    fill<u8>(other, 3, 1, 0);
    ASSERT_EQ(interp2xPhaseLinear_8u(src, other, 0, 0), 1);
    EXPECT_EQ(firstDifference(other, src), "");
    Yuv3Plane<s16> y3, d3;
    allocYuv3(y3, 7, 5);
    allocYuv3(d3, 7, 5);
    fillRandom(y3, 4, -500, 500);
    ASSERT_EQ(interp2xPhaseLinearYuv3_16s(y3, d3, 1, 1), 1);
    for (int c = 0; c < 3; ++c) {
        // The single-plane form, checked above, serves as the reference for plane c.
        PlaneBuffer<s16> p, one;
        allocPlane(p, 7, 5);
        for (int y = 0; y < 5; ++y)
            std::copy_n(y3.row(c, y), 7, p.row(y));
        fill<s16>(one, 7, 5, 0);
        interp2xPhaseLinear_16s(p, one, 1, 1);
        // Stops one short of 7 x 5 in both directions, because the last row and column are not
        // written and d3 was never given a known value.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(d3.row(c, y)[x], one.row(y)[x]) << c;
    }
}

TEST(Interp2xZoom, WindowsEnlargeByRowsOrBothDirections)
{
    // A 1 x 2 window in mode 1: its rows at 0 and 2, the averages with the
    // next rows (the second reaching below the window) at 1 and 3.
    PlaneBuffer<u8> src, dst;
    allocPlane(src, 4, 5);
    fillRandom(src, 9, 0, 255);
    const int x = 2, y = 1;
    auto s = [&](int i, int j) { return int(src.row(y + j)[x + i]); };
    fill<u8>(dst, 3, 6, 1);
    ASSERT_EQ(zoom2xLinear_8u(src, 1, 2, x, y, dst, 1), 1);
    EXPECT_EQ(dst.row(0)[0], s(0, 0));
    EXPECT_EQ(dst.row(1)[0], avg(s(0, 0), s(0, 1)));
    EXPECT_EQ(dst.row(2)[0], s(0, 1));
    EXPECT_EQ(dst.row(3)[0], avg(s(0, 1), s(0, 2)));
    // The window yields 1 x 4 pixels, so row 4 and column 1 are the first ones past it and keep
    // the fill value.
    EXPECT_EQ(dst.row(4)[0], 1);
    EXPECT_EQ(dst.row(0)[1], 1);

    // Mode 2 interleaves the window with its three averaging phases.
    PlaneBuffer<s16> s16src, big;
    allocPlane(s16src, 7, 6);
    fillRandom(s16src, 10, -32768, 32767);
    fill<s16>(big, 8, 10, 0);
    // The 3 x 4 window at (2, 1) also needs column 5 and row 5, and row 5 is the last row of the
    // source.
    ASSERT_EQ(zoom2xLinear_16s(s16src, 3, 4, 2, 1, big, 2), 1);
    PlaneBuffer<s16> ph[4];
    for (int k = 0; k < 4; ++k) {
        fill<s16>(ph[k], 7, 6, 0);
        interp2xPhaseLinear_16s(s16src, ph[k], kPhases[k][0], kPhases[k][1]);
    }
    // Output (5, 7), for example, comes from phase (1, 1) at source pixel (2 + 2, 1 + 3) = (4, 4),
    // which averages columns 4 and 5 of rows 4 and 5.
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(big.row(j)[i], ph[(i & 1) + 2 * (j & 1)].row(1 + j / 2)[2 + i / 2]) << i << "," << j;
    EXPECT_EQ(big.row(0)[6], 0);
}

TEST(Interp2xZoom, RefusesWhatReachesOutsideAndThrowsBeforeWriting)
{
    PlaneBuffer<u8> src, dst, before;
    allocPlane(src, 6, 5);
    fillRandom(src, 3, 0, 255);
    // Twice the source in both directions. The first refused case would need only 2 x 8 of it, so
    // that refusal must come from the source side.
    fill<u8>(dst, 12, 10, 4);
    fill<u8>(before, 12, 10, 4);
    const struct {
        int w, h, x, y, mode;
    } refused[] = {
        {2, 4, 0, 1, 1}, // the extra row is row 5
        {2, 2, 4, 0, 2}, // mode 2's extra column is column 6
        {2, 2, 0, 0, 3}, // no such mode
        {-1, 2, 0, 0, 1},
        {7, 2, 0, 0, 1}, // wider than the source
        {6, 6, 0, 0, 2},
    };
    for (const auto& c : refused)
        EXPECT_EQ(zoom2xLinear_8u(src, c.w, c.h, c.x, c.y, dst, c.mode), 0) << c.w << "x" << c.h << " mode " << c.mode;
    PlaneBuffer<u8> narrow;
    fill<u8>(narrow, 3, 4, 4);
    EXPECT_EQ(zoom2xLinear_8u(src, 2, 2, 0, 0, narrow, 2), 0); // needs 4 x 4
    // An empty window counts as success and writes nothing, as the comparison with before
    // confirms.
    EXPECT_EQ(zoom2xLinear_8u(src, 0, 2, 0, 0, dst, 2), 1);
    EXPECT_EQ(firstDifference(dst, before), "");

    // The window is valid: with its extra column 5 and row 4 it ends exactly at the edge of the 6
    // x 5 source, so the call isn't refused and has to throw. The comparison after the loop covers
    // all four attempts at once.
    for (int ok : {0, 1, 2, 3}) {
        AllocFailureScope failing(ok);
        EXPECT_THROW(zoom2xLinear_8u(src, 4, 3, 1, 1, dst, 2), MemoryException) << ok;
    }
    EXPECT_EQ(firstDifference(dst, before), "");
    AllocFailureScope failing(0);
    EXPECT_THROW(interp2xPhaseLinear_8u(src, dst, 1, 1), MemoryException);
    EXPECT_EQ(firstDifference(dst, before), "");
}

} // namespace

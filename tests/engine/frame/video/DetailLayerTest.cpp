#include "frame/video/motionSearch.h"

#include "frame/core/planeOps.h"
#include "frame/spatial/gaussFilters.h"
#include "framePlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qxframe;
using namespace qxtest;

namespace {

constexpr int kW = 23, kH = 19, kC = 1;
constexpr float kSigma = 1.5f;

template <class T>
std::vector<Yuv3Plane<T>> randomRun(double lo, double hi, unsigned seed)
{
    std::vector<Yuv3Plane<T>> run(2 * kC + 1);
    for (int j = 0; j <= 2 * kC; ++j) {
        allocYuv3(run[j], kW, kH);
        fillRandom(run[j], seed + 7u * j, lo, hi);
    }
    return run;
}

template <class T>
std::vector<Yuv3Plane<T>> copies(const std::vector<Yuv3Plane<T>>& run)
{
    std::vector<Yuv3Plane<T>> out(run.size());
    for (size_t j = 0; j < run.size(); ++j) {
        if constexpr (std::is_same_v<T, u8>)
            copyYuv3_8u(run[j], out[j]);
        else
            copyYuv3_16s(run[j], out[j]);
    }
    return out;
}

int highPass(std::vector<Yuv3Plane<u8>>& run, Yuv3Plane<u8>& work)
{
    return highPassFramesYuv3_8u(run.data(), kC, work, kSigma);
}
int highPass(std::vector<Yuv3Plane<s16>>& run, Yuv3Plane<s16>& work)
{
    return highPassFramesYuv3_16s(run.data(), kC, work, kSigma);
}

// The blur the layer is taken against: the 9-tap filter of every plane, or of
// the rows alone (the band rule gives the top and bottom four rows that).
template <class T>
Yuv3Plane<T> blurOf(const Yuv3Plane<T>& frame, float sigmaY)
{
    Yuv3Plane<T> b;
    allocYuv3(b, kW, kH);
    PlaneBuffer<T> plane, work;
    allocPlane(work, kW, kH);
    for (int p = 0; p < 3; ++p) {
        allocPlane(plane, kW, kH);
        for (int y = 0; y < kH; ++y)
            std::copy_n(frame.row(p, y), kW, plane.row(y));
        guass9Filter(plane, work, kSigma, sigmaY);
        for (int y = 0; y < kH; ++y)
            std::copy_n(plane.row(y), kW, b.row(p, y));
        freePlane(&plane);
    }
    return b;
}

// The layer of one sample against its blur.
int layer8u(int f, int b)
{
    const double half = std::nearbyint((f - b) / 2.0); // ties to even
    return std::clamp(int(half) + 127, 0, 255);
}
int layer16s(int f, int b) { return std::clamp(f - b, -32768, 32767); }

// Every frame against the direct computation: frame minus its blur, with the
// top and bottom four rows against the row blur alone, and the four edge
// columns therefore at 127 (8-bit) or 0 (16-bit). The work picture is left
// holding the centre frame's blur.
template <class T>
void expectLayersMatch(double lo, double hi)
{
    constexpr bool is8u = std::is_same_v<T, u8>;
    auto run = randomRun<T>(lo, hi, 3);
    const auto original = copies(run);
    Yuv3Plane<T> work;
    EXPECT_EQ(highPass(run, work), 1);
    for (int j = 0; j <= 2 * kC; ++j) {
        const Yuv3Plane<T> blur = blurOf(original[j], kSigma), rowBlur = blurOf(original[j], 0.0f);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const bool band = y < 4 || y >= kH - 4;
                    const int f = original[j].row(p, y)[x];
                    const int b = (band ? rowBlur : blur).row(p, y)[x];
                    const int want = is8u ? layer8u(f, b) : layer16s(f, b);
                    ASSERT_EQ(run[j].row(p, y)[x], want) << "frame " << j << " plane " << p << " at " << x << ","
                                                         << y;
                    if (x < 4 || x >= kW - 4) {
                        ASSERT_EQ(run[j].row(p, y)[x], is8u ? 127 : 0) << "edge column " << x;
                    }
                }
        if (j == kC) {
            EXPECT_EQ(firstDifference(work, blur), "") << "work holds the centre frame's blur";
        }
    }
}

TEST(HighPassFrames, EachFrameLessItsBlur)
{
    {
        SCOPED_TRACE("8u");
        expectLayersMatch<u8>(0, 255);
    }
    {
        SCOPED_TRACE("16s, differences that saturate");
        expectLayersMatch<s16>(-32768, 32767);
    }
}

// A flat frame has no detail: 127 in the 8-bit layer, 0 in the 16-bit one.
TEST(HighPassFrames, FlatFramesGiveTheNeutralLayer)
{
    auto run8 = randomRun<u8>(90, 90, 1);
    Yuv3Plane<u8> work8;
    highPass(run8, work8);
    auto run16 = randomRun<s16>(-500, -500, 1);
    Yuv3Plane<s16> work16;
    highPass(run16, work16);
    for (int j = 0; j <= 2 * kC; ++j)
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    ASSERT_EQ(run8[j].row(p, y)[x], 127);
                    ASSERT_EQ(run16[j].row(p, y)[x], 0);
                }
}

// Every allocation the routines make (the work picture resized from a wrong
// size, then the scratch planes) comes before any frame is touched.
template <class T>
void expectFailureLeavesFrames(int allocations)
{
    auto run = randomRun<T>(0, 255, 5);
    const auto original = copies(run);
    for (int okBefore = 0; okBefore < allocations; ++okBefore) {
        Yuv3Plane<T> work;
        allocYuv3(work, 5, 5);
        {
            AllocFailureScope fail(okBefore);
            EXPECT_THROW(highPass(run, work), MemoryException) << okBefore;
        }
        for (int j = 0; j <= 2 * kC; ++j)
            EXPECT_EQ(firstDifference(run[j], original[j]), "") << "frame " << j << ", failure " << okBefore;
    }
    Yuv3Plane<T> work;
    AllocFailureScope fail(allocations);
    EXPECT_NO_THROW(highPass(run, work));
}

TEST(HighPassFrames, AllocationFailureLeavesTheFramesUnchanged)
{
    {
        SCOPED_TRACE("8u");
        expectFailureLeavesFrames<u8>(4);
    }
    {
        SCOPED_TRACE("16s");
        expectFailureLeavesFrames<s16>(2);
    }
}

} // namespace

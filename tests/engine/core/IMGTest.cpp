/*
 * Checks the image classes' buffers: row alignment, the guard row that reveals overruns, borrowed
 * memory, the fallback allocator and the movable region. An owned image fills its guard row when
 * built and tests it when destroyed, raising an error code if it was damaged. Tests therefore
 * damage the row on purpose and watch the destruction.
 */
#include "core/IMG.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Clears the simulated allocation failure even when a test stops early, so that it cannot reach
// later tests.
struct AllocFailureReset : ::testing::Test {
    void TearDown() override { primSetAllocFailure({}); }
};

template <class T>
class GuardTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<unsigned char, short, unsigned short, float>;
TYPED_TEST_SUITE(GuardTest, ElementTypes);

TYPED_TEST(GuardTest, OwnedBufferHasGuardRowAndAlignedRows)
{
    GIMG<TypeParam> img(13, 7);
    EXPECT_EQ(img.borrowed, 0);
    EXPECT_EQ(img.ippAllocated, 1);
    EXPECT_EQ(img.step % 32, 0);
    EXPECT_GE(img.step, int(13 * sizeof(TypeParam)));
    EXPECT_EQ(img.roi, img.buf);
    EXPECT_EQ(img.status, 1);
    EXPECT_TRUE(qximg::guardIntact(img.guardRow(), img.width));
}

TYPED_TEST(GuardTest, DamagedGuardRaises103AfterRelease)
{
    auto* img = new GIMG<TypeParam>(9, 4);
    std::memset(reinterpret_cast<unsigned char*>(img->guardRow()) + 5 * sizeof(TypeParam), 0,
                sizeof(TypeParam));
    try {
        // The error comes out of a destructor, so that destructor must be allowed to throw;
        // otherwise the program would end here.
        delete img;
        FAIL() << "no error raised";
    } catch (int code) {
        EXPECT_EQ(code, qxerr::GuardRow);
    }
}

TEST(IMG, ThreeChannelGuardCoversOnlyWidthElements)
{
    {
        IMG3<float> img(10, 3);
        img.guardRow()[15] = 1.0f; // beyond the first `width` floats: not tested
    }
    auto* img = new IMG3<float>(10, 3);
    // Index 9 is the last of the 10 tested elements, although a row holds 30 floats.
    img->guardRow()[9] = 1.0f;
    EXPECT_THROW(delete img, int);
}

TEST(IMG, DamagedGuardIsNotRaisedWhileAnotherErrorPropagates)
{
    try {
        GIMG<short> img(8, 8);
        img.guardRow()[0] = 0;
        // The image is destroyed while this error unwinds the stack. A second exception leaving
        // the destructor then would end the program.
        qxerr::fail(qxerr::Dct3dStage);
    } catch (int code) {
        EXPECT_EQ(code, qxerr::Dct3dStage);
    }
}

TEST(IMG, BorrowedBufferIsNeitherGuardedNorReleased)
{
    // Room for three rows, though the image has two, so a guard row written behind the borrowed
    // data would show up.
    std::vector<unsigned char> ext(4096 * 3, 0xAB);
    {
        GIMG<unsigned char> img(100, 2, ext.data(), 4096);
        EXPECT_EQ(img.borrowed, 1);
        EXPECT_EQ(img.ippAllocated, 0);
        EXPECT_EQ(img.step, 4096);
        EXPECT_EQ(img.buf, ext.data());
        EXPECT_EQ(img.roi, ext.data());
    }
    for (unsigned char b : ext)
        ASSERT_EQ(b, 0xAB);
}

TEST_F(AllocFailureReset, FallbackAllocatorPadsRowsBy1To16Bytes)
{
    primSetAllocFailure({0, -1});
    GIMG<unsigned char> a(100, 5);
    EXPECT_EQ(a.ippAllocated, 0);
    EXPECT_EQ(a.step, 112);
    primSetAllocFailure({0, -1});
    GIMG<unsigned char> b(96, 5);
    // 96 is already a multiple of 16 and still gets a full 16 bytes more, while 100 is padded by
    // 12.
    EXPECT_EQ(b.step, 112);
    EXPECT_TRUE(qximg::guardIntact(b.guardRow(), 96));
}

TEST_F(AllocFailureReset, BothAllocatorsFailingThrows102)
{
    primSetAllocFailure({0, 0});
    try {
        GIMG<float> img(10, 10);
        FAIL();
    } catch (int code) {
        EXPECT_EQ(code, qxerr::Alloc);
    }
}

TEST(IMG, ShiftOriginAndResetRoi)
{
    GIMG<short> img(10, 8);
    img.shiftOrigin(2, 3);
    // Two shorts make 4 bytes, plus three row strides. The region shrinks by the shift, from 10x8
    // to 8x5.
    EXPECT_EQ(reinterpret_cast<char*>(img.roi) - reinterpret_cast<char*>(img.buf), 4 + 3 * img.step);
    EXPECT_EQ(img.roiWidth, 8);
    EXPECT_EQ(img.roiHeight, 5);
    img.shiftOrigin(-2, -3);
    EXPECT_EQ(img.roi, img.buf);
    EXPECT_EQ(img.roiWidth, 10);
    EXPECT_EQ(img.roiHeight, 8);
    img.shiftOrigin(5, 1);
    img.resetRoi();
    EXPECT_EQ(img.roi, img.buf);
    EXPECT_EQ(img.roiWidth, 10);
    EXPECT_EQ(img.roiHeight, 8);
}

TEST(IMG, ZeroWidthTestsNoGuard)
{
    // The guard test covers as many elements as the width, here none.
    auto* img = new GIMG<float>(0, 3);
    EXPECT_NO_THROW(delete img);
}

} // namespace

/*
 * Checks how plane records gain, keep and give up their pixel memory, and with them the
 * power-of-two helpers and the matrix types. A record holds a data pointer, a step in bytes and a
 * size, and the tests follow it through allocation, release, reallocation and moves. They pin down
 * what those fields hold after an empty extent, a refused extent or a failed allocation, which a
 * caller needs to know before reusing a record.
 */
#include "frame/core/frameBuffers.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>

using namespace qxframe;
using namespace qxtest;

namespace {

template <class T>
class FramePlaneAlloc : public ::testing::Test {};
using ElementTypes = ::testing::Types<u8, s16, u16, float, Complex32f>;
TYPED_TEST_SUITE(FramePlaneAlloc, ElementTypes);

TYPED_TEST(FramePlaneAlloc, SizesRowsAndEmptyAreas)
{
    struct Case {
        int w, h;
    };
    // A width of 33 shows the step rounding: one-byte elements need 33 bytes a row, so a step
    // divisible by 32 must be at least 64. The last two cases have no area and still record their
    // size.
    for (Case c : {Case{10, 4}, Case{1, 1}, Case{33, 3}, Case{0, 7}, Case{7, 0}}) {
        PlaneBuffer<TypeParam> p;
        allocPlane(p, c.w, c.h);
        EXPECT_EQ(p.size, Size(c.w, c.h));
        if (c.w * c.h == 0) {
            EXPECT_EQ(p.data, nullptr);
            EXPECT_EQ(p.step, 0);
            continue;
        }
        ASSERT_NE(p.data, nullptr);
        EXPECT_EQ(p.step % 32, 0);
        EXPECT_GE(size_t(p.step), c.w * sizeof(TypeParam));
        // Every row is writable up to its last element.
        for (int y = 0; y < c.h; ++y)
            p.row(y)[c.w - 1] = TypeParam(y);
    }
}

TYPED_TEST(FramePlaneAlloc, ThreePlanesShareOneBlock)
{
    Yuv3Plane<TypeParam> p;
    allocYuv3(p, 10, 4);
    ASSERT_NE(p.plane[0], nullptr);
    const auto* base = reinterpret_cast<const unsigned char*>(p.plane[0]);
    // All three planes use one step and follow each other without a gap, so with 4 rows plane 1
    // starts at 4 steps and plane 2 at 8.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(p.plane[1]) - base, 4 * p.step);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(p.plane[2]) - base, 8 * p.step);
    p.row(2, 3)[9] = TypeParam(1); // last element of the block
    freeYuv3(&p);
    EXPECT_EQ(p.plane[0], nullptr);
    EXPECT_EQ(p.plane[2], nullptr);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.size, Size());

    allocYuv3(p, 0, 3);
    EXPECT_EQ(p.plane[1], nullptr);
    EXPECT_EQ(p.size, Size(0, 3));
}

// Extents a 32-bit product would wrap into a small or empty block, and
// failures of the allocator itself, throw and leave the record as it was
// apart from the new size.
TEST(FramePlaneRecords, RefusedExtentsAndFailuresThrow)
{
    struct Case {
        int w, h;
    };
    // 0x40000000 x 4 is 2^32, which 32 bits would hold as 0 and take for an empty plane. -1 x 0 is
    // refused for its sign although its area is zero.
    for (Case c : {Case{-1, 5}, Case{5, -1}, Case{-1, 0}, Case{INT_MAX, 1}, Case{0x40000000, 4},
                   Case{0x40000000, 2}}) {
        PlaneBuffer<float> p;
        EXPECT_THROW(allocPlane(p, c.w, c.h), MemoryException) << c.w << " x " << c.h;
        EXPECT_EQ(p.data, nullptr);
        EXPECT_EQ(p.size, Size(c.w, c.h));
    }
    Yuv3Plane<u8> y3;
    EXPECT_THROW(allocYuv3(y3, 4, 0x30000000), MemoryException); // 3 x height wraps
    EXPECT_THROW(allocYuv3(y3, -2, 3), MemoryException);
    EXPECT_EQ(y3.plane[0], nullptr);

    PlaneBuffer<u8> held;
    allocPlane(held, 4, 4);
    u8* const before = held.data;
    const int step = held.step;
    {
        AllocFailureScope fail(0);
        PlaneBuffer<s16> q;
        EXPECT_THROW(allocPlane(q, 3, 3), MemoryException);
        EXPECT_THROW(allocYuv3(y3, 3, 3), MemoryException);
        // allocPlane does not release: a failure keeps the previous block.
        EXPECT_THROW(allocPlane(held, 8, 8), MemoryException);
    }
    // After the failure data and step still describe the 4 x 4 block while size already says 8 x
    // 8, so size must not be used to index a record whose allocation threw.
    EXPECT_EQ(held.data, before);
    EXPECT_EQ(held.step, step);
    EXPECT_EQ(held.size, Size(8, 8));
}

TEST(FramePlaneRecords, ReleaseFreeAndRealloc)
{
    PlaneBuffer<float> p;
    // Releasing a record without a block leaves its size alone, and only freeing clears it;
    // releasing a real block, further down, resets the size too.
    p.size = Size(5, 5);
    releasePlane(p);
    EXPECT_EQ(p.size, Size(5, 5));
    freePlane(&p);
    EXPECT_EQ(p.size, Size());
    freePlane<float>(nullptr);
    freeYuv3<u8>(nullptr);

    reallocPlane(p, 6, 3);
    ASSERT_NE(p.data, nullptr);
    fillRandom(p, 1, -1.0, 1.0);
    PlaneBuffer<float> copy;
    allocPlane(copy, 6, 3);
    fillRandom(copy, 1, -1.0, 1.0);
    float* const data = p.data;
    reallocPlane(p, 6, 3);
    EXPECT_EQ(p.data, data);
    EXPECT_EQ(firstDifference(p, copy), "");
    // 3 x 6 has the same area as 6 x 3 but must still be recorded as a new size.
    reallocPlane(p, 3, 6);
    EXPECT_EQ(p.size, Size(3, 6));

    releasePlane(p);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.size, Size());

    // Ownership moves with the record; the sanitizer build sees any double free.
    PlaneBuffer<u8> a;
    allocPlane(a, 4, 4);
    PlaneBuffer<u8> b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    a = std::move(b);
    EXPECT_NE(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
}

TEST(FramePowersOfTwo, CeilLog2AndNextPow2)
{
    struct Case {
        int n;
        int log2;
        uint32_t pow2;
    };
    // Values of 1 and below give 0 and 1. 5 lies between 4 and 8, so it gives 3 and 8; anything
    // above 2^30 needs 2^31, which fits uint32_t but not int.
    for (Case c : {Case{-5, 0, 1}, Case{0, 0, 1}, Case{1, 0, 1}, Case{2, 1, 2}, Case{5, 3, 8},
                   Case{1024, 10, 1024}, Case{1025, 11, 2048}, Case{1 << 30, 30, 1u << 30},
                   Case{(1 << 30) + 1, 31, 1u << 31}, Case{INT_MAX, 31, 1u << 31}}) {
        EXPECT_EQ(ceilLog2(c.n), c.log2) << c.n;
        EXPECT_EQ(nextPow2(c.n), c.pow2) << c.n;
    }
}

TEST(FrameMatrix, KeepsItsExtentsAndUsesTheArrayAllocation)
{
    fmatrix f(3, 5);
    EXPECT_EQ(f.a, 3);
    EXPECT_EQ(f.b, 5);
    f.elements[14] = 1.0f;
    imatrix i(2, 2);
    i.elements[3] = 7;
    EXPECT_THROW(fmatrix(-1, 4), std::bad_alloc);
}

} // namespace

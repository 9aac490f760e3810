/*
 * Checks the in-place chroma smoother against a five-point cross median worked out here on a
 * second, untouched plane. Small hand-made planes show which pixels each level reaches, and larger
 * ones show how a speckle, a line and a moved region fare. Each test fills a plane, smooths it and
 * reads it back over the full frame.
 */
#include "core/chromaSmooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

GIMG<short>* plane5x5()
{
    auto* p = new GIMG<short>(5, 5);
    const short v[25] = {1, 2, 3, 4, 5, 6, 70, 8, 9, 10, 11, 12, 130, 14, 15,
                         16, 17, 18, 190, 20, 21, 22, 23, 24, 25};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            p->row(y)[x] = v[y * 5 + x];
    return p;
}

// Needs an interior pixel, since all four direct neighbours are read. At (1,1) of plane5x5 the
// samples 70, 6, 8, 2 and 12 sort to 2, 6, 8, 12, 70, which gives 8.
short crossMedian(const GIMG<short>& p, int x, int y)
{
    std::vector<short> v = {p.row(y)[x], p.row(y)[x - 1], p.row(y)[x + 1], p.row(y - 1)[x], p.row(y + 1)[x]};
    std::sort(v.begin(), v.end());
    return v[2];
}

TEST(ChromaSmooth, LevelSelectsUntouchedFrame)
{
    for (int level : {0, -3, 1, 2, 7}) {
        std::unique_ptr<GIMG<short>> p(plane5x5()), ref(plane5x5());
        p->status = 42;
        smoothChromaPlane(*p, level);
        // Level 1 leaves a frame of one pixel and higher levels one of two, so at level 2 just
        // (2,2) changes, from 130 to 14. The 99 leaves no pixel inside.
        const int d = level < 1 ? 99 : (level == 1 ? 1 : 2);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= d && y >= d && x < 5 - d && y < 5 - d;
                const short want = inside ? crossMedian(*ref, x, y) : ref->row(y)[x];
                EXPECT_EQ(p->row(y)[x], want) << "level " << level << " at " << x << "," << y;
            }
        if (level < 1) {
            EXPECT_EQ(p->status, 42);
        }
        EXPECT_EQ(p->roi, p->buf);
    }
}

TEST(ChromaSmooth, SpeckleRemovedLineKeptFlatUnchanged)
{
    GIMG<short> p(20, 20);
    primSet16(100, p.roi, p.step, p.size());
    p.row(5)[5] = 3000;
    for (int x = 8; x < 16; ++x)
        p.row(12)[x] = 2000;
    smoothChromaPlane(p, 1);
    EXPECT_EQ(p.row(5)[5], 100);
    EXPECT_EQ(p.row(12)[8], 100);
    EXPECT_EQ(p.row(12)[15], 100);
    // Within the line three of the five samples are 2000, but at either end just two are, so the
    // line loses one pixel per side.
    for (int x = 9; x < 15; ++x)
        EXPECT_EQ(p.row(12)[x], 2000);
    int changed = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            changed += (p.row(y)[x] != 100) && !(y == 12 && x >= 9 && x < 15);
    EXPECT_EQ(changed, 0);
}

TEST(ChromaSmooth, MovedRoiIsFilteredThenReset)
{
    GIMG<short> p(8, 8);
    primSet16(0, p.roi, p.step, p.size());
    p.row(1)[1] = 500; // outside the moved region's inset
    p.row(4)[4] = 500; // inside
    p.shiftOrigin(2, 2);
    // The shift leaves a 6x6 region and this trims it to 5x5, columns and rows 2 to 6. The
    // one-pixel frame then leaves 3 to 5 to be filtered.
    p.roiWidth -= 1;
    p.roiHeight -= 1;
    smoothChromaPlane(p, 1);
    EXPECT_EQ(p.row(1)[1], 500);
    EXPECT_EQ(p.row(4)[4], 0);
    EXPECT_EQ(p.roi, p.buf);
    EXPECT_EQ(p.roiWidth, 8);

    GIMG<short> tiny(2, 2);
    primSet16(7, tiny.roi, tiny.step, tiny.size());
    tiny.row(0)[0] = 1;
    smoothChromaPlane(tiny, 1);
    EXPECT_EQ(tiny.row(0)[0], 1);
    EXPECT_EQ(tiny.row(1)[1], 7);
}

} // namespace

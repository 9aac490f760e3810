/*
 * Draws spans, discs and thick lines into small byte masks and compares the result with pictures
 * written as text. Mask owns the buffer, picture() turns it into lines of characters, and rows()
 * joins the expected lines in the same form. paddingClean() then checks that clipping kept the
 * drawing out of the bytes beside and after the image. The return value of each call tells whether
 * something was painted.
 */
#include "core/maskDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small mask with a padded row stride; rendered as '#' for painted pixels so
// a failure shows the picture.
struct Mask {
    // step exceeds w by 5 and 16 more bytes follow the last row. Both areas start at zero and must
    // stay so, which catches a span that runs past the right edge or below the last row.
    int w, h, step;
    std::vector<u8> buf;
    Mask(int w_, int h_) : w(w_), h(h_), step(w_ + 5), buf(size_t(step) * h_ + 16, 0) {}
    u8* data() { return buf.data(); }
    std::string picture() const
    {
        std::string s;
        for (int y = 0; y < h; ++y) {
            // Tests draw with the value 7; any other non-zero byte shows as '?', so a wrong paint
            // value is not mistaken for a correct pixel.
            for (int x = 0; x < w; ++x)
                s += buf[size_t(y) * step + x] == 0 ? '.' : (buf[size_t(y) * step + x] == 7 ? '#' : '?');
            s += '\n';
        }
        return s;
    }
    bool paddingClean() const
    {
        for (int y = 0; y < h; ++y)
            for (int x = w; x < step; ++x)
                if (buf[size_t(y) * step + x] != 0)
                    return false;
        for (size_t i = size_t(step) * h; i < buf.size(); ++i)
            if (buf[i] != 0)
                return false;
        return true;
    }
};

// Ends every line with a newline, as picture() does, so the two strings can be compared directly.
std::string rows(std::initializer_list<const char*> lines)
{
    std::string s;
    for (const char* l : lines)
        s += std::string(l) + "\n";
    return s;
}

TEST(MaskDraw, Spans)
{
    Mask m(10, 3);
    // Both ends of a span are included: 3 to 7 paints five pixels. Spans that stick out are cut,
    // so -4 to 2 paints columns 0 to 2, and 8 to 40 paints 8 and 9.
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, 7, 3, 0, 7), 1);
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, -4, 2, 1, 7), 1);
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, 8, 40, 2, 7), 1);
    // Spans wholly left or right of the mask, and rows 3 and -1, return 0 and must leave the
    // picture unchanged.
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, -5, -1, 2, 7), 0);
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, 10, 12, 2, 7), 0);
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, 0, 9, 3, 7), 0);
    EXPECT_EQ(fillRowSpan_8u(m.data(), m.step, 10, 3, 0, 9, -1, 7), 0);
    EXPECT_EQ(m.picture(), rows({"...#####..", "###.......", "........##"}));
    EXPECT_TRUE(m.paddingClean());
}

TEST(MaskDraw, DiscsAgainstHandDrawn)
{
    Mask m(16, 7);
    // Radius 1 gives a plus shape. For radius 2 the half width one row off the centre is sqrt(4 -
    // 1) = 1.73, drawn as 2, so the three middle rows are five pixels wide and the outer two have
    // one pixel.
    EXPECT_EQ(fillDisc_8u(m.data(), m.step, 16, 7, 2, 2, 1, 7), 1);
    EXPECT_EQ(fillDisc_8u(m.data(), m.step, 16, 7, 8, 3, 2, 7), 1);
    EXPECT_EQ(fillDisc_8u(m.data(), m.step, 16, 7, 13, 6, 0, 7), 1);
    // A radius of 0 is a single pixel, which lies outside at column 16. A negative radius paints
    // nothing, and both calls return 0.
    EXPECT_EQ(fillDisc_8u(m.data(), m.step, 16, 7, 16, 0, 0, 7), 0);
    EXPECT_EQ(fillDisc_8u(m.data(), m.step, 16, 7, 5, 5, -1, 7), 0);
    // Centred outside the buffer, overlapping it: only the overlap.
    EXPECT_EQ(fillDisc_8u(m.data(), m.step, 16, 7, 17, 3, 2, 7), 1);
    EXPECT_EQ(m.picture(), rows({"................", //
                                 "..#.....#.......", //
                                 ".###..#####....#", //
                                 "..#...#####....#", //
                                 "......#####....#", //
                                 "........#.......", //
                                 ".............#.."}));
    EXPECT_TRUE(m.paddingClean());
}

TEST(MaskDraw, ThickLines)
{
    // Going down means towards the smaller coordinate. From (0, 0) to (4, 2) the exact y at x = 1
    // is 0.5 and becomes 0, and at x = 3 it is 1.5 and becomes 1. The choice depends on the
    // coordinate and not on the direction of travel, which is why swapped end points give the same
    // pixels.
    struct Case {
        int x0, y0, x1, y1, r;
        std::string want;
    } cases[] = {
        // r = 0: a minor coordinate ending in exactly one half goes down.
        {0, 0, 4, 2, 0, rows({"##....", "..##..", "....#.", "......"})},
        // Backwards: the same pixels.
        {4, 2, 0, 0, 0, rows({"##....", "..##..", "....#.", "......"})},
        // Rising: the halves still go down.
        {0, 3, 4, 1, 0, rows({"......", "...##.", ".##...", "#....."})},
        // y-major, 45 degrees included.
        {5, 0, 2, 3, 0, rows({".....#", "....#.", "...#..", "..#..."})},
        // Equal end points: one brush.
        {2, 1, 2, 1, 1, rows({"..#...", ".###..", "..#...", "......"})},
        // Running off the buffer is clipped.
        {-3, 1, 9, 1, 0, rows({"......", "######", "......", "......"})},
        // A radius-1 brush stamped along a short horizontal stroke.
        {1, 1, 3, 1, 1, rows({".###..", "#####.", ".###..", "......"})},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh mask, so leftovers of one line cannot hide gaps in the next.
        Mask m(6, 4);
        EXPECT_EQ(drawThickLine_8u(m.data(), m.step, 6, 4, c.x0, c.y0, c.x1, c.y1, c.r, 7), 1);
        EXPECT_EQ(m.picture(), c.want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " r " << c.r;
        EXPECT_TRUE(m.paddingClean());
    }
}

} // namespace

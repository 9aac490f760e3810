/*
 * Paints spans, discs and strokes into a byte mask. A stroke is a chain of discs and a disc is a
 * stack of spans, so clipping happens in one place, the span, apart from the single-pixel disc,
 * which does its own test.
 */
#include "core/maskDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

inline int discHalfWidth(int r, int d)
{
    // For r = 3 the half-widths are 3 at d = 0 and 1, 2 at d = 2 and 0 at d = 3. Squaring in
    // double avoids int overflow, and |d| must not exceed r, or the root is of a negative number.
    return static_cast<int>(std::sqrt(static_cast<double>(r) * r - static_cast<double>(d) * d) + 0.49);
}

inline bool inside(int width, int height, int x, int y) { return x >= 0 && x < width && y >= 0 && y < height; }

// One brush stamp: a disc for r > 0, a pixel for r = 0, nothing for r < 0.
void stamp(u8* data, int step, int width, int height, int x, int y, int r, u8 value)
{
    if (r >= 0)
        fillDisc_8u(data, step, width, height, x, y, r, value);
}

// Minor coordinate of a line at major coordinate t: t * k + b in single
// precision, then rounded with the halves going down.
inline int lineCoordinate(int t, float k, float b)
{
    // 2.5 becomes 2.99999 and is cut to 2, while 2.6 gives 3.
    return static_cast<int>(static_cast<double>(static_cast<float>(t) * k + b) + 0.49999);
}

} // namespace

int fillRowSpan_8u(u8* data, int step, int width, int height, int x0, int x1, int y, u8 value)
{
    const int start = std::max(std::min(x0, x1), 0);
    const int end = std::min(std::max(x0, x1), width - 1);
    // Must come before memset: a span wholly outside has start > end, and its length would be
    // negative.
    if (y < 0 || y >= height || start > end)
        return 0;
    std::memset(primRow(data, step, y) + start, value, static_cast<size_t>(end - start + 1));
    return 1;
}

int fillDisc_8u(u8* data, int step, int width, int height, int cx, int cy, int r, u8 value)
{
    if (r < 0)
        return 0;
    if (r == 0) {
        if (!inside(width, height, cx, cy))
            return 0;
        primRow(data, step, cy)[cx] = value;
        return 1;
    }
    for (int d = -r; d <= r; ++d) {
        const int hw = discHalfWidth(r, d);
        fillRowSpan_8u(data, step, width, height, cx - hw, cx + hw, cy + d, value);
    }
    return 1;
}

int drawThickLine_8u(u8* data, int step, int width, int height, int x0, int y0, int x1, int y1, int r,
                     u8 value)
{
    // The start is stamped here because both loops step first and stamp afterwards; a stroke of
    // zero length is then already complete.
    stamp(data, step, width, height, x0, y0, r, value);
    const int dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return 1;
    // Stepping along the longer axis keeps |k| at most 1, so the minor coordinate leaves no gaps.
    // Ties go to the y branch, where dy cannot be zero.
    if (std::abs(dx) > std::abs(dy)) {
        const float k = static_cast<float>(dy) / static_cast<float>(dx);
        const float b = static_cast<float>(y0) - static_cast<float>(x0) * k;
        const int s = dx > 0 ? 1 : -1;
        // From (0, 0) to (4, 2) the slope is 0.5, and x = 1 to 4 is stamped at y = 0, 1, 1, 2, end
        // point included.
        for (int x = x0; x != x1;) {
            x += s;
            stamp(data, step, width, height, x, lineCoordinate(x, k, b), r, value);
        }
    } else {
        const float k = static_cast<float>(dx) / static_cast<float>(dy);
        const float b = static_cast<float>(x0) - static_cast<float>(y0) * k;
        const int s = dy > 0 ? 1 : -1;
        for (int y = y0; y != y1;) {
            y += s;
            stamp(data, step, width, height, lineCoordinate(y, k, b), y, r, value);
        }
    }
    return 1;
}

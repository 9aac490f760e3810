/*
 * Marks corners of a grey image where few pixels of the 37-pixel mask resemble the centre. Each
 * finder first fills the whole response map r, zero where there is no candidate, and then lets
 * collectCorners scan it, since a maximum test reads responses after the pixel as well as before
 * it. collectCorners calls back into the finder to complete each record and ends the list with
 * kind 7, where draw_corner_marks stops.
 */
#include "susanFilter.h"

#include "susanSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qxframe {

namespace {

// v beats the 24 responses before it in raster order and is not beaten by
// the 24 after it, so of two equal neighbouring maxima the earlier survives.
bool localMaximum7(const int* r, ptrdiff_t at, int w)
{
    const int v = r[at];
    if (v <= 0)
        return false;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            if (dy == 0 && dx == 0)
                continue;
            const int q = r[at + static_cast<ptrdiff_t>(dy) * w + dx];
            // With equal responses of 40 side by side, the left one tests 40 > 40 against its
            // later neighbour and stays, while the right one tests 40 >= 40 and goes.
            const bool before = dy < 0 || (dy == 0 && dx < 0);
            if (before ? q >= v : q > v)
                return false;
        }
    return true;
}

// Appends the local maxima of rows and columns `border` from the edge; the
// list keeps its last record for the end marker, so a crowded image stops
// at kSusanCornerCapacity - 1 corners.
template <class Fill>
void collectCorners(const int* r, SusanCorner* list, int w, int h, int border, Fill fill)
{
    int count = 0;
    // border must be at least 3, the reach of localMaximum7, or the scan reads outside r.
    for (int i = border; i < h - border && count < kSusanCornerCapacity - 1; ++i)
        for (int j = border; j < w - border && count < kSusanCornerCapacity - 1; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            if (!localMaximum7(r, at, w))
                continue;
            SusanCorner& c = list[count++];
            c.kind = 0;
            c.x = j;
            c.y = i;
            fill(c, at);
        }
    list[count].kind = 7;
}

// k q rounded half away from zero, k q in single precision.
inline int roundedStep(int k, float q)
{
    // For k = 3 and q = -0.5 this gives -1.5, then -2. With |q| at most 1 the result stays within
    // 3 for k up to 3.
    const float kq = static_cast<float>(k) * q;
    return static_cast<int>(kq < 0.0f ? static_cast<double>(kq) - 0.5 : static_cast<double>(kq) + 0.5);
}

} // namespace

void susan_corners_fast(const u8* image, int* r, const u8* T, int g, SusanCorner* list, int w, int h)
{
    if (w > 0 && h > 0)
        std::memset(r, 0, sizeof(int) * static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int i = 7; i < h - 7; ++i)
        for (int j = 7; j < w - 7; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            const int n = susan::usan37(image + at, w, T);
            if (n < g)
                r[at] = g - n;
        }
    if (h < 15) {
        list[0].kind = 7;
        return;
    }
    collectCorners(r, list, w, h, 7, [image, w](SusanCorner& c, ptrdiff_t at) {
        const u8* p = image + at;
        // The outer sums count twice and the inner ones once. A ramp rising 10 per column gives
        // column differences of 200 and 100, so dx = 500 / 15 = 33.
        int total = 0, col[5] = {}, row[5] = {};
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int v = p[dy * w + dx];
                total += v;
                col[dx + 2] += v;
                row[dy + 2] += v;
            }
        c.brightness = total / 25;
        c.dx = (2 * (col[4] - col[0]) + col[3] - col[1]) / 15;
        c.dy = (2 * (row[4] - row[0]) + row[3] - row[1]) / 15;
    });
}

void susan_corners_full(const u8* image, int* r, const u8* T, int g, SusanCorner* list, int w, int h)
{
    const int64_t area = w > 0 && h > 0 ? static_cast<int64_t>(w) * h : 0;
    // cx and cy hold values only where r gets a positive response. The fill callback reads them at
    // maxima, which are positive, so they need no clearing.
    SusanBuffer cxBuf(area * static_cast<int64_t>(sizeof(int)));
    SusanBuffer cyBuf(area * static_cast<int64_t>(sizeof(int)));
    int* cx = reinterpret_cast<int*>(cxBuf.data());
    int* cy = reinterpret_cast<int*>(cyBuf.data());
    if (area > 0)
        std::memset(r, 0, sizeof(int) * static_cast<size_t>(area));

    for (int i = 5; i < h - 5; ++i)
        for (int j = 5; j < w - 5; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            const u8* p = image + at;
            const u8* sim = T + *p;
            const int n = susan::usan37(p, w, T);
            if (n >= g)
                continue;
            // (x, y) / n is the offset of the centre of gravity, and the test below asks for more
            // than about 0.71 pixel: with n = 1000, x = 800 and y = 0 pass (640000 > 500000), x =
            // 700 does not.
            int x = 0, y = 0;
            susan::forMask37(p, w, sim, [&](int dy, int dx, int c) {
                x += c * dx;
                y += c * dy;
            });
            // The centre of gravity must lie well away from the centre.
            if (x * x + y * y <= (n * n) / 2)
                continue;
            auto c = [p, sim, w](int dy, int dx) { return static_cast<int>(sim[-p[dy * w + dx]]); };
            int t = 0;
            if (y * y >= x * x) {
                // The divisor cannot be zero, as the test above drops x = y = 0. x = 300, y = -600
                // gives q = 0.5 and the samples (dy, dx) = (-1, 1), (-2, 1), (-3, 2).
                const float q = static_cast<float>(x) / static_cast<float>(std::abs(y));
                const int s = y > 0 ? 1 : -1;
                for (int k = 1; k <= 3; ++k)
                    t += c(k * s, roundedStep(k, q));
            } else {
                const float q = static_cast<float>(y) / static_cast<float>(std::abs(x));
                const int s = x > 0 ? 1 : -1;
                for (int k = 1; k <= 3; ++k)
                    t += c(roundedStep(k, q), k * s);
            }
            // The pixels toward the centre of gravity belong to the USAN.
            if (t > 290) {
                r[at] = g - n;
                cx[at] = (51 * x) / n;
                cy[at] = (51 * y) / n;
            }
        }
    if (h <= 10) {
        list[0].kind = 7;
        return;
    }
    collectCorners(r, list, w, h, 5, [image, cx, cy](SusanCorner& c, ptrdiff_t at) {
        c.dx = cx[at];
        c.dy = cy[at];
        c.brightness = image[at];
    });
}

void draw_corner_marks(u8* image, const SusanCorner* list, int w, int mode)
{
    for (int k = 0; k < kSusanCornerCapacity && list[k].kind != 7; ++k) {
        u8* p = image + static_cast<ptrdiff_t>(list[k].y) * w + list[k].x;
        // The 7 x 7 maximum test keeps any two corners of a finder's list further apart than this
        // block reaches, so whitening one does not erase the black centre of another.
        if (mode == 0)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    p[dy * w + dx] = 255;
        *p = 0;
    }
}

} // namespace qxframe

/*
 * Turns a grey image into thin edge marks. A response pass fills r from the USAN areas; an edge
 * finder runs that pass itself, then estimates the edge direction at each positive response and
 * marks the pixel if r peaks across it. Thinning edits the marks in place and still needs the r
 * the finder left, and drawing comes last. The finders write only the pixels they mark, so the
 * caller must fill marks with 100 beforehand; thinning and drawing take any value below 8 as set.
 */
#include "susanFilter.h"

#include "susanSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qxframe {

namespace {

// Row offset a and column offset b of the comparison across the edge.
struct Across {
    int a, b;
};

// From the centre of gravity of the USAN: z = y / x, near 0 for a vertical
// edge, large for a horizontal one.
Across gradientDirection(float z)
{
    // The sign of z matters only for the diagonals: x = 400, y = 300 gives 0.75 and {1, 1}, while
    // y = -300 gives -0.75 and {-1, 1}.
    if (std::fabs(z) < 0.5f)
        return {0, 1};
    if (std::fabs(z) > 2.0f)
        return {1, 0};
    return z >= 0.0f ? Across{1, 1} : Across{-1, 1};
}

// From the second moments: z = x' / y', the spread along rows over the
// spread along columns; the mixed moment tells the diagonal.
Across symmetryDirection(float z, int mixed)
{
    // Both moments are sums of non-negative terms, so z needs no absolute value. A positive mixed
    // moment means the similar pixels run from upper left to lower right, and the comparison goes
    // along the other diagonal.
    if (z < 0.5f)
        return {0, 1};
    if (z > 2.0f)
        return {1, 0};
    return mixed > 0 ? Across{-1, 1} : Across{1, 1};
}

inline float quotient(int num, int den) { return den == 0 ? 1000000.0f : static_cast<float>(num) / static_cast<float>(den); }

inline float magnitude(int x, int y) { return std::sqrt(static_cast<float>(x * x + y * y)); }

void zeroResponse(int* r, int w, int h)
{
    if (w > 0 && h > 0)
        std::memset(r, 0, sizeof(int) * static_cast<size_t>(w) * static_cast<size_t>(h));
}

// The response is a local maximum across the edge: strict toward +(a, b),
// not toward -(a, b), `reach` steps out.
bool keepsAcross(const int* r, ptrdiff_t at, int w, Across d, int reach)
{
    const int m = r[at];
    for (int k = 1; k <= reach; ++k) {
        // Offsets reach `reach` rows and columns from the pixel, which the callers' margins must
        // cover. For two equal responses side by side and d = {0, 1}, the left one fails m > r[at
        // + 1] and the right one passes m >= r[at - 1], so the right one stays.
        const ptrdiff_t off = static_cast<ptrdiff_t>(k) * (d.a * static_cast<ptrdiff_t>(w) + d.b);
        if (!(m > r[at + off] && m >= r[at - off]))
            return false;
    }
    return true;
}

// Weights of the extension of a line end, per set neighbour (raster index
// 0..8 of the 3x3 block, 4 the centre): the set neighbour and its two
// neighbours on that side lose their weight, the others count more the
// further they lie on the opposite side.
struct Extension {
    int zero[3];
    int two[2];
    int three[2];
    int four;
};
// With the set neighbour above (index 1), the row above is zeroed, the sides 3 and 5 count twice,
// the lower corners 6 and 8 three times and the pixel below, 7, four times. Entry 4 only fills the
// centre's place, as the search for the neighbour skips it.
constexpr Extension kExtension[9] = {
    {{0, 1, 3}, {2, 6}, {5, 7}, 8}, {{0, 1, 2}, {3, 5}, {6, 8}, 7}, {{2, 1, 5}, {0, 8}, {3, 7}, 6},
    {{3, 0, 6}, {1, 7}, {2, 8}, 5}, {{0, 0, 0}, {0, 0}, {0, 0}, 0}, {{5, 2, 8}, {1, 7}, {0, 6}, 3},
    {{6, 3, 7}, {0, 8}, {1, 5}, 2}, {{7, 6, 8}, {3, 5}, {0, 2}, 1}, {{8, 5, 7}, {6, 2}, {1, 3}, 0},
};

} // namespace

void susan_response_3x3(const u8* image, int* r, const u8* T, int, int w, int h)
{
    zeroResponse(r, w, h);
    for (int i = 1; i < h - 1; ++i)
        for (int j = 1; j < w - 1; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            const int n = susan::usan3x3(image + at, w, T);
            if (n <= 730)
                r[at] = 730 - n;
        }
}

void susan_response_37(const u8* image, int* r, const u8* T, int g, int w, int h)
{
    zeroResponse(r, w, h);
    if (h < 7)
        return;
    for (int i = 3; i < h - 3; ++i)
        for (int j = 3; j < w - 3; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            const int n = susan::usan37(image + at, w, T);
            if (n <= g)
                r[at] = g - n;
        }
}

void susan_edges_3x3(const u8* image, int* r, u8* marks, const u8* T, int ignored, int w, int h)
{
    susan_response_3x3(image, r, T, ignored, w, h);
    if (h < 5)
        return;
    for (int i = 2; i < h - 2; ++i)
        for (int j = 2; j < w - 2; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            const int m = r[at];
            if (m <= 0)
                continue;
            // The area is recovered from the response instead of being summed again, so the 730
            // here must match the one in susan_response_3x3.
            const int n = 730 - m;
            const u8* p = image + at;
            const u8* sim = T + *p;
            auto c = [p, sim, w](int dy, int dx) { return static_cast<int>(sim[-p[dy * w + dx]]); };
            bool symmetry = true;
            // On a thin line the similar pixels lie on opposite sides and cancel in x and y, so
            // small areas go straight to the symmetry test. A vertical edge with n = 600, x =
            // -300, y = 0 gives 300 > 240 and is compared left to right.
            if (n > 250) {
                const int x = -c(-1, -1) + c(-1, 1) - c(0, -1) + c(0, 1) - c(1, -1) + c(1, 1);
                const int y = -c(-1, -1) - c(-1, 0) - c(-1, 1) + c(1, -1) + c(1, 0) + c(1, 1);
                if (static_cast<double>(magnitude(x, y)) > 0.4 * n) {
                    // Cleared even when the pixel turns out not to be a maximum, so that a pixel
                    // with a clear direction is not tried again by the symmetry test.
                    symmetry = false;
                    if (keepsAcross(r, at, w, gradientDirection(quotient(y, x)), 1))
                        marks[at] = 1;
                }
            }
            if (symmetry) {
                // Offsets here are -1, 0 or 1, so their squares reduce the second moments to plain
                // sums. A vertical line with only the pixels above and below similar gives xs = 0,
                // ys = 200 and a left to right comparison.
                const int xs = c(-1, -1) + c(-1, 1) + c(0, -1) + c(0, 1) + c(1, -1) + c(1, 1);
                const int ys = c(-1, -1) + c(-1, 0) + c(-1, 1) + c(1, -1) + c(1, 0) + c(1, 1);
                const int mixed = c(-1, -1) - c(-1, 1) - c(1, -1) + c(1, 1);
                if (keepsAcross(r, at, w, symmetryDirection(quotient(xs, ys), mixed), 1))
                    marks[at] = 2;
            }
        }
}

void susan_edges_37(const u8* image, int* r, u8* marks, const u8* T, int g, int w, int h)
{
    susan_response_37(image, r, T, g, w, h);
    if (h < 9)
        return;
    for (int i = 4; i < h - 4; ++i)
        for (int j = 4; j < w - 4; ++j) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * w + j;
            const int m = r[at];
            if (m <= 0)
                continue;
            const int n = g - m;
            const u8* p = image + at;
            bool symmetry = true;
            if (n > 600) {
                int x = 0, y = 0;
                susan::forMask37(p, w, T + *p, [&](int dy, int dx, int c) {
                    x += c * dx;
                    y += c * dy;
                });
                // The magnitude over n is the distance of the centre of gravity in pixels, which
                // must exceed 0.9: n = 1000 needs more than 900.
                if (static_cast<double>(magnitude(x, y)) > 0.9 * n) {
                    symmetry = false;
                    if (keepsAcross(r, at, w, gradientDirection(quotient(y, x)), 2))
                        marks[at] = 1;
                }
            }
            if (symmetry) {
                int xs = 0, ys = 0, mixed = 0;
                susan::forMask37(p, w, T + *p, [&](int dy, int dx, int c) {
                    xs += c * dx * dx;
                    ys += c * dy * dy;
                    mixed += c * dx * dy;
                });
                if (keepsAcross(r, at, w, symmetryDirection(quotient(xs, ys), mixed), 2))
                    marks[at] = 2;
            }
        }
}

// Works in a single raster scan whose own changes feed the later decisions, so the order of visits
// affects the result. The number of set neighbours selects the action. Some branches write i and j
// to step the scan back; the loop's ++j still follows, which is why they set j one column short.
void susan_edge_thinning(const int* r, u8* marks, int w, int h)
{
    if (h < 9)
        return;
    auto M = [marks, w](int y, int x) -> u8& { return marks[static_cast<ptrdiff_t>(y) * w + x]; };
    auto R = [r, w](int y, int x) { return r[static_cast<ptrdiff_t>(y) * w + x]; };
    auto set = [&M](int y, int x) { return M(y, x) < 8 ? 1 : 0; };

    for (int i = 4; i < h - 4; ++i)
        for (int j = 4; j < w - 4; ++j) {
            if (!set(i, j))
                continue;
            const int centre = R(i, j);
            int n = 0;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b)
                    if (a != 0 || b != 0)
                        n += set(i + a, j + b);

            if (n == 0) {
                M(i, j) = 100;
            } else if (n == 1 && M(i, j) < 6) {
                // Extend the line end toward the strongest response on the
                // far side of its one neighbour.
                int l[9];
                int from = -1;
                for (int k = 0; k < 9; ++k) {
                    l[k] = k == 4 ? 0 : R(i + k / 3 - 1, j + k % 3 - 1);
                    if (from < 0 && k != 4 && set(i + k / 3 - 1, j + k % 3 - 1))
                        from = k;
                }
                // Exactly one neighbour is set in this branch, so from is a valid index other than
                // 4.
                const Extension& e = kExtension[from];
                for (int k : e.zero)
                    l[k] = 0;
                for (int k : e.two)
                    l[k] *= 2;
                for (int k : e.three)
                    l[k] *= 3;
                l[e.four] *= 4;
                int best = 0, at = 0;
                for (int k = 0; k < 9; ++k)
                    if (l[k] > best) {
                        best = l[k];
                        at = k;
                    }
                if (best > 0) {
                    const int a = at / 3, b = at % 3;
                    // Marks count the extension: a point below 4 grows a 4, that a 5, that a 6,
                    // and a point marked 6 no longer grows. One end thus gains at most three
                    // pixels in a row.
                    M(i + a - 1, j + b - 1) = M(i, j) < 4 ? 4 : static_cast<u8>(M(i, j) + 1);
                    // True for the three cells above and for the left one, which the scan has
                    // already passed.
                    if (2 * a + b < 3) {
                        // The new end lies before the centre: visit it next.
                        i = std::max(i + a - 1, 4);
                        // From i = 10, j = 20 with the new end at a = 0, b = 2, this sets row 9
                        // and column 20, and ++j moves on to 21. The lower limit of 4 keeps the
                        // neighbourhood reads inside the image.
                        j = std::max(j + b - 2, 4);
                    }
                }
            } else if (n == 2) {
                const int b00 = set(i - 1, j - 1), b02 = set(i - 1, j + 1), b20 = set(i + 1, j - 1),
                          b22 = set(i + 1, j + 1);
                // Opposite corners, such as b00 with b22, form a straight diagonal and fail this
                // test; only two corners sharing a side pass.
                if (b00 + b02 + b20 + b22 == 2 && (b00 | b22) && (b02 | b20)) {
                    // Two corners on one side: move this point between them.
                    int x, y;
                    if (b00) {
                        x = b02 ? 0 : -1;
                        y = b02 ? -1 : 0;
                    } else {
                        x = b02 ? 1 : 0;
                        y = b02 ? 0 : 1;
                    }
                    // The new place must have more than 0.7 of the response here: 150 against 200
                    // moves the point, 130 does not. The three pixels beyond it must also be
                    // unset, or the move would join another line.
                    if (static_cast<double>(static_cast<float>(R(i + y, j + x)) / static_cast<float>(centre)) > 0.7) {
                        const bool clear = x == 0 ? !set(i + 2 * y, j - 1) && !set(i + 2 * y, j) && !set(i + 2 * y, j + 1)
                                                  : !set(i - 1, j + 2 * x) && !set(i, j + 2 * x) && !set(i + 1, j + 2 * x);
                        if (clear) {
                            M(i, j) = 100;
                            M(i + y, j + x) = 3;
                        }
                    }
                } else {
                    const int b01 = set(i - 1, j), b12 = set(i, j + 1), b21 = set(i + 1, j), b10 = set(i, j - 1);
                    const bool continues = (b01 && (set(i - 2, j - 1) || set(i - 2, j + 1))) ||
                                           (b10 && (set(i - 1, j - 2) || set(i + 1, j - 2))) ||
                                           (b12 && (set(i - 1, j + 2) || set(i + 1, j + 2))) ||
                                           (b21 && (set(i + 2, j - 1) || set(i + 2, j + 1)));
                    if (b01 + b12 + b21 + b10 == 2 && (b10 | b12) && (b01 | b21) && continues) {
                        // An odd right angle: the two arms join without it.
                        M(i, j) = 100;
                        // Removal changes the neighbour counts around the point, so the scan
                        // resumes at its upper left neighbour: from (10, 20) it goes on at (9,
                        // 19).
                        i = std::max(i - 1, 4);
                        j = std::max(j - 2, 4);
                    }
                }
            } else if (n > 2) {
                const int b00 = set(i - 1, j - 1), b01 = set(i - 1, j), b02 = set(i - 1, j + 1), b10 = set(i, j - 1),
                          b12 = set(i, j + 1), b20 = set(i + 1, j - 1), b21 = set(i + 1, j), b22 = set(i + 1, j + 1);
                if (b01 + b12 + b21 + b10 > 1) {
                    // Each p joins a corner with the next side clockwise, and the subtracted terms
                    // count links from a side to the following pair. With b01, b02 and b12 set, 2
                    // - 1 = 1 run and the point goes; with only b00, b01 and b21 set there are 2
                    // runs and it stays.
                    const int p1 = b00 | b01, p2 = b02 | b12, p3 = b22 | b21, p4 = b20 | b10;
                    // Fewer than two separate runs of neighbours: removing the
                    // point keeps them connected.
                    if ((p1 + p2 + p3 + p4) - ((b01 & p2) + (b12 & p3) + (b21 & p4) + (b10 & p1)) < 2) {
                        M(i, j) = 100;
                        i = std::max(i - 1, 4);
                        j = std::max(j - 2, 4);
                    }
                }
            }
        }
}

void draw_edge_marks(u8* image, const u8* marks, int w, int h, int mode)
{
    if (w < 1 || h < 1)
        return;
    const ptrdiff_t count = static_cast<ptrdiff_t>(w) * h;
    if (mode == 0)
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                if (marks[static_cast<ptrdiff_t>(i) * w + j] >= 8)
                    continue;
                for (int y = std::max(i - 1, 0); y <= std::min(i + 1, h - 1); ++y)
                    for (int x = std::max(j - 1, 0); x <= std::min(j + 1, w - 1); ++x)
                        image[static_cast<ptrdiff_t>(y) * w + x] = 255;
            }
    // Black is written in a second pass because the white surround of one mark may cover a
    // neighbouring mark.
    for (ptrdiff_t k = 0; k < count; ++k)
        if (marks[k] < 8)
            image[k] = 0;
}

} // namespace qxframe

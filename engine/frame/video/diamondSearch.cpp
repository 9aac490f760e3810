/*
 * Finds where a 16 x 16 block of one frame lies in another by comparing sums of absolute
 * differences. For a grid of blocks, the frame-level entry turns a block's prediction into a start
 * position, runs a whole-pixel search from it, tries half-pixel positions around the winner and
 * stores a correction. The stages hand on the position and its SAD by reference. The diamond
 * search also leaves its table of measured SADs to the half-pixel prediction, which therefore has
 * to follow the search of the same block.
 */
#include "diamondSearch.h"

#include "core/errors.h"
#include "prim/primNorm.h"

#include <cstddef>
#include <memory>

namespace qxframe {

namespace {

// Entry 0 is the centre itself, so a pass without improvement can return 0, and adding that entry
// moves nothing. The other entries are tried in order, which settles ties.
constexpr int kLargeDx[9] = {0, -2, -1, 0, 1, 2, 1, 0, -1};
constexpr int kLargeDy[9] = {0, 0, -1, -2, -1, 0, 1, 2, 1};
constexpr int kSmallDx[5] = {0, -1, 0, 1, 0};
constexpr int kSmallDy[5] = {0, 0, -1, 0, 1};

// Larger than any 16 x 16 SAD, so that a neighbour outside the window never
// draws the predicted half-pixel step towards it.
constexpr int kOutsideSad = 1000000;

// One block and its window: the SAD at a position, the window test and the
// visited table's index.
struct BlockMatch {
    const u8* cur;
    const u8* ref;
    int step;
    int xMin, xMax, yMin, yMax;

    int sad(int x, int y, int mode) const
    {
        int s = 0;
        primSAD16x16_8u(cur, step, ref + static_cast<ptrdiff_t>(y) * step + x, step, &s, mode);
        return s;
    }
    bool inside(int x, int y) const { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
    ptrdiff_t index(int x, int y) const
    {
        // Row-major over the inclusive window: with -2..2 on both axes, (0, 0) lands on 2 x 5 + 2
        // = 12. The result is a valid index just for positions that pass inside().
        return static_cast<ptrdiff_t>(y - yMin) * (xMax - xMin + 1) + (x - xMin);
    }
};

struct HalfPelNeighbour {
    int dx, dy; // in half pixels
    int ox, oy; // reference block the primitive interpolates from
    int mode;
};
// A half step back starts from the previous whole pixel and a half step forward from the current
// one, so dx = -1 pairs with ox = -1 and dx = 1 with ox = 0. Mode 8 marks a half step in x, 4 one
// in y, and 12 both.
constexpr HalfPelNeighbour kHalfPel[8] = {
    {-1, -1, -1, -1, 12}, {0, -1, 0, -1, 4}, {1, -1, 0, -1, 12}, {-1, 0, -1, 0, 8},
    {1, 0, 0, 0, 8},      {-1, 1, -1, 0, 12}, {0, 1, 0, 0, 4},   {1, 1, 0, 0, 12},
};

HalfPelVector halfPelVector(int x, int y, int dx, int dy)
{
    return HalfPelVector{static_cast<int16_t>(2 * x + dx), static_cast<int16_t>(2 * y + dy)};
}

// The predicted half-pixel step of the diamond search: towards the side whose
// whole-pixel neighbour is clearly closer than the opposite one, tried once
// and kept unless the whole-pixel SAD is smaller.
void predictHalfPel(const BlockMatch& m, const int* visited, int x, int y, int& bestSad, HalfPelVector& vector)
{
    const auto around = [&](int px, int py) {
        if (!m.inside(px, py))
            return kOutsideSad;
        // When the last small diamond has moved the centre, some neighbours may be unmeasured and
        // still hold -1; those are computed here.
        const int seen = visited ? visited[m.index(px, py)] : -1;
        return seen != -1 ? seen : m.sad(px, py, 0);
    };
    const int s0 = bestSad;
    const int up = around(x, y - 1) - s0, down = around(x, y + 1) - s0;
    const int left = around(x - 1, y) - s0, right = around(x + 1, y) - s0;
    // These are excesses over the centre's SAD. With left 10 and right 30 the step goes left, as
    // 20 < 30; with 10 and 20 neither side is clear and dx stays 0. If just one side lies outside
    // the window, the other is chosen and the SAD below decides.
    const int dx = 2 * left < right ? -1 : (left > 2 * right ? 1 : 0);
    const int dy = 2 * up < down ? -1 : (up > 2 * down ? 1 : 0);
    vector = halfPelVector(x, y, dx, dy);
    if (dx == 0 && dy == 0)
        return;
    // The shift rounds down: x = 3 with dx = -1 gives 5, hence whole pixel 2 and mode 8, the
    // position halfway between 2 and 3.
    bestSad = m.sad(vector.x >> 1, vector.y >> 1, 8 * (vector.x & 1) + 4 * (vector.y & 1));
    if (s0 < bestSad) {
        vector = halfPelVector(x, y, 0, 0);
        bestSad = s0;
    }
}

} // namespace

void refineHalfPel16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax, int x, int y,
                        int& bestSad, HalfPelVector& vector, int threshold)
{
    const BlockMatch m{cur, ref, step, xMin, xMax, yMin, yMax};
    int best = bestSad, bestDx = 0, bestDy = 0;
    for (const HalfPelNeighbour& n : kHalfPel) {
        if ((n.dx < 0 && x <= xMin) || (n.dx > 0 && x >= xMax) || (n.dy < 0 && y <= yMin) || (n.dy > 0 && y >= yMax))
            continue;
        const int s = m.sad(x + n.ox, y + n.oy, n.mode);
        if (s < best) {
            best = s;
            bestDx = n.dx;
            bestDy = n.dy;
            if (s <= threshold)
                break;
        }
    }
    vector = halfPelVector(x, y, bestDx, bestDy);
    bestSad = best;
}

void fullSearch16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax, int& x, int& y,
                     int& bestSad, int threshold)
{
    const BlockMatch m{cur, ref, step, xMin, xMax, yMin, yMax};
    int best = m.sad(x, y, 0);
    int bestX = x, bestY = y;
    for (int py = yMin; py <= yMax && best > threshold; ++py)
        for (int px = xMin; px <= xMax; ++px) {
            const int s = m.sad(px, py, 0);
            if (s < best) {
                best = s;
                bestX = px;
                bestY = py;
                if (s <= threshold)
                    break;
            }
        }
    x = bestX;
    y = bestY;
    bestSad = best;
}

void diamondSearch16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax, int& x,
                        int& y, int& bestSad, int* visited, int threshold)
{
    const BlockMatch m{cur, ref, step, xMin, xMax, yMin, yMax};
    int best = m.sad(x, y, 0);
    // The table keeps its previous contents here. searchBlockMotion16x16 then settles for the
    // whole-pixel vector by the same threshold, so it does not read the stale entries.
    if (best <= threshold) {
        bestSad = best;
        return;
    }
    primSetVec32s(-1, visited, (xMax - xMin + 1) * (yMax - yMin + 1));
    if (m.inside(x, y))
        visited[m.index(x, y)] = best;

    int cx = x, cy = y;
    // One pass of a pattern around (cx, cy): the index of its best improvement
    // (0 for none), or -1 after an early exit, which has written the result.
    const auto pass = [&](const int* dxs, const int* dys, int count) {
        int bestIndex = 0;
        for (int k = 1; k <= count; ++k) {
            const int px = cx + dxs[k], py = cy + dys[k];
            // best is the minimum over the positions measured so far, so a position already in the
            // table cannot improve on it. After a first move from (0, 0) to (1, -1), just (1, -3),
            // (2, -2) and (3, -1) are new.
            if (!m.inside(px, py) || visited[m.index(px, py)] != -1)
                continue;
            const int s = m.sad(px, py, 0);
            if (s <= threshold) {
                x = px;
                y = py;
                bestSad = s;
                return -1;
            }
            visited[m.index(px, py)] = s;
            if (s < best) {
                best = s;
                bestIndex = k;
            }
        }
        return bestIndex;
    };
    // Each move lowers best strictly, so the loop ends. Between passes best is the SAD at (cx,
    // cy).
    for (;;) {
        const int k = pass(kLargeDx, kLargeDy, 8);
        if (k < 0)
            return;
        if (k == 0)
            break;
        cx += kLargeDx[k];
        cy += kLargeDy[k];
    }
    const int k = pass(kSmallDx, kSmallDy, 4);
    if (k < 0)
        return;
    x = cx + kSmallDx[k];
    y = cy + kSmallDy[k];
    bestSad = best;
}

void searchBlockMotion16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax,
                            int& bestSad, HalfPelVector& vector, int searchMode, int halfPelMode, int* visited,
                            int threshold)
{
    const BlockMatch m{cur, ref, step, xMin, xMax, yMin, yMax};
    int x = vector.x >> 1, y = vector.y >> 1;
    // The fallback (0, 0) is not tested itself, so the window has to contain it.
    if (!m.inside(x, y))
        x = y = 0;
    if (searchMode == 0)
        fullSearch16x16(cur, ref, step, xMin, xMax, yMin, yMax, x, y, bestSad, threshold);
    else
        diamondSearch16x16(cur, ref, step, xMin, xMax, yMin, yMax, x, y, bestSad, visited, threshold);

    if (halfPelMode == 1 || bestSad <= threshold)
        vector = halfPelVector(x, y, 0, 0);
    else if (searchMode == 1)
        predictHalfPel(m, visited, x, y, bestSad, vector);
    else
        refineHalfPel16x16(cur, ref, step, xMin, xMax, yMin, yMax, x, y, bestSad, vector, threshold);
}

int estimateFrameMotion16x16(int32_t* vectorX, int32_t* vectorY, const u8* ref, const u8* cur, int step, int x0,
                             int y0, int blocksPerRow, int blockRows, int rangeX, int rangeY, int mode)
{
    // A negative range leaves no window: the table's size would turn negative
    // and the search would start outside it.
    if (rangeX < 0 || rangeY < 0)
        return 0;
    const bool diamond = mode == 1;
    std::unique_ptr<int, PrimVecFree> visited;
    // One table serves the whole grid, since a search resets it before use. Ranges of 16 on both
    // axes need 33 x 33 = 1089 entries; a count beyond int is treated like a failed allocation.
    if (diamond) {
        const int64_t entries = (2 * int64_t(rangeX) + 1) * (2 * int64_t(rangeY) + 1);
        if (entries <= INT32_MAX)
            visited.reset(primAllocVec32s(static_cast<int>(entries)));
        if (!visited)
            qxerr::fail(qxerr::MotionTable);
    }
    for (int r = 0; r < blockRows; ++r)
        for (int c = 0; c < blocksPerRow; ++c) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(r) * blocksPerRow + c;
            const ptrdiff_t origin = (static_cast<ptrdiff_t>(y0) + 16 * static_cast<ptrdiff_t>(r)) * step + x0 +
                                     16 * static_cast<ptrdiff_t>(c);
            HalfPelVector v{static_cast<int16_t>(vectorX[i]), static_cast<int16_t>(vectorY[i])};
            int sad = 0;
            searchBlockMotion16x16(cur + origin, ref + origin, step, -rangeX, rangeX, -rangeY, rangeY, sad, v,
                                   diamond ? 1 : 0, 0, visited.get(), 0);
            // The full 32-bit entry is subtracted, so entry plus correction gives the found vector
            // back: a prediction of 6 and a result of 9 store 3. Afterwards the arrays hold
            // corrections and no longer predictions.
            vectorX[i] = static_cast<int32_t>(int64_t(v.x) - vectorX[i]);
            vectorY[i] = static_cast<int32_t>(int64_t(v.y) - vectorY[i]);
        }
    return 1;
}

int motionSearchStub() { return 1; }

} // namespace qxframe

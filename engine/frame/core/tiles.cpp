/*
 * Walks an area of a frame in overlapping tiles and moves pixels between four-element frames and
 * packed three-element tiles. initTiles derives the grid and stands on the first tile, and
 * nextTile moves on from there, so a loop handles the current tile before it advances. For each
 * tile a caller can fetch the pixels at x, y with a get, filter them, and put back the curW x curH
 * inner block, which starts at (marginX, marginY) in the tile. The typed gets and puts differ just
 * in the first element they touch and in a value conversion handed to the shared templates.
 */
#include "tiles.h"

#include "frameInternal.h"

#include <algorithm>
#include <utility>

namespace qxframe {

using namespace detail;

namespace {

// Tiles along one axis: the count rounded up and the last tile's inner size
// (1 .. step).
void layAxis(int total, int step, int& count, int& last)
{
    // With total 100 and step 32 the count is 4 and the last size 100 - 96 = 4; with total 96 they
    // are 3 and a full 32.
    count = total / step + (total % step != 0 ? 1 : 0);
    last = total - (count - 1) * step;
}

// One axis of a get: copy [start, start + count) of the frame to tile
// position `before`; `after` tile lines follow it.
bool clipTileAxis(int pos, int len, int frameLen, int& start, int& before, int& count, int& after)
{
    // The sum is formed in 64 bits so that a position near the int limit cannot wrap. With pos -8,
    // len 64 and frameLen 40, first is 0 and end 40, which gives start 0, before 8, count 40 and
    // after 16.
    const int64_t first = std::max<int64_t>(pos, 0);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(pos) + len, frameLen);
    // Also taken when the tile lies wholly past either end of the frame; the outputs are then left
    // unset.
    if (end <= first)
        return false;
    start = static_cast<int>(first);
    before = static_cast<int>(first - pos);
    count = static_cast<int>(end - first);
    after = len - before - count;
    return true;
}

template <class T, class F, class V>
int getTile(T* tile, int tileStep, int tileW, int tileH, const F* frame, int frameStep, int frameW, int frameH, int x,
            int y, int firstElement, V value)
{
    int x0, left, copyW, right, y0, top, copyH, bottom;
    // The eight clip results hold values only once both axes overlap, so this test must stay ahead
    // of every use and every write to the tile.
    if (!tile || !frame || tileW <= 0 || tileH <= 0 || !clipTileAxis(x, tileW, frameW, x0, left, copyW, right) ||
        !clipTileAxis(y, tileH, frameH, y0, top, copyH, bottom))
        return 0;
    for (int r = 0; r < copyH; ++r) {
        // Widening before the multiplication keeps the offsets of large frames from overflowing
        // int.
        const F* s = frame + static_cast<ptrdiff_t>(y0 + r) * frameStep + static_cast<ptrdiff_t>(x0) * 4 + firstElement;
        T* d = tile + static_cast<ptrdiff_t>(top + r) * tileStep + static_cast<ptrdiff_t>(left) * 3;
        for (int i = 0; i < copyW; ++i)
            for (int c = 0; c < 3; ++c)
                d[3 * i + c] = value(s[4 * i + c]);
    }
    // replicateBands takes its row step in bytes, while tileStep counts elements of T. It runs
    // after the copy because the bands are filled from the copied pixels.
    replicateBands(tile, tileStep * static_cast<int>(sizeof(T)), Size(tileW, tileH), top, bottom, left, right, true, 3);
    return 1;
}

template <class F, class T, class V>
int putTile(F* frame, int frameStep, int x, int y, int w, int h, const T* tile, int tileStep, int offX, int offY,
            int firstElement, V value)
{
    // A null pointer still gives 1 here, whereas getTile answers 0.
    if (!frame || !tile)
        return 1;
    // Nothing is clipped, and a w or h of 0 or less copies nothing.
    for (int r = 0; r < h; ++r) {
        const T* s = tile + static_cast<ptrdiff_t>(offY + r) * tileStep + static_cast<ptrdiff_t>(offX) * 3;
        F* d = frame + static_cast<ptrdiff_t>(y + r) * frameStep + static_cast<ptrdiff_t>(x) * 4 + firstElement;
        for (int i = 0; i < w; ++i)
            for (int c = 0; c < 3; ++c)
                d[4 * i + c] = value(s[3 * i + c]);
    }
    return 1;
}

template <class T>
T same(T v)
{
    return v;
}

} // namespace

int initTiles(TileIterator* it, int tileW, int tileH, int marginX, int marginY, int originX, int originY, int totalW,
              int totalH)
{
    if (!it)
        return 0;
    *it = TileIterator{};
    // Stored before the size test, so an empty walk still carries its margins and origin; its cols
    // and rows stay 0.
    it->marginX = marginX;
    it->marginY = marginY;
    it->originX = originX;
    it->originY = originY;
    // A margin is taken off both sides: a tile width of 64 with margin 8 advances 48 pixels.
    const int64_t stepW = static_cast<int64_t>(tileW) - 2 * static_cast<int64_t>(marginX);
    const int64_t stepH = static_cast<int64_t>(tileH) - 2 * static_cast<int64_t>(marginY);
    // A negative margin makes the step larger than the tile, hence the upper limit as well.
    if (stepW <= 0 || stepH <= 0 || stepW > INT32_MAX || stepH > INT32_MAX || totalW <= 0 || totalH <= 0)
        return 0; // no columns or rows: nextTile ends the walk at once
    it->stepW = static_cast<int>(stepW);
    it->stepH = static_cast<int>(stepH);
    layAxis(totalW, it->stepW, it->cols, it->lastW);
    layAxis(totalH, it->stepH, it->rows, it->lastH);
    it->x = originX - marginX;
    it->y = originY - marginY;
    // A lone column or row is first and last at once and takes the remainder size.
    it->curW = it->cols == 1 ? it->lastW : it->stepW;
    it->curH = it->rows == 1 ? it->lastH : it->stepH;
    it->index = 1;
    // The product is formed in 64 bits and the result held at INT32_MAX for very large grids.
    it->countPlusOne = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(it->cols) * it->rows + 1, INT32_MAX));
    return 1;
}

int nextTile(TileIterator* it)
{
    if (!it)
        return 0;
    // Within a row curH stays valid, so it is renewed only when the row changes.
    if (it->col + 1 < it->cols) {
        ++it->col;
        it->curW = it->col == it->cols - 1 ? it->lastW : it->stepW;
    } else {
        it->col = 0;
        it->curW = it->cols == 1 ? it->lastW : it->stepW;
        ++it->row;
        if (it->row >= it->rows)
            return 0;
        it->curH = it->row == it->rows - 1 ? it->lastH : it->stepH;
    }
    ++it->index;
    // Computed afresh from the column and row: with origin 0, margin 8 and step 48, column 2
    // starts at 88.
    it->x = it->col * it->stepW + it->originX - it->marginX;
    it->y = it->row * it->stepH + it->originY - it->marginY;
    return 1;
}

int getTileC4ToC3_8u(u8* tile, int tileStep, int tileW, int tileH, const u8* frame, int frameStep, int frameW,
                     int frameH, int x, int y)
{
    return getTile(tile, tileStep, tileW, tileH, frame, frameStep, frameW, frameH, x, y, 0, same<u8>);
}
int getTileArgbToC3_8u(u8* tile, int tileStep, int tileW, int tileH, const u8* frame, int frameStep, int frameW,
                       int frameH, int x, int y)
{
    return getTile(tile, tileStep, tileW, tileH, frame, frameStep, frameW, frameH, x, y, 1, same<u8>);
}
int getTileArgbToC3_16u(u16* tile, int tileStep, int tileW, int tileH, const u16* frame, int frameStep, int frameW,
                        int frameH, int x, int y)
{
    return getTile(tile, tileStep, tileW, tileH, frame, frameStep, frameW, frameH, x, y, 1, same<u16>);
}
int getTileArgbToC3_16u16s(s16* tile, int tileStep, int tileW, int tileH, const u16* frame, int frameStep,
                           int frameW, int frameH, int x, int y)
{
    // Without the limit a frame value of 40000 would turn into -25536 in the signed tile.
    return getTile(tile, tileStep, tileW, tileH, frame, frameStep, frameW, frameH, x, y, 1,
                   [](u16 v) { return static_cast<s16>(std::min<int>(v, 32767)); });
}

int putTileC3ToC4_8u(u8* frame, int frameStep, int x, int y, int w, int h, const u8* tile, int tileStep, int offX,
                     int offY)
{
    return putTile(frame, frameStep, x, y, w, h, tile, tileStep, offX, offY, 0, same<u8>);
}
int putTileC3ToArgb_8u(u8* frame, int frameStep, int x, int y, int w, int h, const u8* tile, int tileStep, int offX,
                       int offY)
{
    return putTile(frame, frameStep, x, y, w, h, tile, tileStep, offX, offY, 1, same<u8>);
}
int putTileC3ToArgb_16u(u16* frame, int frameStep, int x, int y, int w, int h, const u16* tile, int tileStep,
                        int offX, int offY)
{
    return putTile(frame, frameStep, x, y, w, h, tile, tileStep, offX, offY, 1, same<u16>);
}
int putTileC3ToArgb_16s16u(u16* frame, int frameStep, int x, int y, int w, int h, const s16* tile, int tileStep,
                           int offX, int offY)
{
    // Clamping at 0 keeps -5 from becoming 65531; non-negative values fit as they are.
    return putTile(frame, frameStep, x, y, w, h, tile, tileStep, offX, offY, 1,
                   [](s16 v) { return static_cast<u16>(v < 0 ? 0 : v); });
}

int swapRedBlue_8uC4(u8* frame, int rowBytes, int width, int height)
{
    if (!frame)
        return 1;
    // The swap is in place and its own inverse, so a second call restores the first order.
    for (int y = 0; y < height; ++y) {
        u8* p = rowAt(frame, rowBytes, y);
        for (int x = 0; x < width; ++x)
            std::swap(p[4 * x], p[4 * x + 2]);
    }
    return 1;
}

} // namespace qxframe

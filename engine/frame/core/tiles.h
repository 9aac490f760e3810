// The tile walk of heavy video filters over four-element frames: each tile is
// an inner area plus a margin on every side; the filter reads the whole tile
// and writes back only the inner area, and the inner areas cover the walked
// area exactly once. Tiles are packed three-element pixels with a row step in
// elements; frames are four-element pixels with a row step in elements. The
// C4 operations take elements 0, 1, 2 of a frame pixel, the Argb operations
// elements 1, 2, 3; the element not taken is never read or written.
#pragma once

#include "frameBuffers.h"

namespace qxframe {

struct TileIterator {
    int x;            // left edge of the current tile, margin included (may be negative)
    int y;            // top edge of the current tile, margin included
    int marginX;
    int marginY;
    int curW;         // inner width of the current tile
    int curH;         // inner height of the current tile
    int index;        // current tile, counting from 1
    int countPlusOne; // cols x rows + 1
    int cols;
    int rows;
    int col;
    int row;
    int originX;
    int originY;
    int stepW;        // inner width of a full tile
    int stepH;
    int lastW;        // inner width of the last column's tiles
    int lastH;
};

// 1 with `it` on the first tile; 0, with an empty walk whose nextTile returns
// 0, when a tile leaves no inner area (tile size <= 2 x margin) or the area is
// empty.
int initTiles(TileIterator* it, int tileW, int tileH, int marginX, int marginY, int originX, int originY, int totalW,
              int totalH);
// Row by row, left to right: 1 on the next tile, 0 after the last.
int nextTile(TileIterator* it);

// A tileW x tileH tile from frame position (x, y); tile pixels outside the
// frame repeat the nearest copied column, then row. 1; 0 with nothing written
// when the tile does not overlap the frame.
int getTileC4ToC3_8u(u8* tile, int tileStep, int tileW, int tileH, const u8* frame, int frameStep, int frameW,
                     int frameH, int x, int y);
int getTileArgbToC3_8u(u8* tile, int tileStep, int tileW, int tileH, const u8* frame, int frameStep, int frameW,
                       int frameH, int x, int y);
int getTileArgbToC3_16u(u16* tile, int tileStep, int tileW, int tileH, const u16* frame, int frameStep, int frameW,
                        int frameH, int x, int y);
// Frame values limited to 32767.
int getTileArgbToC3_16u16s(s16* tile, int tileStep, int tileW, int tileH, const u16* frame, int frameStep,
                           int frameW, int frameH, int x, int y);

// The w x h block of the tile at (offX, offY) into the frame at (x, y), which
// the caller keeps inside the frame. 1.
int putTileC3ToC4_8u(u8* frame, int frameStep, int x, int y, int w, int h, const u8* tile, int tileStep, int offX,
                     int offY);
int putTileC3ToArgb_8u(u8* frame, int frameStep, int x, int y, int w, int h, const u8* tile, int tileStep, int offX,
                       int offY);
int putTileC3ToArgb_16u(u16* frame, int frameStep, int x, int y, int w, int h, const u16* tile, int tileStep,
                        int offX, int offY);
// Negative tile values written as 0.
int putTileC3ToArgb_16s16u(u16* frame, int frameStep, int x, int y, int w, int h, const s16* tile, int tileStep,
                           int offX, int offY);

// Bytes 0 and 2 of every four-byte pixel exchanged. 1.
int swapRedBlue_8uC4(u8* frame, int rowBytes, int width, int height);

} // namespace qxframe

// Block motion of 8-bit luminance frames: for a 16 x 16 block of the current
// frame, the displacement into a reference frame with the smallest sum of
// absolute differences, found at whole-pixel precision by an exhaustive or a
// diamond search and then refined to half a pixel.
//
// Positions are whole pixels relative to `ref` (block (x, y) starts at
// ref + y x step + x); the inclusive window xMin..xMax, yMin..yMax bounds
// them. The 16 x 16 reference block at every window position must lie inside
// the reference frame's memory: the half-pixel candidates read nothing
// beyond those blocks, so a caller pads the frame or narrows the window.
// A candidate replaces the best only when its SAD is strictly smaller, so
// ties keep the one tried first; a SAD at or below `threshold` ends a search
// at once with that candidate. Vectors are in half pixels: (2x + dx, 2y + dy)
// stands for (x + dx / 2, y + dy / 2).
#pragma once

#include "prim/prim.h"

#include <cstdint>

namespace qxframe {

// A displacement in half pixels, as the search takes and returns it.
struct HalfPelVector {
    int16_t x = 0;
    int16_t y = 0;
};

// The eight half-pixel neighbours of whole-pixel (x, y), whose SAD bestSad
// holds on entry, each tried only where the window reaches past (x, y) on its
// side. vector becomes the best of them, or (2x, 2y); bestSad its SAD.
void refineHalfPel16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax, int x, int y,
                        int& bestSad, HalfPelVector& vector, int threshold);

// Every window position in row order after the start (x, y), which must lie
// in the window and wins ties; (x, y) and bestSad receive the best.
void fullSearch16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax, int& x, int& y,
                     int& bestSad, int threshold);

// Large diamond steps from the start (x, y) until none improves, then one
// small diamond. visited holds one int per window position, row-major; it is
// reset to -1 and then keeps the SAD of every position evaluated, so that no
// position is evaluated twice (a start whose SAD is at or below the threshold
// leaves it untouched).
void diamondSearch16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax, int& x,
                        int& y, int& bestSad, int* visited, int threshold);

// Starts at vector / 2 (arithmetic shift), or at (0, 0) when that lies
// outside the window. searchMode 0 searches exhaustively, any other by
// diamond with the caller's visited table. halfPelMode 1 keeps the
// whole-pixel result; otherwise searchMode 1 takes the half-pixel step the
// four whole-pixel neighbours' SADs predict (kept when not worse), and any
// other mode the eight-neighbour refinement. vector and bestSad receive the
// result.
void searchBlockMotion16x16(const u8* cur, const u8* ref, int step, int xMin, int xMax, int yMin, int yMax,
                            int& bestSad, HalfPelVector& vector, int searchMode, int halfPelMode, int* visited,
                            int threshold);

// Blocks (x0 + 16c, y0 + 16r) of both frames over a grid of blocksPerRow x
// blockRows, each searched within -rangeX..rangeX, -rangeY..rangeY of its own
// position from the prediction in the low 16 bits of vectorX[i] and
// vectorY[i] (i = r x blocksPerRow + c), until a perfect match. Mode 1 is the
// diamond search with the predicted half-pixel step, any other mode the
// exhaustive search with the eight-neighbour refinement. Each vector entry
// then receives the found vector less its previous value: the correction to
// the prediction in half pixels. Returns 1; 0, with nothing read or written,
// for a negative range. Throws qxerr::MotionTable (406) when the diamond
// search's visited table cannot be allocated.
int estimateFrameMotion16x16(int32_t* vectorX, int32_t* vectorY, const u8* ref, const u8* cur, int step, int x0,
                             int y0, int blocksPerRow, int blockRows, int rangeX, int rangeY, int mode);

// The search entry a caller without motion of its own binds to: finds
// nothing, needs nothing, and reports success.
int motionSearchStub();

} // namespace qxframe

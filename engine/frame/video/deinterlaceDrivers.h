// Drivers that deinterlace frames of four-byte pixels (colour in bytes 0, 1,
// 2; byte 3 carries none) tile by tile with the five-frame tile
// deinterlacers. Frames of a run share one row step in bytes, width and
// height. Field parity 0 is the field of the even rows, 1 that of the odd
// rows; the kept parity is the field of the centre frame that passes through,
// the other one is rebuilt.
#pragma once

#include "videoTypes.h"

namespace qxframe {

// Eight interlaced frames become seven progressive ones at field rate,
// written over frames 0 to 6 in capture order: the first and the second
// field's instant of frame 2, then of frames 3 and 4, then the first field's
// instant of frame 5, each rebuilt from the five frames around its frame in
// one parallel pass over tiles of about 128 pixels (at least 2 x 2). Mode 3
// reads the even rows as the earlier field of every frame, mode 2 the odd
// rows; the noise record's Y value, limited to 5..8, is the strength. After
// pass k the callback, when given, is told progressStart + k (progressEnd -
// progressStart) / 7; an answer of 0 stops the run with frames 0 to 7
// untouched (the frames are written only after the last pass). Frame 7 is
// never written; byte 3 of frames 0 to 6 comes from the pass's centre frame.
// Returns 1 when done and for the modes 0, 1 and 4 (nothing to do), 0 when
// cancelled or when fewer than eight frames are given, -1 when a work buffer
// cannot be had, and any other mode unchanged. A failed allocation inside a
// tile (MemoryException) comes out after its pass, the frames untouched.
int DeinterlaceFrames(unsigned char** frames, int count, int step, int width, int height, const VideoNoise& noise,
                      int mode, VideoProgressFn progress, void* context, int progressStart, int progressEnd);

// The centre of five frames deinterlaced into dst (rows of dstStep bytes,
// the frames' size) in one parallel pass over the same tiles: the kept parity
// is `parity`, the other one when swap is non-zero; the even rows count as
// the earlier field when parity is 0 (swap does not change that). Only the
// colour bytes of the rows the tiles rebuild are written. 1; 0 when count is
// not 5.
int deinterlace5Frames_Y(unsigned char** frames, int count, int step, int width, int height, unsigned char* dst,
                         int dstStep, float strength, int parity, int swap);

// The same through packed three-byte tiles of about 180 x 104 inner pixels
// and the nine-field colour deinterlacer, one tile after another; dst
// receives the colour bytes of every pixel. 1; 0 when count is not 5, the
// frames are narrower than 77 or lower than 153 pixels, or a tile buffer
// cannot be had.
int deinterlace5Frames_Yuv3(unsigned char** frames, int count, int step, int width, int height, unsigned char* dst,
                            int dstStep, float strength, int parity, int swap);

} // namespace qxframe

// The middle one of five interlaced frames of packed R, G, B bytes (rows of
// exactly 3 x width bytes), deinterlaced in place through a field kernel of
// YCbCr fields. Nine fields of width x height / 2 are split out of the
// frames, the kernel keeps the reference field of frame 2 and rebuilds the
// lines below its rows, and the two are woven back into frames[2]: the
// reference field to rows b, b + 2, ... and the rebuilt one to rows b + 1,
// b + 3, ..., with b = 0 when refEvenRows is non-zero and 1 when it is zero.
// Rows the weave does not reach keep their values (row 0 when b = 1, the last
// row of an odd height when b = 0). Field order and kernel inputs as for the
// deinterlacing tiles, with the frame's first row as the tile's.
//
// Frames smaller than a kernel accepts, or a radius or field count outside
// its range, come back line-doubled (the kernel returns the reference field
// twice). The drivers are single-threaded, keep no state and return 1; the
// twelve fields they allocate are released on every path, and a failed
// allocation throws MemoryException with frames[2] unchanged.
#pragma once

#include "frame/core/frameBuffers.h"

namespace qxframe {

// deinterlaceField9Yuv3_8u with strength, paramA (prior gain), paramB (chroma
// weight), radius (level count, 1 to 6), paramC (balance) and params (two
// cost sigmas). keepYCbCr goes to the kernel as its weight-map flag and, when
// non-zero, leaves the woven bytes Y, Cb, Cr.
int deinterlaceFieldsC3_8u(u8* const* frames, int width, int height, int refEvenRows, int evenFirst, int radius,
                           float strength, float paramA, float paramB, float paramC, const float* params,
                           int keepYCbCr);

// sr_DI9YFieldYCbCr with b and a as its first two values, 1.0 and 0.05 as the
// other two, and refCount (1 to 8) as its field count. mode 0 weaves R, G, B;
// any other Y, Cb, Cr, and mode 1 also has the kernel show a work plane in
// the Cr plane of both fields.
int deinterlaceFieldsDI9C3_8u(u8* const* frames, int width, int height, int refEvenRows, int evenFirst, int mode,
                              float a, float b, int refCount);

// Frame rows rowOffset, rowOffset + 2, ... of a packed frame split into
// work's three planes and converted whole into studio-range YCbCr in field;
// field rows past the frame repeat the last row copied (the frame's last row
// when the field has none in it). Returns the conversion's status.
int getFieldRgbC3ToYuv3_8u(const u8* src, int width, int height, int rowOffset, Yuv3Plane<u8>& field,
                           Yuv3Plane<u8>& work);

// fieldA to frame rows rowOffset + 2k and fieldB to rows rowOffset + 2k + 1,
// as far as the frame and fieldA's height reach, each through work:
// converted to R, G, B when toRgb is non-zero, else copied.
void putFieldPairYuv3ToRgbC3_8u(const Yuv3Plane<u8>& fieldA, const Yuv3Plane<u8>& fieldB, u8* dst, int width,
                                int height, int rowOffset, int toRgb, Yuv3Plane<u8>& work);

} // namespace qxframe

// Unsharp masking of 8- and 16-bit planes in place: blur, amplify the detail
// (plane minus blur) and add it back, in the plane's own integer type.
//
// The plain sharpeners blur with the fixed 3x3 Gaussian (mode 0) or the 5x5
// (any other mode) and work only for a strength above 1.05, with the gain
// trunc(32 min(strength, 8)) / 32. Their blur plane takes the plane's band, so
// the band comes back unchanged. The coring sharpener blurs with the 9-tap
// Gaussian and amplifies small details less than large ones.
#pragma once

#include "frame/core/frameCore.h"

namespace qxframe {

// Work planes a caller keeps between calls of the plain sharpeners: w0 the
// blur, w1 and w2 the positive and negative detail (the 16-bit forms allocate
// w2 without using it). The sharpeners give all three the plane's size when
// w0's differs; when that allocation fails the record is left empty.
template <class T>
struct SharpenWork {
    PlaneBuffer<T> w0, w1, w2;
};

void sharpen_8u(SharpenWork<u8>& work, PlaneBuffer<u8>& plane, int mode, float strength);
void sharpen_16s(SharpenWork<s16>& work, PlaneBuffer<s16>& plane, int mode, float strength);
// Plane i with strengths[i]; a plane whose strength is 1.05 or less is left alone.
void sharpenYuv3_8u(SharpenWork<u8>& work, Yuv3Plane<u8>& yuv, const float strengths[3], int mode);
void sharpenYuv3_16s(SharpenWork<s16>& work, Yuv3Plane<s16>& yuv, const float strengths[3], int mode);

// base + baseGain detail + shrink(d detail) with d = max(0, gain - baseGain):
// the amplified detail shrunk toward 0 by about d threshold, so that detail
// below that size (noise) is amplified by baseGain only. sigmas[0] and
// sigmas[1] are the horizontal and vertical sigmas of the 9-tap blur. Always 1.
int sharpenCoring_16s(PlaneBuffer<s16>& plane, const float sigmas[2], float gain, float threshold, float baseGain);

} // namespace qxframe

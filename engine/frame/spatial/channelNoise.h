// Noise reduction of one channel of an 8-bit or 16-bit image in place, with
// the still-image filters of the frame library on a signed 16-bit working
// plane of the 15-bit scale (16-bit samples limited to 32767, 8-bit samples
// times 128): an optional median, SUSAN-type smoothing, a coarse and a fine
// directional smoothing and a directional edge pass, then a blend with the
// channel as it came in.
#pragma once

namespace qxframe {

// The element of pixel (x, y) is at data + y rowStep + x pixelStride
// elements (u8, or u16 when is16 is non-zero). Stages, each tested on the
// float argument widened to double:
// - medianMode > 0: median with mode min(medianMode, 4);
// - smoothThreshold > 0.2: SUSAN smoothing of the rectangle 6 pixels in from
//   every edge, threshold smoothThreshold x 128, sigma smoothSigma;
// - levels[0] > 0.1 or factors[0] > 1.01: directional smoothing with sigma 5,
//   noise level levels[0] x 128 and upper clamp factors[0]; the same with
//   sigma 2 and levels[1], factors[1];
// - levels[2] > 0.01 or factors[2] > 1.01: directional edge enhancement,
//   noise level levels[2] x 128, gain factors[2], mix edgeParam.
// The channel becomes input x keepOriginal + result x (1 - keepOriginal),
// truncated and limited to 0..255 or 0..32767. The results of the filters
// are not examined. Returns 1. Work planes are allocated before the channel
// is written, so a failed allocation (MemoryException) leaves it as it was.
// Runs on the calling thread; the filters run their own parallel loops.
int reduceChannelNoise(int is16, void* data, int pixelStride, int rowStep, int width, int height,
                       float smoothThreshold, float smoothSigma, float edgeParam, float keepOriginal, int medianMode,
                       const float levels[3], const float factors[3]);

} // namespace qxframe

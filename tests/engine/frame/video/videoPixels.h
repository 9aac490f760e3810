// One pixel's studio-range Y, Cb, Cr as the frame library's 8-bit
// conversions give them, for the tests that check converted frames.
#pragma once

#include "prim/primColour.h"

#include <array>

namespace qxtest {

inline std::array<int, 3> ycbcrOf(const unsigned char* rgb)
{
    u8 planes[3][1] = {{rgb[0]}, {rgb[1]}, {rgb[2]}}, out[3][1];
    const u8* const in[3] = {planes[0], planes[1], planes[2]};
    u8* const dst[3] = {out[0], out[1], out[2]};
    primRgbToYCbCr8uP3(in, 1, dst, 1, PrimSize{1, 1});
    return {out[0][0], out[1][0], out[2][0]};
}

} // namespace qxtest

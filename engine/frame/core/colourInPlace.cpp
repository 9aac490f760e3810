#include "colourInPlace.h"

#include "frameInternal.h"
#include "prim/primColour.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace qxframe {

using namespace detail;

namespace {

// A float truncated toward zero to 32 bits, then kept to its low 16 bits: a
// value beyond the 32-bit range (or NaN) gives the integer indefinite
// 0x80000000 as the processor's truncating conversion does, whose low half is
// 0, instead of undefined behaviour.
s16 low16OfTruncated(float v)
{
    int32_t t = INT32_MIN;
    if (v > -2147483904.0f && v < 2147483648.0f)
        t = static_cast<int32_t>(v);
    return static_cast<s16>(static_cast<uint16_t>(static_cast<uint32_t>(t) & 0xFFFFu));
}

} // namespace

int rgbToYuvInPlace_8uC3(u8* data, int rowStep, int width, int height)
{
    primRgbToYuv8u(data, rowStep, data, rowStep, primSize(width, height));
    return 1;
}

int yuvToRgbInPlace_8uC3(u8* data, int rowStep, int width, int height)
{
    primYuvToRgb8u(data, rowStep, data, rowStep, primSize(width, height));
    return 1;
}

int scaleChromaInPlace_8uC3(u8* data, int rowStep, int width, int height, float a, float b)
{
    PlaneBuffer<s16> work;
    allocPlanePixels(work, width, height, 3);
    const PrimSize z = primSize(width, height);
    const float a32 = a * 32.0f;
    const s16 mul[3] = {32, low16OfTruncated(a32), low16OfTruncated(b * 32.0f)};
    const s16 k = low16OfTruncated(a32 * 128.0f);
    const s16 add[3] = {0, k, k};
    primConvert8u16sC3(data, rowStep, work.data, work.step, z);
    primMulConstInPlace16sC3(mul, work.data, work.step, z, 0);
    primAddConstInPlace16sC3(add, work.data, work.step, z, 5);
    primConvert16s8uC3(work.data, work.step, data, rowStep, z);
    return 1;
}

} // namespace qxframe

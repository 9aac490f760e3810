/*
 * Converts frames between RGB and YUV or studio-range YCbCr with four float kernels, around which
 * the integer entry points unpack, widen, limit and narrow. The two YUV kernels work on a
 * rectangle and write straight into the destination, so wrappers that read the whole frame back
 * first zero what lies outside it. The two YCbCr kernels replace their own input planes and
 * therefore build the results in a PlaneStack before copying them over. Four-element frames go
 * through argbConvert or argbInPlace16u, where a flag picks the direction; format 0 uses the 8-bit
 * primitives instead of the float kernels.
 */
#include "colourSpaces.h"

#include "frameInternal.h"
#include "planeOps.h"
#include "prim/primColour.h"
#include "prim/primDenoise.h"
#include "prim/primPlane.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

namespace qxframe {

using namespace detail;

namespace {

// The products are carried from one output to the next by ratios of the
// single-precision coefficients, each quotient itself rounded to single.
constexpr float kGToU = -0.289f / 0.587f;
// Both coefficients are negative for green, so the ratio is positive: the buffer holds -0.289 g at
// this point and becomes -0.515 g.
constexpr float kGToV = 0.515f / 0.289f;
constexpr float kBToU = 0.436f / 0.114f;
constexpr float kBToV = -0.1f / 0.436f;
constexpr float kVToG = 0.581f / 0.394f;

// `count` float planes of one size in one block, one step.
struct PlaneStack {
    PlaneBuffer<float> block;
    Size size;
    PlaneStack(Size s, int count) : size(s)
    {
        // Checked in 64 bits because the int product s.height * count below must not overflow.
        if (static_cast<int64_t>(s.height) * count > INT_MAX)
            throw MemoryException();
        allocPlane(block, s.width, s.height * count);
    }
    // Plane k starts k * height rows into the block. An empty size has no block, so each index
    // then gives null.
    float* operator[](int k) { return block.data ? block.row(k * size.height) : nullptr; }
    int step() const { return block.step; }
};

struct Term {
    const float* plane;
    float coeff;
};

// out = c0 p0 + c1 p1 + ..., each product formed in tmp and added in the
// order given, every step rounded to single precision.
void productSum(std::initializer_list<Term> terms, int step, float* out, float* tmp, int workStep, PrimSize z)
{
    // The first product goes straight into out, so the list needs at least one term, and neither
    // out nor tmp may be a plane that a later term still reads. The inputs share one step; out and
    // tmp share the other.
    auto t = terms.begin();
    primMulConst32f(t->plane, step, t->coeff, out, workStep, z);
    for (++t; t != terms.end(); ++t) {
        primMulConst32f(t->plane, step, t->coeff, tmp, workStep, z);
        primAddImageInPlace32f(tmp, workStep, out, workStep, z);
    }
}

// Three planes that form(w, s, ws, z) makes from the caller's in the stack's
// planes 0..2 (plane 3 is its spare), copied over the caller's only once all
// three are made, since each reads every one of them. The stack is had before
// form runs, so a failure leaves the caller's planes as they were even where
// form would change them first.
template <class Form>
int throughStack(Yuv3Plane<float>& planes, const Form& form)
{
    PlaneStack w(planes.size, 4);
    // Without pixels there is no block, and form is skipped as there is nothing to convert. A
    // failed allocation does not reach this test, since it throws.
    if (!w.block.data)
        return 1;
    const PrimSize z = primSize(planes.size);
    const int s = planes.step, ws = w.step();
    form(w, s, ws, z);
    for (int k = 0; k < 3; ++k)
        primCopy32(w[k], ws, planes.plane[k], s, z);
    return 1;
}

// Interleaved float pixels of three samples.
PlaneBuffer<float> packedFloat(Size s)
{
    PlaneBuffer<float> p;
    allocPlanePixels(p, s.width, s.height, 3);
    return p;
}

bool wholeFrame(const Rect& r, Size s) { return r.x == 0 && r.y == 0 && r.width == s.width && r.height == s.height; }

// The 16-bit wrappers read back the whole work frame while the kernels write
// only inside r: outside it the work starts at 0, so results never depend on
// what the allocator handed out.
void clearOutside(PlaneBuffer<float>& packed, const Rect& r)
{
    // When r is the whole frame the kernel overwrites every sample, so the clearing would be
    // wasted work.
    if (!wholeFrame(r, packed.size))
        primSet32f(0.0f, packed.data, packed.step, primSize(packed.size.width * 3, packed.size.height));
}
void clearOutside(Yuv3Plane<float>& planes, const Rect& r)
{
    if (!wholeFrame(r, planes.size))
        setYuv3_32f(0.0f, planes);
}

// Signed YUV to interleaved float RGB inside r, limited above at 32767 over
// the whole frame, ready for the conversion back to integers.
PlaneBuffer<float> limitedRgbOf(const Yuv3Plane<s16>& yuv, const Rect& r)
{
    Yuv3Plane<float> f;
    convertYuv3_16s32f(yuv, f);
    PlaneBuffer<float> packed = packedFloat(yuv.size);
    // Has to come before the kernel, whose output it would otherwise erase. If r does not fit the
    // frame the kernel writes nothing, and the result is a frame of zeros.
    clearOutside(packed, r);
    yuvToRgb_32f(f, packed, r);
    const float limit[3] = {32767.0f, 32767.0f, 32767.0f};
    primClampHighInPlace32fC3(limit, packed.data, packed.step, primSize(packed.size));
    return packed;
}

void studioOffsets(float lower, float upper, float& o16, float& o128)
{
    // Scales the 8-bit offsets 16 and 128 to the sample range: for 0..32768 they become about 2056
    // and 16448.
    const float s = upper - lower;
    o16 = (16.0f / 255.0f) * s;
    o128 = (128.0f / 255.0f) * s;
}

// Four-element unsigned frames through the float studio-range kernels.
int argbInPlace16u(unsigned short* frame, int rowBytes, Size size, bool forward)
{
    Yuv3Plane<float> f;
    allocYuv3(f, size.width, size.height);
    PlaneBuffer<u16> work;
    allocPlane(work, size.width, size.height);
    const PrimSize z = primSize(size);
    for (int c = 1; c <= 3; ++c) {
        // The offset c counts 16-bit elements while rowBytes counts bytes. Starting at element c
        // makes the one-channel extraction pick up element c of each pixel; the loop starts at 1,
        // which is what keeps element 0 out. One work plane serves all three channels, since each
        // is widened to float before the next is extracted.
        primExtractChannel16uC4(frame ? frame + c : nullptr, rowBytes, work.data, work.step, z);
        primConvert16u32f(work.data, work.step, f.plane[c - 1], f.step, z);
    }
    if (forward)
        rgbToYCbCr_32f(f, 0.0f, 32768.0f);
    else
        yCbCrToRgb_32f(f, 0.0f, 32768.0f);
    for (int c = 1; c <= 3; ++c) {
        // The limit comes after the kernel because the kernels do not limit: their sums can pass
        // 32768, which is the top of this format's range.
        primClampHighInPlace32f(32768.0f, f.plane[c - 1], f.step, z);
        primConvert32f16u(f.plane[c - 1], f.step, work.data, work.step, z);
        primInsertChannel16uC4(work.data, work.step, frame ? frame + c : nullptr, rowBytes, z);
    }
    return 1;
}

// Format 0 converts bytes 1..3 of each pixel: the primitive's four-byte groups
// start one byte in, so each group's fourth byte is byte 0 of the next pixel,
// which it leaves alone; the spare work row keeps the last group's view inside
// the work block.
int argbConvert(int format, void* frame, int rowBytes, int width, int height, bool forward)
{
    switch (format) {
    case 0: {
        // Returns before the allocation, so a zero or negative extent is a success with nothing
        // done. Format 1 differs for a negative extent, where allocYuv3 throws.
        if (width <= 0 || height <= 0)
            return 1;
        PlaneBuffer<u8> work;
        allocPlanePixels(work, width, height + 1, 4);
        u8* f = static_cast<u8*>(frame);
        const PrimSize z = primSize(width, height);
        // The pixels are converted from a copy back into the frame, so source and destination
        // never overlap.
        primCopy8uC4(f, rowBytes, work.data, work.step, z);
        const u8* src = work.data ? work.data + 1 : nullptr;
        u8* dst = f ? f + 1 : nullptr;
        if (forward)
            primRgbToYCbCr8uAC4(src, work.step, dst, rowBytes, z);
        else
            primYCbCrToRgb8uAC4(src, work.step, dst, rowBytes, z);
        return 1;
    }
    case 1:
        return argbInPlace16u(static_cast<unsigned short*>(frame), rowBytes, Size(width, height), forward);
    case 2:
        return 1;
    default:
        return 0;
    }
}

} // namespace

int rgbToYuv_32f(const PlaneBuffer<float>& rgb, Yuv3Plane<float>& yuv, const Rect r)
{
    if (!inside(rgb.size, r.x, r.y, r.width, r.height) || !inside(yuv.size, r.x, r.y, r.width, r.height))
        return 0;
    PlaneBuffer<float> t;
    allocPlane(t, r.width, r.height);
    const PrimSize z = primSize(r.width, r.height);
    // The region's first pixel; channels 1 and 2 are then reached by adding 1 and 2 to this
    // pointer.
    const float* in = pixelAt(rgb.data, rgb.step, r.x, r.y, 3);
    float* y = pixelAt(yuv.plane[0], yuv.step, r.x, r.y);
    float* u = pixelAt(yuv.plane[1], yuv.step, r.x, r.y);
    float* v = pixelAt(yuv.plane[2], yuv.step, r.x, r.y);
    const int s = yuv.step;
    // t lacks data just when r has no area; that counts as success.
    if (!t.data)
        return 1;

    primExtractChannel32C3(in, rgb.step, t.data, t.step, z);
    // Red comes first and assigns y, u and v, which need no clearing; green and blue are added to
    // them. Here t keeps the plain red samples, so each product uses its full coefficient.
    primMulConst32f(t.data, t.step, 0.299f, y, s, z);
    primMulConst32f(t.data, t.step, -0.147f, u, s, z);
    primMulConst32f(t.data, t.step, 0.615f, v, s, z);

    primExtractChannel32C3(in + 1, rgb.step, t.data, t.step, z);
    // From here t is rescaled in place and each output takes the value it holds at that moment, so
    // the Y, U, V order cannot change. For green 100, t goes 58.7 into Y, then -28.9 into U, then
    // -51.5 into V.
    primMulConstInPlace32f(0.587f, t.data, t.step, z);
    primAddImageInPlace32f(t.data, t.step, y, s, z);
    primMulConstInPlace32f(kGToU, t.data, t.step, z);
    primAddImageInPlace32f(t.data, t.step, u, s, z);
    primMulConstInPlace32f(kGToV, t.data, t.step, z);
    primAddImageInPlace32f(t.data, t.step, v, s, z);

    primExtractChannel32C3(in + 2, rgb.step, t.data, t.step, z);
    primMulConstInPlace32f(0.114f, t.data, t.step, z);
    primAddImageInPlace32f(t.data, t.step, y, s, z);
    // The same chain for blue: a sample of 100 gives 11.4 to Y, 43.6 to U and -10 to V.
    primMulConstInPlace32f(kBToU, t.data, t.step, z);
    primAddImageInPlace32f(t.data, t.step, u, s, z);
    primMulConstInPlace32f(kBToV, t.data, t.step, z);
    primAddImageInPlace32f(t.data, t.step, v, s, z);
    return 1;
}

int yuvToRgb_32f(const Yuv3Plane<float>& yuv, PlaneBuffer<float>& rgb, const Rect r)
{
    if (!inside(rgb.size, r.x, r.y, r.width, r.height) || !inside(yuv.size, r.x, r.y, r.width, r.height))
        return 0;
    PlaneBuffer<float> t;
    allocPlane(t, r.width, r.height);
    const PrimSize z = primSize(r.width, r.height);
    float* out = pixelAt(rgb.data, rgb.step, r.x, r.y, 3);
    const float* y = pixelAt(yuv.plane[0], yuv.step, r.x, r.y);
    const float* u = pixelAt(yuv.plane[1], yuv.step, r.x, r.y);
    const float* v = pixelAt(yuv.plane[2], yuv.step, r.x, r.y);
    const int s = yuv.step;
    if (!t.data)
        return 1;

    // Each output channel is finished in t and then inserted into the packed pixels, so one work
    // plane is enough. Red needs just Y and V, blue just Y and U.
    primMulConst32f(v, s, 1.14f, t.data, t.step, z);
    primAddImageInPlace32f(y, s, t.data, t.step, z);
    primInsertChannel32C3(t.data, t.step, out, rgb.step, z);

    primMulConst32f(u, s, 2.032f, t.data, t.step, z);
    primAddImageInPlace32f(y, s, t.data, t.step, z);
    primInsertChannel32C3(t.data, t.step, out + 2, rgb.step, z);

    // Green with v = 100 and u = 50: 147.46 + 50 is 197.46, times -0.394 is about -77.8, to which
    // Y is added.
    primMulConst32f(v, s, kVToG, t.data, t.step, z);
    primAddImageInPlace32f(u, s, t.data, t.step, z);
    primMulConstInPlace32f(-0.394f, t.data, t.step, z);
    primAddImageInPlace32f(y, s, t.data, t.step, z);
    primInsertChannel32C3(t.data, t.step, out + 1, rgb.step, z);
    return 1;
}

int rgbToYCbCr_32f(Yuv3Plane<float>& planes, float lower, float upper)
{
    float o16, o128;
    studioOffsets(lower, upper, o16, o128);
    return throughStack(planes, [&](PlaneStack& w, int s, int ws, PrimSize z) {
        const float* r = planes.plane[0];
        const float* g = planes.plane[1];
        const float* b = planes.plane[2];
        // Each sum borrows the next stack plane as its scratch, so the planes must be made in the
        // order 0, 1, 2: making w[0] after w[1] would destroy w[1]. The last one uses spare plane
        // 3.
        productSum({{r, 0.257f}, {g, 0.504f}, {b, 0.098f}}, s, w[0], w[1], ws, z);
        primAddConstInPlace32f(o16, w[0], ws, z);
        // The coefficients of this row add up to 0, as do those of the next, so a grey pixel gives
        // exactly the offset up to rounding.
        productSum({{r, -0.148f}, {g, -0.291f}, {b, 0.439f}}, s, w[1], w[2], ws, z);
        primAddConstInPlace32f(o128, w[1], ws, z);
        productSum({{r, 0.439f}, {g, -0.368f}, {b, -0.071f}}, s, w[2], w[3], ws, z);
        primAddConstInPlace32f(o128, w[2], ws, z);
    });
}

int yCbCrToRgb_32f(Yuv3Plane<float>& planes, float lower, float upper)
{
    float o16, o128;
    studioOffsets(lower, upper, o16, o128);
    return throughStack(planes, [&](PlaneStack& w, int s, int ws, PrimSize z) {
        // The offsets are taken off in the caller's own planes, which saves a copy; throughStack
        // overwrites those planes with the result afterwards.
        primAddConstInPlace32f(-o16, planes.plane[0], s, z);
        primAddConstInPlace32f(-o128, planes.plane[1], s, z);
        primAddConstInPlace32f(-o128, planes.plane[2], s, z);
        const float* y = planes.plane[0];
        const float* cb = planes.plane[1];
        const float* cr = planes.plane[2];
        productSum({{y, 1.164f}, {cr, 1.596f}}, s, w[0], w[1], ws, z);
        productSum({{y, 1.164f}, {cr, -0.813f}, {cb, -0.392f}}, s, w[1], w[2], ws, z);
        productSum({{y, 1.164f}, {cb, 2.017f}}, s, w[2], w[3], ws, z);
    });
}

int yuvToRgb_16s16uC3(const Yuv3Plane<s16>& yuv, PlaneBuffer<u16>& rgb, const Rect r)
{
    convertPlane_32f16uC3(limitedRgbOf(yuv, r), rgb);
    return 1;
}

int yuvToRgb_16s16sC3(const Yuv3Plane<s16>& yuv, PlaneBuffer<s16>& rgb, const Rect r)
{
    convertPlane_32f16sC3(limitedRgbOf(yuv, r), rgb);
    return 1;
}

int yuvToRgbInPlace_16sC3(short* buffer, int rowBytes, int width, int height)
{
    const Size size(width, height);
    PlaneBuffer<float> packed = packedFloat(size);
    Yuv3Plane<float> f;
    allocYuv3(f, width, height);
    const PrimSize z = primSize(size);
    primConvert16s32fC3(buffer, rowBytes, packed.data, packed.step, z);
    // All three channels are split off before the conversion, because packed is both their source
    // and the output of yuvToRgb_32f.
    for (int c = 0; c < 3; ++c)
        primExtractChannel32C3(packed.data ? packed.data + c : nullptr, packed.step, f.plane[c], f.step, z);
    yuvToRgb_32f(f, packed, Rect(0, 0, width, height));
    primConvert32f16sC3(packed.data, packed.step, buffer, rowBytes, z);
    return 1;
}

int rgbToYuv_16uC3_16s(const PlaneBuffer<u16>& rgb, Yuv3Plane<s16>& yuv, const Rect r)
{
    PlaneBuffer<float> packed;
    convertPlane_16u32fC3(rgb, packed);
    Yuv3Plane<float> f;
    allocYuv3(f, rgb.size.width, rgb.size.height);
    // f is taken at the size of rgb and the kernel fills just r, so this must run first. A region
    // that does not fit leaves all three planes zero.
    clearOutside(f, r);
    rgbToYuv_32f(packed, f, r);
    convertYuv3_32f16s(f, yuv);
    return 1;
}

void rgbC3ToYuv_16s(const short* src, int rowStep, int srcWidth, int srcHeight, Yuv3Plane<s16>& yuv)
{
    // The part that source and destination share; a larger source is cropped to its top left
    // corner.
    const int w = std::min(yuv.size.width, srcWidth), h = std::min(yuv.size.height, srcHeight);
    if (!src || w <= 0 || h <= 0)
        return;
    PlaneBuffer<u16> work;
    allocPlanePixels(work, yuv.size.width, yuv.size.height, 3);
    for (int y = 0; y < h; ++y) {
        const short* s = src + static_cast<ptrdiff_t>(rowStep) * y;
        u16* d = work.row(y);
        for (int x = 0; x < 3 * w; ++x)
            d[x] = static_cast<u16>(s[x] < 0 ? 0 : s[x]);
    }
    // Fills the rows below h and the columns right of w. For planes of 8 x 6 and a source of 6 x 4
    // that is two rows and two columns, so the conversion below can cover the full frame.
    replicateBands(work.data, work.step, work.size, 0, work.size.height - h, 0, work.size.width - w, true, 3);
    rgbToYuv_16uC3_16s(work, yuv, Rect(0, 0, yuv.size.width, yuv.size.height));
}

void yuvToRgbC3_16s(const Yuv3Plane<s16>& yuv, short* dst, int dstWidth, int dstHeight, int convert)
{
    PlaneBuffer<s16> work;
    if (convert)
        yuvToRgb_16s16sC3(yuv, work, Rect(0, 0, yuv.size.width, yuv.size.height));
    else
        packYuv3_16s(yuv, work);
    const int rows = std::min(yuv.size.height, dstHeight);
    const int w = std::min(yuv.size.width, dstWidth);
    if (!dst || rows <= 0 || w <= 0)
        return;
    // The copy works on single 16-bit samples, hence 3 * w per row, while the step is in bytes:
    // dstWidth 640 gives 3840. Samples right of w in a wider destination row stay untouched.
    primCopy16(work.data, work.step, dst, dstWidth * 3 * static_cast<int>(sizeof(short)), primSize(3 * w, rows));
}

int argbToYCbCrInPlace_16u(unsigned short* frame, int rowBytes, Size size)
{
    return argbInPlace16u(frame, rowBytes, size, true);
}
int yCbCrToArgbInPlace_16u(unsigned short* frame, int rowBytes, Size size)
{
    return argbInPlace16u(frame, rowBytes, size, false);
}

// The frame's element type follows from format: bytes for 0, 16-bit values for 1.
int convertArgbToYCbCr(int format, void* frame, int rowBytes, int width, int height)
{
    return argbConvert(format, frame, rowBytes, width, height, true);
}
int convertYCbCrToArgb(int format, void* frame, int rowBytes, int width, int height)
{
    return argbConvert(format, frame, rowBytes, width, height, false);
}

} // namespace qxframe

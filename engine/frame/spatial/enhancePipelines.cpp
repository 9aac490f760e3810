#include "frame/spatial/enhancePipelines.h"

#include "frame/core/frameInternal.h"
#include "frame/spatial/directionalBands.h"
#include "frame/spatial/directionalSteps.h"

#include <climits>
#include <cstdint>

namespace qxframe {

using spatial::newFrame;
using spatial::newPlane;
using qxframe::detail::primSize;

namespace {

// The region has its margin m inside the image, and the image's rows (up to
// three 16-bit samples a pixel) can be stepped through with a 32-bit step.
bool hasMargin(int W, int H, int x, int y, int w, int h, int m)
{
    return w >= 0 && h >= 0 && x >= m && y >= m && int64_t(W) - x - w >= m && int64_t(H) - y - h >= m &&
           int64_t(W) * 3 * 2 <= INT_MAX;
}

// A block of an image in the caller's memory: origin is the first sample of
// its top-left pixel.
struct BlockRef {
    bool deep; // signed 16-bit samples, else 8-bit
    unsigned char* origin;
    int rowBytes;
    int channels;
    Size size; // pixels

    BlockRef(int deep_, void* image, int W, int channels_, int64_t left, int64_t top, Size s)
        : deep(deep_ != 0), rowBytes(W * channels_ * (deep_ ? 2 : 1)), channels(channels_), size(s)
    {
        origin = static_cast<unsigned char*>(image) + top * rowBytes + left * channels * (deep ? 2 : 1);
    }

    // Sample c of pixel (x, y) of the block.
    template <class T>
    T* sample(int x, int y, int c) const
    {
        return reinterpret_cast<T*>(origin + int64_t(y) * rowBytes) + int64_t(x) * channels + c;
    }
};

// Channel c of the block into the plane (of the block's size); 8-bit samples
// of a packed image through the 8-bit scratch plane, and times 64 when asked.
void readChannel(const BlockRef& b, int c, PlaneBuffer<s16>& plane, PlaneBuffer<u8>& scratch, bool times64)
{
    const PrimSize size = primSize(b.size);
    if (b.deep) {
        if (b.channels == 1)
            primCopy16(b.sample<s16>(0, 0, c), b.rowBytes, plane.data, plane.step, size);
        else
            primExtractChannel16C3(b.sample<s16>(0, 0, c), b.rowBytes, plane.data, plane.step, size);
        return;
    }
    if (b.channels == 1) {
        primConvert8u16s(b.sample<u8>(0, 0, c), b.rowBytes, plane.data, plane.step, size);
    } else {
        primExtractChannel8uC3(b.sample<u8>(0, 0, c), b.rowBytes, scratch.data, scratch.step, size);
        primConvert8u16s(scratch.data, scratch.step, plane.data, plane.step, size);
    }
    if (times64)
        primAddConstInPlace16s(0, plane.data, plane.step, size, -6);
}

// The window of the plane into channel c of the same pixels of the block;
// 8-bit samples divided by 64 first when asked (in the plane), rounded to
// nearest with ties to even, then saturated to 0..255.
void writeChannel(PlaneBuffer<s16>& plane, const Rect& window, const BlockRef& b, int c, PlaneBuffer<u8>& scratch,
                  bool by64)
{
    const PrimSize size = primSize(window.width, window.height);
    s16* from = spatial::at(plane, window.x, window.y);
    if (b.deep) {
        s16* to = b.sample<s16>(window.x, window.y, c);
        if (b.channels == 1)
            primCopy16(from, plane.step, to, b.rowBytes, size);
        else
            primInsertChannel16C3(from, plane.step, to, b.rowBytes, size);
        return;
    }
    if (by64)
        primAddConstInPlace16s(0, from, plane.step, size, 6);
    u8* to = b.sample<u8>(window.x, window.y, c);
    if (b.channels == 1) {
        primConvert16s8u(from, plane.step, to, b.rowBytes, size);
    } else {
        u8* s = spatial::at(scratch, window.x, window.y);
        primConvert16s8u(from, plane.step, s, scratch.step, size);
        primInsertChannel8uC3(s, scratch.step, to, b.rowBytes, size);
    }
}

// The noise levels a multi-band filter reads (one per band and plane), times
// 64 for samples that reach it times 64.
struct Levels {
    float a[12];
    Levels(const float* from, int scales, int planes, bool times64)
    {
        const int n = bandCountOf(scales) * planes;
        for (int i = 0; i < n; ++i)
            a[i] = times64 ? from[i] * 64.0f : from[i];
    }
};

// The interior of a multi-band filter's work image of the block size s: the
// block less the 8-pixel band the filter does not compute.
Rect filterInterior(Size s) { return Rect(directional::kBand, directional::kBand, s.width - 16, s.height - 16); }

} // namespace

int tdwlScaleBlock_C1(int deep, void* block, int W, int H, int x, int y, int w, int h, int medianMode,
                      const float* a, const float* b, const float* hi, int orientations, int scales, float lo)
{
    constexpr int m = 12;
    if (!hasMargin(W, H, x, y, w, h, m))
        return 0;
    const BlockRef ref(deep, block, W, 1, 0, 0, Size(w + 2 * m, h + 2 * m));
    PlaneBuffer<s16> plane = newPlane<s16>(ref.size);
    PlaneBuffer<u8> unused;
    const bool scaled = !ref.deep;
    readChannel(ref, 0, plane, unused, scaled);
    const Levels levels(a, scales, 1, scaled);
    const int r = tdwlhm4scale_16s_C1IR(plane, medianMode, levels.a, b, hi, orientations, lo, scales);
    // The filter's band holds the low-pass part only: the ring keeps what it
    // held.
    writeChannel(plane, filterInterior(ref.size), ref, 0, unused, scaled);
    return r;
}

int tdwlScaleBlock_C3(int deep, void* image, int W, int H, int x, int y, int w, int h, int medianMode,
                      const float* a, const float* b, const float* hi, int orientations, int scales, float lo)
{
    constexpr int m = 12;
    if (!hasMargin(W, H, x, y, w, h, m))
        return 0;
    const BlockRef ref(deep, image, W, 3, x - m, y - m, Size(w + 2 * m, h + 2 * m));
    Yuv3Plane<s16> frame = newFrame<s16>(ref.size);
    PlaneBuffer<u8> scratch;
    if (!ref.deep)
        scratch = newPlane<u8>(ref.size);
    const bool scaled = !ref.deep;
    for (int c = 0; c < 3; ++c) {
        spatial::BorrowedPlane<s16> p(frame, c);
        readChannel(ref, c, *p, scratch, scaled);
    }
    const Levels levels(a, scales, 3, scaled);
    const int r = tdwlhm4scale_16s_P3IR(frame, medianMode, levels.a, b, hi, orientations, lo, scales);
    for (int c = 0; c < 3; ++c) {
        spatial::BorrowedPlane<s16> p(frame, c);
        writeChannel(*p, filterInterior(ref.size), ref, c, scratch, scaled);
    }
    return r;
}

int tdwlScaleTile_Argb(int depth, const void* src, int srcStep, int frameW, int frameH, int x, int y, int w,
                       int h, void* dst, int dstStep, const float* a, const float* b, const float* hi,
                       int orientations, int scales, float lo)
{
    constexpr int m = 20;
    if ((depth != 0 && depth != 1) || x > frameW || y > frameH || w < 0 || h < 0 ||
        int64_t(w) + 2 * m > INT_MAX || int64_t(h) + 2 * m > INT_MAX)
        return 0;
    Yuv3Plane<float> tile = newFrame<float>(Size(w + 2 * m, h + 2 * m));
    if (depth == 1) {
        PlaneBuffer<u16> scratch;
        // A null source, or a window that misses the frame, fills nothing.
        if (!getArgbTile_16u32f(static_cast<const u16*>(src), srcStep, frameW, frameH, x - m, y - m, tile, scratch))
            return 0;
        const int r = tdwlhm4scale_32fRGB_P3IR(tile, a, b, hi, orientations, scales, lo);
        putArgbTile_32f16u(tile, m, m, static_cast<u16*>(dst), dstStep, frameW, frameH, x, y, w, h, scratch);
        return r;
    }
    PlaneBuffer<u8> scratch;
    if (!getArgbTile_8u32f(static_cast<const u8*>(src), srcStep, frameW, frameH, x - m, y - m, tile, scratch))
        return 0;
    const int r = tdwlhm4scale_32fRGB_P3IR(tile, a, b, hi, orientations, scales, lo);
    putArgbTile_32f8u(tile, m, m, static_cast<u8*>(dst), dstStep, frameW, frameH, x, y, w, h, scratch);
    return r;
}

} // namespace qxframe

#include "frame/spatial/enhancePipelines.h"

#include "core/errors.h"
#include "frame/spatial/EnhEdge.h"
#include "frame/core/frameInternal.h"
#include "frame/spatial/deJpeg.h"
#include "frame/spatial/directionalBands.h"
#include "frame/spatial/directionalFilters.h"
#include "frame/spatial/directionalSteps.h"
#include "frame/spatial/sharpen.h"
#include "prim/primColour.h"

#include <climits>
#include <cmath>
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

// A block of an image in the caller's memory (or of a packed scratch image):
// origin is the first sample of its top-left pixel.
struct BlockRef {
    bool deep; // signed 16-bit samples, else 8-bit
    unsigned char* origin;
    int rowBytes;
    int channels;
    Size size; // pixels

    // The block of size s whose top-left pixel is (left, top) of an image of
    // rows of W pixels of `channels` samples.
    static BlockRef in(int deep, void* image, int W, int channels, int64_t left, int64_t top, Size s)
    {
        const int sampleBytes = deep ? 2 : 1;
        const int rowBytes = W * channels * sampleBytes;
        return BlockRef{deep != 0, static_cast<unsigned char*>(image) + top * rowBytes + left * channels * sampleBytes,
                        rowBytes, channels, s};
    }
    template <class T>
    static BlockRef over(PlaneBuffer<T>& packed)
    {
        return BlockRef{sizeof(T) == 2, reinterpret_cast<unsigned char*>(packed.data), packed.step, 3, packed.size};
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

// The arguments the enhancement members pass to their directional filter.
struct Directional {
    const float* sigma;
    int medianMode, orientations, edgeMode;
    const float* gains;
    float a, gain, mix, lo;

    // tdwledge_16s_C1IR for an edge mode, else tdwlsmooth_16s_C1IR with b = 3
    // and gain as the upper weight clamp.
    int run(PlaneBuffer<s16>& plane) const
    {
        return edgeMode ? tdwledge_16s_C1IR(plane, sigma, medianMode, gains, orientations, a, gain, mix, lo)
                        : tdwlsmooth_16s_C1IR(plane, sigma, medianMode, orientations, a, 3.0f, gain, lo);
    }
    // The three-plane filters with a and b = 3 for every plane.
    int run(Yuv3Plane<s16>& frame) const
    {
        const float as[3] = {a, a, a}, bs[3] = {3.0f, 3.0f, 3.0f};
        return edgeMode ? tdwledge_16s_P3IR(frame, sigma, medianMode, as, bs, gains, gain, mix, lo, orientations)
                        : tdwlsmooth_16s_P3IR(frame, sigma, medianMode, as, bs, orientations, gain, lo);
    }
};

// Compared as a double, so that a float 1.1 (1.10000002) boosts.
bool boosts(float boost) { return static_cast<double>(boost) > 1.1; }

// The detail boost of the enhancement members: a plane through the edge
// enhancer with 0.75 times the filter's sigmas, eps 0.05 and the detail gain
// boost, rounded to nearest and saturated back. One object serves every plane
// of a call.
class Booster {
public:
    Booster(const float sigma[2], float boost) : edge(0.75f * sigma[0], 0.75f * sigma[1], 0.05f, 1.0, 1.0)
    {
        edge.gain = boost;
        edge.offset = 1.0f;
    }
    void run(PlaneBuffer<s16>& plane)
    {
        convertPlane_16s32f(plane, in);
        edge.process(in, out);
        convertPlane_32f16s(out, plane);
    }

private:
    EnhEdge edge;
    PlaneBuffer<float> in, out;
};

// The whole block of a work image.
Rect whole(Size s) { return Rect(0, 0, s.width, s.height); }

// The ring of a block around its region, the filters' band.
constexpr int kRing = directional::kBand;

// The chroma factor's quarter steps: trunc(4 gain) as a 16-bit factor.
s16 quarterSteps(float gain)
{
    const double k = std::trunc(4.0 * static_cast<double>(gain));
    return static_cast<s16>(std::clamp(k, -32768.0, 32767.0));
}

// Chroma settings of the three-channel member.
struct Chroma {
    const float* sigma;
    float amount, threshold, base, gain;

    bool runs() const
    {
        return static_cast<double>(sigma[0]) > 0.51 || static_cast<double>(sigma[1]) > 0.51 ||
               std::fabs(static_cast<double>(gain) - 1.0) > 1e-6;
    }

    // One chroma plane, centred on 0 for the steps (8-bit chroma carries an
    // offset of 128): scaled in quarter steps, then the coring sharpener. The
    // sharpener leaves the plane's outer rows open: the ring keeps the values
    // read. work is a plane of the block's size.
    void run(PlaneBuffer<s16>& plane, PlaneBuffer<s16>& work, bool eightBit) const
    {
        const PrimSize all = primSize(plane.size);
        copyPlane_16s(plane, work);
        if (eightBit)
            primAddConstInPlace16s(-128, work.data, work.step, all, 0);
        if (std::fabs(static_cast<double>(gain) - 1.0) > 0.001)
            primMulConstInPlace16s(quarterSteps(gain), work.data, work.step, all, 2);
        sharpenCoring_16s(work, sigma, amount, threshold, base);
        if (eightBit)
            primAddConstInPlace16s(128, work.data, work.step, all, 0);
        copyBorder_16s(plane, work, kRing, kRing);
        copyPlane_16s(work, plane);
    }
};

// Planes clamped to the 16-bit frames' range 0..32767.
void clampToFrameRange(PlaneBuffer<s16>& plane)
{
    primClampLowInPlace16s(0, plane.data, plane.step, primSize(plane.size));
    primClampHighInPlace16s(32767, plane.data, plane.step, primSize(plane.size));
}

} // namespace

int tdwlEnhanceBlock_C1(int deep, void* block, int W, int H, int x, int y, int w, int h, int medianMode,
                        const float sigma[2], int orientations, int edgeMode, const float* gains, float a, float gain,
                        float mix, float lo, float boost)
{
    constexpr int m = 8;
    if (!hasMargin(W, H, x, y, w, h, m))
        return 0;
    const BlockRef ref = BlockRef::in(deep, block, W, 1, 0, 0, Size(w + 2 * m, h + 2 * m));
    PlaneBuffer<s16> plane = newPlane<s16>(ref.size);
    PlaneBuffer<u8> unused;
    readChannel(ref, 0, plane, unused, false);
    const Directional filter{sigma, medianMode, orientations, edgeMode, gains, a, gain, mix, lo};
    const int r = filter.run(plane);
    if (boosts(boost))
        Booster(sigma, boost).run(plane);
    writeChannel(plane, whole(ref.size), ref, 0, unused, false);
    return r;
}

int tdwlEnhanceBlock_C3(int deep, void* frame, int W, int H, int x, int y, int w, int h, int medianMode,
                        const float sigma[2], int orientations, int flags, const float chromaSigma[2], float boost,
                        int edgeMode, const float* gains, float a, float gain, float mix, float lo,
                        float chromaAmount, float chromaThreshold, float chromaBase, float chromaGain)
{
    constexpr int m = 8;
    if (!hasMargin(W, H, x, y, w, h, m))
        return 0;
    const Size bs(w + 2 * m, h + 2 * m);
    const BlockRef ref = BlockRef::in(deep, frame, W, 3, x - m, y - m, bs);
    const bool yuv = flags & 1, convertBack = yuv && !(flags & 2), filtering = flags & 4;
    const PrimSize all = primSize(bs);

    Yuv3Plane<s16> v = newFrame<s16>(bs);
    PlaneBuffer<u8> scratch;
    if (!ref.deep)
        scratch = newPlane<u8>(bs);
    // Packed YUV (8-bit) or RGB (16-bit) of the block for the conversions.
    PlaneBuffer<u8> packed8;
    PlaneBuffer<u16> packed16;
    if (yuv && ref.deep)
        allocPlanePixels(packed16, bs.width, bs.height, 3);
    else if (yuv)
        allocPlanePixels(packed8, bs.width, bs.height, 3);
    auto planeOf = [&v](int c) { return spatial::BorrowedPlane<s16>(v, c); };

    // Read.
    if (yuv && ref.deep) {
        primCopy16(ref.sample<s16>(0, 0, 0), ref.rowBytes, reinterpret_cast<s16*>(packed16.data), packed16.step,
                   PrimSize{3 * bs.width, bs.height});
        rgbToYuv_16uC3_16s(packed16, v, whole(bs));
    } else {
        BlockRef from = ref;
        if (yuv) {
            primRgbToYuv8u(ref.sample<u8>(0, 0, 0), ref.rowBytes, packed8.data, packed8.step, all);
            from = BlockRef::over(packed8);
        }
        for (int c = 0; c < 3; ++c) {
            spatial::BorrowedPlane<s16> p = planeOf(c);
            readChannel(from, c, *p, scratch, false);
        }
    }

    // Filter.
    int r = 0;
    const Directional filter{sigma, medianMode, orientations, edgeMode, gains, a, gain, mix, lo};
    if (filtering && yuv) {
        PlaneBuffer<s16> work = newPlane<s16>(bs);
        spatial::BorrowedPlane<s16> luma = planeOf(0);
        copyPlane_16s(*luma, work);
        r = filter.run(work);
        if (boosts(boost))
            Booster(sigma, boost).run(work);
        copyPlane_16s(work, *luma);
        const Chroma chroma{chromaSigma, chromaAmount, chromaThreshold, chromaBase, chromaGain};
        if (chroma.runs())
            for (int c = 1; c < 3; ++c) {
                spatial::BorrowedPlane<s16> p = planeOf(c);
                chroma.run(*p, work, !ref.deep);
            }
    } else if (filtering) {
        // The three-plane filters overwrite the ring (with 0, or the base's
        // band): it keeps the values read.
        Yuv3Plane<s16> read = newFrame<s16>(bs);
        copyYuv3_16s(v, read);
        r = filter.run(v);
        for (int c = 0; c < 3; ++c) {
            spatial::BorrowedPlane<s16> p = planeOf(c), q(read, c);
            copyBorder_16s(*q, *p, kRing, kRing);
        }
        if (boosts(boost)) {
            Booster booster(sigma, boost);
            for (int c = 0; c < 3; ++c) {
                spatial::BorrowedPlane<s16> p = planeOf(c);
                booster.run(*p);
            }
        }
    }

    // Write back the whole block.
    if (convertBack && ref.deep) {
        // Limited at 32767 like every 16-bit write-back.
        yuvToRgb_16s16uC3(v, packed16, whole(bs));
        primCopy16(reinterpret_cast<const s16*>(packed16.data), packed16.step, ref.sample<s16>(0, 0, 0), ref.rowBytes,
                   PrimSize{3 * bs.width, bs.height});
        return r;
    }
    const BlockRef to = convertBack ? BlockRef::over(packed8) : ref;
    for (int c = 0; c < 3; ++c) {
        spatial::BorrowedPlane<s16> p = planeOf(c);
        if (ref.deep) {
            if (yuv && c > 0)
                primAddConstInPlace16s(16384, p->data, p->step, all, 0);
            clampToFrameRange(*p);
        }
        writeChannel(*p, whole(bs), to, c, scratch, false);
    }
    if (convertBack)
        primYuvToRgb8u(packed8.data, packed8.step, ref.sample<u8>(0, 0, 0), ref.rowBytes, all);
    return r;
}

int tdwlEnhanceFrame_C3(int deep, void* frame, int W, int H, int x, int y, int w, int h, int medianMode,
                        const float sigma[2], int orientations, int flags, const float chromaSigma[2], float boost,
                        int fields, int edgeMode, const float* gains, float a, float gain, float mix, float lo,
                        float chromaAmount, float chromaThreshold, float chromaBase, float chromaGain)
{
    auto block = [&](void* image, int height, int top, int rows) {
        return tdwlEnhanceBlock_C3(deep, image, W, height, x, top, w, rows, medianMode, sigma, orientations, flags,
                                   chromaSigma, boost, edgeMode, gains, a, gain, mix, lo, chromaAmount,
                                   chromaThreshold, chromaBase, chromaGain);
    };
    if (!fields)
        return block(frame, H, y, h);
    const int fieldHeight = H / 2;
    if (W <= 0 || fieldHeight <= 0 || int64_t(W) * 3 * 2 > INT_MAX)
        return 0;
    const dejpeg::StreamBuffer field(size_t(W) * size_t(fieldHeight) * 3 * (deep ? 2 : 1), qxerr::FrameFieldBuffer);
    int processed = 1;
    for (int parity = 0; parity < 2; ++parity) {
        if (deep)
            getField_16sC3(parity, static_cast<const short*>(frame), W, H, reinterpret_cast<short*>(field.data()));
        else
            getField_8uC3(parity, static_cast<const u8*>(frame), W, H, field.data());
        if (block(field.data(), fieldHeight, y / 2, h / 2) != 1)
            processed = 0;
        if (deep)
            putField_16sC3(parity, static_cast<short*>(frame), W, H, reinterpret_cast<const short*>(field.data()));
        else
            putField_8uC3(parity, static_cast<u8*>(frame), W, H, field.data());
    }
    return processed;
}

int tdwlScaleBlock_C1(int deep, void* block, int W, int H, int x, int y, int w, int h, int medianMode,
                      const float* a, const float* b, const float* hi, int orientations, int scales, float lo)
{
    constexpr int m = 12;
    if (!hasMargin(W, H, x, y, w, h, m))
        return 0;
    const BlockRef ref = BlockRef::in(deep, block, W, 1, 0, 0, Size(w + 2 * m, h + 2 * m));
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
    const BlockRef ref = BlockRef::in(deep, image, W, 3, x - m, y - m, Size(w + 2 * m, h + 2 * m));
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

/*
 * Scales packed integer pixels to float planes, runs the enhancement stages on them and stores the
 * results in the same pixels. The entry points gather their arguments into one Settings and choose
 * element type, scale and margin; fillParams then turns the Settings into the record the stages
 * read. enhanceThree serves the three-channel layouts through a read and a write callback,
 * enhanceYuv puts a colour conversion on either side of the stages, and enhanceFirstElement drives
 * EnhEdge on a single plane. The image is written only after the stages have finished.
 */
#include "enhanceFrame.h"

#include "EnhanceParams.h"
#include "frame/core/colourSpaces.h"
#include "frame/core/frameInternal.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/enhancePlanes.h"
#include "prim/primKernels.h"

#include <cstddef>
#include <limits>

namespace qxframe {

namespace {

// The replicated margin of the padded members: wider than any stage reaches,
// so the image's edge pixels see continued content rather than a border.
constexpr int kMargin = 8;

// The arguments shared by the three-channel entry points, which fill it by position. The order of
// the fields must therefore match their initialiser lists: the neighbouring doubles all have one
// type, so a swapped pair would still compile.
struct Settings {
    int shiftX, shiftY;
    double offset, eps, sigmaX, sigmaY, gain, chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY, alignThreshold;
    int reserved;
};

// Narrows the doubles to single precision and maps the names: the align values become the realign
// sigmas and the flat threshold, and reserved becomes stageFlag. Fields of the record not named
// here keep what its construction gave them.
void fillParams(EnhanceParams& p, const Settings& s)
{
    p.edge.sigmaX = static_cast<float>(s.sigmaX);
    p.edge.sigmaY = static_cast<float>(s.sigmaY);
    p.edge.eps = static_cast<float>(s.eps);
    p.edge.gain = static_cast<float>(s.gain);
    p.edge.offset = static_cast<float>(s.offset);
    p.realignSigmaX = static_cast<float>(s.alignSigmaX);
    p.realignSigmaY = static_cast<float>(s.alignSigmaY);
    p.flatThreshold = static_cast<float>(s.alignThreshold);
    p.chromaSigmaX = static_cast<float>(s.chromaSigmaX);
    p.chromaSigmaY = static_cast<float>(s.chromaSigmaY);
    p.chromaShiftX = s.shiftX;
    p.chromaShiftY = s.shiftY;
    p.stageFlag = s.reserved;
}

// Element 0 of pixel (x, y) in rows of rowBytes bytes and pixels of
// `elements` elements.
template <class T>
T* pixel(void* data, int rowBytes, int elements, int x, int y)
{
    // The row offset is applied in bytes before the cast and the pixel offset in elements after
    // it, so rows need not be a whole number of pixels long. For u16 with 64-byte rows and 4
    // elements, pixel (2, 3) lies 192 + 16 = 208 bytes in. Both products are formed in ptrdiff_t,
    // so a large image does not overflow int.
    return reinterpret_cast<T*>(static_cast<unsigned char*>(data) + static_cast<ptrdiff_t>(y) * rowBytes) +
           static_cast<ptrdiff_t>(x) * elements;
}

// Every side of a padded plane, corners included, continues the interior's
// edge pixels; no sample of the margin is left unwritten for a stage to read.
void replicateMargin(PlaneBuffer<float>& p, int margin)
{
    detail::replicateBands(p.data, p.step, p.size, margin, margin, margin, margin, true);
}

// Three float planes of width x height grown by `margin` on every side:
// read(c, x, y) fills channel c's interior, enhancePlanes runs over the
// padded planes, and write(c, x, y, v) takes each interior value back.
template <class Read, class Write>
void enhanceThree(int width, int height, int margin, const Settings& s, Read read, Write write)
{
    // Each call has its own planes, and the image is not written while they are being filled or
    // enhanced.
    PlaneBuffer<float> planes[3];
    for (auto& p : planes)
        allocPlane(p, width + 2 * margin, height + 2 * margin);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                planes[c].row(y + margin)[x + margin] = read(c, x, y);
    // The margin can only be filled once the whole interior is in place, since it repeats the
    // interior's edge pixels. With margin 0 the planes are exactly the image's size.
    if (margin > 0)
        for (auto& p : planes)
            replicateMargin(p, margin);

    EnhanceParams params;
    fillParams(params, s);
    // The planes are input and output at once; their order is the channel order of the callbacks,
    // so channel 0 is the one treated as luma.
    enhancePlanes(params, planes[0], planes[1], planes[2]);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                write(c, x, y, planes[c].row(y + margin)[x + margin]);
}

// Truncated toward zero; only the 64-bit range itself limits the value, so
// that an overshoot at its ends does not wrap.
int64_t truncTo64(float v)
{
    // 2^63 is exact as a float, while the largest int64_t is not, so the upper test includes
    // equality: 2^63 itself no longer fits. -2^63 does fit, which is why the lower test is strict.
    constexpr float top = 9.2233720368547758e18f; // 2^63
    if (v >= top)
        return std::numeric_limits<int64_t>::max();
    if (v < -top)
        return std::numeric_limits<int64_t>::min();
    // Only a NaN differs from itself; it becomes 0, because converting it to an integer is
    // undefined.
    return v == v ? static_cast<int64_t>(v) : 0;
}

// Pixels of four elements with rowStep in bytes. The callbacks add 1 to the channel, so channels 0
// to 2 reach elements 1 to 3 and element 0 is neither read nor written.
template <class T>
void enhanceArgb(T* data, int rowStep, int width, int height, const Settings& s)
{
    // The host ranges: 8-bit 0..255, 16-bit 0..32768.
    constexpr bool wide = sizeof(T) == 2;
    // Full scale maps to about 1 in both types: 255 for u8, 32768 for u16, where 16384 becomes
    // 0.5.
    const float scale = wide ? 1.0f / 32768.0f : static_cast<float>(1.0 / 255.0);
    const float back = 1.0f / scale;
    enhanceThree(
        width, height, kMargin, s,
        [&](int c, int x, int y) { return static_cast<float>(pixel<T>(data, rowStep, 4, x, y)[c + 1]) * scale; },
        [&](int c, int x, int y, float v) {
            // Saturation to u16 alone would let values up to 65535 through, so the host's ceiling
            // is applied first: 1.1 scales back to about 36045 and is stored as 32768.
            v *= back;
            if (wide && v > 32768.0f)
                v = 32768.0f;
            pixel<T>(data, rowStep, 4, x, y)[c + 1] = primk::roundSat<T>(v);
        });
}

// Packed three-element pixels, converted to Y, U, V planes for the stages and back afterwards. No
// margin is added, so the stages see planes of exactly the image's size.
template <class T>
void enhanceYuv(T* data, int rowStep, int width, int height, const Settings& s)
{
    constexpr bool wide = sizeof(T) == 2;
    const float scale = wide ? 1.0f / 32768.0f : 1.0f / 256.0f;
    const float back = wide ? 32768.0f : 256.0f;
    const float top = wide ? 32767.0f : 255.0f;
    // rowStep counts elements here, but pixel() expects bytes: a u16 row of 300 elements is 600
    // bytes.
    const int rowBytes = rowStep * static_cast<int>(sizeof(T));
    const Rect whole(0, 0, width, height);

    PlaneBuffer<float> rgb;
    allocPlanePixels(rgb, width, height, 3);
    Yuv3Plane<float> yuv;
    allocYuv3(yuv, width, height);
    PlaneBuffer<float> planes[3];
    for (auto& p : planes)
        allocPlane(p, width, height);

    // One pass over 3 * width elements suffices, because the float buffer is interleaved like the
    // image and the scale is the same for each element.
    for (int y = 0; y < height; ++y) {
        float* d = rgb.row(y);
        const T* e = pixel<T>(data, rowBytes, 3, 0, y);
        for (int i = 0; i < 3 * width; ++i)
            d[i] = static_cast<float>(e[i]) * scale;
    }
    rgbToYuv_32f(rgb, yuv, whole);
    // enhancePlanes takes separate PlaneBuffers while the conversion works on a Yuv3Plane, so the
    // channels are copied across here and copied back after the stages.
    for (int c = 0; c < 3; ++c)
        primCopy32(yuv.plane[c], yuv.step, planes[c].data, planes[c].step, detail::primSize(width, height));

    EnhanceParams params;
    fillParams(params, s);
    enhancePlanes(params, planes[0], planes[1], planes[2]);

    for (int c = 0; c < 3; ++c)
        primCopy32(planes[c].data, planes[c].step, yuv.plane[c], yuv.step, detail::primSize(width, height));
    yuvToRgb_32f(yuv, rgb, whole);
    for (int y = 0; y < height; ++y) {
        const float* r = rgb.row(y);
        T* e = pixel<T>(data, rowBytes, 3, 0, y);
        // The limits are applied before the cast because a float outside the element's range has
        // no defined conversion. The cast then drops the fraction, so 99.9 is stored as 99. For
        // u16 the top is 32767, one below the value that maps to 1.0.
        for (int i = 0; i < 3 * width; ++i) {
            const float v = r[i] * back;
            e[i] = static_cast<T>(v < 0.0f ? 0.0f : (v > top ? top : v));
        }
    }
}

// The one-channel path: only element 0 of each pixel is read and written, so the others pass
// through unchanged. It bypasses enhancePlanes and its record, and thus any chroma step.
template <class T>
void enhanceFirstElement(T* data, int channels, int rowStep, int width, int height, float sigmaX, float sigmaY,
                         float eps, float offset, float gain)
{
    constexpr bool wide = sizeof(T) == 2;
    const float scale = wide ? 1.0f / 32768.0f : static_cast<float>(1.0 / 255.0);
    const float back = wide ? 32768.0f : 255.0f;

    PlaneBuffer<float> in, out;
    allocPlane(in, width + 2 * kMargin, height + 2 * kMargin);
    for (int y = 0; y < height; ++y) {
        float* d = in.row(y + kMargin) + kMargin;
        for (int x = 0; x < width; ++x)
            d[x] = static_cast<float>(*pixel<T>(data, rowStep, channels, x, y)) * scale;
    }
    replicateMargin(in, kMargin);

    // offset and gain are not constructor arguments; they are set as members and have to be in
    // place before process runs.
    EnhEdge edge(sigmaX, sigmaY, eps, 1.0, 1.0);
    edge.offset = offset;
    edge.gain = gain;
    edge.process(in, out);

    // out is indexed with the same margin as in, so process must leave it at the padded size, with
    // the image starting at (8, 8).
    for (int y = 0; y < height; ++y) {
        const float* r = out.row(y + kMargin) + kMargin;
        for (int x = 0; x < width; ++x) {
            float v = r[x] * back;
            if (wide && v > 32768.0f)
                v = 32768.0f;
            *pixel<T>(data, rowStep, channels, x, y) = primk::roundSat<T>(v);
        }
    }
}

// Pixels of three consecutive elements on the scale 2^-16 each way; store
// turns a value scaled back by 65536 into an element.
template <class T, class Store>
void enhancePacked3(T* data, int rowStep, int width, int height, int margin, const Settings& s, Store store)
{
    // Dividing by a power of two is exact, so a 16-bit sample that the stages leave alone returns
    // to its own value: 16384 becomes 0.25 and then 16384 again. Signed samples keep their sign in
    // the planes.
    enhanceThree(
        width, height, margin, s,
        [&](int c, int x, int y) { return static_cast<float>(pixel<T>(data, rowStep, 3, x, y)[c]) / 65536.0f; },
        [&](int c, int x, int y, float v) { pixel<T>(data, rowStep, 3, x, y)[c] = store(v * 65536.0f); });
}

} // namespace

int enhanceFrameC3_8u(unsigned char* data, int pixelStride, int rowStep, int width, int height, int chromaShiftX,
                      int chromaShiftY, double offset, double eps, double sigmaX, double sigmaY, double gain,
                      double chromaSigmaX, double chromaSigmaY, double alignSigmaX, double alignSigmaY,
                      double alignThreshold, int /*reserved*/)
{
    // The trailing 1 is what reaches stageFlag, whatever the caller passes as reserved.
    const Settings s{chromaShiftX, chromaShiftY, offset,      eps,         sigmaX,         sigmaY, gain,
                     chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY, alignThreshold, 1};
    const float scale = static_cast<float>(1.0 / 255.1);
    // Elements are bytes here, so pixelStride doubles as the element count: with 4, the fourth
    // byte of each pixel is stepped over. Margin 0 runs the stages on the bare image.
    enhanceThree(
        width, height, 0, s,
        [&](int c, int x, int y) { return static_cast<float>(pixel<u8>(data, rowStep, pixelStride, x, y)[c]) * scale; },
        [&](int c, int x, int y, float v) {
            v *= 255.1f;
            pixel<u8>(data, rowStep, pixelStride, x, y)[c] =
                static_cast<u8>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
        });
    return 1;
}

int enhanceFrameC3_16s(short* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                       double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                       double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold,
                       int /*reserved*/)
{
    const Settings s{chromaShiftX, chromaShiftY, offset,      eps,         sigmaX,         sigmaY, gain,
                     chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY, alignThreshold, 1};
    // The limits keep the cast defined and are symmetric, so an input of -32768 comes back as
    // -32767 even if the stages change nothing.
    enhancePacked3(data, rowStep, width, height, 0, s, [](float v) {
        return static_cast<s16>(v > 32767.0f ? 32767.0f : (v < -32767.0f ? -32767.0f : v));
    });
    return 1;
}

int enhanceFrameC3_64s(int64_t* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                       double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                       double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold,
                       int /*reserved*/)
{
    const Settings s{chromaShiftX, chromaShiftY, offset,      eps,         sigmaX,         sigmaY, gain,
                     chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY, alignThreshold, 1};
    // Unlike the 8-bit and 16-bit versions, this one pads the planes, so a 100 x 60 image is
    // processed as 116 x 76.
    enhancePacked3(data, rowStep, width, height, kMargin, s, truncTo64);
    return 1;
}

int enhanceFrameArgb(int type, void* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                     double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                     double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold)
{
    // Tested before data is cast, since type alone decides how wide an element is taken to be.
    if (type != 0 && type != 1)
        return 0;
    const Settings s{chromaShiftX, chromaShiftY, offset,      eps,         sigmaX,         sigmaY, gain,
                     chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY, alignThreshold, 1};
    if (type == 0)
        enhanceArgb(static_cast<u8*>(data), rowStep, width, height, s);
    else
        enhanceArgb(static_cast<u16*>(data), rowStep, width, height, s);
    return 1;
}

int enhanceFrameViaYuv(int is16, void* data, int rowStep, int width, int height, int chromaShiftX, int chromaShiftY,
                       double offset, double eps, double sigmaX, double sigmaY, double gain, double chromaSigmaX,
                       double chromaSigmaY, double alignSigmaX, double alignSigmaY, double alignThreshold,
                       int reserved)
{
    // Here the caller's reserved does reach stageFlag, in place of the fixed 1 used by the other
    // entry points.
    const Settings s{chromaShiftX, chromaShiftY, offset,      eps,         sigmaX,         sigmaY, gain,
                     chromaSigmaX, chromaSigmaY, alignSigmaX, alignSigmaY, alignThreshold, reserved};
    if (is16)
        enhanceYuv(static_cast<u16*>(data), rowStep, width, height, s);
    else
        enhanceYuv(static_cast<u8*>(data), rowStep, width, height, s);
    return 1;
}

int enhanceChannel(int type, void* data, int channels, int rowStep, int width, int height, double offset, double eps,
                   double sigmaX, double sigmaY, double gain)
{
    // Two-element pixels are refused along with unknown types, before the image is touched.
    if ((type != 0 && type != 1) || (channels != 1 && channels != 3 && channels != 4))
        return 0;
    const float sx = static_cast<float>(sigmaX), sy = static_cast<float>(sigmaY), e = static_cast<float>(eps);
    const float o = static_cast<float>(offset), g = static_cast<float>(gain);
    if (type == 0)
        enhanceFirstElement(static_cast<u8*>(data), channels, rowStep, width, height, sx, sy, e, o, g);
    else
        enhanceFirstElement(static_cast<u16*>(data), channels, rowStep, width, height, sx, sy, e, o, g);
    return 1;
}

} // namespace qxframe

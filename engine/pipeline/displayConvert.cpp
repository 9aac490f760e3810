// The host image into the program's 32-bit display buffer (bytes blue, green,
// red, 255), pixel for pixel or resampled, optionally colour-managed from the
// image's ICC profile to the display's.
#include "core/IMG.h"
#include "core/hostImage.h"
#include "pipeline/iccConvert.h"
#include "prim/primArith8u.h"
#include "prim/primResize.h"
#include "qxihushmark50.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNotThreeChannels = -3;
constexpr int kFailed = -1001;
constexpr int kDisplayPixelBytes = 4;

// Host sample i of a row as the display shows it: 0..255 kept, 0..32768
// (16 bits) scaled.
template <class T>
inline u8 displaySample(const u8* row, size_t i);
template <>
inline u8 displaySample<u8>(const u8* row, size_t i)
{
    return row[i];
}
template <>
inline u8 displaySample<u16>(const u8* row, size_t i)
{
    const u16 v = reinterpret_cast<const HostU16*>(row)[i];
    return static_cast<u8>(std::min(255, v >> 7));
}

template <class T>
void copyRows(const u8* data, int rowBytes, u8* dst, int dstRowBytes, int w, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const u8* __restrict s = data + static_cast<ptrdiff_t>(rowBytes) * y;
        u8* __restrict d = dst + static_cast<ptrdiff_t>(dstRowBytes) * y;
        for (int x = 0; x < w; ++x) {
            const size_t i = 3 * static_cast<size_t>(x);
            d[4 * x] = displaySample<T>(s, i + 2);
            d[4 * x + 1] = displaySample<T>(s, i + 1);
            d[4 * x + 2] = displaySample<T>(s, i);
            d[4 * x + 3] = 255;
        }
    }
}

template <class T>
void channelRows(const u8* data, int rowBytes, int c, GIMG<unsigned char>& plane, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const u8* __restrict s = data + static_cast<ptrdiff_t>(rowBytes) * y;
        u8* __restrict d = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            d[x] = displaySample<T>(s, 3 * static_cast<size_t>(x) + c);
    }
}

template <class T>
void copyPixels(const QXPSImage& src, u8* dst, int dstRowBytes, int dstW, int dstH)
{
    const int w = std::min(src.width, dstW), h = std::min(src.height, dstH);
    const u8* data = src.data;
    const int rowBytes = src.rowBytes;
#pragma omp parallel for schedule(static) default(none) shared(data, rowBytes, dst, dstRowBytes, w, h)
    for (int y = 0; y < h; ++y)
        copyRows<T>(data, rowBytes, dst, dstRowBytes, w, y, y + 1);
}

template <class T>
void resamplePixels(const QXPSImage& src, u8* dst, int dstRowBytes, int dstW, int dstH, double scale)
{
    GIMG<unsigned char> a(src.width, src.height);
    GIMG<unsigned char> b(dstW, dstH);
    const u8* data = src.data;
    const int rowBytes = src.rowBytes;
    for (int c = 0; c < 3; ++c) {
#pragma omp parallel for schedule(static) default(none) shared(data, rowBytes, c, a)
        for (int y = 0; y < a.height; ++y)
            channelRows<T>(data, rowBytes, c, a, y, y + 1);
        const int st = primResize8u(a.buf, a.size(), a.step, {0, 0, a.width, a.height}, b.buf, b.step,
                                    b.size(), scale, scale, primInterLinear);
        if (st == primStsMemAllocErr)
            qxerr::fail(qxerr::Alloc);
        // Channel insertion and the alpha fill, row by row in parallel: on a
        // large display these passes cost as much as the resize itself.
        const bool last = c == 2;
#pragma omp parallel for schedule(static) default(none) shared(b, dst, dstRowBytes, c, last)
        for (int y = 0; y < b.height; ++y) {
            u8* d = dst + static_cast<ptrdiff_t>(dstRowBytes) * y;
            primInsertChannel8uC4(b.row(y), b.step, d + 2 - c, dstRowBytes, {b.width, 1});
            if (last)
                primSetChannel8uC4(255, d + 3, dstRowBytes, {b.width, 1});
        }
    }
}

// *written receives the area filled: the whole buffer when resampling, the
// overlap of image and buffer when copying.
int toDisplayBuffer(QXPSImage* src, u8* dst, int dstRowBytes, int dstW, int dstH, float scale,
                    PrimSize* written)
{
    const double s = scale;
    const bool resample = s > 1.01 || s < 0.99;
    if (!src)
        return kFailed;
    // Types 5 and 6 have three channels too, but in pixels the packed kernels
    // above would misread.
    if (!psIsPackedRgb(src->type))
        return kNotThreeChannels;
    // The record comes from another process: never read outside its rows. The
    // display rows are checked the same way, and the scale must be a ratio of
    // sizes: finite and above 0.
    if (!psImageUsable(src) || !rowsUsable(dst, dstRowBytes, dstW, dstH, kDisplayPixelBytes))
        return kFailed;
    if (!std::isfinite(s) || !(s > 0.0))
        return kFailed;
    const bool eightBit = psBytesPerChannel(src->type) == 1;
    *written = resample ? PrimSize{dstW, dstH}
                        : PrimSize{std::min(src->width, dstW), std::min(src->height, dstH)};
    if (!resample) {
        if (eightBit)
            copyPixels<u8>(*src, dst, dstRowBytes, dstW, dstH);
        else
            copyPixels<u16>(*src, dst, dstRowBytes, dstW, dstH);
    } else if (eightBit) {
        resamplePixels<u8>(*src, dst, dstRowBytes, dstW, dstH, s);
    } else {
        resamplePixels<u16>(*src, dst, dstRowBytes, dstW, dstH, s);
    }
    return 1;
}

} // namespace

extern "C" QX_EXPORT int PSImage2QImage(QXPSImage* src, unsigned char* dst, int dstRowBytes, int dstW,
                                        int dstH, float scale)
{
    try {
        PrimSize written;
        return toDisplayBuffer(src, dst, dstRowBytes, dstW, dstH, scale, &written);
    } catch (...) {
        return kFailed;
    }
}

extern "C" QX_EXPORT int PSImageICC2QImage(IccProfilePair* icc, QXPSImage* src, unsigned char* dst,
                                           int dstRowBytes, int dstW, int dstH, float scale)
{
    try {
        // A size is never negative: such a record describes no profile, not sRGB.
        if (icc && (icc->srcSize < 0 || icc->displaySize < 0))
            return kFailed;
        PrimSize written;
        const int r = toDisplayBuffer(src, dst, dstRowBytes, dstW, dstH, scale, &written);
        if (r != 1 || !icc || (!icc->srcProfile && !icc->displayProfile))
            return r;
        // Only what was just written is converted: bytes of the buffer the copy
        // left alone stay the caller's.
        return iccConvertQImage(icc->srcProfile, icc->srcSize, icc->displayProfile, icc->displaySize, dst,
                                dstRowBytes, written.width, written.height);
    } catch (...) {
        return kFailed;
    }
}

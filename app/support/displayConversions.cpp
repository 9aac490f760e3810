/*
 * Converts pixel rows between the host's R, G, B samples and B, G, R, A image bytes, and copies
 * rectangles between 32-bit images. The public row conversions differ only in direction and sample
 * size: each picks a template instance, which hands a per-row lambda to forRows. The rectangle
 * copies stand apart from these and move whole pixels with memcpy, after limiting the area to what
 * both images hold.
 */
#include "support/displayConversions.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// Steps by the given row sizes, not by the width, so padding at the row ends is neither read nor
// written. The offset is computed as ptrdiff_t because row 40000 of 60000-byte rows starts at byte
// 2,400,000,000, beyond a 32-bit int.
template <typename RowFn>
int forRows(int height, const unsigned char* src, int srcRowBytes, unsigned char* dst, int dstRowBytes, RowFn fn)
{
    for (int y = 0; y < height; ++y)
        fn(src + ptrdiff_t(y) * srcRowBytes, dst + ptrdiff_t(y) * dstRowBytes);
    return height;
}

// One host sample of Bytes (1 or 2) bytes, as 8 bits and from 8 bits.
template <int Bytes>
unsigned char sampleTo8(const unsigned char* p)
{
    if constexpr (Bytes == 1) {
        return p[0];
    } else {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return UINT16TOU8(v);
    }
}

template <int Bytes>
void sampleFrom8(unsigned char* p, unsigned char v)
{
    if constexpr (Bytes == 1) {
        p[0] = v;
    } else {
        // An 8-bit value survives the way to 16 bits and back (128, 16384, 128), but not the
        // reverse: 16450 becomes 128 and returns as 16384.
        const uint16_t s = INT8TO16(v);
        std::memcpy(p, &s, 2);
    }
}

// Host RGB pixels of Bytes per sample to B, G, R, 255 and back.
template <int Bytes>
int hostToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                 int dstRowBytes)
{
    return forRows(height, src, srcRowBytes, dst, dstRowBytes, [width](const unsigned char* s, unsigned char* d) {
        for (int x = 0; x < width; ++x, s += 3 * Bytes, d += 4) {
            d[0] = sampleTo8<Bytes>(s + 2 * Bytes);
            d[1] = sampleTo8<Bytes>(s + Bytes);
            d[2] = sampleTo8<Bytes>(s);
            d[3] = 255;
        }
    });
}

template <int Bytes>
int qImageToHost(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                 int dstRowBytes)
{
    return forRows(height, src, srcRowBytes, dst, dstRowBytes, [width](const unsigned char* s, unsigned char* d) {
        for (int x = 0; x < width; ++x, s += 4, d += 3 * Bytes) {
            sampleFrom8<Bytes>(d, s[2]);
            sampleFrom8<Bytes>(d + Bytes, s[1]);
            sampleFrom8<Bytes>(d + 2 * Bytes, s[0]);
        }
    });
}

bool is32Bit(const QImage* img) { return img && img->depth() == 32; }

} // namespace

int rgb8ToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                 int dstRowBytes)
{
    return hostToQImage<1>(width, height, src, srcRowBytes, dst, dstRowBytes);
}

int rgb16ToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                  int dstRowBytes)
{
    return hostToQImage<2>(width, height, src, srcRowBytes, dst, dstRowBytes);
}

int argb32QImageToRgb8(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                       int dstRowBytes)
{
    return qImageToHost<1>(width, height, src, srcRowBytes, dst, dstRowBytes);
}

int argb32QImageToRgb16(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                        int dstRowBytes)
{
    return qImageToHost<2>(width, height, src, srcRowBytes, dst, dstRowBytes);
}

int hostRowsToQImage(int pixelType, const unsigned char* src, int srcRowBytes, QImage& dst)
{
    // Any type other than 1 is read as 16-bit. The size comes from dst, so src must hold at least
    // that many rows and pixels.
    const auto convert = pixelType == 1 ? rgb8ToQImage : rgb16ToQImage;
    return convert(dst.width(), dst.height(), src, srcRowBytes, dst.bits(), int(dst.bytesPerLine()));
}

int copyQImage32Rect(const QImage* src, QImage* dst, const QRect& rect)
{
    if (!is32Bit(src) || !is32Bit(dst))
        return 0;
    // Without overlap the result is empty and the loop does not run. A rectangle 20 wide at x 90
    // on images 100 wide leaves 10 pixels, 40 bytes a row.
    const QRect r = rect.normalized() & src->rect() & dst->rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(dst->scanLine(y) + r.left() * 4, src->constScanLine(y) + r.left() * 4, size_t(r.width()) * 4);
    return 0;
}

int copyQImage32ToQImage32Rect(const QImage* src, QImage* dst, const QRect& rect)
{
    if (!is32Bit(src) || !is32Bit(dst) || rect.left() < 0 || rect.top() < 0)
        return 0;
    // With src 300 wide, dst 256 wide and a rectangle 100 wide at x 200, w is min(100, 300, 56) =
    // 56. The rectangle's height plays no part.
    const int w = std::min({rect.width(), src->width(), dst->width() - rect.left()});
    const int h = std::min(src->height(), dst->height() - rect.top());
    // A negative w would turn into a huge size_t in memcpy; a negative h merely skips the loop.
    if (w <= 0)
        return 0;
    for (int i = 0; i < h; ++i)
        std::memcpy(dst->scanLine(rect.top() + i) + rect.left() * 4, src->constScanLine(i), size_t(w) * 4);
    return 0;
}

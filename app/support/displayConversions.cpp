#include "support/displayConversions.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

template <typename RowFn>
int forRows(int height, const unsigned char* src, int srcRowBytes, unsigned char* dst, int dstRowBytes, RowFn fn)
{
    for (int y = 0; y < height; ++y)
        fn(src + ptrdiff_t(y) * srcRowBytes, dst + ptrdiff_t(y) * dstRowBytes);
    return height;
}

uint16_t load16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void store16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

bool is32Bit(const QImage* img) { return img && img->depth() == 32; }

} // namespace

int rgb8ToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                 int dstRowBytes)
{
    return forRows(height, src, srcRowBytes, dst, dstRowBytes, [width](const unsigned char* s, unsigned char* d) {
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    });
}

int rgb16ToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                  int dstRowBytes)
{
    return forRows(height, src, srcRowBytes, dst, dstRowBytes, [width](const unsigned char* s, unsigned char* d) {
        for (int x = 0; x < width; ++x, s += 6, d += 4) {
            d[0] = UINT16TOU8(load16(s + 4));
            d[1] = UINT16TOU8(load16(s + 2));
            d[2] = UINT16TOU8(load16(s));
            d[3] = 255;
        }
    });
}

int argb32QImageToRgb8(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                       int dstRowBytes)
{
    return forRows(height, src, srcRowBytes, dst, dstRowBytes, [width](const unsigned char* s, unsigned char* d) {
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    });
}

int argb32QImageToRgb16(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                        int dstRowBytes)
{
    return forRows(height, src, srcRowBytes, dst, dstRowBytes, [width](const unsigned char* s, unsigned char* d) {
        for (int x = 0; x < width; ++x, s += 4, d += 6) {
            store16(d, INT8TO16(s[2]));
            store16(d + 2, INT8TO16(s[1]));
            store16(d + 4, INT8TO16(s[0]));
        }
    });
}

int copyQImage32Rect(const QImage* src, QImage* dst, const QRect& rect)
{
    if (!is32Bit(src) || !is32Bit(dst))
        return 0;
    const QRect r = rect.normalized() & src->rect() & dst->rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(dst->scanLine(y) + r.left() * 4, src->constScanLine(y) + r.left() * 4, size_t(r.width()) * 4);
    return 0;
}

int copyQImage32ToQImage32Rect(const QImage* src, QImage* dst, const QRect& rect)
{
    if (!is32Bit(src) || !is32Bit(dst) || rect.left() < 0 || rect.top() < 0)
        return 0;
    const int w = std::min({rect.width(), src->width(), dst->width() - rect.left()});
    const int h = std::min(src->height(), dst->height() - rect.top());
    if (w <= 0)
        return 0;
    for (int i = 0; i < h; ++i)
        std::memcpy(dst->scanLine(rect.top() + i) + rect.left() * 4, src->constScanLine(i), size_t(w) * 4);
    return 0;
}

// Pixel moves between the host's packed RGB rows and the toolkit's 32-bit
// images (bytes B, G, R, A in memory), and rectangle copies between 32-bit
// images. The row conversions return the number of rows processed.
#pragma once

#include <QRect>

#include <cstdint>

class QImage;

// 16-bit host value (0..32768) to 8 bits: v >> 7, 255 from 32640 up.
inline uint8_t UINT16TOU8(uint16_t v)
{
    const unsigned r = unsigned(v) >> 7;
    return r > 254 ? 255 : uint8_t(r);
}

// 8-bit display value to the host's 16-bit scale (255 becomes 32640).
inline uint16_t INT8TO16(uint8_t v) { return uint16_t(unsigned(v) << 7); }

int rgb8ToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                 int dstRowBytes);
int rgb16ToQImage(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                  int dstRowBytes);
int argb32QImageToRgb8(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                       int dstRowBytes);
int argb32QImageToRgb16(int width, int height, const unsigned char* src, int srcRowBytes, unsigned char* dst,
                        int dstRowBytes);

// Host rows of a pixel type (1: 8 bits per channel, 3: 16 bits) into the
// whole of a 32-bit image of their size.
int hostRowsToQImage(int pixelType, const unsigned char* src, int srcRowBytes, QImage& dst);

// Copies the rectangle from src to the same place of dst. The rectangle is
// limited to both images. Returns 0.
int copyQImage32Rect(const QImage* src, QImage* dst, const QRect& rect);

// Places the whole of src into dst at the rectangle's top-left: rect.width()
// pixels of every src row. Limited to both images. Returns 0.
int copyQImage32ToQImage32Rect(const QImage* src, QImage* dst, const QRect& rect);

/*
 * Keeps interleaved RGB samples in one byte vector and addresses them by pixel and channel, one
 * byte per sample for 8 bits and two for 16. fill and noisyHost write through set, which clamps
 * and passes on to setRaw. Coordinates must lie inside the image.
 */
#include "HostImage.h"

#include <cstring>
#include <random>

namespace qxtest {

HostImage::HostImage(int type_, int w, int h, int pad)
    : type(type_), width(w), height(h), rowBytes(w * (type_ == QX_PS_RGB8 ? 3 : 6) + pad),
      bytes(size_t(rowBytes) * h, 0)
{
}

int HostImage::get(int x, int y, int c) const
{
    const uint8_t* row = bytes.data() + size_t(rowBytes) * y;
    if (!is16())
        return row[3 * x + c];
    uint16_t v;
    // An odd pad can put a 16-bit sample on an odd address, so it is copied bytewise, not read
    // through a uint16_t pointer.
    std::memcpy(&v, row + 6 * x + 2 * c, 2);
    return v;
}

void HostImage::set(int x, int y, int c, int v)
{
    const int hi = is16() ? 32768 : 255;
    setRaw(x, y, c, v < 0 ? 0 : (v > hi ? hi : v));
}

void HostImage::setRaw(int x, int y, int c, int v)
{
    uint8_t* row = bytes.data() + size_t(rowBytes) * y;
    if (!is16()) {
        row[3 * x + c] = uint8_t(v);
        return;
    }
    const uint16_t s = uint16_t(v);
    std::memcpy(row + 6 * x + 2 * c, &s, 2);
}

void HostImage::fill(const std::function<int(int, int, int)>& f)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                set(x, y, c, f(x, y, c));
}

HostImage noisyHost(int type, int w, int h, uint32_t seed, int pad)
{
    HostImage img(type, w, h, pad);
    std::mt19937 rng(seed);
    // Samples are drawn in row order, so a seed repeats the image.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            img.set(x / 3, y, x % 3, img.is16() ? int(rng() % 32769) : int(rng() & 255));
    return img;
}

} // namespace qxtest

// Host images and display buffers shared by the display and ICC tests.
#pragma once

#include "qxihushmark50.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace qxtest {

// A host image of type 1 or 3 with padded rows, filled with seeded noise.
struct HostImage {
    int type, width, height, rowBytes;
    std::vector<uint8_t> bytes;

    HostImage(int t, int w, int h, uint32_t seed = 1)
        : type(t), width(w), height(h), rowBytes(w * (t == QX_PS_RGB16 ? 6 : 3) + 7),
          bytes(size_t(rowBytes) * h + 16)
    {
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x)
                set(x / 3, y, x % 3, t == QX_PS_RGB16 ? int(rng() % 32769) : int(rng() & 255));
    }
    void set(int x, int y, int c, int v)
    {
        uint8_t* p = bytes.data() + size_t(rowBytes) * y;
        if (type == QX_PS_RGB16) {
            const uint16_t s = uint16_t(v);
            std::memcpy(p + 6 * x + 2 * c, &s, 2);
        } else {
            p[3 * x + c] = uint8_t(v);
        }
    }
    int get(int x, int y, int c) const
    {
        const uint8_t* p = bytes.data() + size_t(rowBytes) * y;
        if (type != QX_PS_RGB16)
            return p[3 * x + c];
        uint16_t s;
        std::memcpy(&s, p + 6 * x + 2 * c, 2);
        return s;
    }
    QXPSImage record() { return QXPSImage{type, bytes.data(), rowBytes, width, height, 0}; }
};

// A display buffer with padded rows, pre-filled with a sentinel byte.
struct Display {
    static constexpr uint8_t kSentinel = 0xA5;
    int width, height, rowBytes;
    std::vector<uint8_t> bytes;

    Display(int w, int h) : width(w), height(h), rowBytes(4 * w + 12), bytes(size_t(rowBytes) * h, kSentinel) {}
    uint8_t* data() { return bytes.data(); }
    const uint8_t* pixel(int x, int y) const { return bytes.data() + size_t(rowBytes) * y + 4 * x; }
    // Red, green, blue of a pixel.
    int rgb(int x, int y, int c) const { return pixel(x, y)[2 - c]; }
};

} // namespace qxtest

// Display buffers of the display and ICC tests, beside the host images.
#pragma once

#include "HostImage.h"

#include <cstdint>
#include <vector>

namespace qxtest {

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

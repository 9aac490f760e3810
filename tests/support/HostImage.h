// Host images as the exports take them: interleaved RGB of 8 (type 1) or 16
// (type 3) bits per channel, with padded rows.
#pragma once

#include "qxihushmark50.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qxtest {

// Zero-filled; rows carry `pad` bytes beyond the pixels.
struct HostImage {
    int type, width, height, rowBytes;
    std::vector<uint8_t> bytes;

    HostImage(int type, int w, int h, int pad = 10);
    bool is16() const { return type != QX_PS_RGB8; }
    int get(int x, int y, int c) const;
    // v clamped to the host range: 0..255, or 0..32768 for 16 bits.
    void set(int x, int y, int c, int v);
    // v stored as it is, cut to the sample width: for samples beyond the
    // host range.
    void setRaw(int x, int y, int c, int v);
    // Every sample set to f(x, y, channel).
    void fill(const std::function<int(int, int, int)>& f);
    QXPSImage record() { return QXPSImage{type, bytes.data(), rowBytes, width, height, 0}; }
};

// Seeded noise over the whole host range; the default padding is odd so that
// rows are not aligned.
HostImage noisyHost(int type, int w, int h, uint32_t seed = 1, int pad = 7);

} // namespace qxtest

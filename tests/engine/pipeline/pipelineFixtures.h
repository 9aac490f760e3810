// Host images and progress recorders for the pipeline tests.
#pragma once

#include "qxihushmark50.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace pipetest {

// An interleaved RGB host image of 8 (type 1) or 16 (type 3) bits per channel
// with padded rows.
struct HostImage {
    int type, width, height, rowBytes;
    std::vector<uint8_t> bytes;

    HostImage(int type_, int w, int h, int pad = 10)
        : type(type_), width(w), height(h), rowBytes(w * (type_ == 1 ? 3 : 6) + pad),
          bytes(size_t(rowBytes) * h, 0)
    {
    }
    bool is16() const { return type != 1; }
    int get(int x, int y, int c) const
    {
        const uint8_t* row = bytes.data() + size_t(rowBytes) * y;
        if (!is16())
            return row[3 * x + c];
        uint16_t v;
        std::memcpy(&v, row + 6 * x + 2 * c, 2);
        return v;
    }
    void set(int x, int y, int c, int v)
    {
        uint8_t* row = bytes.data() + size_t(rowBytes) * y;
        if (!is16()) {
            row[3 * x + c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            return;
        }
        const uint16_t s = uint16_t(v < 0 ? 0 : (v > 32768 ? 32768 : v));
        std::memcpy(row + 6 * x + 2 * c, &s, 2);
    }
    void fill(const std::function<int(int, int, int)>& f)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    set(x, y, c, f(x, y, c));
    }
    QXPSImage record() { return QXPSImage{type, bytes.data(), rowBytes, width, height, 0}; }
};

// Records every progress report; returns `result` from report number
// `cancelAt` on (1-based), 1 before it.
struct Progress {
    std::vector<int> seen;
    int cancelAt = 0;
    ProgressRec rec{0, 0, &Progress::cb, this, 0};

    static int cb(int current, int, void* user)
    {
        auto* p = static_cast<Progress*>(user);
        p->seen.push_back(current);
        return (p->cancelAt > 0 && int(p->seen.size()) >= p->cancelAt) ? 0 : 1;
    }
};

} // namespace pipetest

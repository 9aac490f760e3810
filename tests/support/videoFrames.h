// Video frames of four bytes a pixel for the tests and benchmarks of the video
// side: padded rows, a marked fourth byte, and runs cut from a horizontal pan
// over a photograph, progressive or interlaced.
#pragma once

#include "fixtures.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace qxtest {

struct VideoFrame {
    static constexpr uint8_t kFourth = 77; // the fourth byte of every pixel

    int width = 0, height = 0, step = 0;
    std::vector<uint8_t> px;

    VideoFrame() = default;
    // Rows padded by `pad` pixels, so that a loop running past the width shows.
    VideoFrame(int w, int h, int pad = 3) : width(w), height(h), step(4 * (w + pad)), px(size_t(step) * h, 0)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y)[3] = kFourth;
    }
    uint8_t* data() { return px.data(); }
    const uint8_t* data() const { return px.data(); }
    uint8_t* at(int x, int y) { return px.data() + size_t(y) * step + 4 * size_t(x); }
    const uint8_t* at(int x, int y) const { return px.data() + size_t(y) * step + 4 * size_t(x); }
    void setRgb(int x, int y, int r, int g, int b)
    {
        uint8_t* p = at(x, y);
        p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
    }
};

// The photograph the video tests pan over, read once.
inline const Image& coffeePhoto()
{
    static const Image img = loadPhoto("coffee.png");
    return img;
}

// Row y of the frame from the photograph's window at (x0, y0).
inline void copyPhotoRow(VideoFrame& f, const Image& photo, int y, int x0, int y0)
{
    for (int x = 0; x < f.width; ++x)
        f.setRgb(x, y, int(std::lround(photo.at(x0 + x, y0 + y, 0))), int(std::lround(photo.at(x0 + x, y0 + y, 1))),
                 int(std::lround(photo.at(x0 + x, y0 + y, 2))));
}

// The w x h window of the photograph at (x0, y0).
inline VideoFrame photoFrame(const Image& photo, int x0, int y0, int w, int h)
{
    VideoFrame f(w, h);
    for (int y = 0; y < h; ++y)
        copyPhotoRow(f, photo, y, x0, y0);
    return f;
}

// `count` frames of a pan moving `shift` pixels to the left each field
// period. Interlaced frames take their two fields from consecutive field
// instants, the even rows first or the odd rows first; progressive frames take
// every row at the first of the two.
enum class Scan { Progressive, EvenFirst, OddFirst };

inline std::vector<VideoFrame> panRun(const Image& photo, int count, int w, int h, int shift, Scan scan)
{
    std::vector<VideoFrame> run;
    for (int k = 0; k < count; ++k) {
        VideoFrame f(w, h);
        for (int y = 0; y < h; ++y) {
            const bool later = (scan == Scan::EvenFirst && y % 2 == 1) || (scan == Scan::OddFirst && y % 2 == 0);
            copyPhotoRow(f, photo, y, shift * (2 * k + (later ? 1 : 0)), 0);
        }
        run.push_back(std::move(f));
    }
    return run;
}

inline std::vector<uint8_t*> framePointers(std::vector<VideoFrame>& run)
{
    std::vector<uint8_t*> p;
    for (auto& f : run)
        p.push_back(f.data());
    return p;
}

} // namespace qxtest

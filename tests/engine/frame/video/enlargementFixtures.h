// Seven frames taken at the even rows and columns of a blurred photograph
// panning one pixel right and down a frame, the full-size truth of the
// centre frame, and the bicubic enlargement the 2x tiles must beat.
#pragma once

#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qxtest {

struct EnlargementPan {
    int width = 0, height = 0; // of the small frames
    std::vector<Image> frames; // seven, RGB 0..255
    Image truth;               // 2 width x 2 height, RGB
};

// A Gaussian of sigma 0.5 over a window of the photograph: enough to take
// the edge off its finest detail, too little to keep every other pixel from
// aliasing, which is what the other frames' samples can mend.
inline Image blurredWindow(const Image& photo, int x0, int y0, int w, int h)
{
    float taps[7], sum = 0.0f;
    for (int i = -3; i <= 3; ++i)
        sum += taps[i + 3] = std::exp(-2.0f * float(i * i));
    Image rows(w, h + 6, 3), out(w, h, 3);
    for (int y = 0; y < h + 6; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 0.0f;
                for (int i = -3; i <= 3; ++i)
                    v += taps[i + 3] * photo.at(x0 + x + i, y0 + y - 3, c);
                rows.at(x, y, c) = v / sum;
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 0.0f;
                for (int i = -3; i <= 3; ++i)
                    v += taps[i + 3] * rows.at(x, y + 3 + i, c);
                out.at(x, y, c) = std::round(v / sum);
            }
    return out;
}

// Frame k is the blurred window moved k pixels right and down, sampled at its
// even rows and columns; the truth is frame 3 at full size.
inline EnlargementPan enlargementPan(const Image& photo, int width, int height)
{
    EnlargementPan pan;
    pan.width = width;
    pan.height = height;
    const Image blurred = blurredWindow(photo, 60, 40, 2 * width + 8, 2 * height + 8);
    for (int k = 0; k < 7; ++k) {
        Image f(width, height, 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    f.at(x, y, c) = blurred.at(2 * x + k, 2 * y + k, c);
        pan.frames.push_back(std::move(f));
    }
    pan.truth = Image(2 * width, 2 * height, 3);
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < 2 * width; ++x)
            for (int c = 0; c < 3; ++c)
                pan.truth.at(x, y, c) = blurred.at(x + 3, y + 3, c);
    return pan;
}

// 2x enlargement by the bicubic of a = -0.5: new samples half-way
// between two, with the taps -1, 9, 9, -1 over 16, edges repeated.
inline Image bicubic2x(const Image& src)
{
    const auto half = [](float a, float b, float c, float d) { return (-a + 9.0f * b + 9.0f * c - d) / 16.0f; };
    Image wide(2 * src.width, src.height, src.channels);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            for (int c = 0; c < src.channels; ++c) {
                const auto s = [&](int i) { return src.at(std::clamp(i, 0, src.width - 1), y, c); };
                wide.at(2 * x, y, c) = s(x);
                wide.at(2 * x + 1, y, c) = half(s(x - 1), s(x), s(x + 1), s(x + 2));
            }
    Image out(2 * src.width, 2 * src.height, src.channels);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < wide.width; ++x)
            for (int c = 0; c < src.channels; ++c) {
                const auto s = [&](int j) { return wide.at(x, std::clamp(j, 0, src.height - 1), c); };
                out.at(x, 2 * y, c) = s(y);
                out.at(x, 2 * y + 1, c) = std::clamp(half(s(y - 1), s(y), s(y + 1), s(y + 2)), 0.0f, 255.0f);
            }
    return out;
}

// The image without a band of `border` pixels on every side.
inline Image inner(const Image& img, int border)
{
    Image out(img.width - 2 * border, img.height - 2 * border, img.channels);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < img.channels; ++c)
                out.at(x, y, c) = img.at(x + border, y + border, c);
    return out;
}

} // namespace qxtest

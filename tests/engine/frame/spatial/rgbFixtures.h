// Interleaved RGB test images with padded rows, and the JPEG stream helpers the
// codec and artefact-reduction tests share.
#pragma once

#include "fixtures.h"
#include "frame/spatial/deJpeg.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qxtest {

// width x height pixels of `channels` elements T, rows of `rowElems` elements
// (the elements past channels * width are padding).
template <class T>
struct Pixels {
    int width = 0, height = 0, channels = 3, rowElems = 0;
    std::vector<T> data;

    Pixels(int w, int h, int c = 3, int pad = 0, T fill = T(0))
        : width(w), height(h), channels(c), rowElems(c * w + pad), data(size_t(c * w + pad) * h, fill)
    {
    }
    T& at(int x, int y, int c) { return data[size_t(y) * rowElems + size_t(x) * channels + c]; }
    T at(int x, int y, int c) const { return data[size_t(y) * rowElems + size_t(x) * channels + c]; }
    int rowBytes() const { return rowElems * int(sizeof(T)); }
    T* row(int y) { return data.data() + size_t(y) * rowElems; }
};
using Rgb8 = Pixels<uint8_t>;

// A smooth colour field: gentle gradients and one low-frequency wave per channel.
inline Rgb8 smoothRgb(int w, int h, int pad = 0)
{
    Rgb8 img(w, h, 3, pad, 0xA5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            img.at(x, y, 0) = uint8_t(40 + 150 * x / std::max(1, w - 1));
            img.at(x, y, 1) = uint8_t(200 - 120 * y / std::max(1, h - 1));
            img.at(x, y, 2) = uint8_t(128 + 60 * std::sin(0.05 * x + 0.03 * y));
        }
    return img;
}

// The w x h window at (x0, y0) of an 8-bit photograph, as interleaved bytes.
inline Rgb8 photoRgb(const std::string& name, int x0, int y0, int w, int h, int pad = 0)
{
    const Image photo = loadPhoto(name);
    Rgb8 img(w, h, 3, pad, 0x5A);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.at(x, y, c) = uint8_t(std::lround(photo.at(x0 + x, y0 + y, c)));
    return img;
}

// The first rows of img set to white in every channel.
inline void whiteTopRows(Rgb8& img, int rows)
{
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                img.at(x, y, c) = 255;
}

template <class T>
int maxDiff(const Pixels<T>& a, const Pixels<T>& b)
{
    int m = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                m = std::max(m, std::abs(int(a.at(x, y, c)) - int(b.at(x, y, c))));
    return m;
}

template <class T>
double psnrRgb(const Pixels<T>& a, const Pixels<T>& b, double peak)
{
    double se = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.at(x, y, c)) - double(b.at(x, y, c));
                se += d * d;
            }
    return 10.0 * std::log10(peak * peak / (se / (3.0 * a.width * a.height)));
}

// Length of the stream in buf: up to and including its last end-of-image
// marker (the buffer was filled with a byte other than 0xFF and 0xD9 first).
inline size_t streamLength(const std::vector<uint8_t>& buf)
{
    for (size_t i = buf.size() - 1; i > 0; --i)
        if (buf[i - 1] == 0xFF && buf[i] == 0xD9)
            return i + 1;
    return 0;
}

// One re-encoding built independently of the averaging: the image placed at
// (dx + 4, dy + 4) of a copy 8 pixels larger each way with replicated borders,
// round-tripped, and cropped back at the same place.
inline Rgb8 shiftedRoundTrip(const Rgb8& img, int dy, int dx, int ycbcr, int subsampling, int quality)
{
    Rgb8 padded(img.width + 8, img.height + 8, 3, 7);
    for (int y = 0; y < padded.height; ++y)
        for (int x = 0; x < padded.width; ++x)
            for (int c = 0; c < 3; ++c)
                padded.at(x, y, c) = img.at(std::clamp(x - dx - 4, 0, img.width - 1),
                                            std::clamp(y - dy - 4, 0, img.height - 1), c);
    std::vector<uint8_t> jpeg(size_t(padded.width) * padded.height * 6 + 4096);
    EXPECT_EQ(jpegRoundTrip(padded.data.data(), padded.rowBytes(), padded.width, padded.height, jpeg.data(),
                            jpeg.size(), ycbcr, subsampling, quality),
              1);
    Rgb8 out(img.width, img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = padded.at(x + dx + 4, y + dy + 4, c);
    return out;
}

// The decoded copies of every offset of the shift step added up one after the
// other on the calling thread, as whole numbers (3 a pixel, rows of width);
// *count receives the number of offsets.
inline std::vector<int> serialWalkSum(const Rgb8& img, int step, int ycbcr, int subsampling, int quality, int* count)
{
    std::vector<int> sum(size_t(img.width) * img.height * 3, 0);
    *count = 0;
    for (int dy = -4; dy < 4; dy += step)
        for (int dx = -4; dx < 4; dx += step) {
            const Rgb8 copy = shiftedRoundTrip(img, dy, dx, ycbcr, subsampling, quality);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[(size_t(y) * img.width + x) * 3 + c] += copy.at(x, y, c);
            ++*count;
        }
    return sum;
}

// f() run with the OpenMP team size set to n.
template <class F>
auto withThreads(int n, F f)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(n);
    struct Restore {
        int n;
        ~Restore() { omp_set_num_threads(n); }
    } restore{saved};
    return f();
}

} // namespace qxtest

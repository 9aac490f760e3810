/*
 * Builds test images, measures how far two of them differ and moves them between float samples,
 * PNG files and RGB host buffers. The float Image is the common form: loaders and generators
 * produce it, and the converters round and clamp only on the way out to integers. compareImages is
 * silent on success and writes both images through savePng16 on failure. Reading and writing PNG
 * relies on libpng's setjmp error return.
 */
#include "fixtures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

namespace qxtest {

Image flat(int w, int h, float value) { return Image(w, h, 1, value); }

Image ramp(int w, int h, float from, float to)
{
    Image img(w, h, 1);
    // Both ends are reached exactly at the first and last column: 5 columns from 0 to 100 give 0,
    // 25, 50, 75, 100. A single column would divide by zero, so it takes the start value.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = from + (to - from) * (w > 1 ? float(x) / float(w - 1) : 0.0f);
    return img;
}

Image checker(int w, int h, int cell, float lo, float hi)
{
    Image img(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = ((x / cell + y / cell) & 1) ? hi : lo;
    return img;
}

Image stepEdge(int w, int h, float lo, float hi)
{
    Image img(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = x < w / 2 ? lo : hi;
    return img;
}

void addNoise(Image& img, float sigma, uint32_t seed)
{
    // The generator starts afresh on each call, so equal seeds give equal noise for images with
    // the same number of samples. Two images that need independent noise need different seeds.
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    for (float& v : img.data)
        v += n(rng);
}

Image withNoise(Image img, float sigma, uint32_t seed)
{
    addNoise(img, sigma, seed);
    return img;
}

double psnr(const Image& a, const Image& b, double peak)
{
    double se = 0.0;
    // Only the samples both images have are compared; the sizes are not checked here.
    const size_t n = std::min(a.data.size(), b.data.size());
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a.data[i]) - double(b.data[i]);
        se += d * d;
    }
    const double mse = se / double(n ? n : 1);
    // Identical images would divide by zero, so they get a fixed 200 dB, as do empty ones. For
    // scale, an error of 1 in each sample at peak 255 gives about 48.1 dB.
    if (mse <= 0.0)
        return 200.0;
    return 10.0 * std::log10(peak * peak / mse);
}

std::string dataPath(const std::string& relative) { return std::string(QX_TEST_DATA_DIR) + "/" + relative; }
std::string outputPath(const std::string& name) { return std::string(QX_TEST_OUTPUT_DIR) + "/" + name; }

namespace {
// Writes rows that lie rowBytes apart; 16-bit samples are expected in the byte order of the
// machine. Returns false when the file cannot be opened or libpng reports an error.
bool writePng(const std::string& path, int w, int h, int channels, int bits, const void* rows, size_t rowBytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on an error in a later call, so the writer and the file are released
    // in this branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, bits, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first, so a little-endian machine has to swap
    // them.
    if (bits == 16)
        png_set_swap(png);
    for (int y = 0; y < h; ++y)
        png_write_row(png, static_cast<png_const_bytep>(rows) + rowBytes * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}
} // namespace

bool savePng16(const Image& img, const std::string& path, float scale)
{
    std::vector<uint16_t> px(img.data.size());
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t(std::clamp(std::lround(img.data[i] * scale), 0L, 65535L));
    return writePng(path, img.width, img.height, img.channels == 3 ? 3 : 1, 16, px.data(),
                    size_t(img.width) * (img.channels == 3 ? 3 : 1) * 2);
}

std::string compareImages(const Image& got, const Image& want, double tolerance, double allowedShare,
                          double hardMax, const std::string& name)
{
    std::ostringstream msg;
    if (got.width != want.width || got.height != want.height || got.channels != want.channels) {
        msg << name << ": size " << got.width << "x" << got.height << "x" << got.channels << " vs "
            << want.width << "x" << want.height << "x" << want.channels;
        return msg.str();
    }
    size_t over = 0;
    double worst = 0.0;
    for (size_t i = 0; i < got.data.size(); ++i) {
        const double d = std::fabs(double(got.data[i]) - double(want.data[i]));
        // Written as a negated comparison so that a NaN difference counts as over the tolerance; d
        // > tolerance would be false for it.
        if (!(d <= tolerance))
            ++over;
        if (!(d <= worst))
            worst = std::isnan(d) ? INFINITY : d;
    }
    const double share = got.data.empty() ? 0.0 : double(over) / double(got.data.size());
    // Both limits must hold. With 1000 samples and a share of 0.01, ten may exceed the tolerance,
    // but none of them hardMax.
    if (share <= allowedShare && worst <= hardMax)
        return {};
    // Both images are written with the same scale, taken from the largest magnitude in want, so
    // they can be compared by eye. The floor of 1 avoids a division by zero for an all-black
    // reference; samples of got above it clip to white.
    float hi = 1.0f;
    for (float v : want.data)
        hi = std::max(hi, std::fabs(v));
    const float scale = 65535.0f / hi;
    savePng16(got, outputPath(name + "-got.png"), scale);
    savePng16(want, outputPath(name + "-want.png"), scale);
    msg << name << ": " << share * 100.0 << "% of samples over " << tolerance << " (allowed "
        << allowedShare * 100.0 << "%), worst " << worst << " (max " << hardMax << "); images in "
        << outputPath(name + "-*.png");
    return msg.str();
}

Image loadPhoto(const std::string& name)
{
    Image img;
    FILE* f = std::fopen(dataPath("photos/" + name).c_str(), "rb");
    if (!f)
        return img;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Image();
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // These conversions bring 16-bit, palette, grey and alpha files to three bytes per pixel, the
    // layout the buffer below is sized for. They must be set before png_read_update_info, which
    // makes them take effect.
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    const int w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    std::vector<uint8_t> buf(size_t(w) * h * 3);
    std::vector<png_bytep> rows(h);
    // The rows lie in one block without padding, so its bytes later map one to one onto the float
    // samples.
    for (int y = 0; y < h; ++y)
        rows[y] = buf.data() + size_t(y) * w * 3;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    img = Image(w, h, 3);
    for (size_t i = 0; i < buf.size(); ++i)
        img.data[i] = buf[i];
    return img;
}

std::vector<uint8_t> toRgb8(const Image& img)
{
    std::vector<uint8_t> out(img.data.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::clamp(std::lround(img.data[i]), 0L, 255L));
    return out;
}

std::vector<uint16_t> toRgb16(const Image& img, float scale)
{
    std::vector<uint16_t> out(img.data.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(std::clamp(std::lround(img.data[i] * scale), 0L, 32768L));
    return out;
}

Image fromRgb8(const uint8_t* data, int w, int h, int rowBytes)
{
    Image img(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            img.data[size_t(y) * w * 3 + x] = data[size_t(y) * rowBytes + x];
    return img;
}

Image fromRgb16(const uint16_t* data, int w, int h, int rowBytes, float scale)
{
    Image img(w, h, 3);
    for (int y = 0; y < h; ++y) {
        // The stride counts bytes, so the step is made on a byte pointer before going back to
        // 16-bit samples. rowBytes has to keep the rows aligned for uint16_t.
        const uint16_t* r = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(data) + size_t(y) * rowBytes);
        for (int x = 0; x < w * 3; ++x)
            img.data[size_t(y) * w * 3 + x] = r[x] / scale;
    }
    return img;
}

std::vector<Image> toYcc32767(const Image& rgb)
{
    std::vector<Image> ycc(3, Image(rgb.width, rgb.height, 1));
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const float r = rgb.at(x, y, 0) / 255.0f, g = rgb.at(x, y, 1) / 255.0f, b = rgb.at(x, y, 2) / 255.0f;
            const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
            ycc[0].at(x, y) = 32767.0f * luma;
            // Adding 0.5 puts a neutral colour at mid-range: white gives luma 32767 and both
            // differences near 16383.5. Pure blue has luma 0.114 and reaches about 32757 here, so
            // the factor 0.564 just keeps the plane within its range.
            ycc[1].at(x, y) = 32767.0f * (0.5f + 0.564f * (b - luma));
            ycc[2].at(x, y) = 32767.0f * (0.5f + 0.713f * (r - luma));
        }
    return ycc;
}

} // namespace qxtest

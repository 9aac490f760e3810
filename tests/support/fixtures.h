// Test fixtures: synthetic images with noise of a known sigma, the bundled
// photographs, PSNR and image comparison with a tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

// A simple owned interleaved image of float samples (any scale).
struct Image {
    int width = 0, height = 0, channels = 1;
    std::vector<float> data;

    Image() = default;
    Image(int w, int h, int c, float value = 0.0f) : width(w), height(h), channels(c), data(size_t(w) * h * c, value) {}
    float& at(int x, int y, int c = 0) { return data[(size_t(y) * width + x) * channels + c]; }
    float at(int x, int y, int c = 0) const { return data[(size_t(y) * width + x) * channels + c]; }
};

// Synthetic planes (one channel).
Image flat(int w, int h, float value);
Image ramp(int w, int h, float from, float to);           // horizontal ramp
Image checker(int w, int h, int cell, float lo, float hi);
Image stepEdge(int w, int h, float lo, float hi);          // vertical edge at w/2

// Adds Gaussian noise of the given sigma (fixed seed), no clamping.
void addNoise(Image& img, float sigma, uint32_t seed = 12345);
// A copy of img with that noise added.
Image withNoise(Image img, float sigma, uint32_t seed = 12345);

// PSNR of a against b for the given peak value.
double psnr(const Image& a, const Image& b, double peak);

// Three-number comparison: samples may differ by up to `tolerance`, a share
// `allowedShare` of samples may exceed it, none may exceed `hardMax`. On
// failure both images are written (as PFM-like text-free binary PGM/PPM 16-bit)
// into the test output folder under `name`, and a message is returned.
std::string compareImages(const Image& got, const Image& want, double tolerance, double allowedShare,
                          double hardMax, const std::string& name);

// 8-bit RGB photograph from data/photos (values 0..255 as floats), or an empty
// image when it cannot be read.
Image loadPhoto(const std::string& name);
std::string dataPath(const std::string& relative);
std::string outputPath(const std::string& name);

// Writes an image (scaled by `scale` into 16 bits) as PNG for inspection.
bool savePng16(const Image& img, const std::string& path, float scale);

// Interleaved RGB host buffers.
std::vector<uint8_t> toRgb8(const Image& img);                  // clamps and rounds 0..255
std::vector<uint16_t> toRgb16(const Image& img, float scale);    // round(v * scale), 0..32768
Image fromRgb8(const uint8_t* data, int w, int h, int rowBytes);
Image fromRgb16(const uint16_t* data, int w, int h, int rowBytes, float scale);

// Luma and the two colour differences of an RGB image of 0..255 samples, each
// a plane scaled to 0..32767 as the 3-D DCT denoiser takes them.
std::vector<Image> toYcc32767(const Image& rgb);

} // namespace qxtest

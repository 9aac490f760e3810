// Conversions between the test fixtures' images and the engine's planes, and
// small statistics the engine tests share.
#pragma once

#include "core/IMG.h"
#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace qxtest {

// Copies channel c of img into the top-left of p's roi.
inline void copyToPlane(const Image& img, GIMG<float>& p, int c = 0)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            p.at(x, y) = img.at(x, y, c);
}

inline std::unique_ptr<GIMG<float>> toPlane(const Image& img, int c = 0)
{
    auto p = std::make_unique<GIMG<float>>(img.width, img.height);
    copyToPlane(img, *p, c);
    return p;
}

// Every sample of p drawn from [lo, hi) with a fixed seed, row by row.
template <class T>
void fillUniform(IMG<T, 1>& p, unsigned seed, float lo = 0.0f, float hi = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = static_cast<T>(d(rng));
}

// A new w x h float plane of samples uniform in [0, 1), fixed seed.
inline std::unique_ptr<GIMG<float>> uniformPlane(int w, int h, unsigned seed)
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    fillUniform(*p, seed);
    return p;
}

// The w x h window of p's roi at (x0, y0) as a one-channel image.
template <class T>
Image fromPlane(const GIMG<T>& p, int x0, int y0, int w, int h)
{
    Image img(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = p.at(x0 + x, y0 + y);
    return img;
}

template <class T>
Image fromPlane(const GIMG<T>& p)
{
    return fromPlane(p, 0, 0, p.roiWidth, p.roiHeight);
}

// The samples of p's region in row order, for exact comparisons.
template <class T>
std::vector<int> regionValues(const GIMG<T>& p)
{
    std::vector<int> v;
    for (int y = 0; y < p.roiHeight; ++y)
        for (int x = 0; x < p.roiWidth; ++x)
            v.push_back(p.at(x, y));
    return v;
}

// Standard deviation of img over the rectangle [x0, x1) x [y0, y1).
inline double stddev(const Image& img, int x0, int y0, int x1, int y1)
{
    double s = 0, s2 = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            s += img.at(x, y);
            s2 += double(img.at(x, y)) * img.at(x, y);
            ++n;
        }
    const double m = s / n;
    return std::sqrt(std::max(0.0, s2 / n - m * m));
}

inline double mean(const Image& img, int x0, int y0, int x1, int y1)
{
    double s = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            s += img.at(x, y);
            ++n;
        }
    return s / n;
}

inline double rmse(const Image& a, const Image& b, int margin)
{
    double se = 0;
    int n = 0;
    for (int y = margin; y < a.height - margin; ++y)
        for (int x = margin; x < a.width - margin; ++x) {
            const double d = double(a.at(x, y)) - b.at(x, y);
            se += d * d;
            ++n;
        }
    return std::sqrt(se / n);
}

} // namespace qxtest

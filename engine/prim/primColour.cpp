/*
 * Converts pixels between RGB and YCbCr, YUV, grey and HLS, and applies matrices and limits to
 * float colour data. The byte conversions use scaled integers: mapPixels turns packed pixels into
 * three pointers for mapStrided, which feeds a conversion lambda one pixel at a time. Two YCbCr
 * functions have loops of their own and round halves up, while the other integer conversions round
 * halves to even. The HLS conversions and the three-channel float clamps share pixelsC3.
 */
#include "primColour.h"

#include "primKernels.h"

#include <cmath>
#include <cstdint>

using namespace primk;

namespace {

// Coefficients in thousandths (millionths for YUV) keep the arithmetic exact,
// so a result is the formula's value rounded, with no drift from binary
// fractions; the two rounding rules then differ only at exact halves.
struct HalfUp {
    // Values below minus half a unit return 0 before the division; from there up to 0 the quotient
    // is 0 as well. With unit 1000, 2500 gives 3 here but 2 in HalfEven.
    static u8 round(int64_t v, int64_t unit) { return sat<u8>(int(v < -unit / 2 ? 0 : (v + unit / 2) / unit)); }
};
struct HalfEven {
    static u8 round(int64_t v, int64_t unit)
    {
        // Leaves only positive values, so the quotient and remainder below are never negative.
        if (v <= 0)
            return 0;
        int64_t q = v / unit;
        const int64_t r = v % unit;
        // Rounds up past the half, or at the half when the quotient is odd: with unit 1000, 2500
        // stays 2 and 3500 becomes 4.
        if (2 * r > unit || (2 * r == unit && (q & 1)))
            ++q;
        return q > 255 ? 255 : static_cast<u8>(q);
    }
};

// The luma weights add up to 859, so white gives 16000 + 859 * 255 = 235045, or 235. Each chroma
// row adds up to 0, so any grey gives exactly 128.
template <class R>
inline void toYCbCr(int r, int g, int b, u8& y, u8& cb, u8& cr)
{
    y = R::round(16000 + 257 * r + 504 * g + 98 * b, 1000);
    cb = R::round(128000 - 148 * r - 291 * g + 439 * b, 1000);
    cr = R::round(128000 + 439 * r - 368 * g - 71 * b, 1000);
}

// Undoes the offsets of 16 and 128 before weighting. Luma 235 with neutral chroma gives 1164 * 219
// = 254916, or 255. Luma below 16 goes negative and the rounding stops it at 0.
template <class R>
inline void toRgb(int y, int cb, int cr, u8& r, u8& g, u8& b)
{
    const int l = 1164 * (y - 16);
    cb -= 128;
    cr -= 128;
    r = R::round(l + 1596 * cr, 1000);
    g = R::round(l - 392 * cb - 813 * cr, 1000);
    b = R::round(l + 2017 * cb, 1000);
}

// Three samples per pixel read from three pointers srcPix apart from pixel
// to pixel and written likewise: planes (1) or the samples of packed pixels.
template <int srcPix, int dstPix, class Pixel>
int mapStrided(const u8* const src[3], int srcStep, u8* const dst[3], int dstStep, PrimSize size, Pixel f)
{
    // The size is tested before the pointers, so a bad size is reported even when a pointer is
    // null too.
    if (badSize(size))
        return primStsSizeErr;
    if (!src || !src[0] || !src[1] || !src[2] || !dst || !dst[0] || !dst[1] || !dst[2])
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        const u8* s[3] = {primRow(src[0], srcStep, y), primRow(src[1], srcStep, y), primRow(src[2], srcStep, y)};
        u8* d[3] = {primRow(dst[0], dstStep, y), primRow(dst[1], dstStep, y), primRow(dst[2], dstStep, y)};
        for (int x = 0; x < size.width; ++x) {
            // The result waits here until all three samples have been read, so a pixel may be
            // converted onto itself.
            u8 o[3];
            f(s[0][srcPix * x], s[1][srcPix * x], s[2][srcPix * x], o);
            d[0][dstPix * x] = o[0];
            d[1][dstPix * x] = o[1];
            d[2][dstPix * x] = o[2];
        }
    }
    return primStsNoErr;
}

// Packed pixels of `pix` samples on both sides, the first three converted.
template <int pix, class Pixel>
int mapPixels(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, Pixel f)
{
    // Must come before the offsets below: a null pointer moved on by 1 or 2 would get past the
    // null test in mapStrided.
    if (const int st = argStatus(size, src, dst))
        return st;
    // The three pointers share one pixel stride. With four samples a pixel, the fourth byte of the
    // destination is never written.
    const u8* const s[3] = {src, src + 1, src + 2};
    u8* const d[3] = {dst, dst + 1, dst + 2};
    return mapStrided<pix, pix>(s, srcStep, d, dstStep, size, f);
}

// The analogue YUV system with its 128 chroma offset; Y from the unrounded
// weighted sum.
const auto yuvEven = [](int r, int g, int b, u8* o) {
    // The weights add up to 1000, so a grey keeps its value as luma and gets chroma 128. Pure blue
    // at 255 gives 29070 here, then 29, 239 and 103. Pure red would reach 284 in the last sample
    // and saturates, so the conversion back is not exact for such colours.
    const int64_t yMilli = 299 * r + 587 * g + 114 * b;
    o[0] = HalfEven::round(yMilli, 1000);
    o[1] = HalfEven::round(492 * (1000 * b - yMilli) + 128000000, 1000000);
    o[2] = HalfEven::round(877 * (1000 * r - yMilli) + 128000000, 1000000);
};
// The inverse, in thousandths: only the middle output needs both chroma samples, and sums outside
// 0..255 are cut by the rounding.
const auto yuvRgbEven = [](int y, int u, int v, u8* o) {
    u -= 128;
    v -= 128;
    o[0] = HalfEven::round(1000 * y + 1140 * v, 1000);
    o[1] = HalfEven::round(1000 * y - 394 * u - 581 * v, 1000);
    o[2] = HalfEven::round(1000 * y + 2032 * u, 1000);
};

const auto yccEven = [](int a, int b, int c, u8* o) { toYCbCr<HalfEven>(a, b, c, o[0], o[1], o[2]); };
const auto rgbEven = [](int a, int b, int c, u8* o) { toRgb<HalfEven>(a, b, c, o[0], o[1], o[2]); };

} // namespace

int primRgbToYCbCr8uC3P3(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size)
{
    if (badSize(size))
        return primStsSizeErr;
    if (!src || !dst || !dst[0] || !dst[1] || !dst[2])
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        // The restrict qualifiers promise the compiler that source and planes do not overlap, so
        // this conversion cannot be used in place. It rounds halves up: blue 250 with no red or
        // green gives luma 40.5, stored as 41, where the even rule of the other RGB to YCbCr
        // functions gives 40.
        const u8* __restrict s = primRow(src, srcStep, y);
        u8* __restrict py = primRow(dst[0], dstStep, y);
        u8* __restrict pb = primRow(dst[1], dstStep, y);
        u8* __restrict pr = primRow(dst[2], dstStep, y);
        for (int x = 0; x < size.width; ++x)
            toYCbCr<HalfUp>(s[3 * x], s[3 * x + 1], s[3 * x + 2], py[x], pb[x], pr[x]);
    }
    return primStsNoErr;
}

int primYCbCrToRgb8uP3C3(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size)
{
    if (badSize(size))
        return primStsSizeErr;
    if (!src || !src[0] || !src[1] || !src[2] || !dst)
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        // The same promise holds in this direction: the packed output must not overlap any of the
        // three planes.
        const u8* __restrict py = primRow(src[0], srcStep, y);
        const u8* __restrict pb = primRow(src[1], srcStep, y);
        const u8* __restrict pr = primRow(src[2], srcStep, y);
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            toRgb<HalfUp>(py[x], pb[x], pr[x], d[3 * x], d[3 * x + 1], d[3 * x + 2]);
    }
    return primStsNoErr;
}

int primRgbToYCbCr8uP3(const u8* const src[3], int srcStep, u8* const dst[3], int dstStep, PrimSize size)
{
    return mapStrided<1, 1>(src, srcStep, dst, dstStep, size, yccEven);
}
int primYCbCrToRgb8uP3(const u8* const src[3], int srcStep, u8* const dst[3], int dstStep, PrimSize size)
{
    return mapStrided<1, 1>(src, srcStep, dst, dstStep, size, rgbEven);
}
int primRgbToYCbCr8uAC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    // Works in place too, and leaves the fourth byte of each destination pixel as it was.
    return mapPixels<4>(src, srcStep, dst, dstStep, size, yccEven);
}
int primYCbCrToRgb8uAC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return mapPixels<4>(src, srcStep, dst, dstStep, size, rgbEven);
}

int primYCbCrToRgb8uC3(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return mapPixels<3>(src, srcStep, dst, dstStep, size, rgbEven);
}

int primRgbToGray8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float weights[3])
{
    if (const int st = argStatus(size, src, dst, weights))
        return st;
    const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y);
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            // Source pixels are four bytes apart and the fourth is ignored. The sum stays in float
            // until the single final conversion: weights 0.25, 0.5 and 0.25 on 100, 200 and 40
            // give 135.
            const float v = w0 * s[4 * x] + w1 * s[4 * x + 1] + w2 * s[4 * x + 2];
            d[x] = roundSat<u8>(v);
        }
    }
    return primStsNoErr;
}

int primRgbToYuv8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return mapPixels<3>(src, srcStep, dst, dstStep, size, yuvEven);
}

int primYuvToRgb8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size)
{
    return mapPixels<3>(src, srcStep, dst, dstStep, size, yuvRgbEven);
}

int primRgbToYuv8uC3P3(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size)
{
    // Only src needs checking before it is offset; the destination planes are checked in
    // mapStrided.
    if (const int st = argStatus(size, src))
        return st;
    const u8* const rgb[3] = {src, src + 1, src + 2};
    return mapStrided<3, 1>(rgb, srcStep, dst, dstStep, size, yuvEven);
}

int primYuvToRgb8uP3C3(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size)
{
    // The mirror case: dst is the packed side here and is checked before the offsets, the source
    // planes later.
    if (const int st = argStatus(size, dst))
        return st;
    u8* const rgb[3] = {dst, dst + 1, dst + 2};
    return mapStrided<1, 3>(src, srcStep, rgb, dstStep, size, yuvRgbEven);
}

// ---- colour -----------------------------------------------------------------

int primColorTwistInPlace32fP3(float* const planes[3], int step, PrimSize size, const float m[3][4])
{
    if (badSize(size))
        return primStsSizeErr;
    if (!planes || !planes[0] || !planes[1] || !planes[2] || !m)
        return primStsNullPtrErr;
    for (int y = 0; y < size.height; ++y) {
        float* __restrict p0 = primRow(planes[0], step, y);
        float* __restrict p1 = primRow(planes[1], step, y);
        float* __restrict p2 = primRow(planes[2], step, y);
        for (int x = 0; x < size.width; ++x) {
            // All three inputs are read before the first store, because each output depends on
            // every one of them. The fourth column is a constant offset: the row (0.5, 0.25, 0.25,
            // 10) on 100, 200 and 40 gives 120.
            const float a = p0[x], b = p1[x], c = p2[x];
            p0[x] = m[0][0] * a + m[0][1] * b + m[0][2] * c + m[0][3];
            p1[x] = m[1][0] * a + m[1][1] * b + m[1][2] * c + m[1][3];
            p2[x] = m[2][0] * a + m[2][1] * b + m[2][2] * c + m[2][3];
        }
    }
    return primStsNoErr;
}

namespace {

// Expects samples in 0..1, as the lightness and saturation formulas assume, and returns hue as a
// fraction of a full turn. For (1, 0.5, 0) lightness is 0.5, saturation 1 and hue 30 degrees,
// stored as about 0.083.
inline void rgbToHls(float r, float g, float b, float& h, float& l, float& s)
{
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    l = (mx + mn) * 0.5f;
    // A grey has no spread, and going on would divide by zero; hue is set to 0 by convention.
    if (mx == mn) {
        h = s = 0.0f;
        return;
    }
    const float d = mx - mn;
    s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    const float cr = (mx - r) / d, cg = (mx - g) / d, cb = (mx - b) / d;
    float hh;
    if (r == mx)
        hh = cb - cg;
    else if (g == mx)
        hh = 2.0f + cr - cb;
    else
        hh = 4.0f + cg - cr;
    hh *= 60.0f;
    // Red with more blue than green comes out negative: (1, 0, 0.5) gives -30 degrees, wrapped to
    // 330.
    if (hh < 0.0f)
        hh += 360.0f;
    h = hh / 360.0f;
}

// Returns one channel's level: a rise from n1 to n2 over 60 degrees, flat to 180, a fall until
// 240, then n1. One wrap is enough, since a hue of 0..1 turn shifted by 120 degrees stays within
// -120..480.
inline float hlsValue(float n1, float n2, float hue)
{
    if (hue >= 360.0f)
        hue -= 360.0f;
    else if (hue < 0.0f)
        hue += 360.0f;
    if (hue < 60.0f)
        return n1 + (n2 - n1) * hue / 60.0f;
    if (hue < 180.0f)
        return n2;
    if (hue < 240.0f)
        return n1 + (n2 - n1) * (240.0f - hue) / 60.0f;
    return n1;
}

inline void hlsToRgb(float h, float l, float s, float& r, float& g, float& b)
{
    // Without saturation the hue has no meaning and is ignored.
    if (s == 0.0f) {
        r = g = b = l;
        return;
    }
    // The high and low levels lie evenly around l. With lightness 0.5, saturation 1 and hue 30
    // degrees they are 1 and 0, and the three lookups at 150, 30 and -90 degrees return (1, 0.5,
    // 0).
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    const float hue = h * 360.0f;
    r = hlsValue(m1, m2, hue + 120.0f);
    g = hlsValue(m1, m2, hue);
    b = hlsValue(m1, m2, hue - 120.0f);
}

// Inputs are passed by value and outputs by reference, so a callback that takes its samples as
// values can run with src and dst the same, as the clamps below do.
template <class F>
int pixelsC3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, F f)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, srcStep, y);
        float* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            f(s[3 * x], s[3 * x + 1], s[3 * x + 2], d[3 * x], d[3 * x + 1], d[3 * x + 2]);
    }
    return primStsNoErr;
}

} // namespace

int primRgbToHls32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return pixelsC3(src, srcStep, dst, dstStep, size, rgbToHls);
}

int primHlsToRgb32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return pixelsC3(src, srcStep, dst, dstStep, size, hlsToRgb);
}

int primClampLowInPlace32fC3(const float limit[3], float* p, int step, PrimSize size)
{
    // The limits are copied first, so writing the pixels cannot change them halfway through.
    const float l[3] = {limit[0], limit[1], limit[2]};
    return pixelsC3(p, step, p, step, size, [&l](float a, float b, float c, float& x, float& y, float& z) {
        x = a < l[0] ? l[0] : a;
        y = b < l[1] ? l[1] : b;
        z = c < l[2] ? l[2] : c;
    });
}

int primClampHighInPlace32fC3(const float limit[3], float* p, int step, PrimSize size)
{
    const float l[3] = {limit[0], limit[1], limit[2]};
    // A NaN sample compares false and is kept, here and in the low clamp.
    return pixelsC3(p, step, p, step, size, [&l](float a, float b, float c, float& x, float& y, float& z) {
        x = a > l[0] ? l[0] : a;
        y = b > l[1] ? l[1] : b;
        z = c > l[2] ? l[2] : c;
    });
}

int primInsertChannel32C3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return insert(src, srcStep, dst, dstStep, size, 3);
}

int primExtractChannel32C3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return extract(src, srcStep, dst, dstStep, size, 3);
}

int primInsertChannel32C4(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return insert(src, srcStep, dst, dstStep, size, 4);
}

int primRgbToGray32fC3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, srcStep, y);
        float* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            // Added step by step in the order red, green, blue. Each float addition rounds, so
            // regrouping the terms could change the last bits. The result is neither rounded nor
            // clamped.
            float v = s[3 * x] * 0.299f;
            v = v + s[3 * x + 1] * 0.587f;
            d[x] = v + s[3 * x + 2] * 0.114f;
        }
    }
    return primStsNoErr;
}

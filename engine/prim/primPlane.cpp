#include "primPlane.h"

#include "primKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace primk;

// ---- float plane arithmetic -------------------------------------------------

int primMulConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](float v) { return v * value; });
}

int primSubConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](float v) { return v - value; });
}

int primAddImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d + s; });
}

int primAddImageInPlace32fC3(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3, [](float s, float d) { return d + s; });
}

int primAddImageInPlace8u16uC3(const u8* src, int srcStep, u16* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3,
                      [](u8 s, u16 d) { return static_cast<u16>(std::min(int(d) + int(s), 65535)); });
}

int primAddImageInPlace16u32fC3(const u16* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 3,
                      [](u16 s, float d) { return d + static_cast<float>(s); });
}

int primSubImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d - s; });
}

int primDivImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d / s; });
}

int primSqrInPlace32f(float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](float v) { return v * v; });
}

int primSubImages32f(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep, PrimSize size)
{
    return zipRows(a, aStep, b, bStep, dst, dstStep, size, 1, [](float x, float y) { return x - y; });
}

int primSum32f(const float* src, int step, PrimSize size, double* sum)
{
    if (const int st = argStatus(size, src, sum))
        return st;
    double acc = 0.0;
    for (int y = 0; y < size.height; ++y) {
        const float* r = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            acc += r[x];
    }
    *sum = acc;
    return primStsNoErr;
}

int primMean32f(const float* src, int step, PrimSize size, double* mean)
{
    if (const int st = primSum32f(src, step, size, mean))
        return st;
    *mean /= static_cast<double>(size.width) * size.height;
    return primStsNoErr;
}

int primMinWithIndex32f(const float* src, int step, PrimSize size, float* min, int* x, int* y)
{
    if (const int st = argStatus(size, src, min, x, y))
        return st;
    float best = src[0];
    int bx = 0, by = 0;
    for (int j = 0; j < size.height; ++j) {
        const float* r = primRow(src, step, j);
        for (int i = 0; i < size.width; ++i)
            if (r[i] < best) {
                best = r[i];
                bx = i;
                by = j;
            }
    }
    *min = best;
    *x = bx;
    *y = by;
    return primStsNoErr;
}

int primTransposeInPlace32f(float* p, int step, PrimSize size)
{
    if (const int st = argStatus(size, p))
        return st;
    if (size.width != size.height)
        return primStsBadArgErr;
    for (int j = 1; j < size.height; ++j) {
        float* r = primRow(p, step, j);
        for (int i = 0; i < j; ++i)
            std::swap(r[i], primRow(p, step, i)[j]);
    }
    return primStsNoErr;
}

int primSqrtInPlace32f(float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](float v) { return std::sqrt(v); });
}

int primAccumProduct32f(const float* a, int aStep, const float* b, int bStep, float* srcDst, int srcDstStep,
                        PrimSize size)
{
    if (const int st = argStatus(size, a, b, srcDst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const float* ra = primRow(a, aStep, y);
        const float* rb = primRow(b, bStep, y);
        float* d = primRow(srcDst, srcDstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = d[x] + ra[x] * rb[x];
    }
    return primStsNoErr;
}

int primAbsDiff32f(const float* src1, int src1Step, const float* src2, int src2Step, float* dst, int dstStep,
                   PrimSize size)
{
    return zipRows(src1, src1Step, src2, src2Step, dst, dstStep, size, 1,
                   [](float a, float b) { return std::fabs(a - b); });
}

int primAbs32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [](float v) { return std::fabs(v); });
}

int primAddConst32f(const float* src, int srcStep, float value, float* dst, int dstStep, PrimSize size)
{
    return mapRows(src, srcStep, dst, dstStep, size, 1, [value](float v) { return v + value; });
}

int primMulImageInPlace32f(const float* src, int srcStep, float* srcDst, int srcDstStep, PrimSize size)
{
    return zipInPlace(src, srcStep, srcDst, srcDstStep, size, 1, [](float s, float d) { return d * s; });
}

int primLnInPlace32f(float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](float v) { return std::log(v); });
}

int primExpInPlace32f(float* p, int step, PrimSize size)
{
    return mapInPlace(p, step, size, 1, [](float v) { return std::exp(v); });
}

int primMax32f(const float* src, int step, PrimSize size, float* max)
{
    if (const int st = argStatus(size, src, max))
        return st;
    float m = -std::numeric_limits<float>::infinity();
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            m = s[x] > m ? s[x] : m;
    }
    *max = m;
    return primStsNoErr;
}

int primMin32f(const float* src, int step, PrimSize size, float* min)
{
    if (const int st = argStatus(size, src, min))
        return st;
    float m = std::numeric_limits<float>::infinity();
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            m = s[x] < m ? s[x] : m;
    }
    *min = m;
    return primStsNoErr;
}

// ---- comparison and masks -----------------------------------------------------

namespace {

template <class T>
int compareConst(const T* src, int srcStep, T value, u8* dst, int dstStep, PrimSize size, int op)
{
    if (op == primCmpLess)
        return mapRows(src, srcStep, dst, dstStep, size, 1, [value](T v) { return u8(v < value ? 255 : 0); });
    if (op == primCmpGreater)
        return mapRows(src, srcStep, dst, dstStep, size, 1, [value](T v) { return u8(v > value ? 255 : 0); });
    if (const int st = argStatus(size, src, dst))
        return st;
    return primStsBadArgErr;
}

} // namespace

int primCompareConst32f(const float* src, int srcStep, float value, u8* dst, int dstStep, PrimSize size, int op)
{
    return compareConst(src, srcStep, value, dst, dstStep, size, op);
}

int primCompareConst16s(const s16* src, int srcStep, s16 value, u8* dst, int dstStep, PrimSize size, int op)
{
    return compareConst(src, srcStep, value, dst, dstStep, size, op);
}

int primSetMasked16(s16 value, s16* dst, int dstStep, PrimSize size, const u8* mask, int maskStep)
{
    if (const int st = argStatus(size, dst, mask))
        return st;
    for (int y = 0; y < size.height; ++y) {
        s16* d = primRow(dst, dstStep, y);
        const u8* m = primRow(mask, maskStep, y);
        for (int x = 0; x < size.width; ++x)
            if (m[x])
                d[x] = value;
    }
    return primStsNoErr;
}

int primAccumProduct8u32f(const u8* a, int aStep, const u8* b, int bStep, float* srcDst, int srcDstStep,
                          PrimSize size)
{
    if (const int st = argStatus(size, a, b, srcDst))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const u8* ra = primRow(a, aStep, y);
        const u8* rb = primRow(b, bStep, y);
        float* d = primRow(srcDst, srcDstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = d[x] + static_cast<float>(ra[x] * rb[x]);
    }
    return primStsNoErr;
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
            const float a = p0[x], b = p1[x], c = p2[x];
            p0[x] = m[0][0] * a + m[0][1] * b + m[0][2] * c + m[0][3];
            p1[x] = m[1][0] * a + m[1][1] * b + m[1][2] * c + m[1][3];
            p2[x] = m[2][0] * a + m[2][1] * b + m[2][2] * c + m[2][3];
        }
    }
    return primStsNoErr;
}

namespace {

inline void rgbToHls(float r, float g, float b, float& h, float& l, float& s)
{
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    l = (mx + mn) * 0.5f;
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
    if (hh < 0.0f)
        hh += 360.0f;
    h = hh / 360.0f;
}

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
    if (s == 0.0f) {
        r = g = b = l;
        return;
    }
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    const float hue = h * 360.0f;
    r = hlsValue(m1, m2, hue + 120.0f);
    g = hlsValue(m1, m2, hue);
    b = hlsValue(m1, m2, hue - 120.0f);
}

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
            float v = s[3 * x] * 0.299f;
            v = v + s[3 * x + 1] * 0.587f;
            d[x] = v + s[3 * x + 2] * 0.114f;
        }
    }
    return primStsNoErr;
}

// ---- 1-D linear filters -----------------------------------------------------

namespace {
int filterArgs(const void* src, const void* dst, PrimSize size, const float* kernel, int len, int anchor)
{
    if (badSize(size) || len < 1)
        return primStsSizeErr;
    if (!src || !dst || !kernel)
        return primStsNullPtrErr;
    if (anchor < 0 || anchor >= len)
        return primStsBadArgErr;
    return primStsNoErr;
}
} // namespace

int primRowFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                     const float* kernel, int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const float* s = primRow(src, srcStep, y) - anchor;
        float* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < len; ++i)
                acc += kernel[i] * s[x + i];
            d[x] = acc;
        }
    }
    return primStsNoErr;
}

int primColumnFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                        const float* kernel, int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    for (int y = 0; y < size.height; ++y) {
        float* __restrict d = primRow(dst, dstStep, y);
        const float* s0 = primRow(src, srcStep, y - anchor);
        for (int x = 0; x < size.width; ++x)
            d[x] = kernel[0] * s0[x];
        for (int i = 1; i < len; ++i) {
            const float* s = primRow(src, srcStep, y - anchor + i);
            const float k = kernel[i];
            for (int x = 0; x < size.width; ++x)
                d[x] += k * s[x];
        }
    }
    return primStsNoErr;
}

namespace {

int intFilterArgs(const void* src, const void* dst, PrimSize size, const int* kernel, int len, int anchor,
                  int divisor)
{
    if (badSize(size) || len < 1)
        return primStsSizeErr;
    if (!src || !dst || !kernel)
        return primStsNullPtrErr;
    if (anchor < 0 || anchor >= len || divisor <= 0)
        return primStsBadArgErr;
    return primStsNoErr;
}

template <class T>
int rowFilterInt(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel, int len,
                 int anchor, int divisor)
{
    if (const int st = intFilterArgs(src, dst, size, kernel, len, anchor, divisor))
        return st;
    correlateInt(src, srcStep, dst, dstStep, size, kernel, PrimSize{len, 1}, PrimSize{anchor, 0}, divisor);
    return primStsNoErr;
}

template <class T>
int columnFilterInt(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, const int* kernel, int len,
                    int anchor, int divisor)
{
    if (const int st = intFilterArgs(src, dst, size, kernel, len, anchor, divisor))
        return st;
    correlateInt(src, srcStep, dst, dstStep, size, kernel, PrimSize{1, len}, PrimSize{0, anchor}, divisor);
    return primStsNoErr;
}

} // namespace

int primRowFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                    int len, int anchor, int divisor)
{
    return rowFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primRowFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                     int len, int anchor, int divisor)
{
    return rowFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primColumnFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const int* kernel,
                       int len, int anchor, int divisor)
{
    return columnFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primColumnFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const int* kernel,
                        int len, int anchor, int divisor)
{
    return columnFilterInt(src, srcStep, dst, dstStep, size, kernel, len, anchor, divisor);
}

int primRowFilterFloat8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float* kernel,
                         int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, srcStep, y) - anchor;
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            float acc = 0.0f;
            for (int i = 0; i < len; ++i)
                acc += kernel[i] * float(s[x + i]);
            d[x] = roundSat<u8>(acc);
        }
    }
    return primStsNoErr;
}

int primColumnFilterFloat8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const float* kernel,
                            int len, int anchor)
{
    if (const int st = filterArgs(src, dst, size, kernel, len, anchor))
        return st;
    constexpr int kChunk = 512;
    float acc[kChunk];
    for (int y = 0; y < size.height; ++y) {
        u8* __restrict d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kChunk) {
            const int n = std::min(kChunk, size.width - x0);
            std::fill(acc, acc + n, 0.0f);
            for (int i = 0; i < len; ++i) {
                const u8* s = primRow(src, srcStep, y - anchor + i) + x0;
                const float k = kernel[i];
                for (int x = 0; x < n; ++x)
                    acc[x] += k * float(s[x]);
            }
            for (int x = 0; x < n; ++x)
                d[x0 + x] = roundSat<u8>(acc[x]);
        }
    }
    return primStsNoErr;
}

// ---- rank filters -----------------------------------------------------------

namespace {

int rankArgs(const void* src, const void* dst, PrimSize size, PrimSize mask, PrimSize anchor)
{
    if (badSize(size) || badSize(mask))
        return primStsSizeErr;
    if (!src || !dst)
        return primStsNullPtrErr;
    if (anchor.width < 0 || anchor.width >= mask.width || anchor.height < 0 || anchor.height >= mask.height)
        return primStsBadArgErr;
    return primStsNoErr;
}

struct Comparator {
    int lo, hi; // the smaller value goes to wire lo
};

// A selection network for the median (rank n / 2) of n values: Batcher's
// odd-even merge sort on the next power of two with the comparators that
// reach past wire n - 1 dropped (those wires would hold +inf and never move),
// then, walking back from the median's wire, every comparator pruned that
// cannot reach it.
std::vector<Comparator> medianNetwork(int n)
{
    int p2 = 1;
    while (p2 < n)
        p2 <<= 1;
    std::vector<Comparator> sort;
    for (int p = 1; p < p2; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j + k < p2; j += 2 * k)
                for (int i = 0; i < std::min(k, p2 - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
                        sort.push_back({i + j, i + j + k});
    std::vector<char> needed(static_cast<size_t>(n), 0);
    needed[static_cast<size_t>(n / 2)] = 1;
    std::vector<Comparator> net;
    for (auto c = sort.rbegin(); c != sort.rend(); ++c)
        if (needed[c->lo] || needed[c->hi]) {
            needed[c->lo] = needed[c->hi] = 1;
            net.push_back(*c);
        }
    std::reverse(net.begin(), net.end());
    return net;
}

// The median by that network, run on blocks of a row at once: wire k holds
// window element k of every pixel of the block, so each comparator is one
// vectorised min/max pass.
template <class T>
void medianByNetwork(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, PrimSize mask, PrimSize anchor)
{
    const int n = mask.width * mask.height;
    const std::vector<Comparator> net = medianNetwork(n);
    constexpr int kBlock = 256;
    std::vector<T> wires(static_cast<size_t>(n) * kBlock);
    auto wire = [&wires](int k) { return wires.data() + static_cast<size_t>(k) * kBlock; };
    for (int y = 0; y < size.height; ++y) {
        T* d = primRow(dst, dstStep, y);
        for (int x0 = 0; x0 < size.width; x0 += kBlock) {
            const int nb = std::min(kBlock, size.width - x0);
            for (int k = 0; k < n; ++k) {
                const T* s = primRow(src, srcStep, y - anchor.height + k / mask.width) + x0 - anchor.width +
                             k % mask.width;
                std::copy(s, s + nb, wire(k));
            }
            for (const Comparator c : net) {
                T* __restrict a = wire(c.lo);
                T* __restrict b = wire(c.hi);
                for (int x = 0; x < nb; ++x) {
                    const T lo = std::min(a[x], b[x]);
                    b[x] = std::max(a[x], b[x]);
                    a[x] = lo;
                }
            }
            std::copy(wire(n / 2), wire(n / 2) + nb, d + x0);
        }
    }
}

template <class T>
int medianRect(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, PrimSize mask, PrimSize anchor)
{
    if (const int st = rankArgs(src, dst, size, mask, anchor))
        return st;
    if (mask.width == 3 && mask.height == 3 && anchor.width == 1 && anchor.height == 1)
        median3x3(src, srcStep, dst, dstStep, size);
    else
        medianByNetwork(src, srcStep, dst, dstStep, size, mask, anchor);
    return primStsNoErr;
}

// A centred 1-D median of 3 or 5 samples along the row or down the column.
template <class T>
int median1D(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, int len, bool vertical)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    if (len != 3 && len != 5)
        return primStsBadArgErr;
    const int r = len / 2;
    for (int y = 0; y < size.height; ++y) {
        // Tap t of output x reads p[t][x]: shifted rows, or one row shifted along.
        const T* p[5];
        for (int t = 0; t < len; ++t)
            p[t] = vertical ? primRow(src, srcStep, y + t - r) : primRow(src, srcStep, y) + (t - r);
        T* d = primRow(dst, dstStep, y);
        if (len == 3) {
            for (int x = 0; x < size.width; ++x)
                d[x] = median3(p[0][x], p[1][x], p[2][x]);
        } else {
            for (int x = 0; x < size.width; ++x)
                d[x] = median5(p[0][x], p[1][x], p[2][x], p[3][x], p[4][x]);
        }
    }
    return primStsNoErr;
}

// The maximum (or minimum) over the mask, separably: a column extreme of the
// mask's rows for every column the row extreme reads, then the row extreme.
template <class Pick>
int extremeRect(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                PrimSize anchor, Pick pick)
{
    if (const int st = rankArgs(src, dst, size, mask, anchor))
        return st;
    const int span = size.width + mask.width - 1;
    std::vector<u8> cols(static_cast<size_t>(span));
    for (int y = 0; y < size.height; ++y) {
        const u8* s0 = primRow(src, srcStep, y - anchor.height) - anchor.width;
        std::copy(s0, s0 + span, cols.begin());
        for (int j = 1; j < mask.height; ++j) {
            const u8* s = primRow(src, srcStep, y - anchor.height + j) - anchor.width;
            for (int x = 0; x < span; ++x)
                cols[x] = pick(cols[x], s[x]);
        }
        u8* d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            u8 v = cols[x];
            for (int i = 1; i < mask.width; ++i)
                v = pick(v, cols[x + i]);
            d[x] = v;
        }
    }
    return primStsNoErr;
}

} // namespace

int primMedianFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                       PrimSize anchor)
{
    return medianRect(src, srcStep, dst, dstStep, size, mask, anchor);
}

int primMedianFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, PrimSize mask,
                        PrimSize anchor)
{
    return medianRect(src, srcStep, dst, dstStep, size, mask, anchor);
}

int primMedianHoriz8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, false);
}

int primMedianHoriz16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, false);
}

int primMedianVert8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, true);
}

int primMedianVert16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int len)
{
    return median1D(src, srcStep, dst, dstStep, size, len, true);
}

int primFilterMax8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                    PrimSize anchor)
{
    return extremeRect(src, srcStep, dst, dstStep, size, mask, anchor, [](u8 a, u8 b) { return a > b ? a : b; });
}

int primFilterMin8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimSize mask,
                    PrimSize anchor)
{
    return extremeRect(src, srcStep, dst, dstStep, size, mask, anchor, [](u8 a, u8 b) { return a < b ? a : b; });
}

namespace {

// 3x3 extreme of a region: a separable pass into a scratch of the region's
// rows plus one above and below, so every output sees the input even when
// dst is src.
template <class T, class Pick>
int extreme3x3(const T* src, int srcStep, T* dst, int dstStep, PrimSize size, Pick pick)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    const int w = size.width, h = size.height;
    std::vector<T> rows(static_cast<size_t>(w) * (h + 2));
    for (int y = -1; y <= h; ++y) {
        const T* s = primRow(src, srcStep, y);
        T* r = rows.data() + static_cast<size_t>(y + 1) * w;
        for (int x = 0; x < w; ++x)
            r[x] = pick(pick(s[x - 1], s[x]), s[x + 1]);
    }
    for (int y = 0; y < h; ++y) {
        const T* a = rows.data() + static_cast<size_t>(y) * w;
        const T* b = a + w;
        const T* c = b + w;
        T* d = primRow(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            d[x] = pick(pick(a[x], b[x]), c[x]);
    }
    return primStsNoErr;
}

template <class T, class Pick>
int extreme3x3InPlace(T* p, int step, PrimSize size, Pick pick)
{
    return extreme3x3(p, step, p, step, size, pick);
}

constexpr auto kMax32f = [](float a, float b) { return a > b ? a : b; };
constexpr auto kMin32f = [](float a, float b) { return a < b ? a : b; };

} // namespace

int primDilate3x3InPlace32f(float* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, kMax32f);
}

int primErode3x3InPlace32f(float* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, kMin32f);
}

int primMax3x3Filter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return extreme3x3(src, srcStep, dst, dstStep, size, kMax32f);
}

int primMin3x3Filter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return extreme3x3(src, srcStep, dst, dstStep, size, kMin32f);
}

int primDilate3x3InPlace8u(u8* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, [](u8 a, u8 b) { return a > b ? a : b; });
}

int primErode3x3InPlace8u(u8* p, int step, PrimSize size)
{
    return extreme3x3InPlace(p, step, size, [](u8 a, u8 b) { return a < b ? a : b; });
}

// ---- vectors ----------------------------------------------------------------

namespace {

// v[i] = f(v[i]) for i < n.
template <class F>
int mapVec(float* v, int n, F f)
{
    if (const int st = argStatus(n, v))
        return st;
    for (int i = 0; i < n; ++i)
        v[i] = f(v[i]);
    return primStsNoErr;
}

// d[i] = f(s[i], d[i]) for i < n.
template <class F>
int zipVec(const float* s, float* d, int n, F f)
{
    if (const int st = argStatus(n, s, d))
        return st;
    for (int i = 0; i < n; ++i)
        d[i] = f(s[i], d[i]);
    return primStsNoErr;
}

} // namespace

int primZeroVec32f(float* v, int n)
{
    return mapVec(v, n, [](float) { return 0.0f; });
}

int primCopyVec32f(const float* src, float* dst, int n)
{
    return zipVec(src, dst, n, [](float s, float) { return s; });
}

int primAddConstVec32f(float value, float* v, int n)
{
    return mapVec(v, n, [value](float x) { return x + value; });
}

int primSubConstVec32f(float value, float* v, int n)
{
    if (!v)
        return primStsNullPtrErr;
    if (n <= 0)
        return primStsSizeErr;
    for (int i = 0; i < n; ++i)
        v[i] -= value;
    return primStsNoErr;
}

int primMulVecInPlace32f(const float* src, float* srcDst, int n)
{
    return zipVec(src, srcDst, n, [](float s, float d) { return d * s; });
}

int primDivVecInPlace32f(const float* src, float* srcDst, int n)
{
    return zipVec(src, srcDst, n, [](float s, float d) { return d / s; });
}

int primSqrVecInPlace32f(float* v, int n)
{
    return mapVec(v, n, [](float x) { return x * x; });
}

int primClampBelowVec32f(float limit, float* v, int n)
{
    return mapVec(v, n, [limit](float x) { return x < limit ? limit : x; });
}

int primClampAboveVec32f(float limit, float* v, int n)
{
    return mapVec(v, n, [limit](float x) { return x > limit ? limit : x; });
}

int primMagnitudeVec32fc(const float* src, float* dst, int n)
{
    if (const int st = argStatus(n, src, dst))
        return st;
    for (int i = 0; i < n; ++i) {
        const float re = src[2 * i], im = src[2 * i + 1];
        dst[i] = std::sqrt(re * re + im * im);
    }
    return primStsNoErr;
}

int primMagnitude32fc(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    if (const int st = argStatus(size, src, dst))
        return st;
    for (int y = 0; y < size.height; ++y)
        primMagnitudeVec32fc(primRow(src, srcStep, y), primRow(dst, dstStep, y), size.width);
    return primStsNoErr;
}

int primMulVecInPlace32fc(const float* src, float* srcDst, int n)
{
    if (const int st = argStatus(n, src, srcDst))
        return st;
    for (int i = 0; i < n; ++i) {
        const float ar = srcDst[2 * i], ai = srcDst[2 * i + 1];
        const float br = src[2 * i], bi = src[2 * i + 1];
        srcDst[2 * i] = ar * br - ai * bi;
        srcDst[2 * i + 1] = ar * bi + ai * br;
    }
    return primStsNoErr;
}

int primRealToComplexVec32f(const float* re, const float* im, float* dst, int n)
{
    if (const int st = argStatus(n, re, im, dst))
        return st;
    for (int i = 0; i < n; ++i) {
        dst[2 * i] = re[i];
        dst[2 * i + 1] = im[i];
    }
    return primStsNoErr;
}

int primMulRealVecInPlace32fc(const float* src, float* srcDst, int n)
{
    if (const int st = argStatus(n, src, srcDst))
        return st;
    for (int i = 0; i < n; ++i) {
        srcDst[2 * i] *= src[i];
        srcDst[2 * i + 1] *= src[i];
    }
    return primStsNoErr;
}

int primHammingWindowVec32f(float* v, int n)
{
    if (!v)
        return primStsNullPtrErr;
    if (n < 3)
        return primStsSizeErr;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        const double wgt = 0.54 - 0.46 * std::cos(2.0 * pi * i / (n - 1));
        v[i] = static_cast<float>(v[i] * wgt);
    }
    return primStsNoErr;
}

int primBlackmanWindowVec32f(float* v, int n, float alpha)
{
    if (!v)
        return primStsNullPtrErr;
    if (n < 3)
        return primStsSizeErr;
    const double pi = 3.14159265358979323846;
    const double a = alpha;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        const double wgt = (a + 1.0) * 0.5 - 0.5 * std::cos(2.0 * pi * t) - (a * 0.5) * std::cos(4.0 * pi * t);
        v[i] = static_cast<float>(v[i] * wgt);
    }
    return primStsNoErr;
}

int primCartToPolarVec32f(const float* re, const float* im, float* mag, float* phase, int len)
{
    if (const int st = argStatus(len, re, im, mag, phase))
        return st;
    for (int i = 0; i < len; ++i) {
        const float a = re[i], b = im[i];
        mag[i] = std::sqrt(a * a + b * b);
        phase[i] = std::atan2(b, a);
    }
    return primStsNoErr;
}

int primPolarToCartVec32f(const float* mag, const float* phase, float* re, float* im, int len)
{
    if (const int st = argStatus(len, mag, phase, re, im))
        return st;
    for (int i = 0; i < len; ++i) {
        const float m = mag[i], p = phase[i];
        re[i] = m * std::cos(p);
        im[i] = m * std::sin(p);
    }
    return primStsNoErr;
}

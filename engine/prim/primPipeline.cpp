#include "primPipeline.h"

#include "primDenoise.h"
#include "primKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Replaces `out` by `in` in an ascending window, keeping it sorted: the
// entries between the two positions move by one.
inline void windowReplace(s16* w, int n, s16 out, s16 in)
{
    if (in == out)
        return;
    s16* p = std::lower_bound(w, w + n, out);
    if (in > out) {
        s16* q = std::lower_bound(p + 1, w + n, in); // first entry not below in
        std::memmove(p, p + 1, static_cast<size_t>(q - p - 1) * sizeof(s16));
        q[-1] = in;
    } else {
        s16* q = std::upper_bound(w, p, in); // first entry above in
        std::memmove(q + 1, q, static_cast<size_t>(p - q) * sizeof(s16));
        *q = in;
    }
}

// Output (x, y) = f(row above, row, row below, x) over the size, once the
// arguments pass.
template <class F>
int rows3x3(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, F f)
{
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    primk::rows3x3(src, srcStep, dst, dstStep, size, f);
    return primStsNoErr;
}

// splitmix64: a counter-based generator, so rows can be filled in any order.
inline uint64_t mix64(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline double unitOpen(uint64_t bits) { return (static_cast<double>(bits >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

} // namespace

int primSubInPlace16s(const s16* src, s16* srcDst, int len)
{
    return primSubImageInPlace16s(src, 0, srcDst, 0, PrimSize{len, 1}, 0);
}

int primMedianFilter1D16s(const s16* src, s16* dst, int len, int maskSize)
{
    if (const int st = primk::argStatus(len, src, dst))
        return st;
    if (maskSize < 1)
        return primStsBadArgErr;
    if (!(maskSize & 1))
        --maskSize;
    const int r = maskSize / 2;
    if (r == 0) {
        std::memmove(dst, src, static_cast<size_t>(len) * sizeof(s16));
        return primStsNoErr;
    }
    auto at = [&](int i) { return src[i < 0 ? 0 : (i >= len ? len - 1 : i)]; };
    std::vector<s16> win(static_cast<size_t>(maskSize));
    for (int i = -r; i <= r; ++i)
        win[i + r] = at(i);
    std::sort(win.begin(), win.end());
    // Values leave the window before they are overwritten only when src and
    // dst differ, so the output goes through a row of its own.
    std::vector<s16> out(static_cast<size_t>(len));
    out[0] = win[r];
    for (int x = 1; x < len; ++x) {
        windowReplace(win.data(), maskSize, at(x - 1 - r), at(x + r));
        out[x] = win[r];
    }
    std::memcpy(dst, out.data(), static_cast<size_t>(len) * sizeof(s16));
    return primStsNoErr;
}

namespace {

// v0 + n / d (d > 0) rounded by mode.
long long roundedCurvePoint(long long v0, long long n, long long d, PrimRoundMode mode)
{
    switch (mode) {
    case primRndNear: {
        const long long total = v0 * d + n;
        long long q = total / d, r = total % d;
        if (r < 0) {
            --q;
            r += d;
        }
        if (2 * r > d || (2 * r == d && (q & 1)))
            ++q;
        return q;
    }
    case primRndHalfTrunc:
        return (2 * (v0 * d + n) + d) / (2 * d);
    default:
        return v0 + n / d;
    }
}

} // namespace

int primLutLinearInPlace16s(s16* srcDst, int step, PrimSize size, const int32_t* values,
                            const int32_t* levels, int count, PrimRoundMode mode)
{
    if (const int st = primk::argStatus(size, srcDst, values, levels))
        return st;
    if (count < 2 || (mode != primRndZero && mode != primRndNear && mode != primRndHalfTrunc))
        return primStsBadArgErr;
    // The curve over the whole 16-bit domain, then one lookup per sample.
    std::vector<s16> lut(65536);
    for (int v = -32768; v <= 32767; ++v)
        lut[v + 32768] = static_cast<s16>(v);
    for (int k = 0; k + 1 < count; ++k) {
        const long long l0 = levels[k], l1 = levels[k + 1];
        if (l1 <= l0)
            continue;
        const long long v0 = values[k], dv = static_cast<long long>(values[k + 1]) - v0;
        const long long from = std::max(l0, -32768LL), to = std::min(l1 - 1, 32767LL);
        for (long long v = from; v <= to; ++v) {
            const long long r = roundedCurvePoint(v0, (v - l0) * dv, l1 - l0, mode);
            lut[v + 32768] = static_cast<s16>(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
        }
    }
    const s16* t = lut.data() + 32768;
    for (int y = 0; y < size.height; ++y) {
        s16* d = primRow(srcDst, step, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = t[d[x]];
    }
    return primStsNoErr;
}

namespace {

// Non-decreasing levels (NaN counts as unordered).
bool ordered(const float* levels, int count)
{
    for (int k = 0; k + 1 < count; ++k)
        if (!(levels[k] <= levels[k + 1]))
            return false;
    return true;
}

// The first interval of a float curve that holds a sample. Non-decreasing
// levels (the usual case) are searched by bisection, whose interval is then
// the only one that holds the sample; other levels interval by interval.
class CurveIntervals {
public:
    CurveIntervals(const float* levels, int count) : levels_(levels), count_(count), ordered_(ordered(levels, count))
    {
        const double span = double(levels[count - 1]) - levels[0];
        if (ordered_ && span > 0.0 && std::isfinite(span))
            perLevel_ = (count - 1) / span;
    }

    // k with levels[k] <= v < levels[k + 1], or -1.
    int find(float v) const
    {
        if (ordered_) {
            if (!(v >= levels_[0] && v < levels_[count_ - 1]))
                return -1;
            // Levels are mostly evenly spaced: try the interval of even
            // spacing first.
            const int guess = std::min(static_cast<int>((double(v) - levels_[0]) * perLevel_), count_ - 2);
            if (levels_[guess] <= v && v < levels_[guess + 1])
                return guess;
            return static_cast<int>(std::upper_bound(levels_, levels_ + count_, v) - levels_) - 1;
        }
        for (int k = 0; k + 1 < count_; ++k)
            if (levels_[k] <= v && v < levels_[k + 1])
                return k;
        return -1;
    }

private:
    const float* levels_;
    int count_;
    bool ordered_;
    double perLevel_ = 0.0;
};

// Maps every sample that lies in an interval through piece(k, v).
template <class Piece>
void mapThroughCurve(float* srcDst, int step, PrimSize size, const CurveIntervals& intervals, Piece piece)
{
    for (int y = 0; y < size.height; ++y) {
        float* d = primRow(srcDst, step, y);
        for (int x = 0; x < size.width; ++x) {
            const int k = intervals.find(d[x]);
            if (k >= 0)
                d[x] = piece(k, d[x]);
        }
    }
}

// The cubic of one interval as c0 + t (c1 + t (c2 + t c3)), t = v - levels[k]:
// the Lagrange cubic through its four points expanded about the interval's
// lower level, or its chord when two of the four levels coincide.
struct CubicPiece {
    double x0;
    double c[4];
};

CubicPiece cubicPiece(const float* values, const float* levels, int count, int k)
{
    CubicPiece p{};
    p.x0 = levels[k];
    const int s = std::min(std::max(k - 1, 0), count - 4);
    double x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = double(levels[s + i]) - p.x0;
    for (int i = 0; i < 4; ++i) {
        // y_i prod_{j != i} (t - x_j) / (x_i - x_j), its coefficients in t.
        double den = 1.0, poly[4] = {1.0, 0.0, 0.0, 0.0};
        int degree = 0;
        for (int j = 0; j < 4; ++j) {
            if (j == i)
                continue;
            den *= x[i] - x[j];
            for (int d = ++degree; d > 0; --d)
                poly[d] = poly[d - 1] - x[j] * poly[d];
            poly[0] *= -x[j];
        }
        if (den == 0.0) {
            p.c[0] = values[k];
            p.c[1] = (double(values[k + 1]) - values[k]) / (double(levels[k + 1]) - levels[k]);
            p.c[2] = p.c[3] = 0.0;
            return p;
        }
        const double w = values[s + i] / den;
        for (int d = 0; d < 4; ++d)
            p.c[d] += w * poly[d];
    }
    return p;
}

inline float evalCubic(const CubicPiece& p, float v)
{
    const double t = double(v) - p.x0;
    return static_cast<float>(p.c[0] + t * (p.c[1] + t * (p.c[2] + t * p.c[3])));
}

} // namespace

namespace {

// The linear curve over ordered levels, by counting: with c the number of
// levels at or below v, v lies in interval c - 1, the only one that holds it
// (an empty interval's upper level is also at or below v); c = 0 or count
// means outside every interval, and a NaN counts nothing. The counts of a
// chunk of a row are formed level by level, so that the loops vectorise.
void linearByCount(float* srcDst, int step, PrimSize size, const float* values, const float* levels, int count,
                   const float* slope)
{
    constexpr int kChunk = 256;
    int c[kChunk];
    for (int y = 0; y < size.height; ++y) {
        float* row = primRow(srcDst, step, y);
        for (int x0 = 0; x0 < size.width; x0 += kChunk) {
            const int n = std::min(kChunk, size.width - x0);
            float* d = row + x0;
            std::fill(c, c + n, 0);
            for (int k = 0; k < count; ++k) {
                const float level = levels[k];
                for (int x = 0; x < n; ++x)
                    c[x] += d[x] >= level ? 1 : 0;
            }
            for (int x = 0; x < n; ++x) {
                const int k = c[x] - 1;
                if (k >= 0 && k < count - 1)
                    d[x] = values[k] + (d[x] - levels[k]) * slope[k];
            }
        }
    }
}

} // namespace

int primLutLinearInPlace32f(float* srcDst, int step, PrimSize size, const float* values, const float* levels,
                            int count)
{
    if (const int st = primk::argStatus(size, srcDst, values, levels))
        return st;
    if (count < 2)
        return primStsBadArgErr;
    std::vector<float> slope(static_cast<size_t>(count - 1));
    for (int k = 0; k + 1 < count; ++k)
        slope[k] = (values[k + 1] - values[k]) / (levels[k + 1] - levels[k]);
    if (ordered(levels, count) && count <= 64) {
        linearByCount(srcDst, step, size, values, levels, count, slope.data());
        return primStsNoErr;
    }
    mapThroughCurve(srcDst, step, size, CurveIntervals(levels, count),
                    [&](int k, float v) { return values[k] + (v - levels[k]) * slope[k]; });
    return primStsNoErr;
}

int primLutCubicInPlace32f(float* srcDst, int step, PrimSize size, const float* values, const float* levels,
                           int count)
{
    if (const int st = primk::argStatus(size, srcDst, values, levels))
        return st;
    if (count < 4)
        return primStsBadArgErr;
    std::vector<CubicPiece> pieces(static_cast<size_t>(count - 1));
    for (int k = 0; k + 1 < count; ++k)
        pieces[k] = cubicPiece(values, levels, count, k);
    mapThroughCurve(srcDst, step, size, CurveIntervals(levels, count),
                    [&](int k, float v) { return evalCubic(pieces[k], v); });
    return primStsNoErr;
}

int primAbsInPlace32f(float* srcDst, int step, PrimSize size)
{
    return primk::mapInPlace(srcDst, step, size, 1, [](float v) { return std::fabs(v); });
}

int primConvert32f8u(const float* src, int srcStep, u8* dst, int dstStep, PrimSize size, PrimRoundMode mode)
{
    if (mode == primRndNear)
        return primConvert32f8u(src, srcStep, dst, dstStep, size);
    return primk::mapRows(src, srcStep, dst, dstStep, size, 1, primk::truncSat<u8>);
}

int primConvert32f16s(const float* src, int srcStep, s16* dst, int dstStep, PrimSize size,
                      PrimRoundMode mode)
{
    if (mode == primRndNear)
        return primConvert32f16s(src, srcStep, dst, dstStep, size);
    return primk::mapRows(src, srcStep, dst, dstStep, size, 1, primk::truncSat<s16>);
}

int primConvolve32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size,
                    const float* kernel, PrimSize kernelSize, PrimSize anchor)
{
    if (primk::badSize(size) || primk::badSize(kernelSize))
        return primStsSizeErr;
    if (!src || !dst || !kernel)
        return primStsNullPtrErr;
    const int kw = kernelSize.width, kh = kernelSize.height;
    for (int y = 0; y < size.height; ++y) {
        float* __restrict d = primRow(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            d[x] = 0.0f;
        for (int j = 0; j < kh; ++j) {
            const float* s = primRow(src, srcStep, y + j - anchor.height) - anchor.width;
            for (int i = 0; i < kw; ++i) {
                const float k = kernel[j * kw + i];
                const float* __restrict si = s + i;
                for (int x = 0; x < size.width; ++x)
                    d[x] += k * si[x];
            }
        }
    }
    return primStsNoErr;
}

int primGaussFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, int mask)
{
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    if (mask != 33)
        return primStsBadArgErr;
    return rows3x3(src, srcStep, dst, dstStep, size, [](const float* a, const float* b, const float* c, int x) {
        const float l = (a[x - 1] + 2.0f * b[x - 1]) + c[x - 1];
        const float m = (a[x] + 2.0f * b[x]) + c[x];
        const float r = (a[x + 1] + 2.0f * b[x + 1]) + c[x + 1];
        return ((l + 2.0f * m) + r) * 0.0625f;
    });
}

int primMedianFilter32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size, PrimSize mask)
{
    if (mask.width != 3 || mask.height != 3)
        return primStsBadArgErr;
    if (const int st = primk::argStatus(size, src, dst))
        return st;
    primk::median3x3(src, srcStep, dst, dstStep, size);
    return primStsNoErr;
}

int primSobelHoriz32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return rows3x3(src, srcStep, dst, dstStep, size, [](const float* a, const float*, const float* c, int x) {
        return (c[x - 1] + 2.0f * c[x] + c[x + 1]) - (a[x - 1] + 2.0f * a[x] + a[x + 1]);
    });
}

int primSobelVert32f(const float* src, int srcStep, float* dst, int dstStep, PrimSize size)
{
    return rows3x3(src, srcStep, dst, dstStep, size, [](const float* a, const float* b, const float* c, int x) {
        return (a[x + 1] + 2.0f * b[x + 1] + c[x + 1]) - (a[x - 1] + 2.0f * b[x - 1] + c[x - 1]);
    });
}

namespace {
// The histogram of one channel of pixels of `channels` samples (src already
// offset to the channel), with the checks of primHistogramEven8u.
int histogramEven(const u8* src, int step, PrimSize size, int channels, int32_t* hist, int32_t* levels,
                  int nLevels, int lower, int upper)
{
    if (const int st = primk::argStatus(size, src, hist, levels))
        return st;
    if (nLevels < 2 || upper <= lower)
        return primStsBadArgErr;
    for (int k = 0; k < nLevels; ++k)
        levels[k] = lower + static_cast<int32_t>(static_cast<long long>(upper - lower) * k / (nLevels - 1));
    long long counts[256] = {};
    for (int y = 0; y < size.height; ++y) {
        const u8* s = primRow(src, step, y);
        for (ptrdiff_t x = 0; x < size.width; ++x)
            ++counts[s[x * channels]];
    }
    for (int k = 0; k + 1 < nLevels; ++k) {
        long long n = 0;
        const int from = std::max(levels[k], 0), to = std::min(levels[k + 1], 256);
        for (int v = from; v < to; ++v)
            n += counts[v];
        hist[k] = static_cast<int32_t>(n);
    }
    return primStsNoErr;
}
} // namespace

int primHistogramEven8u(const u8* src, int step, PrimSize size, int32_t* hist, int32_t* levels,
                        int nLevels, int lower, int upper)
{
    return histogramEven(src, step, size, 1, hist, levels, nLevels, lower, upper);
}

int primHistogramEven8uC4(const u8* src, int step, PrimSize size, int32_t* const hist[4],
                          int32_t* const levels[4], const int nLevels[4], const int lower[4], const int upper[4])
{
    if (const int st = primk::argStatus(size, src, hist, levels, nLevels, lower, upper))
        return st;
    // A refusal of any sample writes nothing.
    for (int c = 0; c < 4; ++c) {
        if (!hist[c] || !levels[c])
            return primStsNullPtrErr;
        if (nLevels[c] < 2 || upper[c] <= lower[c])
            return primStsBadArgErr;
    }
    for (int c = 0; c < 4; ++c)
        if (const int st = histogramEven(src + c, step, size, 4, hist[c], levels[c], nLevels[c], lower[c], upper[c]))
            return st;
    return primStsNoErr;
}

int primConvertScaled32f16s(const float* src, int srcStep, float scale, s16* dst, int dstStep, PrimSize size,
                            PrimRoundMode mode)
{
    const bool near = mode == primRndNear;
    return primk::mapRows(src, srcStep, dst, dstStep, size, 1, [scale, near](float v) -> s16 {
        v *= scale;
        if (v != v)
            return s16(0);
        return near ? primk::roundSat<s16>(v) : primk::truncSat<s16>(v);
    });
}

namespace {

// f(sample) over the size, in row order.
template <class F>
int each16s(const s16* src, int step, PrimSize size, F f)
{
    for (int y = 0; y < size.height; ++y) {
        const s16* r = primRow(src, step, y);
        for (int x = 0; x < size.width; ++x)
            f(r[x]);
    }
    return primStsNoErr;
}

} // namespace

int primMin16s(const s16* src, int step, PrimSize size, s16* min)
{
    if (const int st = primk::argStatus(size, src, min))
        return st;
    s16 m = src[0];
    each16s(src, step, size, [&m](s16 v) { m = v < m ? v : m; });
    *min = m;
    return primStsNoErr;
}

int primMean16s(const s16* src, int step, PrimSize size, double* mean)
{
    if (const int st = primk::argStatus(size, src, mean))
        return st;
    long long sum = 0;
    each16s(src, step, size, [&sum](s16 v) { sum += v; });
    *mean = static_cast<double>(sum) / (static_cast<double>(size.width) * size.height);
    return primStsNoErr;
}

int primHistogramRange16s(const s16* src, int step, PrimSize size, int32_t* hist, const int32_t* levels,
                          int nLevels)
{
    if (const int st = primk::argStatus(size, src, hist, levels))
        return st;
    if (nLevels < 2)
        return primStsBadArgErr;
    std::vector<long long> counts(65536, 0);
    each16s(src, step, size, [&counts](s16 v) { ++counts[size_t(int(v) + 32768)]; });
    for (int k = 0; k + 1 < nLevels; ++k) {
        long long n = 0;
        const int from = std::max(levels[k], -32768), to = std::min(levels[k + 1], 32768);
        for (int v = from; v < to; ++v)
            n += counts[size_t(v + 32768)];
        hist[k] = static_cast<int32_t>(n);
    }
    return primStsNoErr;
}

namespace {

// Pairs of standard normal draws (Box-Muller) from the counter generator,
// handed to put(y, i, g) for each of the `perRow` samples i of every row.
// Each row draws from its own stretch of the counter, so the result does not
// depend on how the rows are shared out.
template <class Put>
void gaussDraws(int rows, int perRow, unsigned int* seed, Put put)
{
    const uint64_t base = mix64(*seed);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        uint64_t counter = base + static_cast<uint64_t>(y) * (static_cast<uint64_t>(perRow) + 2);
        for (int i = 0; i < perRow; i += 2) {
            const double u1 = unitOpen(mix64(counter++));
            const double u2 = unitOpen(mix64(counter++));
            const double r = std::sqrt(-2.0 * std::log(u1));
            put(y, i, r * std::cos(6.283185307179586 * u2));
            if (i + 1 < perRow)
                put(y, i + 1, r * std::sin(6.283185307179586 * u2));
        }
    }
    *seed = static_cast<unsigned int>(mix64(base ^ 0xD1B54A32D192ED03ull));
}

// Adds rounded noise to the first `channels` samples of every pixel of
// `stride` samples, drawing as a plane of those samples alone would.
template <class T, int stride, int channels>
int addGaussNoise(T* srcDst, int step, PrimSize size, double mean, double stdDev, unsigned int* seed)
{
    if (const int st = primk::argStatus(size, srcDst, seed))
        return st;
    gaussDraws(size.height, size.width * channels, seed, [&](int y, int i, double g) {
        T& d = primRow(srcDst, step, y)[(i / channels) * stride + i % channels];
        d = primk::sat<T>(d + static_cast<int>(std::nearbyint(mean + stdDev * g)));
    });
    return primStsNoErr;
}

} // namespace

int primAddGaussNoise16s(s16* srcDst, int step, PrimSize size, s16 mean, s16 stdDev, unsigned int* seed)
{
    return addGaussNoise<s16, 1, 1>(srcDst, step, size, mean, stdDev, seed);
}

int primAddGaussNoise16sAC4(s16* srcDst, int step, PrimSize size, s16 mean, s16 stdDev, unsigned int* seed)
{
    return addGaussNoise<s16, 4, 3>(srcDst, step, size, mean, stdDev, seed);
}

int primAddGaussNoise8uC1(u8* srcDst, int step, PrimSize size, u8 mean, u8 stdDev, unsigned int* seed)
{
    return addGaussNoise<u8, 1, 1>(srcDst, step, size, mean, stdDev, seed);
}

int primAddGaussNoise8u(u8* srcDst, int step, PrimSize size, u8 mean, u8 stdDev, unsigned int* seed)
{
    return addGaussNoise<u8, 4, 3>(srcDst, step, size, mean, stdDev, seed);
}

int primAddGaussNoise32f(float* srcDst, int step, PrimSize size, float mean, float stdDev, unsigned int* seed)
{
    if (const int st = primk::argStatus(size, srcDst, seed))
        return st;
    const double sd = stdDev, m = mean;
    gaussDraws(size.height, size.width, seed, [&](int y, int i, double g) {
        float& d = primRow(srcDst, step, y)[i];
        d = static_cast<float>(d + (m + sd * g));
    });
    return primStsNoErr;
}
